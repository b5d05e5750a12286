// The logon dialog 101: opens the administrator's content-management session
// and loads what the tool needs for that server.
#include <memory>

#include "configtool/config_tool.h"
#include "configtool/internal/dialog_util.h"
#include "configtool/resource_ids.h"

using qelconfig::itemText;
using qelconfig::setLabel;
using qelconfig::text;
using qelconfig::trace;

namespace {

constexpr const char* kLogon = "LoginDlgProc";

void initLogon(HWND dialog) {
  trace(3, kLogon, "init.");
  setLabel(dialog, IDC_LOGON_SERVER_LABEL, 1103);
  setLabel(dialog, IDC_LOGON_USER_LABEL, 1104);
  setLabel(dialog, IDC_LOGON_PASSWORD_LABEL, 1105);
  setLabel(dialog, IDOK, 1001);
  setLabel(dialog, IDCANCEL, 1002);
  SetWindowTextA(dialog, text(1120).c_str());
  SetDlgItemTextA(dialog, IDC_LOGON_USER, "qeladmin");

  trace(3, kLogon, "calling GetDVXservers()...");
  GxString* servers = nullptr;
  const int count = GetDVXservers(servers);
  // GetDVXservers fills `servers` with `count` names. With none, the combo stays empty and nothing
  // is selected; otherwise the first server is preselected.
  if (count != 0) {
    trace(3, kLogon, "GetDVXservers() returned %d servers", count);
    for (int i = 0; i < count; ++i) {
      trace(2, kLogon, "adding %s to combo box", servers[i].c_str());
      SendDlgItemMessageA(dialog, IDC_LOGON_SERVER, CB_ADDSTRING, 0,
                          reinterpret_cast<LPARAM>(servers[i].c_str()));
    }
    SendDlgItemMessageA(dialog, IDC_LOGON_SERVER, CB_SETCURSEL, 0, 0);
  }
  delete[] servers;
  trace(3, kLogon, "end init.");
}

// Loads the configuration record, the records-server connection and the
// password entry for a server just logged on to.
void loadServerSettings(HWND dialog, const std::string& server) {
  trace(3, kLogon, "calling GetTaVNcfgInfo()...");
  // A nonzero result leaves g_cfgInfo unread and skips the records-server connection, yet the
  // logon still counts, because g_bLoggedOn is set below either way.
  const int read = GetTaVNcfgInfo(g_pDatastore, g_cfgInfo);
  if (read != 0) {
    trace(1, kLogon, "GetTaVNcfgInfo() returned %d", read);
  } else {
    trace(3, kLogon, "GetTaVNcfgInfo() returned %d", read);
    try {
      // The new connection is built before the old one is dropped, so a throw from
      // GetHLNConnection leaves pHLNConn and g_bRegistered as they were.
      HLNinterfaces* connection =
          GetHLNConnection(g_cfgInfo.ZulSURL.c_str(), g_cfgInfo.ZulDB.c_str(), g_cfgInfo.ZulPwd.c_str());
      dropHLNConnection(pHLNConn);
      pHLNConn = connection;
      // Only a connection that reports itself logged in sets g_bRegistered; otherwise it keeps its
      // earlier value.
      if (pHLNConn != nullptr && pHLNConn->IsLoggedIn()) g_bRegistered = 1;
    } catch (const char* message) {
      trace(3, kLogon, "exception was thrown while trying to get HLN connection");
      trace(3, kLogon, "error string = %s", message);
    }
  }
  // A server name already held is kept; only an empty one takes the name typed in this dialog.
  if (g_strNXServer.isEmpty()) {
    trace(3, kLogon, "NX server name is empty, so set it to value entered");
    g_strNXServer = server;
  }
  // The admin password is updated only when the record names a host and HostID is positive; a
  // HostID of 0 skips it.
  if (!g_cfgInfo.LibSer.isEmpty() && g_cfgInfo.HostID > 0) {
    trace(3, kLogon, "Host name and host ID are valid, so update the QEL admin password if needed.");
    UpdateAdminPassword(dialog);
  }
  trace(3, kLogon, "set logged on flag to true");
  g_bLoggedOn = 1;
}

void logonOk(HWND dialog) {
  trace(3, kLogon, "hit OK.");
  // The previous attempt's datastore is not connected; it goes now.
  delete g_pDatastore;
  g_pDatastore = new GxDatastoreDVX();
  trace(3, kLogon, "getting user, password and server info from controls.");
  const std::string user = itemText(dialog, IDC_LOGON_USER);
  const std::string password = itemText(dialog, IDC_LOGON_PASSWORD);
  const std::string server = itemText(dialog, IDC_LOGON_SERVER);
  trace(3, kLogon, "calling DVXlogon()...");
  GxString error;
  // DVXlogon returns 0 on success. On failure, the error text it returns is shown, or string 3020
  // when it returns none.
  if (DVXlogon(g_pDatastore, server.c_str(), user.c_str(), password.c_str(), error) != 0) {
    if (!error.isEmpty()) {
      trace(1, kLogon, "DVXlogon returned a specified error! '%s'", error.c_str());
    } else {
      trace(1, kLogon, "DVXlogon returned an unspecified error!");
      error = text(3020);
    }
    qelconfig::errorBox(dialog, error.str(), 1120);
  } else {
    trace(3, kLogon, "DVXlogon() was successful.");
    trace(3, kLogon, "copying entered user to global qeladmin user.");
    g_strAdminUser = user;
    g_strAdminPwd = password;
    loadServerSettings(dialog, server);
  }
  // logon() in the main dialog reads this value: 1 counts as logged on and -1 shows status 3020.
  // Cancel never reaches this line, because okCancelDialog ends that path with 0.
  EndDialog(dialog, g_bLoggedOn == 1 ? 1 : -1);
  trace(3, kLogon, "end OK.");
}

}  // namespace

INT_PTR LoginDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  // No edit box is watched for focus loss, so leftEdit and left keep their defaults.
  return qelconfig::okCancelDialog(dialog, message, wParam, initLogon, logonOk);
}
