#pragma once
// Small helpers the program's dialog procedures share.
#include <string>

#include "platform/ui/winuser.h"
#include "platform/win32/cstring.h"

namespace qelconfig {

// A trace line of module "QELConfig" (printf-style format).
void trace(int level, const char* function, const char* format, ...) __attribute__((format(printf, 3, 4)));

// QELLoadString(id) as a std::string.
std::string text(unsigned int id);

// Sets a control's text to QELLoadString(id) (+ suffix).
void setLabel(HWND dialog, int id, unsigned int textId, const char* suffix = "");

// A control's whole text, however long (a fixed buffer would cut it).
std::string itemText(HWND dialog, int id);

// An error box (error icon, brought to the foreground) with `message` and
// the caption QELLoadString(captionId).
void errorBox(HWND owner, const std::string& message, unsigned int captionId);

// The dialog procedure the program's OK/Cancel dialogs share:
// WM_INITDIALOG calls `init`, OK calls `ok` (which ends the dialog), Cancel
// ends it with 0. When `leftEdit` is an edit box's id, `left` is called as
// that box loses the focus.
INT_PTR okCancelDialog(HWND dialog, UINT message, WPARAM wParam, void (*init)(HWND), void (*ok)(HWND),
                       int leftEdit = 0, void (*left)(HWND) = nullptr);

// Reads decimal digits (leading digits; none = 0) into a 32-bit value.
// False when they do not fit.
bool parseLeadingInt(const std::string& text, int32_t* value);

}  // namespace qelconfig
