// UpdateAdminPassword: the logon password into the password store and into
// the configuration record.
#include "configtool/config_tool.h"
#include "configtool/internal/dialog_util.h"
#include "configtool/password_store.h"

using qelconfig::trace;

// Ignores the window, always returns 0 and only traces failures. The password manager lives only
// during the call, so g_pPwdMgr is null again on return, and the record is saved with QELPwd set
// even when adding the store entry failed.
int UpdateAdminPassword(HWND) {
  constexpr const char* kFn = "UpdateAdminPassword";
  trace(3, kFn, "begin.");
  trace(3, kFn, "copy password provided at logon to local string.");
  const GxString password = g_strAdminPwd;
  g_pPwdMgr = new QELAdmPwdMgr(kQELAdmPwdPhrase);
  if (g_pPwdMgr->isManagerValid()) {
    if (g_pPwdMgr->addEntry(g_cfgInfo.LibSer.c_str(), g_cfgInfo.HostID, password.c_str()) == -1)
      trace(1, kFn, "g_pPwdMgr->addEntry() failed!");
  } else {
    trace(1, kFn, "g_pPwdMgr->isManagerValid() failed.");
  }
  delete g_pPwdMgr;
  g_pPwdMgr = nullptr;
  trace(3, kFn, "also update qeladmin password to NX server.");
  g_cfgInfo.QELPwd = password;
  trace(3, kFn, "calling SetTaVNcfgInfo()...");
  if (SetTaVNcfgInfo(g_pDatastore, g_cfgInfo) != 0) trace(3, kFn, "SetTaVNcfgInfo() failed!");
  trace(3, kFn, "end.");
  return 0;
}
