#pragma once
// libqelhhctrl: the HTML help control. Help "files" are folders of HTML
// pages: "<dir>/qelchelp_<lang>.chm::/<topic>.htm" names the page
// "<dir>/qelchelp_<lang>/<topic>.htm", shown with the desktop's opener
// (Env::openWithDesktop). The pages shipped with the system sit in
// "<prefix>/share/qel/help/" (shared/install_layout.h; in the build tree
// also "help/", so QELROOT=<build> finds them).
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
// directory); when that page is missing, the same page of the shipped
// folder of that name ("<prefix>/share/qel/help/X/topic.htm"). Returns a
// non-null window (the desktop's: the page shows in the desktop's browser)
// when a page exists and the opener started; null when neither page is
// there or readable, the topic leaves its folder ("..") or the opener
// failed. HH_CLOSE_ALL does nothing and returns null
// (the browser's windows are not ours); other commands return null.
// `caller` and `data` are not used. Never throws. Thread-safe.
QELHHCTRL_API HWND HtmlHelpA(HWND caller, LPCSTR file, UINT command, DWORD_PTR data);

}  // extern "C"
