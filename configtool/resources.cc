// The program's resources: the main dialog 102 with its menu 103 and the
// dialogs 101, 104 to 107. The "(L)" texts are placeholders that each dialog
// replaces with the catalog's texts when it starts.
#include "configtool/resource_ids.h"
#include "platform/ui/templates.h"

namespace {

using namespace qelui;

// The default for every dialog but the main one: a modal frame centred on the mouse position.
constexpr DWORD kSubDialogStyle = DS_SETFONT | DS_MODALFRAME | DS_CENTERMOUSE | WS_POPUP | WS_CAPTION | WS_SYSMENU;
// Labels are right-aligned and vertically centred, so each one sits against the field to its
// right.
constexpr DWORD kLabelStyle = SS_RIGHT | SS_CENTERIMAGE | WS_GROUP;
constexpr DWORD kEditStyle = ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
// ES_NUMBER allows only digits to be typed, but a digit string can still overflow; "99999999999"
// passes here and is then rejected by the port check in registrationSave.
constexpr DWORD kDigitsStyle = kEditStyle | ES_NUMBER;
constexpr DWORD kPasswordStyle = kEditStyle | ES_PASSWORD;
// Read-only and disabled: these fields only show values that the code puts there.
constexpr DWORD kReadOnlyStyle = ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | ES_READONLY | WS_DISABLED;
// CBS_DROPDOWNLIST allows only listed choices, and CBS_SORT keeps the entries sorted, so an
// entry's index follows its text, not the order in which it was added.
constexpr DWORD kDropListStyle = CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP;

// Every template shares the Tahoma 8-point font; cx and cy are in dialog units.
DialogTemplate dialog(int id, const char* caption, short cx, short cy, DWORD style = kSubDialogStyle) {
  DialogTemplate t;
  t.id = id;
  t.caption = caption;
  t.style = style;
  t.fontName = "Tahoma";
  t.pointSize = 8;
  t.cx = cx;
  t.cy = cy;
  return t;
}

DialogTemplate logonDialog() {
  DialogTemplate t = dialog(IDD_LOGON, "Dovrel Logon (L)", 200, 86);
  // Labels sit at x 15 and fields at x 105, with rows 20 units apart; the user field is read-only.
  t.controls = {
      RText(IDC_LOGON_SERVER_LABEL, "Server (L)", 15, 6, 80, 15, kLabelStyle),
      ComboBox(IDC_LOGON_SERVER, 105, 6, 80, 45, kDropListStyle),
      RText(IDC_LOGON_USER_LABEL, "User ID (L)", 15, 26, 80, 15, kLabelStyle),
      EditText(IDC_LOGON_USER, 105, 26, 80, 15, kReadOnlyStyle),
      RText(IDC_LOGON_PASSWORD_LABEL, "Password (L)", 15, 46, 80, 15, kLabelStyle),
      EditText(IDC_LOGON_PASSWORD, 105, 46, 80, 15, kPasswordStyle),
      DefPushButton(IDOK, "OK (L)", 45, 66, 50, 14),
      PushButton(IDCANCEL, "Cancel (L)", 105, 66, 50, 14),
  };
  return t;
}

DialogTemplate mainDialog() {
  // Unlike the sub-dialogs, the main window centres on the screen, can be minimised and carries
  // menu 103.
  DialogTemplate t = dialog(IDD_MAIN, "QEL Configuration Tool (L)", 300, 121,
                            DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU |
                                WS_MINIMIZEBOX);
  t.menuId = IDR_MAIN_MENU;
  // All five buttons are created disabled.
  const DWORD button = BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED;
  t.controls = {
      PushButton(IDC_REGISTRATION, "Hollin Server... (L)", 39, 5, 220, 15, button),
      PushButton(IDC_DEFINITIONS, "Hollin Definitions... (L)", 39, 25, 220, 15, button),
      PushButton(IDC_HOST_APP, "Hollin Host Application... (L)", 39, 45, 220, 15, button),
      PushButton(IDC_NX_INFO, "Dovrel... (L)", 39, 65, 220, 15, button),
      PushButton(IDC_RESET, "Reset All Configurations (L)", 39, 85, 220, 15, button),
      LText(IDC_STATUS, " Ready. (L)", 0, 105, 300, 15, SS_LEFTNOWORDWRAP | SS_SUNKEN | SS_CENTERIMAGE),
  };
  return t;
}

MenuTemplate mainMenu() {
  MenuTemplate m;
  m.id = IDR_MAIN_MENU;
  // One popup holds the four items; Logoff starts grayed, and the separator has no text and id 0.
  MenuTemplateItem popup{"&Connect (L)", 0, MF_POPUP, {}};
  popup.items = {
      {"&Logon... (L)", IDM_LOGON, 0, {}},
      {"Logo&ff (L)", IDM_LOGOFF, MF_GRAYED, {}},
      {"", 0, MF_SEPARATOR, {}},
      {"E&xit (L)", IDM_EXIT, 0, {}},
  };
  m.items = {popup};
  return m;
}

DialogTemplate registrationDialog() {
  // Label column at x 4 (130 wide), field column at x 139 (155 wide), rows 20 units apart from y
  // 6. The combo box's height of 60 includes its dropped-down list.
  DialogTemplate t = dialog(IDD_REGISTRATION, "Hollin Server Information (L)", 300, 150);
  t.controls = {
      RText(IDC_REG_HOST_LABEL, "Server Host Name (L)", 4, 6, 130, 15, kLabelStyle),
      EditText(IDC_REG_HOST, 139, 6, 155, 15, kEditStyle),
      RText(IDC_REG_SERVER_URL_LABEL, "Server URL (L)", 4, 26, 130, 15, kLabelStyle),
      EditText(IDC_REG_SERVER_URL, 139, 26, 155, 15, kEditStyle),
      RText(IDC_REG_PORT_LABEL, "Server ORB Port (L)", 4, 46, 130, 15, kLabelStyle),
      EditText(IDC_REG_PORT, 139, 46, 155, 15, kDigitsStyle),
      RText(IDC_REG_DATABASE_LABEL, "Server Database (L)", 4, 66, 130, 15, kLabelStyle),
      ComboBox(IDC_REG_DATABASE, 139, 67, 155, 60, kDropListStyle),
      RText(IDC_REG_CLIENT_URL_LABEL, "Client URL (L)", 4, 86, 130, 15, kLabelStyle),
      EditText(IDC_REG_CLIENT_URL, 139, 86, 155, 15, kEditStyle),
      RText(IDC_REG_PASSWORD_LABEL, "Administrator Password (L)", 4, 106, 130, 15, kLabelStyle),
      EditText(IDC_REG_PASSWORD, 139, 106, 155, 15, kPasswordStyle),
      DefPushButton(IDOK, "Save (L)", 94, 128, 50, 14),
      PushButton(IDCANCEL, "Cancel (L)", 154, 128, 50, 14),
  };
  return t;
}

DialogTemplate definitionsDialog() {
  DialogTemplate t = dialog(IDD_DEFINITIONS, "Hollin Definitions Information (L)", 300, 131);
  // All five ids are digits-only fields.
  t.controls = {
      RText(IDC_DEF_DOCUMENT_LABEL, "Document Component ID (L)", 4, 6, 150, 15, kLabelStyle),
      EditText(IDC_DEF_DOCUMENT, 165, 6, 120, 15, kDigitsStyle),
      RText(IDC_DEF_EMAIL_LABEL, "Email Component ID (L)", 4, 26, 150, 15, kLabelStyle),
      EditText(IDC_DEF_EMAIL, 165, 26, 120, 15, kDigitsStyle),
      RText(IDC_DEF_CROSSREF_LABEL, "Cross-Reference View ID (L)", 4, 46, 150, 15, kLabelStyle),
      EditText(IDC_DEF_CROSSREF, 165, 46, 120, 15, kDigitsStyle),
      RText(IDC_DEF_SUPERSEDES_LABEL, "Supersedes View ID (L)", 4, 66, 150, 15, kLabelStyle),
      EditText(IDC_DEF_SUPERSEDES, 165, 66, 120, 15, kDigitsStyle),
      RText(IDC_DEF_VERSIONS_LABEL, "Versions View ID (L)", 4, 86, 150, 15, kLabelStyle),
      EditText(IDC_DEF_VERSIONS, 165, 86, 120, 15, kDigitsStyle),
      DefPushButton(IDOK, "Save (L)", 94, 106, 50, 14),
      PushButton(IDCANCEL, "Cancel (L)", 155, 106, 50, 14),
  };
  return t;
}

DialogTemplate hostDialog() {
  DialogTemplate t = dialog(IDD_HOST_APP, "Hollin Host Application Information (L)", 300, 86);
  // The server name is read-only; only the id and the password can be edited.
  t.controls = {
      RText(IDC_HOST_NAME_LABEL, "Dovrel Server (L)", 4, 6, 160, 15, kLabelStyle),
      EditText(IDC_HOST_NAME, 174, 6, 110, 15, kReadOnlyStyle),
      RText(IDC_HOST_ID_LABEL, "Host Application ID (L)", 4, 26, 160, 15, kLabelStyle),
      EditText(IDC_HOST_ID, 174, 26, 110, 15, kDigitsStyle),
      RText(IDC_HOST_PASSWORD_LABEL, "Host Application Password (L)", 4, 46, 160, 15, kLabelStyle),
      EditText(IDC_HOST_PASSWORD, 174, 46, 110, 15, kPasswordStyle),
      DefPushButton(IDOK, "Save (L)", 94, 66, 50, 14),
      PushButton(IDCANCEL, "Cancel (L)", 154, 66, 50, 14),
  };
  return t;
}

DialogTemplate nxInfoDialog() {
  DialogTemplate t = dialog(IDD_NX_INFO, "Dovrel Information (L)", 300, 67);
  // The item-type box is a sorted drop-down list like the others.
  t.controls = {
      RText(IDC_NX_SERVER_LABEL, "Dovrel Server (L)", 4, 6, 140, 15, kLabelStyle),
      EditText(IDC_NX_SERVER, 155, 6, 125, 15, kReadOnlyStyle),
      RText(IDC_NX_ITEM_TYPE_LABEL, "Microsoft Outlook Item Type (L)", 4, 25, 140, 15, kLabelStyle),
      ComboBox(IDC_NX_ITEM_TYPE, 155, 26, 124, 75, kDropListStyle),
      DefPushButton(IDOK, "Save (L)", 94, 45, 50, 14),
      PushButton(IDCANCEL, "Cancel (L)", 155, 45, 50, 14),
  };
  return t;
}

// A namespace-scope object, so the six dialog templates and the menu are passed to
// TemplateRegistrar during static initialization, before main runs.
const TemplateRegistrar resources(
    {logonDialog(), mainDialog(), registrationDialog(), definitionsDialog(), hostDialog(), nxInfoDialog()},
    {mainMenu()});

}  // namespace
