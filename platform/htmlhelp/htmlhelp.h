#pragma once
// libqelhhctrl: the HTML help control. Help "files" are folders of HTML
// pages: "<dir>/qelchelp_<lang>.chm::/<topic>.htm" names the page
// "<dir>/qelchelp_<lang>/<topic>.htm", shown with the desktop's opener
// (Env::openWithDesktop). The shipped pages sit in "help/" under the
// installation folder (the build tree's "help/" while developing).
//
// Exported by name and by ordinal 14 (the binding through the registry's
// InprocServer32 entry looks it up by ordinal).
#include "platform/ui/winuser.h"

#define QELHHCTRL_API QEL_EXPORT

inline constexpr UINT HH_DISPLAY_TOPIC = 0x0000;
inline constexpr UINT HH_CLOSE_ALL = 0x0012;

extern "C" {

// HH_DISPLAY_TOPIC: opens the page `file` names ("X.chm::/topic.htm"; no
// topic: the folder's index.htm; a relative path is taken from the current
// directory). Returns a non-null window (the desktop's: the page shows in
// the desktop's browser) when the page exists and the opener started; null
// when the page is missing or unreadable, the topic leaves its folder
// ("..") or the opener failed. HH_CLOSE_ALL does nothing and returns null
// (the browser's windows are not ours); other commands return null.
// `caller` and `data` are not used. Never throws. Thread-safe.
QELHHCTRL_API HWND HtmlHelpA(HWND caller, LPCSTR file, UINT command, DWORD_PTR data);

}  // extern "C"
