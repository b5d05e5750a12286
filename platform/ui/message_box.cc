// MessageBoxA: the buttons of a box type and the keys that answer it.
#include <algorithm>

#include "platform/ui/internal/manager.h"

namespace {

// Picks the buttons, left to right, from the bits under MB_TYPEMASK; any other type, MB_OK among
// them, gets a lone IDOK, so the list is never empty and the indexing in MessageBoxA stays in
// range.
std::vector<int> buttonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

// The answer an action gives, or 0 when it has no effect on this box.
int answer(const qelui::MessageBoxState& box, const qelui::Action& a) {
  using Kind = qelui::Action::Kind;
  const auto& b = box.buttons;
  auto has = [&](int id) { return std::find(b.begin(), b.end(), id) != b.end(); };
  if (a.kind == Kind::Click) return has(a.control) ? a.control : 0;
  // Close and Escape both cancel: IDCANCEL if the box has it, IDOK only on a lone OK box,
  // otherwise nothing, so a Yes/No box keeps asking.
  const bool cancelKey = a.kind == Kind::Close || (a.kind == Kind::Key && a.key == qelui::Key::Escape);
  if (cancelKey) {
    if (has(IDCANCEL)) return IDCANCEL;
    return b.size() == 1 && b[0] == IDOK ? IDOK : 0;
  }
  if (a.kind == Kind::Key && (a.key == qelui::Key::Enter || a.key == qelui::Key::Space)) return box.defaultButton;
  return 0;
}

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  qelui::Backend* backend = qelui::currentBackend();
  if (!backend) return 0;
  qelui::MessageBoxState box;
  box.owner = owner;
  box.text = text ? text : "";
  box.caption = caption ? caption : "Error";
  box.type = type;
  box.buttons = buttonsOf(type);
  // The default-button bits become an index, e.g. MB_DEFBUTTON2 (0x100) gives 1; an index past the
  // buttons falls back to the first button.
  const size_t def = (type & MB_DEFMASK) >> 8;
  box.defaultButton = box.buttons[def < box.buttons.size() ? def : 0];
  box.foreground = (type & MB_SETFOREGROUND) != 0;
  int result = 0;
  // Asks until an action answers the box; an abort leaves result 0, which closeBox and the caller
  // both receive.
  for (;;) {
    qelui::Action a = backend->nextBoxAction(box);
    if (a.kind == qelui::Action::Kind::Abort) break;
    result = answer(box, a);
    if (result) break;
  }
  backend->closeBox(box, result);
  return result;
}
