#pragma once
// QELUI=gui: the dialogs as native GTK 3 windows (libqelui_gtk, built when
// GTK is present; libqelui loads it on demand, so a program without a
// display never loads GTK).
//
// Like every backend it only presents the manager's snapshots and reports
// what the user does: keys pressed in a dialog, clicks on its buttons, a
// choice in a combo box's list or a list box, a menu command, the close box.
// Keys never reach the widgets' own handlers; the manager decides what each
// one does and the widgets are set from the next snapshot. Dialog units are
// pixels of the template's font (as Windows computes its base units).
//
// Driven: given a driver (a ScriptBackend, or any backend that produces
// actions), the driver's actions are made on the widgets (a button is
// clicked, a key event is sent to the window, a combo entry is chosen, the
// close box is pressed) and reach the manager through the same signal
// handlers as a user's. Focus moves and "focus the edit and select its
// text" (the start of `type`) have no widget gesture and go to the manager
// as they stand; the typed characters then come as key events. An action
// whose widget is missing, hidden or disabled also goes as it stands, so
// the manager reports it as invalid.
//
// Settings (through the environment seam): DISPLAY names the X display
// (WAYLAND_DISPLAY is left to GTK); QELUI_GTK_WIDGETS names a file that is
// rewritten after every frame drawn with what the windows show (format
// below), for automation and tests that check the screen.
//
// Threading: GTK runs on one thread at a time. Dialogs are modal on the
// caller's thread; a dialog from another thread waits until the first
// thread's call into the backend returns (it holds a process-wide lock while
// it waits for the user).
//
// Widget file: one line per window and per visible widget, coordinates in
// pixels of the root window:
//   window "<title>" X Y W H
//   <kind> <id> "<text>" [checked] [focus] [disabled] [default] X Y W H
// kind: label, button, radio, check, group, entry, combo, list, menu, box-button;
// id is the control or command id, 0 for a text of no control (a box's message).
#include <memory>
#include <string>

#include "platform/ui/backend.h"
#include "shared/qel_export.h"

#define QELUI_GTK_API QEL_EXPORT

namespace qelui {

// A desktop backend on the display the DISPLAY setting names. Null when GTK
// cannot open it. `driver`, when not null, acts instead of a user (see
// above); the backend owns it.
QELUI_GTK_API std::unique_ptr<Backend> makeGtkBackend(std::unique_ptr<Backend> driver = nullptr);

// The same with a driver the caller keeps (a test reads its transcript).
// REQUIRES: driver alive until the backend is destroyed.
QELUI_GTK_API std::unique_ptr<Backend> makeGtkBackend(Backend* driver);

}  // namespace qelui
