#pragma once
// The message box of TaVNshowLinksInfo, reached through a replaceable
// function so that tests see what would be shown.
//
// TODO(lead): wire the default to MessageBoxA of platform/ui (no owner
// window, no caption) when the dialog layer lands; until then the default
// traces the text (level 3, function "TaVNshowLinksInfo", "MessageBox: ...")
// and answers IDOK, as the dialog layer's "none" backend would.

// MessageBoxA's values for the buttons, icons and answer used here.
constexpr unsigned kLinksMbOk = 0x00000000;
constexpr unsigned kLinksMbIconError = 0x00000010;
constexpr unsigned kLinksMbIconInformation = 0x00000040;
constexpr int kLinksIdOk = 1;

// Shows `text` with `type` (MB_ flags) and returns the button pressed.
using LinksMessageBoxFn = int (*)(const char* text, unsigned type);

// Installs `fn` (null reinstates the default) and returns the one it
// replaces. Process-wide; set it while no other thread shows links.
LinksMessageBoxFn setLinksMessageBox(LinksMessageBoxFn fn);
