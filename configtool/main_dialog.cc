// The program's entry and its main dialog: menu, section buttons, reset,
// logoff and close.
#include "configtool/config_tool.h"
#include "configtool/internal/dialog_util.h"
#include "configtool/records_connection.h"
#include "configtool/resource_ids.h"
#include "platform/win32/com.h"

using qelconfig::setLabel;
using qelconfig::text;
using qelconfig::trace;

namespace {

// The function name under which every trace line of the main dialog is written.
constexpr const char* kMain = "MainDlgProc";

// The definitions' engine keys, in the order they are deleted.
constexpr const char* kDefinitionKeys[] = {"NXDocumentID", "NXEmailID", "NXSprsdViewID", "NXCrsRefViewID",
                                           "NXVersionViewID"};

// The executable's own module handle, from which the dialog templates are loaded.
HINSTANCE programInstance() { return GetModuleHandleA(nullptr); }

// Every status gets one leading space, so string 1138 shows as " Ready.".
void setStatus(HWND dialog, const std::string& status) {
  SetDlgItemTextA(dialog, IDC_STATUS, (" " + status).c_str());
}

// Joins a section's label string and an outcome string as "<section>: <outcome>". runSection
// passes 1139 for OK, 1140 for Cancel and 1141 for an error.
void setSectionStatus(HWND dialog, unsigned int section, unsigned int outcome) {
  setStatus(dialog, text(section) + ": " + text(outcome));
}

void enableButtons(HWND dialog, std::initializer_list<int> ids, bool enable) {
  for (int id : ids) EnableWindow(GetDlgItem(dialog, id), enable ? TRUE : FALSE);
}

// These are the four buttons that need a registered records server. The registration button is
// handled apart, since it needs only a logon.
void enableRegisteredButtons(HWND dialog, bool enable) {
  enableButtons(dialog, {IDC_DEFINITIONS, IDC_NX_INFO, IDC_HOST_APP, IDC_RESET}, enable);
}

// Keeps Logon and Logoff opposite, so after each call exactly one of the two is enabled.
void toggleLogonMenu(HWND dialog, bool loggedOn) {
  HMENU menu = GetMenu(dialog);
  EnableMenuItem(menu, IDM_LOGON, MF_BYCOMMAND | (loggedOn ? MF_GRAYED : MF_ENABLED));
  EnableMenuItem(menu, IDM_LOGOFF, MF_BYCOMMAND | (loggedOn ? MF_ENABLED : MF_GRAYED));
  DrawMenuBar(dialog);
}

void initMainDialog(HWND dialog) {
  // The menu is built from resource strings. The template's own menu, if any, is destroyed only
  // after SetMenu has put the new bar in its place.
  HMENU bar = CreateMenu();
  HMENU popup = CreatePopupMenu();
  AppendMenuA(popup, MF_STRING | MF_ENABLED, IDM_LOGON, (text(1143) + "...").c_str());
  AppendMenuA(popup, MF_STRING | MF_GRAYED, IDM_LOGOFF, text(1144).c_str());
  AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(popup, MF_STRING | MF_ENABLED, IDM_EXIT, text(1145).c_str());
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), text(1142).c_str());
  HMENU templateMenu = GetMenu(dialog);
  SetMenu(dialog, bar);
  if (templateMenu != nullptr) DestroyMenu(templateMenu);
  DrawMenuBar(dialog);

  setLabel(dialog, IDC_REGISTRATION, 1115, "...");
  setLabel(dialog, IDC_DEFINITIONS, 1116, "...");
  setLabel(dialog, IDC_HOST_APP, 1117, "...");
  setLabel(dialog, IDC_NX_INFO, 1118, "...");
  setLabel(dialog, IDC_RESET, 1119);
  setStatus(dialog, text(1138));
  SetWindowTextA(dialog, text(1114).c_str());
}

void logon(HWND dialog) {
  trace(3, kMain, "begin File->Logon...");
  trace(3, kMain, "calling LoginDlgProc()...");
  // The result is 1 when logonOk logged on, 0 for Cancel, and -1 for a failed logon or a dialog
  // that could not be shown.
  const INT_PTR result = DialogBoxParamA(programInstance(), MAKEINTRESOURCE(IDD_LOGON), dialog, LoginDlgProc, 0);
  if (result >= 1) {
    trace(3, kMain, "LoginDlgProc() returned OK.");
    trace(3, kMain, "toggle Logon and Logoff menu items.");
    toggleLogonMenu(dialog, true);
    trace(3, kMain, "enable Hollin Registration button.");
    enableButtons(dialog, {IDC_REGISTRATION}, true);
    // loadServerSettings has already set g_bRegistered if the records-server connection was logged
    // in, so a fresh logon can enable all four buttons at once.
    if (g_bRegistered == 1) {
      trace(3, kMain, "we are registered, so enable HLN, NX info and reset buttons.");
      enableRegisteredButtons(dialog, true);
    }
    setStatus(dialog, text(3018));
  } else if (result == 0) {
    trace(3, kMain, "LoginDlgProc() returned Cancel.");
    setStatus(dialog, text(3019));
  } else if (result == -1) {
    trace(3, kMain, "LoginDlgProc() returned an error!");
    setStatus(dialog, text(3020));
  }
  trace(3, kMain, "end File->Logon...");
}

// One row per section button: the button id, the template and procedure it opens, a trace text for
// each stage, and the string id used as its status label.
struct Section {
  int button;
  int templateId;
  DLGPROC proc;
  const char* begin;
  const char* end;
  const char* calling;
  const char* ok;
  const char* cancel;
  const char* error;
  unsigned int label;
};

const Section kSections[] = {
    {IDC_REGISTRATION, IDD_REGISTRATION, eRRegDlgProc, "begin Hollin Registration button.",
     "end Hollin Registration button.", "calling eRRegDlgProc()...", "eRRegDlgProc() returned OK.",
     "eRRegDlgProc() returned Cancel.", "eRRegDlgProc() returned an error!", 1115},
    {IDC_DEFINITIONS, IDD_DEFINITIONS, eRInfoDlgProc, "begin Hollin Information button.",
     "end Hollin Information button.", "calling eRInfoDlgProc()...", "eRInfoDlgProc() returned OK.",
     "eRInfoDlgProc() returned Cancel.", "eRInfoDlgProc() returned an error!", 1116},
    {IDC_HOST_APP, IDD_HOST_APP, HostAppDlgProc, "begin Host Application Configuration button.",
     "end Host Application Configuration button.", "calling HostAppDlgProc()...", "HostAppDlgProc() returned OK.",
     "HostAppDlgProc() returned Cancel.", "HostAppDlgProc() returned an error!", 1117},
    {IDC_NX_INFO, IDD_NX_INFO, NXInfoDlgProc, "begin Dovrel Information button.",
     "end Dovrel Information button.", "calling NXInfoDlgProc()...", "NXInfoDlgProc() returned OK.",
     "NXInfoDlgProc() returned Cancel.", "NXInfoDlgProc() returned an error!", 1118},
};

// Opens the section's dialog modally and maps its result as logon() does: 1 or more is OK (1139),
// 0 is Cancel (1140), -1 is an error (1141). Any other negative value leaves the status as it was.
void runSection(HWND dialog, const Section& s) {
  trace(3, kMain, "%s", s.begin);
  trace(3, kMain, "%s", s.calling);
  const INT_PTR result = DialogBoxParamA(programInstance(), MAKEINTRESOURCE(s.templateId), dialog, s.proc, 0);
  if (result >= 1) {
    trace(3, kMain, "%s", s.ok);
    // Only the registration dialog is followed by a check of g_bRegistered, which then enables or
    // disables the four dependent buttons to match it.
    if (s.button == IDC_REGISTRATION) {
      if (g_bRegistered == 1) {
        trace(3, kMain, "we are registered, so enable HLN, NX info and reset buttons.");
        enableRegisteredButtons(dialog, true);
      } else {
        trace(3, kMain, "we are not registered, so make sure to disable all buttons.");
        enableRegisteredButtons(dialog, false);
      }
    }
    setSectionStatus(dialog, s.label, 1139);
  } else if (result == 0) {
    trace(3, kMain, "%s", s.cancel);
    setSectionStatus(dialog, s.label, 1140);
  } else if (result == -1) {
    trace(1, kMain, "%s", s.error);
    setSectionStatus(dialog, s.label, 1141);
  }
  trace(3, kMain, "%s", s.end);
}

void resetAll(HWND dialog) {
  trace(3, kMain, "begin Reset All Configurations button.");
  trace(3, kMain, "check if we really want to do reset.");
  // Any answer other than Yes leaves every setting untouched.
  if (MessageBoxA(dialog, text(3026).c_str(), text(1114).c_str(), MB_YESNO) != IDYES) {
    trace(3, kMain, "end Reset All Configurations button.");
    return;
  }
  trace(3, kMain, "confirmed, reset all config info.");
  trace(3, kMain, "calling pHLNConn->deleteEngineConfigValue() for all keys.");
  try {
    // Each key is deleted in its own withRecordsSession call. A throw leaves the loop, so later
    // keys are not tried, but the stored record is still cleaned below.
    for (const char* key : kDefinitionKeys) {
      withRecordsSession([&] {
        // Checked inside: a new login after an expired session replaces it.
        if (pHLNConn == nullptr) throw "HLNinterfaces has not been logged in";
        pHLNConn->deleteEngineConfigValue(_bstr_t(key), 0);
      });
    }
  } catch (const char* message) {
    trace(3, kMain, "exception thrown while trying to delete keys");
    trace(3, kMain, "error string = %s", message);
    qelconfig::errorBox(dialog, text(3027), 1119);
  }
  trace(3, kMain, "calling CleanTaVNcfgInfo()...");
  // Nonzero means failure. The in-memory fields are cleared only after a successful clean, and
  // QELPwd and LibSer are not among them.
  if (CleanTaVNcfgInfo(g_pDatastore) != 0) {
    trace(1, kMain, "CleanTaVNcfgInfo() failed!");
    qelconfig::errorBox(dialog, text(3027), 1119);
  } else {
    trace(3, kMain, "CleanTaVNcfgInfo() was successful.");
    g_cfgInfo.ZulHost = "";
    g_cfgInfo.ZulDB = "";
    g_cfgInfo.HostPW = "";
    g_cfgInfo.ZulURL = "";
    g_cfgInfo.ZulPwd = "";
    g_cfgInfo.Outlook = "";
    g_cfgInfo.ZulSURL = "";
    g_cfgInfo.HostID = 0;
    g_cfgInfo.ZulORB = 0;
  }
  trace(3, kMain, "set registered to false.");
  // Registration is dropped and the four buttons are disabled whatever the steps above reported,
  // leaving only the registration button usable.
  g_bRegistered = 0;
  trace(3, kMain, "disable all buttons except for Hollin Registration.");
  enableRegisteredButtons(dialog, false);
  setSectionStatus(dialog, 1119, 1139);
  trace(3, kMain, "end Reset All Configurations button.");
}

void logoff(HWND dialog) {
  trace(3, kMain, "begin File->Logoff");
  trace(3, kMain, "calling DVXlogoff()...");
  // A failed logoff returns early, keeping the session, credentials, menu and buttons as they
  // were, so Logoff can be tried again.
  if (DVXlogoff(g_pDatastore) != 0) {
    qelconfig::errorBox(dialog, text(3022), 1121);
    setStatus(dialog, text(3022));
    trace(3, kMain, "end File->Logoff");
    return;
  }
  trace(3, kMain, "DVXlogoff() was successful.");
  trace(3, kMain, "reset qeladmin user.");
  g_strAdminUser = "";
  g_strAdminPwd = "";
  dropHLNConnection(pHLNConn);
  // QELPwd survives the reset of g_cfgInfo to a default record; every other field, the five
  // definition ids and the server name are cleared.
  const GxString qelPwd = g_cfgInfo.QELPwd;
  g_cfgInfo = TaVNcfgInfo_t();
  g_cfgInfo.QELPwd = qelPwd;
  g_strNXDocId = g_strNXEmailId = g_strNXSprsdViewId = g_strNXCrsRefViewId = g_strNXVersionViewId = CString();
  // Emptied so that the next loadServerSettings takes the server name typed at that logon.
  g_strNXServer = "";
  trace(3, kMain, "toggle Logon and Logoff menu items.");
  toggleLogonMenu(dialog, false);
  trace(3, kMain, "disable all buttons.");
  enableButtons(dialog, {IDC_REGISTRATION, IDC_DEFINITIONS, IDC_NX_INFO, IDC_HOST_APP, IDC_RESET}, false);
  setStatus(dialog, text(3021));
  trace(3, kMain, "set logon flag to false.");
  g_bRegistered = 0;
  g_bLoggedOn = 0;
  trace(3, kMain, "end File->Logoff");
}

void closeWindow(HWND dialog) {
  trace(3, kMain, "begin close window processing.");
  // A logoff failure here is reported but does not stop the window from closing.
  if (g_bLoggedOn == 1) {
    trace(3, kMain, "we are still logged on to NX.");
    trace(3, kMain, "calling DVXlogoff()...");
    if (DVXlogoff(g_pDatastore) != 0) {
      trace(1, kMain, "DVXlogoff() failed!");
      qelconfig::errorBox(dialog, text(3022), 1121);
    } else {
      trace(3, kMain, "DVXlogoff() was successful, reset qeladmin user.");
      g_strAdminUser = "";
      g_strAdminPwd = "";
    }
  }
  // The records-server session ends with the program, not at its idle expiry.
  dropHLNConnection(pHLNConn);
  trace(3, kMain, "end close window processing.");
  // 0 becomes WinMain's result, which main turns into exit status 0.
  EndDialog(dialog, 0);
}

}  // namespace

INT_PTR MainDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      initMainDialog(dialog);
      return TRUE;
    case WM_CLOSE:
      closeWindow(dialog);
      return TRUE;
    case WM_COMMAND: {
      const int command = LOWORD(wParam);
      if (command == static_cast<int>(IDM_LOGON)) {
        logon(dialog);
      } else if (command == static_cast<int>(IDM_LOGOFF)) {
        logoff(dialog);
      } else if (command == static_cast<int>(IDM_EXIT)) {
        trace(3, kMain, "begin File->Exit");
        trace(3, kMain, "post a close message to window.");
        // Posting instead of calling closeWindow sends Exit through the same WM_CLOSE path as the
        // close box, once this command has returned.
        PostMessageA(dialog, WM_CLOSE, 0, 0);
        trace(3, kMain, "end File->Exit");
      } else if (command == IDC_RESET) {
        resetAll(dialog);
      } else {
        // Any other command id is matched against the section buttons; an id that matches none
        // does nothing.
        for (const Section& s : kSections) {
          if (s.button == command) runSection(dialog, s);
        }
      }
      // Enter and Escape land here too and do nothing.
      return TRUE;
    }
    default:
      return FALSE;
  }
}

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  constexpr const char* kWinMain = "WinMain";
  trace(3, kWinMain, "begin.");
  // The first dialog starts from cleared shared state.
  resetToolState();
  trace(3, kWinMain, "calling CoInitialize().");
  // Paired with the CoUninitialize below, which runs after the main dialog ends however it ended.
  CoInitialize(nullptr);
  trace(3, kWinMain, "calling DialogBox().");
  const INT_PTR result = DialogBoxParamA(instance, MAKEINTRESOURCE(IDD_MAIN), nullptr, MainDlgProc, 0);
  // A dialog that could not be shown never closed: end what it may hold.
  resetToolState();
  trace(3, kWinMain, "calling CoUninitialize().");
  CoUninitialize();
  trace(3, kWinMain, "end.");
  // -1 when the main dialog could not be shown; otherwise the 0 that closeWindow ended it with.
  return static_cast<int>(result);
}
