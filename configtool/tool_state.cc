// The tool state that every dialog of the program shares.
#include "configtool/config_tool.h"
#include "configtool/password_store.h"

int g_bLoggedOn = 0;
int g_bRegistered = 0;
GxDatastoreDVX* g_pDatastore = nullptr;
HLNinterfaces* pHLNConn = nullptr;
GxString g_strAdminUser;
GxString g_strAdminPwd;
GxString g_strNXServer;
TaVNcfgInfo_t g_cfgInfo;
CString g_strNXDocId;
CString g_strNXEmailId;
CString g_strNXSprsdViewId;
CString g_strNXCrsRefViewId;
CString g_strNXVersionViewId;
CString* g_DBAliases = nullptr;
int g_nDBAliases = 0;
QELAdmPwdMgr* g_pPwdMgr = nullptr;

// Takes the pointer by reference so the caller's copy is set to null. A null pointer does nothing,
// and an exception from the logout is swallowed so the delete still happens.
void dropHLNConnection(HLNinterfaces*& connection) {
  if (connection == nullptr) return;
  // Without the logout the session would live on the server until it expires.
  try {
    if (connection->IsLoggedIn()) connection->logout();
  } catch (...) {
  }
  delete connection;
  connection = nullptr;
}

// Returns every global above to its initial value. The connection is dropped before the datastore,
// and DVXlogoff runs only while the logged-on flag is set.
void resetToolState() {
  dropHLNConnection(pHLNConn);
  if (g_pDatastore != nullptr) {
    if (g_bLoggedOn) DVXlogoff(g_pDatastore);
    delete g_pDatastore;
    g_pDatastore = nullptr;
  }
  delete[] g_DBAliases;
  g_DBAliases = nullptr;
  g_nDBAliases = 0;
  delete g_pPwdMgr;
  g_pPwdMgr = nullptr;
  g_bLoggedOn = 0;
  g_bRegistered = 0;
  g_strAdminUser = "";
  g_strAdminPwd = "";
  g_strNXServer = "";
  g_cfgInfo = TaVNcfgInfo_t();
  g_strNXDocId = g_strNXEmailId = g_strNXSprsdViewId = g_strNXCrsRefViewId = g_strNXVersionViewId = CString();
}
