// The host application dialog 106: which host application of the records
// server this content-management server is (host id, name and password).
#include <cstdlib>
#include <string>

#include "configtool/config_tool.h"
#include "configtool/internal/dialog_util.h"
#include "configtool/password_store.h"
#include "configtool/records_connection.h"
#include "configtool/resource_ids.h"
#include "hlnclient/HLNhelper.h"

using qelconfig::itemText;
using qelconfig::setLabel;
using qelconfig::text;
using qelconfig::trace;

namespace {

constexpr const char* kHost = "HostAppDlgProc";
constexpr int kHostIdDigits = 4;  // ids 1 to 9999

// The last accepted host id, its text and its host name, while the dialog is
// open (one dialog at a time).
struct Accepted {
  int id = 0;
  std::string idText;
  std::string name;
};
Accepted g_accepted;

int hostIdOf(const std::string& digits) { return std::atoi(digits.substr(0, kHostIdDigits).c_str()); }

// The host name the records server has for `id`; "" when none. Logs in again
// once when the tool's session had expired.
std::string lookUpHostName(int id) {
  if (pHLNConn == nullptr) return std::string();
  std::string name = HLNhelper(pHLNConn).getHostNameById(id).str();
  if (!name.empty()) return name;
  // The helper answers "" for any failure: ask the session itself whether it
  // is still alive before believing that the id is unknown.
  bool expired = false;
  try {
    pHLNConn->getuserid();
  } catch (const char* message) {
    expired = isExpiredSessionText(message);
  }
  if (expired && reconnectAfterExpiry()) name = HLNhelper(pHLNConn).getHostNameById(id).str();
  return name;
}

void restoreAccepted(HWND dialog) {
  qelconfig::errorBox(dialog, text(3024), 1117);
  SetDlgItemTextA(dialog, IDC_HOST_NAME, g_accepted.name.c_str());
  SetDlgItemTextA(dialog, IDC_HOST_ID, g_accepted.idText.c_str());
  SetFocus(GetDlgItem(dialog, IDC_HOST_ID));
  SendDlgItemMessageA(dialog, IDC_HOST_ID, EM_SETSEL, 0, -1);
}

// Looks the typed id up when it differs from the accepted one. False when it
// was refused (the error box was shown and the accepted values restored).
bool acceptHostId(HWND dialog) {
  trace(3, kHost, "old host ID = %d, old host name = %s.", g_accepted.id, g_accepted.name.c_str());
  const std::string typed = itemText(dialog, IDC_HOST_ID).substr(0, kHostIdDigits);
  const int id = hostIdOf(typed);
  trace(3, kHost, "new host ID entered = %d", id);
  if (id < 1) {
    trace(1, kHost, "host ID must be greater than 0!");
    restoreAccepted(dialog);
    return false;
  }
  if (id == g_accepted.id) {
    trace(3, kHost, "same as old host ID so no action taken.");
    return true;
  }
  trace(3, kHost, "different from old host ID so get new host name.");
  const std::string name = lookUpHostName(id);
  trace(3, kHost, "new host name = %s", name.c_str());
  if (name.empty()) {
    trace(1, kHost, "no new host name found!");
    restoreAccepted(dialog);
    return false;
  }
  trace(3, kHost, "host name was found so set it to edit box.");
  SetDlgItemTextA(dialog, IDC_HOST_NAME, name.c_str());
  trace(3, kHost, "setting new host ID as old host ID.");
  g_accepted = Accepted{id, typed, name};
  return true;
}

void initHost(HWND dialog) {
  setLabel(dialog, IDC_HOST_NAME_LABEL, 1154);
  setLabel(dialog, IDC_HOST_ID_LABEL, 1125);
  setLabel(dialog, IDC_HOST_PASSWORD_LABEL, 1126);
  setLabel(dialog, IDOK, 1004);
  setLabel(dialog, IDCANCEL, 1002);
  SetWindowTextA(dialog, (text(1117) + " - " + text(1122)).c_str());
  // The id box takes no more than what is read from it.
  SendDlgItemMessageA(dialog, IDC_HOST_ID, EM_LIMITTEXT, kHostIdDigits, 0);
  const std::string idText = std::to_string(g_cfgInfo.HostID);
  SetDlgItemTextA(dialog, IDC_HOST_NAME, g_cfgInfo.LibSer.c_str());
  SetDlgItemTextA(dialog, IDC_HOST_ID, idText.c_str());
  SetDlgItemTextA(dialog, IDC_HOST_PASSWORD, g_cfgInfo.HostPW.c_str());
  g_accepted = Accepted{g_cfgInfo.HostID, idText, g_cfgInfo.LibSer.str()};
}

void saveHost(HWND dialog) {
  trace(3, kHost, "hit OK.");
  trace(2, kHost, "original HLN host ID = %d", g_cfgInfo.HostID);
  // Enter saves without leaving the id box: a changed id is looked up here,
  // so that the name stored always belongs to the id stored.
  const int typedId = hostIdOf(itemText(dialog, IDC_HOST_ID));
  if (typedId >= 1 && typedId != g_accepted.id && !acceptHostId(dialog)) return;
  trace(3, kHost, "get text from edit boxes.");
  const std::string name = itemText(dialog, IDC_HOST_NAME);
  const int id = hostIdOf(itemText(dialog, IDC_HOST_ID));
  const std::string password = itemText(dialog, IDC_HOST_PASSWORD);
  trace(2, kHost, "HLN host name = %s", name.c_str());
  trace(2, kHost, "HLN host id = %d", id);
  if (id < 1 || id == g_cfgInfo.HostID) {
    trace(3, kHost, "host ID is same; no need to update QEL hosts file.");
    g_cfgInfo.LibSer = name;
    g_cfgInfo.HostID = id;
    g_cfgInfo.HostPW = password;
  } else {
    trace(3, kHost, "host ID is different; need to update QEL hosts file with new host ID.");
    if (name.empty()) {
      trace(1, kHost, "host name is empty so host ID cannot be updated!");
      qelconfig::errorBox(dialog, text(3023), 1117);
      SetFocus(GetDlgItem(dialog, IDC_HOST_ID));
      SendDlgItemMessageA(dialog, IDC_HOST_ID, EM_SETSEL, 0, -1);
      return;
    }
    trace(2, kHost, "update QEL host entry.");
    trace(3, kHost, "create QEL admin password manager.");
    g_pPwdMgr = new QELAdmPwdMgr(kQELAdmPwdPhrase);
    if (g_pPwdMgr->isManagerValid()) {
      trace(3, kHost, "calling g_pPwdMgr->removeEntryByHostID()...");
      g_pPwdMgr->removeEntryByHostID(g_cfgInfo.HostID);
    } else {
      trace(1, kHost, "g_pPwdMgr->isManagerValid() failed.");
    }
    delete g_pPwdMgr;
    g_pPwdMgr = nullptr;
    g_cfgInfo.LibSer = name;
    g_cfgInfo.HostID = id;
    g_cfgInfo.HostPW = password;
    trace(3, kHost, "calling UpdateAdminPassword()...");
    UpdateAdminPassword(dialog);
  }
  trace(3, kHost, "calling SetTaVNcfgInfo()...");
  if (SetTaVNcfgInfo(g_pDatastore, g_cfgInfo) != 0) {
    trace(1, kHost, "SetTaVNcfgInfo() failed!");
    qelconfig::errorBox(dialog, text(3015), 1117);
    EndDialog(dialog, -1);
  } else {
    EndDialog(dialog, 1);
  }
  trace(3, kHost, "end OK.");
}

}  // namespace

INT_PTR HostAppDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  return qelconfig::okCancelDialog(dialog, message, wParam, initHost, saveHost, IDC_HOST_ID, [](HWND d) {
    trace(3, kHost, "host ID edit box has lost focus.");
    acceptHostId(d);
  });
}
