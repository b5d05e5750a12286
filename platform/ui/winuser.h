#pragma once
// The Win32 dialog vocabulary of the port: window, menu and message-box
// types, the constants the dialogs use, and the functions that run modal
// dialogs, talk to their controls, build menus and show message boxes.
//
// Model. A dialog and its controls are windows of one dialog manager; the
// manager keeps their state (texts, checks, list items, focus, menus) and
// applies the Windows dialog rules, and a backend (platform/ui/backend.h)
// only presents that state to a user and reports the user's actions. Which
// backend runs is chosen by the environment seam (Env::uiBackend(), else the
// QELUI setting: "script:<file>", "tty", "none"; default "tty" when standard
// input is a terminal, else "none").
//
// Threading: windows and menus belong to the thread that created them; a
// handle used on another thread is unknown there (the call fails as for a
// destroyed window). Dialogs are modal on their thread. Template
// registration and backend selection are process-wide and thread-safe.
//
// Strings are UTF-8 ("ANSI"); lengths and buffer sizes count bytes.
#include "platform/ui/qelui_export.h"
#include "platform/win32/dynload.h"
#include "platform/win32/wintypes.h"

struct HWND__;
using HWND = HWND__*;
struct HMENU__;
using HMENU = HMENU__*;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using ATOM = WORD;

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

namespace qelui {
struct DialogTemplate;
}
// A template built at run time (DialogBoxIndirectParamA); see templates.h.
using LPCDLGTEMPLATEA = const qelui::DialogTemplate*;

#ifndef LOWORD
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
#define MAKELONG(a, b) \
  (static_cast<LONG>(static_cast<WORD>(a) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#endif

// ---- dialog results and command ids ----
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDCLOSE = 8;
inline constexpr int IDHELP = 9;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;

// ---- window styles ----
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr DWORD WS_EX_STATICEDGE = 0x00020000;

inline constexpr DWORD DS_SETFONT = 0x40;
inline constexpr DWORD DS_MODALFRAME = 0x80;
inline constexpr DWORD DS_SETFOREGROUND = 0x200;
inline constexpr DWORD DS_3DLOOK = 0x4;
inline constexpr DWORD DS_FIXEDSYS = 0x8;
inline constexpr DWORD DS_CENTER = 0x800;
inline constexpr DWORD DS_CENTERMOUSE = 0x1000;
inline constexpr DWORD DS_CONTEXTHELP = 0x2000;

// buttons
inline constexpr DWORD BS_PUSHBUTTON = 0x0;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
inline constexpr DWORD BS_CHECKBOX = 0x2;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x3;
inline constexpr DWORD BS_RADIOBUTTON = 0x4;
inline constexpr DWORD BS_3STATE = 0x5;
inline constexpr DWORD BS_AUTO3STATE = 0x6;
inline constexpr DWORD BS_GROUPBOX = 0x7;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
inline constexpr DWORD BS_TYPEMASK = 0xF;
inline constexpr DWORD BS_LEFTTEXT = 0x20;
inline constexpr DWORD BS_LEFT = 0x100;
inline constexpr DWORD BS_RIGHT = 0x200;
inline constexpr DWORD BS_CENTER = 0x300;
inline constexpr DWORD BS_TOP = 0x400;
inline constexpr DWORD BS_BOTTOM = 0x800;
inline constexpr DWORD BS_VCENTER = 0xC00;
inline constexpr DWORD BS_MULTILINE = 0x2000;
inline constexpr DWORD BS_NOTIFY = 0x4000;

// edits
inline constexpr DWORD ES_LEFT = 0x0;
inline constexpr DWORD ES_CENTER = 0x1;
inline constexpr DWORD ES_RIGHT = 0x2;
inline constexpr DWORD ES_MULTILINE = 0x4;
inline constexpr DWORD ES_UPPERCASE = 0x8;
inline constexpr DWORD ES_LOWERCASE = 0x10;
inline constexpr DWORD ES_PASSWORD = 0x20;
inline constexpr DWORD ES_AUTOVSCROLL = 0x40;
inline constexpr DWORD ES_AUTOHSCROLL = 0x80;
inline constexpr DWORD ES_READONLY = 0x800;
inline constexpr DWORD ES_WANTRETURN = 0x1000;
inline constexpr DWORD ES_NUMBER = 0x2000;

// statics
inline constexpr DWORD SS_LEFT = 0x0;
inline constexpr DWORD SS_CENTER = 0x1;
inline constexpr DWORD SS_RIGHT = 0x2;
inline constexpr DWORD SS_SIMPLE = 0xB;
inline constexpr DWORD SS_LEFTNOWORDWRAP = 0xC;
inline constexpr DWORD SS_TYPEMASK = 0x1F;
inline constexpr DWORD SS_NOPREFIX = 0x80;
inline constexpr DWORD SS_NOTIFY = 0x100;
inline constexpr DWORD SS_CENTERIMAGE = 0x200;
inline constexpr DWORD SS_SUNKEN = 0x1000;

// combo boxes
inline constexpr DWORD CBS_SIMPLE = 0x1;
inline constexpr DWORD CBS_DROPDOWN = 0x2;
inline constexpr DWORD CBS_DROPDOWNLIST = 0x3;
inline constexpr DWORD CBS_AUTOHSCROLL = 0x40;
inline constexpr DWORD CBS_SORT = 0x100;
inline constexpr DWORD CBS_HASSTRINGS = 0x200;
inline constexpr DWORD CBS_NOINTEGRALHEIGHT = 0x400;

// list boxes
inline constexpr DWORD LBS_NOTIFY = 0x1;
inline constexpr DWORD LBS_SORT = 0x2;
inline constexpr DWORD LBS_HASSTRINGS = 0x40;
inline constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x100;
inline constexpr DWORD LBS_NOSEL = 0x4000;
inline constexpr DWORD LBS_STANDARD = LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER;

// ---- messages ----
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

inline constexpr UINT DM_GETDEFID = WM_USER + 0;
inline constexpr UINT DM_SETDEFID = WM_USER + 1;
inline constexpr WORD DC_HASDEFID = 0x534B;

// notifications (HIWORD of WM_COMMAND's wParam)
inline constexpr WORD BN_CLICKED = 0;
inline constexpr WORD BN_DBLCLK = 5;
inline constexpr WORD BN_SETFOCUS = 6;
inline constexpr WORD BN_KILLFOCUS = 7;
inline constexpr WORD EN_SETFOCUS = 0x0100;
inline constexpr WORD EN_KILLFOCUS = 0x0200;
inline constexpr WORD EN_CHANGE = 0x0300;
inline constexpr WORD EN_MAXTEXT = 0x0501;
inline constexpr WORD CBN_SELCHANGE = 1;
inline constexpr WORD CBN_DBLCLK = 2;
inline constexpr WORD CBN_SETFOCUS = 3;
inline constexpr WORD CBN_KILLFOCUS = 4;
inline constexpr WORD CBN_EDITCHANGE = 5;
inline constexpr WORD CBN_DROPDOWN = 7;
inline constexpr WORD CBN_CLOSEUP = 8;
inline constexpr WORD LBN_SELCHANGE = 1;
inline constexpr WORD LBN_DBLCLK = 2;
inline constexpr WORD LBN_SETFOCUS = 4;
inline constexpr WORD LBN_KILLFOCUS = 5;

// buttons
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr UINT BST_UNCHECKED = 0;
inline constexpr UINT BST_CHECKED = 1;
inline constexpr UINT BST_INDETERMINATE = 2;

// edits
inline constexpr UINT EM_GETSEL = 0x00B0;
inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT EM_REPLACESEL = 0x00C2;
inline constexpr UINT EM_LIMITTEXT = 0x00C5;
inline constexpr UINT EM_SETLIMITTEXT = EM_LIMITTEXT;
inline constexpr UINT EM_SETREADONLY = 0x00CF;
inline constexpr UINT EM_GETLIMITTEXT = 0x00D5;

// combo boxes
inline constexpr UINT CB_LIMITTEXT = 0x0141;
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_DELETESTRING = 0x0144;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_GETLBTEXT = 0x0148;
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_INSERTSTRING = 0x014A;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_FINDSTRING = 0x014C;
inline constexpr UINT CB_SELECTSTRING = 0x014D;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_GETITEMDATA = 0x0150;
inline constexpr UINT CB_SETITEMDATA = 0x0151;
inline constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
inline constexpr LRESULT CB_OKAY = 0;
inline constexpr LRESULT CB_ERR = -1;

// list boxes
inline constexpr UINT LB_ADDSTRING = 0x0180;
inline constexpr UINT LB_INSERTSTRING = 0x0181;
inline constexpr UINT LB_DELETESTRING = 0x0182;
inline constexpr UINT LB_RESETCONTENT = 0x0184;
inline constexpr UINT LB_SETCURSEL = 0x0186;
inline constexpr UINT LB_GETCURSEL = 0x0188;
inline constexpr UINT LB_GETTEXT = 0x0189;
inline constexpr UINT LB_GETTEXTLEN = 0x018A;
inline constexpr UINT LB_GETCOUNT = 0x018B;
inline constexpr UINT LB_SELECTSTRING = 0x018C;
inline constexpr UINT LB_FINDSTRING = 0x018F;
inline constexpr UINT LB_GETITEMDATA = 0x0199;
inline constexpr UINT LB_SETITEMDATA = 0x019A;
inline constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;
inline constexpr LRESULT LB_OKAY = 0;
inline constexpr LRESULT LB_ERR = -1;

// ---- menus ----
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_SEPARATOR = 0x0800;

// ---- message boxes ----
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_TYPEMASK = 0xF;
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONASTERISK = 0x40;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_ICONMASK = 0xF0;
inline constexpr UINT MB_DEFBUTTON1 = 0x0;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;
inline constexpr UINT MB_DEFMASK = 0xF00;
inline constexpr UINT MB_APPLMODAL = 0x0;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr UINT MB_TASKMODAL = 0x2000;
inline constexpr UINT MB_SETFOREGROUND = 0x10000;
inline constexpr UINT MB_TOPMOST = 0x40000;

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;

// ---- dialogs ----

// Runs the dialog template `templateName` (MAKEINTRESOURCE(id), "#id", or a
// template's name) of module `instance` (null: the main program) modally:
// creates its windows, sends WM_INITDIALOG with `initParam`, shows it through
// the backend and runs the modal loop (posted messages, then the user's next
// action) until EndDialog. `owner` is disabled meanwhile. Dialogs nest.
// Returns the EndDialog result; -1 when the template is missing, no backend
// can show the dialog, or the backend gave up on it. REQUIRES: proc non-null.
QELUI_API INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                                  LPARAM initParam);
QELUI_API INT_PTR DialogBoxA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc);
// As DialogBoxParamA with a template built at run time; `instance` names the
// module the dialog is reported under (scripts match it with the template's id).
QELUI_API INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialogTemplate, HWND owner,
                                          DLGPROC proc, LPARAM initParam);
// Ends a modal dialog with `result` once the current message is handled.
// FALSE for a window that is not a running modal dialog.
QELUI_API BOOL EndDialog(HWND dialog, INT_PTR result);

QELUI_API HWND GetDlgItem(HWND dialog, int id);
QELUI_API int GetDlgCtrlID(HWND control);
QELUI_API HWND GetParent(HWND window);
QELUI_API BOOL IsWindow(HWND window);
// Texts: Set* returns FALSE for an unknown window. Get* copies at most
// size-1 bytes and a NUL (never splitting a UTF-8 sequence) and returns the
// number of bytes copied; 0 with an empty buffer for an unknown window.
QELUI_API BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
QELUI_API UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
QELUI_API BOOL SetWindowTextA(HWND window, LPCSTR text);
QELUI_API int GetWindowTextA(HWND window, LPSTR buffer, int size);
QELUI_API int GetWindowTextLengthA(HWND window);
// The number in a control's text (leading blanks, an optional minus sign when
// `isSigned`, digits); *translated (may be null) says whether there was one.
QELUI_API UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
QELUI_API BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// Sends a message to a dialog (its procedure; WM_CLOSE unhandled becomes the
// IDCANCEL command) or to a control (the control's own handling). 0 for an
// unknown window.
QELUI_API LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
QELUI_API LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
// Queues a message; the modal loop of the window's thread delivers it before
// the user's next action. FALSE for an unknown window.
QELUI_API BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Enabling returns whether the window was disabled before. A disabled
// control loses the focus (it moves to the next tab stop).
QELUI_API BOOL EnableWindow(HWND window, BOOL enable);
QELUI_API BOOL IsWindowEnabled(HWND window);
QELUI_API BOOL ShowWindow(HWND window, int command);
QELUI_API BOOL IsWindowVisible(HWND window);
// Moves the keyboard focus (kill-focus and set-focus notifications as on
// Windows; a SetFocus made while a kill-focus notification runs takes effect
// when it returns, without notifying the control that is losing the focus
// again). Returns the window that had the focus. Null for a disabled,
// hidden or unknown window (nothing changes).
QELUI_API HWND SetFocus(HWND window);
QELUI_API HWND GetFocus();
QELUI_API BOOL SetForegroundWindow(HWND window);
QELUI_API HWND GetDesktopWindow();
QELUI_API BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
QELUI_API BOOL CheckDlgButton(HWND dialog, int id, UINT check);
QELUI_API UINT IsDlgButtonChecked(HWND dialog, int id);

// ---- menus ----
QELUI_API HMENU CreateMenu();
QELUI_API HMENU CreatePopupMenu();
// MF_STRING (text), MF_POPUP (item = the popup's HMENU, which the menu then
// owns), MF_SEPARATOR; with MF_GRAYED/MF_DISABLED/MF_CHECKED.
QELUI_API BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR item, LPCSTR text);
// The menu template `name` of `instance` as a new menu bar.
QELUI_API HMENU LoadMenuA(HINSTANCE instance, LPCSTR name);
// Attaches a menu bar to a dialog (the one it had is not destroyed; the
// attached one is destroyed with the dialog).
QELUI_API BOOL SetMenu(HWND window, HMENU menu);
QELUI_API HMENU GetMenu(HWND window);
// Previous state (MF_ENABLED/MF_GRAYED/MF_DISABLED), or -1 (as UINT) when
// there is no such item. MF_BYCOMMAND searches the popups too.
QELUI_API UINT EnableMenuItem(HMENU menu, UINT item, UINT flags);
QELUI_API DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
QELUI_API UINT GetMenuState(HMENU menu, UINT item, UINT flags);
QELUI_API int GetMenuItemCount(HMENU menu);
QELUI_API UINT GetMenuItemID(HMENU menu, int position);
QELUI_API HMENU GetSubMenu(HMENU menu, int position);
QELUI_API BOOL DrawMenuBar(HWND window);
// Destroys a menu with its popups.
QELUI_API BOOL DestroyMenu(HMENU menu);

// ---- message boxes ----
// Shows a modal message box and returns the button chosen (IDOK ...), or 0
// when no backend can show it. A null caption reads "Error", a null text "".
// Enter answers the default button (MB_DEFBUTTONn); Escape and the close box
// answer IDCANCEL when there is a Cancel button, IDOK when OK is the only
// button, and nothing otherwise.
QELUI_API int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
