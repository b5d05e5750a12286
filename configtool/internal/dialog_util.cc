/*
 * Wraps the calls that the dialog procedures repeat: trace lines under the module name
 * "QELConfig", strings loaded by resource id, and labels and error boxes built from those strings.
 * It also reads a control's whole text, parses leading digits into an integer, and supplies one
 * shared OK/Cancel message handler. None of these functions keeps state of its own.
 */
#include "configtool/internal/dialog_util.h"

#include <climits>
#include <cstdarg>
#include <vector>

#include "platform/resource/QELResource.h"
#include "platform/trace/TaVNtrace.h"

namespace qelconfig {

void trace(int level, const char* function, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The va_list is handed on whole, so the caller's format and arguments reach the tracer
  // unchanged.
  TaVNOutputTraceV(level, "QELConfig", function, format, args);
  va_end(args);
}

std::string text(unsigned int id) { return QELLoadString(id).str(); }

INT_PTR okCancelDialog(HWND dialog, UINT message, WPARAM wParam, void (*init)(HWND), void (*ok)(HWND),
                       int leftEdit, void (*left)(HWND)) {
  switch (message) {
    case WM_INITDIALOG:
      init(dialog);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        ok(dialog);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      // This fires only when both a callback and a nonzero id were given; any other notification
      // from that box falls through to FALSE.
      if (left && leftEdit != 0 && LOWORD(wParam) == leftEdit && HIWORD(wParam) == EN_KILLFOCUS) {
        left(dialog);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

void setLabel(HWND dialog, int id, unsigned int textId, const char* suffix) {
  SetDlgItemTextA(dialog, id, (text(textId) + suffix).c_str());
}

std::string itemText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  const int length = GetWindowTextLengthA(control);
  if (length <= 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
  // The count actually copied, which can be less than the length asked for, sets the string's
  // size.
  const int copied = GetWindowTextA(control, buffer.data(), length + 1);
  return std::string(buffer.data(), static_cast<size_t>(copied));
}

void errorBox(HWND owner, const std::string& message, unsigned int captionId) {
  MessageBoxA(owner, message.c_str(), text(captionId).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

bool parseLeadingInt(const std::string& digits, int32_t* value) {
  long long v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    // The check runs after every digit, so v never exceeds INT32_MAX * 10 + 9, and "2147483648"
    // fails at its last digit. Reading stops at the first non-digit, so "12ab" gives 12.
    if (v > INT32_MAX) return false;
  }
  *value = static_cast<int32_t>(v);
  return true;
}

}  // namespace qelconfig
