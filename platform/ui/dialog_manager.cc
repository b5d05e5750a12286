// The dialog manager: modal dialogs, their windows, the focus and keyboard
// rules of the Windows dialog manager, and the user's actions. The rules
// live here once; backends only present state and report actions.
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/ui/internal/manager.h"

namespace qelui::internal {

namespace {

// The handle GetDesktopWindow returns; IsWindow accepts it although no Window stands behind it.
const HWND kDesktop = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10));

// Class names match ignoring case; any other class becomes Other, which can take the focus but no
// typing or selection.
ControlKind kindOf(const std::string& className) {
  if (::strcasecmp(className.c_str(), "BUTTON") == 0) return ControlKind::Button;
  if (::strcasecmp(className.c_str(), "EDIT") == 0) return ControlKind::Edit;
  if (::strcasecmp(className.c_str(), "STATIC") == 0) return ControlKind::Static;
  if (::strcasecmp(className.c_str(), "COMBOBOX") == 0) return ControlKind::ComboBox;
  if (::strcasecmp(className.c_str(), "LISTBOX") == 0) return ControlKind::ListBox;
  return ControlKind::Other;
}

// Non-buttons get a type outside every BS_ value tested here, so the predicates below are false
// for them.
DWORD buttonType(const Window* c) { return c->kind == ControlKind::Button ? (c->style & BS_TYPEMASK) : 0xFF; }
bool isRadio(const Window* c) {
  return buttonType(c) == BS_RADIOBUTTON || buttonType(c) == BS_AUTORADIOBUTTON;
}
bool isPush(const Window* c) {
  return buttonType(c) == BS_PUSHBUTTON || buttonType(c) == BS_DEFPUSHBUTTON;
}
bool isGroupBox(const Window* c) { return buttonType(c) == BS_GROUPBOX; }
// Statics and group boxes never take the focus.
bool canFocus(const Window* c) {
  // Enabled and visible are required too, so Tab skips hidden or disabled controls and a Focus
  // action on them is refused.
  return c->enabled && c->visible && c->kind != ControlKind::Static && !isGroupBox(c);
}

Window* control(Window* dlg, int id) {
  for (Window* c : dlg->controls)
    if (c->id == id) return c;
  return nullptr;
}

// The stored focus handle counts only while it names a live window of this dialog, so a stale
// handle reads as no focus.
Window* focused(Window* dlg) {
  Window* f = window(dlg->focus);
  return f && f->dialog == dlg ? f : nullptr;
}

// Tab-order index; controls.size() when c is not one of the dialog's controls.
size_t indexOf(Window* dlg, Window* c) {
  return static_cast<size_t>(std::find(dlg->controls.begin(), dlg->controls.end(), c) - dlg->controls.begin());
}

// The controls of c's group: from the WS_GROUP control at or before it up to
// the next WS_GROUP control.
std::vector<Window*> groupOf(Window* dlg, Window* c) {
  const auto& all = dlg->controls;
  size_t i = indexOf(dlg, c);
  // The backward scan stops at index 0 even without WS_GROUP, so the first control always opens a
  // group.
  size_t first = i;
  while (first > 0 && !(all[first]->style & WS_GROUP)) --first;
  // The end is exclusive, as the next WS_GROUP control starts the following group: styles [G, -,
  // -, G, -] with c at 2 give controls 0 to 2.
  size_t last = i + 1;
  while (last < all.size() && !(all[last]->style & WS_GROUP)) ++last;
  return std::vector<Window*>(all.begin() + static_cast<long>(first), all.begin() + static_cast<long>(last));
}

// Only edits and editable combos have a text to select; other kinds are left as they are.
void selectAll(Window* c) {
  if (c->kind == ControlKind::Edit || (c->kind == ControlKind::ComboBox && (c->style & 3) != CBS_DROPDOWNLIST)) {
    c->selStart = 0;
    c->selEnd = c->text.size();
  }
}

// Keyboard focus (Tab, arrows, a Focus action): edits select their text.
void keyboardFocus(Window* dlg, Window* c) {
  setFocusIn(dlg, c);
  // Selects only when the focus really moved there; a kill-focus handler may have sent it
  // elsewhere.
  if (dlg->focus == c->handle) selectAll(c);
}

// With no focus the scan starts at the last control going forward, or at 0 going back, so the
// first or last stop is found. It wraps once round all controls, trying from itself last; a stop
// needs WS_TABSTOP and canFocus. Null when none qualifies.
Window* nextTabStop(Window* dlg, Window* from, bool forward) {
  const auto& all = dlg->controls;
  const size_t n = all.size();
  if (n == 0) return nullptr;
  size_t start = from ? indexOf(dlg, from) : (forward ? n - 1 : 0);
  for (size_t k = 1; k <= n; ++k) {
    size_t i = forward ? (start + k) % n : (start + n - k) % n;
    Window* c = all[i];
    if (!(c->style & WS_TABSTOP) || !canFocus(c)) continue;
    // Into a radio group: its checked button.
    if (isRadio(c)) {
      for (Window* g : groupOf(dlg, c))
        if (isRadio(g) && g->check == BST_CHECKED && canFocus(g)) return g;
    }
    // A radio group with no checked, focusable button is entered at this tab stop itself.
    return c;
  }
  return nullptr;
}

// The WM_COMMAND a control or menu would send; lParam is null when no control stands behind the
// id.
void command(Window* dlg, int id, WORD code, Window* ctl) {
  dialogMessage(dlg, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(ctl ? ctl->handle : nullptr));
}

// done() carries Status::Done and no reason.
ActionResult done() { return {}; }
ActionResult refused(std::string why) { return {ActionResult::Status::Refused, std::move(why)}; }
ActionResult invalid(std::string why) { return {ActionResult::Status::Invalid, std::move(why)}; }

// The control an action names, or the reason it cannot be acted on.
Window* target(Window* dlg, int id, ActionResult* why) {
  // Checked in this order, so a missing control is reported before a hidden one and that before a
  // disabled one; why is written only on failure.
  Window* c = control(dlg, id);
  if (!c) {
    *why = invalid("no control " + std::to_string(id));
  } else if (!c->visible) {
    *why = invalid("control " + std::to_string(id) + " is hidden");
  } else if (!c->enabled) {
    *why = invalid("control " + std::to_string(id) + " is disabled");
  } else {
    return c;
  }
  return nullptr;
}

// Drop-down lists are excluded: their text is always one of their items.
bool editable(const Window* c) {
  return c->kind == ControlKind::Edit || (c->kind == ControlKind::ComboBox && (c->style & 3) != CBS_DROPDOWNLIST);
}

// Edits send EN_CHANGE; an editable combo sends CBN_EDITCHANGE.
void changed(Window* c) {
  if (c->kind == ControlKind::Edit) {
    notify(c, EN_CHANGE);
  } else {
    notify(c, CBN_EDITCHANGE);
  }
}

// Combos always notify; list boxes only with LBS_NOTIFY.
void selectionChanged(Window* c) {
  if (c->kind == ControlKind::ComboBox) {
    notify(c, CBN_SELCHANGE);
  } else if (notifies(c)) {
    notify(c, LBN_SELCHANGE);
  }
}

// One typed character into the focused control.
ActionResult typeChar(Window* c, const std::string& ch) {
  if (editable(c)) {
    // Read-only and digit rules refuse before anything changes; ES_NUMBER takes only a single
    // ASCII digit, so any multi-byte character is refused too.
    if (c->kind == ControlKind::Edit && (c->style & ES_READONLY)) return refused("read-only");
    std::string t = ch;
    if (c->kind == ControlKind::Edit && (c->style & ES_NUMBER) &&
        !(t.size() == 1 && t[0] >= '0' && t[0] <= '9'))
      return refused("digits only");
    // Case mapping touches single-byte characters only; multi-byte UTF-8 passes unchanged.
    if (c->kind == ControlKind::Edit && (c->style & (ES_UPPERCASE | ES_LOWERCASE)) && t.size() == 1) {
      t[0] = static_cast<char>((c->style & ES_UPPERCASE) ? std::toupper(static_cast<unsigned char>(t[0]))
                                                          : std::tolower(static_cast<unsigned char>(t[0])));
    }
    // The length after the selection is replaced must stay within limit: with 10 bytes, 2 of them
    // selected and limit 10, one typed byte gives 9 and is accepted. EN_MAXTEXT goes to edits
    // only.
    if (c->text.size() - (c->selEnd - c->selStart) + t.size() > c->limit) {
      if (c->kind == ControlKind::Edit) notify(c, EN_MAXTEXT);
      return refused("text limit " + std::to_string(c->limit));
    }
    c->text.replace(c->selStart, c->selEnd - c->selStart, t);
    c->selStart = c->selEnd = c->selStart + t.size();
    changed(c);
    return done();
  }
  if (c->kind == ControlKind::ComboBox || c->kind == ControlKind::ListBox) {
    // A letter jumps to the next entry that starts with it.
    int i = findItem(c, c->sel, ch, false);
    // The search starts after the current selection, so typing the same letter again cycles
    // through its entries.
    if (i < 0) return refused("no entry starts with " + ch);
    // When the only match is the selected item, no message and no notification are sent.
    if (i != c->sel) {
      controlMessage(c, c->kind == ControlKind::ComboBox ? CB_SETCURSEL : LB_SETCURSEL, static_cast<WPARAM>(i), 0);
      selectionChanged(c);
    }
    return done();
  }
  // Statics, buttons and other kinds take no characters.
  return refused("takes no text");
}

// Page steps are 8 items, clamped to the ends; with no selection Up and Down pick item 0 and
// PageDown item 7. Other keys and empty boxes change nothing and still count as done; a change
// sends the selection notification.
ActionResult moveSelection(Window* c, Key key) {
  const int n = static_cast<int>(c->items.size());
  if (n == 0) return done();
  int i = c->sel;
  switch (key) {
    case Key::Up: case Key::Left: i = i < 0 ? 0 : std::max(0, i - 1); break;
    case Key::Down: case Key::Right: i = i < 0 ? 0 : std::min(n - 1, i + 1); break;
    case Key::Home: i = 0; break;
    case Key::End: i = n - 1; break;
    case Key::PageUp: i = std::max(0, i - 8); break;
    case Key::PageDown: i = std::min(n - 1, i < 0 ? 7 : i + 8); break;
    default: break;
  }
  if (i != c->sel) {
    controlMessage(c, c->kind == ControlKind::ComboBox ? CB_SETCURSEL : LB_SETCURSEL, static_cast<WPARAM>(i), 0);
    selectionChanged(c);
  }
  return done();
}

ActionResult editKey(Window* c, Key key) {
  std::string& t = c->text;
  const bool readOnly = c->kind == ControlKind::Edit && (c->style & ES_READONLY);
  switch (key) {
    // With a selection, Left collapses it to its start and Right to its end, the one-byte offset
    // making prevChar and nextChar land back on that bound; without one the caret moves one
    // character.
    case Key::Left: c->selStart = c->selEnd = prevChar(t, c->selStart == c->selEnd ? c->selEnd : c->selStart + 1); break;
    case Key::Right: c->selStart = c->selEnd = nextChar(t, c->selStart == c->selEnd ? c->selEnd : c->selEnd - 1); break;
    case Key::Home: c->selStart = c->selEnd = 0; break;
    case Key::End: c->selStart = c->selEnd = t.size(); break;
    case Key::Backspace:
    case Key::Delete: {
      if (readOnly) return refused("read-only");
      // With no selection, Backspace first widens it over the previous character and Delete over
      // the next; at the start or end respectively they do nothing. Other keys, Up and Down
      // included, leave an edit unchanged.
      if (c->selStart == c->selEnd) {
        if (key == Key::Backspace) {
          if (c->selStart == 0) return done();
          c->selStart = prevChar(t, c->selStart);
        } else {
          if (c->selEnd == t.size()) return done();
          c->selEnd = nextChar(t, c->selEnd);
        }
      }
      t.erase(c->selStart, c->selEnd - c->selStart);
      c->selEnd = c->selStart;
      changed(c);
      break;
    }
    default:
      break;
  }
  return done();
}

// Arrow keys among the buttons of a group; an automatic radio button that
// receives the focus this way is checked, as a click would.
ActionResult groupKey(Window* dlg, Window* c, Key key) {
  const bool forward = key == Key::Down || key == Key::Right;
  std::vector<Window*> group = groupOf(dlg, c);
  const size_t n = group.size();
  size_t at = static_cast<size_t>(std::find(group.begin(), group.end(), c) - group.begin());
  // Walks the group both ways round, skipping members that cannot take the focus or are not
  // buttons; k stops before n, so c itself is never revisited and a group of one does nothing.
  for (size_t k = 1; k < n; ++k) {
    Window* g = group[forward ? (at + k) % n : (at + n - k) % n];
    if (!canFocus(g) || g->kind != ControlKind::Button) continue;
    setFocusIn(dlg, g);
    // Only automatic radio buttons are clicked; other buttons just take the focus, and only when
    // the focus really moved and the dialog still runs.
    if (!dlg->ended && dlg->focus == g->handle && buttonType(g) == BS_AUTORADIOBUTTON) buttonClicked(g);
    return done();
  }
  return done();
}

ActionResult applyKey(Window* dlg, Key key) {
  Window* f = focused(dlg);
  switch (key) {
    case Key::Enter: {
      // Enter types CR LF only in a multiline edit with ES_WANTRETURN.
      if (f && f->kind == ControlKind::Edit && (f->style & ES_MULTILINE) && (f->style & ES_WANTRETURN))
        return typeChar(f, "\r\n");
      // A focused push button is pressed by Enter whether or not it is the default, with
      // BN_CLICKED sent straight to the dialog.
      if (f && isPush(f)) {
        command(dlg, f->id, BN_CLICKED, f);
        return done();
      }
      // Otherwise the default id is used: a disabled or hidden default button refuses, and with no
      // default id IDOK is sent, even when no such control exists (lParam then null).
      int id = dlg->defId;
      Window* def = id ? control(dlg, id) : nullptr;
      if (def && (!def->enabled || !def->visible)) return refused("the default button is disabled");
      if (!id) id = IDOK;
      command(dlg, id, BN_CLICKED, control(dlg, id));
      return done();
    }
    case Key::Escape: {
      // Only a disabled Cancel button refuses; with no Cancel control IDCANCEL is still sent.
      Window* cancel = control(dlg, IDCANCEL);
      if (cancel && !cancel->enabled) return refused("the Cancel button is disabled");
      command(dlg, IDCANCEL, BN_CLICKED, cancel);
      return done();
    }
    case Key::Tab:
    case Key::BackTab: {
      // When no control qualifies as a tab stop, the focus stays where it is.
      Window* next = nextTabStop(dlg, f, key == Key::Tab);
      if (next) keyboardFocus(dlg, next);
      return done();
    }
    case Key::Space:
      // Space clicks any focused button through buttonClicked, so automatic check and radio
      // buttons change state; in editable controls it types a space.
      if (f && f->kind == ControlKind::Button) {
        buttonClicked(f);
        return done();
      }
      if (f && editable(f)) return typeChar(f, " ");
      return refused("nothing to press");
    default:
      break;
  }
  // The remaining keys act on the focused control by its kind; a key that means nothing to it is
  // done without effect.
  if (!f) return refused("nothing has the focus");
  if (editable(f)) return editKey(f, key);
  if (f->kind == ControlKind::ComboBox || f->kind == ControlKind::ListBox) return moveSelection(f, key);
  if (f->kind == ControlKind::Button &&
      (key == Key::Up || key == Key::Down || key == Key::Left || key == Key::Right))
    return groupKey(dlg, f, key);
  return done();
}

ActionResult applyClick(Window* dlg, int id) {
  ActionResult why;
  Window* c = target(dlg, id, &why);
  if (!c) return why;
  // Statics never take the focus from a click; they notify only with SS_NOTIFY.
  if (c->kind == ControlKind::Static) {
    if (c->style & SS_NOTIFY) notify(c, 0);  // STN_CLICKED
    return done();
  }
  // Group boxes take clicks without effect.
  if (isGroupBox(c)) return done();
  setFocusIn(dlg, c);
  // A kill-focus handler that kept the focus elsewhere (or ended the
  // dialog) swallows the click, as the button never got to be pressed.
  if (dlg->ended) return refused("the dialog ended before the click");
  if (dlg->focus != c->handle) return refused("the focus stayed elsewhere");
  // Only buttons react beyond taking the focus; enabled is read again because a focus handler may
  // have disabled the button.
  if (c->kind == ControlKind::Button && c->enabled) buttonClicked(c);
  return done();
}

// Focuses as Tab would, selecting all text so the typed text replaces the old, then types
// character by character. A refusal does not stop the rest; the result is the last refusal, or
// done, and typing stops early if a handler ends the dialog.
ActionResult applyType(Window* dlg, int id, const std::string& text) {
  ActionResult why;
  Window* c = target(dlg, id, &why);
  if (!c) return why;
  if (!editable(c)) return invalid("control " + std::to_string(id) + " takes no typing");
  keyboardFocus(dlg, c);
  if (dlg->ended) return refused("the dialog ended");
  if (dlg->focus != c->handle) return refused("the focus stayed elsewhere");
  ActionResult result;
  for (size_t i = 0; i < text.size();) {
    size_t j = nextChar(text, i);
    ActionResult r = typeChar(c, text.substr(i, j - i));
    if (r.status != ActionResult::Status::Done) result = r;
    if (dlg->ended) break;
    i = j;
  }
  return result;
}

ActionResult applySelect(Window* dlg, int id, int index, bool twice) {
  ActionResult why;
  Window* c = target(dlg, id, &why);
  if (!c) return why;
  if (c->kind != ControlKind::ComboBox && c->kind != ControlKind::ListBox)
    return invalid("control " + std::to_string(id) + " has no entries");
  // An index out of range is invalid before the focus moves.
  if (index < 0 || index >= static_cast<int>(c->items.size()))
    return invalid("control " + std::to_string(id) + " has no entry " + std::to_string(index));
  setFocusIn(dlg, c);
  if (dlg->ended) return refused("the dialog ended");
  if (dlg->focus != c->handle) return refused("the focus stayed elsewhere");
  controlMessage(c, c->kind == ControlKind::ComboBox ? CB_SETCURSEL : LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  // Sent even when the index was already selected, unlike keyboard moves, which notify only on a
  // change.
  selectionChanged(c);
  // A double click adds LBN_DBLCLK for a list with LBS_NOTIFY, or CBN_DBLCLK for a CBS_SIMPLE
  // combo only.
  if (twice && !dlg->ended) {
    if (c->kind == ControlKind::ListBox && notifies(c)) notify(c, LBN_DBLCLK);
    if (c->kind == ControlKind::ComboBox && (c->style & 3) == CBS_SIMPLE) notify(c, CBN_DBLCLK);
  }
  return done();
}

}  // namespace

// Each thread has its own windows, modal stack and posted queue, so a handle made on one thread is
// unknown to window() on another.
ThreadState& thread() {
  thread_local ThreadState state;
  return state;
}

// Atomic and process-wide, so handle values stay distinct across threads although each thread's
// map is separate.
uintptr_t newHandleValue() {
  static std::atomic<uintptr_t> next{0x10000};
  return next.fetch_add(4);
}

// Null for unknown or destroyed handles; the API functions below use this lookup to refuse such
// handles.
Window* window(HWND h) {
  auto& w = thread().windows;
  auto it = w.find(h);
  return it == w.end() ? nullptr : it->second.get();
}

void setFocusIn(Window* dlg, Window* targetWindow) {
  if (dlg->changingFocus) {
    // Inside a kill-focus notification: decided once it returns.
    dlg->hasPendingFocus = true;
    // The last request made during the notification wins; a null pending handle means no focus.
    dlg->pendingFocus = targetWindow ? targetWindow->handle : nullptr;
    return;
  }
  // The same target sends no notifications at all.
  Window* old = focused(dlg);
  if (old == targetWindow) return;
  if (old) {
    // Set while the old control's kill-focus notification runs, so a SetFocus from its handler is
    // recorded as pending instead of nesting a second focus change.
    dlg->changingFocus = true;
    if (old->kind == ControlKind::Edit) {
      notify(old, EN_KILLFOCUS);
    } else if (old->kind == ControlKind::ComboBox) {
      notify(old, CBN_KILLFOCUS);
    } else if (old->kind == ControlKind::ListBox && notifies(old)) {
      notify(old, LBN_KILLFOCUS);
    } else if (old->kind == ControlKind::Button && notifies(old)) {
      notify(old, BN_KILLFOCUS);
    }
    dlg->changingFocus = false;
    if (dlg->hasPendingFocus) {
      dlg->hasPendingFocus = false;
      Window* redirected = window(dlg->pendingFocus);
      // A pending target is taken only if it is a focusable control of this dialog; a pending null
      // clears the focus; any other pending handle is ignored and the original target kept.
      if (redirected && redirected->dialog == dlg && canFocus(redirected)) {
        targetWindow = redirected;
      } else if (!dlg->pendingFocus) {
        targetWindow = nullptr;
      }
      if (targetWindow == old) return;  // kept: no second round of notifications
    }
  }
  // Recorded before the set-focus notification, so a handler that reads this dialog's focus
  // already sees the new control.
  dlg->focus = targetWindow ? targetWindow->handle : nullptr;
  if (!targetWindow) return;
  if (targetWindow->kind == ControlKind::Edit) {
    notify(targetWindow, EN_SETFOCUS);
  } else if (targetWindow->kind == ControlKind::ComboBox) {
    notify(targetWindow, CBN_SETFOCUS);
  } else if (targetWindow->kind == ControlKind::ListBox && notifies(targetWindow)) {
    notify(targetWindow, LBN_SETFOCUS);
  } else if (targetWindow->kind == ControlKind::Button && notifies(targetWindow)) {
    notify(targetWindow, BN_SETFOCUS);
  }
}

// The automatic state change comes before BN_CLICKED so the handler reads the new check: auto
// check boxes toggle, auto 3-state ones cycle unchecked, checked, indeterminate, and an auto radio
// button checks itself and unchecks the other auto radios of its group. BN_CLICKED goes out
// regardless of BS_NOTIFY.
void buttonClicked(Window* b) {
  Window* dlg = b->dialog;
  switch (buttonType(b)) {
    case BS_AUTOCHECKBOX:
      b->check = b->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
      break;
    case BS_AUTO3STATE:
      b->check = (b->check + 1) % 3;
      break;
    case BS_AUTORADIOBUTTON:
      for (Window* g : groupOf(dlg, b))
        if (buttonType(g) == BS_AUTORADIOBUTTON) g->check = g == b ? BST_CHECKED : BST_UNCHECKED;
      break;
    default:
      break;
  }
  notify(b, BN_CLICKED);
}

// Title text is answered here without the dialog procedure seeing it; everything else reaches the
// procedure first, and the defaults below run only when it answers 0.
LRESULT dialogMessage(Window* dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SETTEXT:
      dlg->text = lp ? reinterpret_cast<const char*>(lp) : "";
      return TRUE;
    case WM_GETTEXT:
      return copyText(dlg->text, reinterpret_cast<LPSTR>(lp), static_cast<int>(wp));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(dlg->text.size());
    default:
      break;
  }
  INT_PTR handled = dlg->proc ? dlg->proc(dlg->handle, msg, wp, lp) : FALSE;
  if (handled) return handled;
  switch (msg) {
    // Close acts as a Cancel click unless a Cancel button exists and is disabled; with no Cancel
    // control IDCANCEL is still sent.
    case WM_CLOSE: {
      Window* cancel = control(dlg, IDCANCEL);
      if (!cancel || cancel->enabled) command(dlg, IDCANCEL, BN_CLICKED, cancel);
      return 0;
    }
    case DM_GETDEFID:
      // DC_HASDEFID in the high word marks the id as valid; 0 when there is no default.
      return dlg->defId ? MAKELONG(dlg->defId, DC_HASDEFID) : 0;
    case DM_SETDEFID:
      // Restyles every push button so only the one with the new id is BS_DEFPUSHBUTTON; an id
      // matching no push button leaves none marked but is still stored.
      for (Window* c : dlg->controls) {
        if (!isPush(c)) continue;
        c->style = (c->style & ~BS_TYPEMASK) |
                   (c->id == static_cast<int>(wp) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
      }
      dlg->defId = static_cast<int>(wp);
      return TRUE;
    default:
      return 0;
  }
}

// Turns one backend action into the rules above; each branch returns the status the backend gets
// through actionDone.
ActionResult apply(Window* dlg, const Action& a) {
  switch (a.kind) {
    case Action::Kind::Key:
      return applyKey(dlg, a.key);
    case Action::Kind::Char: {
      Window* f = focused(dlg);
      if (!f) return refused("nothing has the focus");
      return typeChar(f, a.text);
    }
    case Action::Kind::Type:
      return applyType(dlg, a.control, a.text);
    case Action::Kind::Click:
      return applyClick(dlg, a.control);
    case Action::Kind::DoubleClick:
      return applySelect(dlg, a.control, a.index, true);
    case Action::Kind::Focus: {
      ActionResult why;
      Window* c = target(dlg, a.control, &why);
      if (!c) return why;
      if (!canFocus(c)) return invalid("control " + std::to_string(a.control) + " takes no focus");
      keyboardFocus(dlg, c);
      // Done also when the dialog ended during the focus change, since no focus remains to
      // compare.
      return dlg->focus == c->handle || dlg->ended ? done() : refused("the focus stayed elsewhere");
    }
    case Action::Kind::Select:
      return applySelect(dlg, a.control, a.index, false);
    case Action::Kind::Menu: {
      Menu::Entry* e = dlg->menu ? findCommand(dlg->menu, a.command) : nullptr;
      if (!e) return invalid("no menu command " + std::to_string(a.command));
      // Grayed or disabled entries are invalid; a valid command goes as WM_COMMAND with code 0 and
      // no control.
      if (e->flags & (MF_GRAYED | MF_DISABLED)) return invalid("menu command " + std::to_string(a.command) + " is grayed");
      command(dlg, static_cast<int>(a.command), 0, nullptr);
      return done();
    }
    case Action::Kind::Close:
      dialogMessage(dlg, WM_CLOSE, 0, 0);
      return done();
    // Abort ends the dialog with -1 without asking the dialog procedure.
    case Action::Kind::Abort:
      dlg->ended = true;
      dlg->result = -1;
      return done();
  }
  return invalid("unknown action");
}

// A value copy for the backend, taken afresh before and after each action, so it shows whatever
// the handlers changed.
DialogState snapshot(Window* dlg) {
  DialogState s;
  s.hwnd = dlg->handle;
  s.owner = dlg->owner;
  s.module = moduleName(dlg->module);
  s.templateId = dlg->templateId;
  s.title = dlg->text;
  s.style = dlg->style;
  s.fontName = dlg->fontName;
  s.pointSize = dlg->pointSize;
  s.cx = dlg->cx;
  s.cy = dlg->cy;
  s.depth = dlg->depth;
  s.foreground = dlg->foreground;
  Window* f = focused(dlg);
  s.focusId = f ? f->id : 0;
  for (Window* c : dlg->controls) {
    ControlState cs;
    cs.hwnd = c->handle;
    cs.id = c->id;
    cs.kind = c->kind;
    cs.className = c->className;
    cs.style = c->style;
    cs.enabled = c->enabled;
    cs.visible = c->visible;
    cs.focused = c == f;
    // defId 0 means no default, so a control with id 0 is never marked default.
    cs.isDefault = c->id == dlg->defId && dlg->defId != 0;
    cs.check = c->check;
    for (const Item& i : c->items) cs.items.push_back(i.text);
    cs.selection = c->sel;
    cs.x = c->x;
    cs.y = c->y;
    cs.cx = c->cx;
    cs.cy = c->cy;
    const std::string text = windowText(c);
    if (cs.isPassword()) {
      // Masked here, before any backend sees it; positions count characters.
      auto chars = [&](size_t bytes) {
        size_t n = 0;
        // Counts the characters in the first bytes: for "aé" (3 bytes) chars(3) is 2, so the text
        // shows as "**" and a selection end at byte 3 becomes 2.
        for (size_t i = 0; i < bytes && i < text.size(); i = nextChar(text, i)) ++n;
        return n;
      };
      size_t n = chars(text.size());
      cs.text.assign(n, '*');
      cs.selStart = chars(c->selStart);
      cs.selEnd = chars(c->selEnd);
    } else {
      cs.text = text;
      cs.selStart = c->selStart;
      cs.selEnd = c->selEnd;
    }
    // The caret is always reported at the selection end.
    cs.caret = cs.selEnd;
    s.controls.push_back(std::move(cs));
  }
  if (dlg->menu) s.menu = describeMenu(dlg->menu);
  return s;
}

namespace {

// Builds the dialog and its controls in this thread's window map in template order, which is the
// tab order. The first BS_DEFPUSHBUTTON becomes the default id; enabled and visible come from
// WS_DISABLED and WS_VISIBLE; combo boxes start with empty text whatever the template holds.
Window* createDialog(HMODULE module, const DialogTemplate& t, HWND owner, DLGPROC proc) {
  ThreadState& ts = thread();
  auto dlg = std::make_unique<Window>();
  Window* d = dlg.get();
  d->handle = reinterpret_cast<HWND>(newHandleValue());
  d->isDialog = true;
  d->dialog = d;
  d->text = t.caption;
  d->style = t.style;
  d->x = t.x;
  d->y = t.y;
  d->cx = t.cx;
  d->cy = t.cy;
  d->proc = proc;
  d->owner = owner;
  d->module = module;
  d->templateId = t.id;
  d->fontName = t.fontName;
  d->pointSize = t.pointSize;
  // The map owns each Window; the raw pointers in controls and in each dialog field stay valid
  // until destroyDialog erases them.
  ts.windows[d->handle] = std::move(dlg);
  for (const ControlTemplate& ct : t.controls) {
    auto c = std::make_unique<Window>();
    c->handle = reinterpret_cast<HWND>(newHandleValue());
    c->dialog = d;
    c->id = ct.id;
    c->className = ct.className;
    c->kind = kindOf(ct.className);
    c->style = ct.style;
    c->exStyle = ct.exStyle;
    c->text = ct.text;
    c->enabled = !(ct.style & WS_DISABLED);
    c->visible = (ct.style & WS_VISIBLE) != 0;
    c->x = ct.x;
    c->y = ct.y;
    c->cx = ct.cx;
    c->cy = ct.cy;
    if (c->kind == ControlKind::ComboBox) c->text.clear();
    if (!d->defId && c->kind == ControlKind::Button && (ct.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) d->defId = ct.id;
    d->controls.push_back(c.get());
    ts.windows[c->handle] = std::move(c);
  }
  if (t.menuId) d->menu = LoadMenuA(module, MAKEINTRESOURCE(t.menuId));
  return d;
}

// Erasing from the map frees the Windows; d and its control pointers must not be used afterwards.
void destroyDialog(Window* d) {
  ThreadState& ts = thread();
  if (d->menu) destroyMenu(d->menu);
  for (Window* c : d->controls) ts.windows.erase(c->handle);
  ts.windows.erase(d->handle);
}

// Messages posted while delivering are delivered in the same loop; those for windows gone
// meanwhile are dropped.
void deliverPosted() {
  ThreadState& ts = thread();
  while (!ts.posted.empty()) {
    Posted p = ts.posted.front();
    ts.posted.pop_front();
    if (window(p.window)) SendMessageA(p.window, p.message, p.wParam, p.lParam);
  }
}

INT_PTR runModal(HMODULE module, const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param) {
  // Fails with -1 before creating anything when there is no procedure or no backend.
  if (!proc) return -1;
  Backend* backend = currentBackend();
  if (!backend) return -1;
  ThreadState& ts = thread();
  Window* ownerWindow = window(owner);
  // An owner handle unknown to this thread is dropped, so the dialog then has no owner.
  Window* d = createDialog(module, t, ownerWindow ? owner : nullptr, proc);
  // The owner is disabled while the dialog runs and re-enabled afterwards only if it was enabled
  // before.
  const bool ownerWasEnabled = ownerWindow && ownerWindow->enabled;
  if (ownerWindow) ownerWindow->enabled = false;
  d->running = true;
  ts.modal.push_back(d);
  // depth counts the running modal dialogs on this thread, this one included.
  d->depth = static_cast<int>(ts.modal.size());

  Window* first = nextTabStop(d, nullptr, true);
  // WM_INITDIALOG gets the first tab stop in wParam; a nonzero answer asks for the default focus,
  // given to that stop only if the procedure set no focus itself and did not end the dialog.
  const INT_PTR init = dialogMessage(d, WM_INITDIALOG, reinterpret_cast<WPARAM>(first ? first->handle : nullptr), param);
  if (init && !d->ended && first && !d->focus) keyboardFocus(d, first);

  bool opened = false;
  // A dialog ended during init is never shown to the backend, and closeDialog is then not called.
  if (!d->ended) {
    opened = backend->openDialog(snapshot(d));
    if (!opened) {
      d->ended = true;
      d->result = -1;
    }
  }
  // Each round: posted messages first, since they may end the dialog, then one action from the
  // backend, applied, and reported with a fresh snapshot.
  while (!d->ended) {
    deliverPosted();
    if (d->ended) break;
    Action action = backend->nextAction(snapshot(d));
    ActionResult result = apply(d, action);
    backend->actionDone(snapshot(d), action, result);
  }
  // WM_DESTROY reaches the procedure after the backend has closed the dialog, while its controls
  // still exist to be read.
  if (opened) backend->closeDialog(snapshot(d), d->result);
  dialogMessage(d, WM_DESTROY, 0, 0);
  const INT_PTR result = d->result;
  // Removed by identity; a nested dialog run from a handler has already returned and left the
  // stack.
  ts.modal.erase(std::find(ts.modal.begin(), ts.modal.end(), d));
  destroyDialog(d);
  // Looked up again rather than reusing ownerWindow, so an owner that no longer exists is not
  // touched.
  if (Window* o = window(owner); o && ownerWasEnabled) o->enabled = true;
  return result;
}

// Null when the handle is not a dialog, so a control handle passed as the dialog finds nothing.
Window* controlOf(HWND dialog, int id) {
  Window* d = window(dialog);
  return d && d->isDialog ? control(d, id) : nullptr;
}

}  // namespace

}  // namespace qelui::internal

using namespace qelui::internal;
using qelui::ControlKind;

// A null instance means the main program's module; an unknown template returns -1 without calling
// the procedure.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM initParam) {
  if (!instance) instance = GetModuleHandleA(nullptr);
  qelui::DialogTemplate t;
  if (!qelui::findDialogTemplate(instance, templateName, &t)) return -1;
  return runModal(instance, t, owner, proc, initParam);
}

INT_PTR DialogBoxA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc) {
  return DialogBoxParamA(instance, templateName, owner, proc, 0);
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialogTemplate, HWND owner, DLGPROC proc,
                                LPARAM initParam) {
  if (!dialogTemplate) return -1;
  if (!instance) instance = GetModuleHandleA(nullptr);
  return runModal(instance, *dialogTemplate, owner, proc, initParam);
}

// Only marks the dialog; runModal's loop ends it once the current handler returns. FALSE for
// unknown handles, controls and dialogs not running.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  Window* d = window(dialog);
  if (!d || !d->isDialog || !d->running) return FALSE;
  d->ended = true;
  d->result = result;
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  Window* c = controlOf(dialog, id);
  return c ? c->handle : nullptr;
}

int GetDlgCtrlID(HWND control) {
  Window* c = window(control);
  return c && !c->isDialog ? c->id : 0;
}

// A dialog's parent is its owner (null if none); a control's is its dialog.
HWND GetParent(HWND w) {
  Window* c = window(w);
  if (!c) return nullptr;
  return c->isDialog ? c->owner : c->dialog->handle;
}

BOOL IsWindow(HWND w) { return w == kDesktop || window(w) ? TRUE : FALSE; }

BOOL SetWindowTextA(HWND w, LPCSTR text) {
  return SendMessageA(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

// Unknown handles give an empty string; otherwise WM_GETTEXT, which copyText cuts to fit the
// buffer.
int GetWindowTextA(HWND w, LPSTR buffer, int size) {
  if (!window(w)) {
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
  }
  return static_cast<int>(SendMessageA(w, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

// Unknown windows answer 0, as SendMessageA does for them.
int GetWindowTextLengthA(HWND w) { return static_cast<int>(SendMessageA(w, WM_GETTEXTLENGTH, 0, 0)); }

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  Window* c = controlOf(dialog, id);
  return c ? SetWindowTextA(c->handle, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
  Window* c = controlOf(dialog, id);
  if (!c) {
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(c->handle, buffer, size));
}

// Skips blanks, takes '-' only when signed, then digits; trailing text is ignored. translated
// stays FALSE for no digits or out of range, so "-5" read unsigned fails. Signed allows a
// magnitude of 2147483648 while looping but refuses it after unless negative; a negative result
// comes back as its two's-complement UINT.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  Window* c = controlOf(dialog, id);
  if (!c) return 0;
  const std::string t = windowText(c);
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  bool negative = false;
  if (isSigned && i < t.size() && t[i] == '-') {
    negative = true;
    ++i;
  }
  if (i >= t.size() || !std::isdigit(static_cast<unsigned char>(t[i]))) return 0;
  unsigned long long v = 0;
  for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i) {
    v = v * 10 + static_cast<unsigned>(t[i] - '0');
    if (v > (isSigned ? 0x80000000ull : 0xFFFFFFFFull)) return 0;  // out of range: not translated
  }
  if (isSigned && !negative && v > 0x7FFFFFFFull) return 0;
  if (translated) *translated = TRUE;
  return negative ? static_cast<UINT>(-static_cast<long long>(v)) : static_cast<UINT>(v);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  // Signed values print as int, so 0xFFFFFFFF shows as "-1".
  std::string t = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  return SetDlgItemTextA(dialog, id, t.c_str());
}

// Dispatches by window type; unknown handles answer 0.
LRESULT SendMessageA(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* c = window(w);
  if (!c) return 0;
  return c->isDialog ? dialogMessage(c, message, wParam, lParam) : controlMessage(c, message, wParam, lParam);
}

// Goes straight to the control's handler; unknown ids answer 0.
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* c = controlOf(dialog, id);
  return c ? controlMessage(c, message, wParam, lParam) : 0;
}

// Queued on the calling thread and delivered by runModal's loop before the next backend action,
// only if the window then still exists.
BOOL PostMessageA(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!window(w)) return FALSE;
  thread().posted.push_back({w, message, wParam, lParam});
  return TRUE;
}

// Returns whether the window was disabled before, keeping WS_DISABLED in step with enabled.
BOOL EnableWindow(HWND w, BOOL enable) {
  Window* c = window(w);
  if (!c) return FALSE;
  const BOOL wasDisabled = c->enabled ? FALSE : TRUE;
  c->enabled = enable != FALSE;
  if (c->enabled) {
    c->style &= ~WS_DISABLED;
  } else {
    c->style |= WS_DISABLED;
    // A disabled control loses the keyboard focus.
    if (!c->isDialog && c->dialog->focus == c->handle) setFocusIn(c->dialog, nullptr);
  }
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND w) {
  Window* c = window(w);
  return c && c->enabled ? TRUE : FALSE;
}

// Any command other than SW_HIDE shows; hiding the focused control clears the focus. Returns the
// previous visibility.
BOOL ShowWindow(HWND w, int command) {
  Window* c = window(w);
  if (!c) return FALSE;
  const BOOL wasVisible = c->visible ? TRUE : FALSE;
  c->visible = command != SW_HIDE;
  if (!c->visible && !c->isDialog && c->dialog->focus == c->handle) setFocusIn(c->dialog, nullptr);
  return wasVisible;
}

BOOL IsWindowVisible(HWND w) {
  Window* c = window(w);
  return c && c->visible ? TRUE : FALSE;
}

// A dialog handle clears the focus inside that dialog; a control that cannot take the focus gets
// null and no change. The previous focus is the innermost dialog's, which may not be w's dialog.
HWND SetFocus(HWND w) {
  Window* c = window(w);
  if (!c) return nullptr;
  Window* dlg = c->dialog;
  HWND previous = GetFocus();
  if (c->isDialog) {
    setFocusIn(dlg, nullptr);
    return previous;
  }
  if (!canFocus(c)) return nullptr;
  setFocusIn(dlg, c);
  return previous;
}

// Only the innermost running dialog's focus is reported; null when no modal dialog runs.
HWND GetFocus() {
  ThreadState& ts = thread();
  if (ts.modal.empty()) return nullptr;
  return ts.modal.back()->focus;
}

// Marks the window's dialog, which is the dialog itself for a dialog handle, for the next
// snapshot.
BOOL SetForegroundWindow(HWND w) {
  Window* c = window(w);
  if (!c) return FALSE;
  c->dialog->foreground = true;
  return TRUE;
}

HWND GetDesktopWindow() { return kDesktop; }

// Every Button control whose id lies in the inclusive range is set, checked only for checkId; no
// notifications are sent.
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
  Window* d = window(dialog);
  if (!d || !d->isDialog) return FALSE;
  for (Window* c : d->controls) {
    if (c->id < firstId || c->id > lastId || c->kind != ControlKind::Button) continue;
    c->check = c->id == checkId ? BST_CHECKED : BST_UNCHECKED;
  }
  return TRUE;
}

// Goes through BM_SETCHECK, so values above BST_INDETERMINATE become checked.
BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  Window* c = controlOf(dialog, id);
  if (!c || c->kind != ControlKind::Button) return FALSE;
  controlMessage(c, BM_SETCHECK, check, 0);
  return TRUE;
}

// Non-buttons and unknown ids read as unchecked.
UINT IsDlgButtonChecked(HWND dialog, int id) {
  Window* c = controlOf(dialog, id);
  return c && c->kind == ControlKind::Button ? c->check : BST_UNCHECKED;
}
