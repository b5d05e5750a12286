// The controls' own message handling: edits, buttons, statics, combo and
// list boxes, as their Windows classes answer the messages the system uses.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "platform/ui/internal/manager.h"

namespace qelui::internal {

namespace {

// UTF-8 continuation bytes are 10xxxxxx; carets and cuts here step over them so positions stay on
// character starts.
bool isCont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Byte position clamped to the text and moved back onto a character start.
size_t clampPos(const std::string& s, LPARAM pos) {
  // Negative or past-the-end positions mean the end of the text, so EM_SETSEL with 0 and -1
  // selects everything.
  if (pos < 0 || static_cast<size_t>(pos) > s.size()) return s.size();
  // A position inside a multi-byte character moves back to its lead byte: in "é" (2 bytes)
  // position 1 becomes 0.
  size_t p = static_cast<size_t>(pos);
  while (p > 0 && p < s.size() && isCont(static_cast<unsigned char>(s[p]))) --p;
  return p;
}

// Ignores letter case; sorted insertion and every string search here use this same comparison.
bool lessNoCase(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) < 0; }

bool isCombo(const Window* c) { return c->kind == ControlKind::ComboBox; }
// The low two style bits hold the combo type, compared whole against CBS_DROPDOWNLIST.
bool isDropDownList(const Window* c) { return isCombo(c) && (c->style & 3) == CBS_DROPDOWNLIST; }
// Combo and list boxes keep their sort flag under different style constants.
bool isSorted(const Window* c) {
  return isCombo(c) ? (c->style & CBS_SORT) != 0 : (c->style & LBS_SORT) != 0;
}

// Returns the new item's index. Unsorted boxes append; sorted ones insert after the last equal
// entry, ignoring case: adding "b" to ["A","B","c"] lands at index 2.
LRESULT addItem(Window* c, const char* text) {
  std::string t = text ? text : "";
  size_t pos = c->items.size();
  if (isSorted(c)) {
    // After equal entries, so entries added in order keep it.
    auto it = std::upper_bound(c->items.begin(), c->items.end(), t,
                               [](const std::string& v, const Item& i) { return lessNoCase(v, i.text); });
    pos = static_cast<size_t>(it - c->items.begin());
  }
  c->items.insert(c->items.begin() + static_cast<long>(pos), Item{t, 0});
  // The selection follows its item: an insert at or before it shifts sel by one; no selection (-1)
  // stays -1 since pos is never negative.
  if (c->sel >= static_cast<int>(pos)) ++c->sel;
  return static_cast<LRESULT>(pos);
}

LRESULT insertItem(Window* c, WPARAM index, const char* text) {
  const auto i = static_cast<long>(static_cast<INT_PTR>(index));
  // Index -1 appends; any other index outside 0..size fails with -1 and inserts nothing. No
  // sorting is applied here: the item goes exactly where asked.
  if (i < -1 || i > static_cast<long>(c->items.size())) return -1;
  const size_t pos = i == -1 ? c->items.size() : static_cast<size_t>(i);
  c->items.insert(c->items.begin() + static_cast<long>(pos), Item{text ? text : "", 0});
  if (c->sel >= static_cast<int>(pos)) ++c->sel;
  return static_cast<LRESULT>(pos);
}

// Returns the remaining count. Deleting the selected item clears the selection; deleting one
// before it moves sel down so it still names the same item.
LRESULT deleteItem(Window* c, WPARAM index) {
  const auto i = static_cast<long>(static_cast<INT_PTR>(index));
  if (i < 0 || i >= static_cast<long>(c->items.size())) return -1;
  c->items.erase(c->items.begin() + i);
  if (c->sel == i) {
    c->sel = -1;
  } else if (c->sel > i) {
    --c->sel;
  }
  return static_cast<LRESULT>(c->items.size());
}

// WPARAM is read as a signed value, so -1 is rejected rather than wrapped round to a huge index.
bool validIndex(const Window* c, WPARAM index) {
  const auto i = static_cast<long>(static_cast<INT_PTR>(index));
  return i >= 0 && i < static_cast<long>(c->items.size());
}

// Selects an item of a combo box: its edit (if any) takes the item's text.
LRESULT setSelection(Window* c, WPARAM index) {
  // An invalid index, -1 included, clears the selection and an editable combo's text and answers
  // -1.
  if (!validIndex(c, index)) {
    c->sel = -1;
    if (isCombo(c) && !isDropDownList(c)) c->text.clear();
    return -1;
  }
  c->sel = static_cast<int>(static_cast<INT_PTR>(index));
  // Drop-down lists keep no text of their own: windowText reads it from the selected item.
  if (isCombo(c) && !isDropDownList(c)) c->text = c->items[static_cast<size_t>(c->sel)].text;
  return c->sel;
}

// Returns the text length without the terminator; a null buffer copies nothing but still answers
// the length.
LRESULT copyItem(const Window* c, WPARAM index, LPARAM buffer) {
  if (!validIndex(c, index)) return -1;
  const std::string& t = c->items[index].text;
  // The caller sized the buffer with the *_GETLBTEXTLEN / LB_GETTEXTLEN answer.
  if (buffer) std::memcpy(reinterpret_cast<char*>(buffer), t.c_str(), t.size() + 1);
  return static_cast<LRESULT>(t.size());
}

LRESULT editMessage(Window* c, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case EM_SETSEL: {
      const auto start = static_cast<INT_PTR>(wp);
      // A start of -1 drops the selection, collapsing it onto its end.
      if (start == -1) {
        c->selStart = c->selEnd;
        return TRUE;
      }
      size_t a = clampPos(c->text, start);
      size_t b = clampPos(c->text, lp);
      // The pair is ordered, so a reversed start and end select the same range.
      c->selStart = std::min(a, b);
      c->selEnd = std::max(a, b);
      return TRUE;
    }
    case EM_GETSEL:
      if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(c->selStart);
      if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(c->selEnd);
      // Both positions are also packed into the result, each cut to 16 bits by MAKELONG.
      return MAKELONG(c->selStart, c->selEnd);
    case EM_LIMITTEXT:
      // A zero limit is replaced by a fixed maximum instead of being stored, so typing is not
      // refused at length 0.
      c->limit = wp == 0 ? 0x7FFFFFFE : static_cast<size_t>(wp);
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(c->limit);
    case EM_SETREADONLY:
      c->style = wp ? (c->style | ES_READONLY) : (c->style & ~ES_READONLY);
      return TRUE;
    case EM_REPLACESEL: {
      std::string t = lp ? reinterpret_cast<const char*>(lp) : "";
      // Replaces the selection and leaves the caret after the new text; unlike typed characters,
      // this text passes no limit, read-only or digit check.
      c->text.replace(c->selStart, c->selEnd - c->selStart, t);
      c->selStart = c->selEnd = c->selStart + t.size();
      notify(c, EN_CHANGE);
      return 0;
    }
    default:
      return 0;
  }
}

// Combo and list messages map onto one Op so a single switch serves both; a message neither side
// knows answers 0.
LRESULT listMessage(Window* c, UINT msg, WPARAM wp, LPARAM lp) {
  const bool combo = isCombo(c);
  const char* text = reinterpret_cast<const char*>(lp);
  // The combo and list messages differ only in their numbers.
  enum Op { Add, Insert, Delete, Reset, SetCur, GetCur, GetText, GetTextLen, Count, SelectStr, Find, FindExact,
            GetData, SetData, None };
  Op op = None;
  if (combo) {
    switch (msg) {
      case CB_ADDSTRING: op = Add; break;
      case CB_INSERTSTRING: op = Insert; break;
      case CB_DELETESTRING: op = Delete; break;
      case CB_RESETCONTENT: op = Reset; break;
      case CB_SETCURSEL: op = SetCur; break;
      case CB_GETCURSEL: op = GetCur; break;
      case CB_GETLBTEXT: op = GetText; break;
      case CB_GETLBTEXTLEN: op = GetTextLen; break;
      case CB_GETCOUNT: op = Count; break;
      case CB_SELECTSTRING: op = SelectStr; break;
      case CB_FINDSTRING: op = Find; break;
      case CB_FINDSTRINGEXACT: op = FindExact; break;
      case CB_GETITEMDATA: op = GetData; break;
      case CB_SETITEMDATA: op = SetData; break;
      // Answered in place, with the same zero rule as EM_LIMITTEXT, since only combos have an edit
      // limit among list messages.
      case CB_LIMITTEXT: c->limit = wp == 0 ? 0x7FFFFFFE : static_cast<size_t>(wp); return TRUE;
      default: break;
    }
  } else {
    switch (msg) {
      case LB_ADDSTRING: op = Add; break;
      case LB_INSERTSTRING: op = Insert; break;
      case LB_DELETESTRING: op = Delete; break;
      case LB_RESETCONTENT: op = Reset; break;
      case LB_SETCURSEL: op = SetCur; break;
      case LB_GETCURSEL: op = GetCur; break;
      case LB_GETTEXT: op = GetText; break;
      case LB_GETTEXTLEN: op = GetTextLen; break;
      case LB_GETCOUNT: op = Count; break;
      case LB_SELECTSTRING: op = SelectStr; break;
      case LB_FINDSTRING: op = Find; break;
      case LB_FINDSTRINGEXACT: op = FindExact; break;
      case LB_GETITEMDATA: op = GetData; break;
      case LB_SETITEMDATA: op = SetData; break;
      default: break;
    }
  }
  // The start index for the search operations: -1 searches from the first item.
  const int start = static_cast<int>(static_cast<INT_PTR>(wp));
  switch (op) {
    case Add: return addItem(c, text);
    case Insert: return insertItem(c, wp, text);
    case Delete: return deleteItem(c, wp);
    case Reset:
      c->items.clear();
      c->sel = -1;
      // Reset also empties an editable combo's text; a drop-down list's text already follows the
      // now-empty selection.
      if (combo && !isDropDownList(c)) c->text.clear();
      return 0;
    case SetCur: return setSelection(c, wp);
    case GetCur: return c->sel;
    case GetText: return copyItem(c, wp, lp);
    // These index items with the raw WPARAM only after validIndex has accepted it.
    case GetTextLen: return validIndex(c, wp) ? static_cast<LRESULT>(c->items[wp].text.size()) : -1;
    case Count: return static_cast<LRESULT>(c->items.size());
    case SelectStr: {
      // Uses the prefix search and selects what it finds; no match answers -1 and leaves the
      // selection as it was.
      int i = findItem(c, start, text ? text : "", false);
      if (i < 0) return -1;
      return setSelection(c, static_cast<WPARAM>(i));
    }
    case Find: return findItem(c, start, text ? text : "", false);
    case FindExact: return findItem(c, start, text ? text : "", true);
    case GetData: return validIndex(c, wp) ? c->items[wp].data : -1;
    case SetData:
      if (!validIndex(c, wp)) return -1;
      c->items[wp].data = lp;
      return TRUE;
    case None: return 0;
  }
  return 0;
}

}  // namespace

// The next character start, or the end when pos is already there; prevChar below mirrors it and
// stops at 0.
size_t nextChar(const std::string& s, size_t pos) {
  if (pos >= s.size()) return s.size();
  ++pos;
  while (pos < s.size() && isCont(static_cast<unsigned char>(s[pos]))) ++pos;
  return pos;
}

size_t prevChar(const std::string& s, size_t pos) {
  if (pos == 0) return 0;
  --pos;
  while (pos > 0 && isCont(static_cast<unsigned char>(s[pos]))) --pos;
  return pos;
}

// Copies at most size-1 bytes plus a terminator and returns the bytes copied: "aé" (3 bytes) into
// size 3 has room for 2, but byte 2 continues the 'é', so only "a" is copied. A null buffer or
// size 0 copies nothing.
int copyText(const std::string& text, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  // Never leave half a character behind the cut.
  if (n < text.size()) {
    while (n > 0 && isCont(static_cast<unsigned char>(text[n]))) --n;
  }
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

// List boxes and buttons notify only with LBS_NOTIFY or BS_NOTIFY; every other kind always
// notifies.
bool notifies(const Window* c) {
  if (c->kind == ControlKind::ListBox) return (c->style & LBS_NOTIFY) != 0;
  if (c->kind == ControlKind::Button) return (c->style & BS_NOTIFY) != 0;
  return true;
}

// Sends WM_COMMAND with the control's id and code to its dialog at once, so the dialog procedure
// runs before this returns; nothing is sent for a dialog itself or a control with no dialog.
void notify(Window* c, WORD code) {
  Window* dlg = c->dialog;
  if (!dlg || dlg == c) return;
  dialogMessage(dlg, WM_COMMAND, MAKEWPARAM(c->id, code), reinterpret_cast<LPARAM>(c->handle));
}

// Starts after start and wraps round once, so every item is tried with start itself last; start -1
// or out of range begins at item 0. Exact compares whole texts ignoring case; otherwise text is a
// prefix, so an empty text matches the first item tried.
int findItem(const Window* c, int start, const std::string& text, bool exact) {
  const int n = static_cast<int>(c->items.size());
  if (n == 0) return -1;
  const int first = (start < -1 || start >= n) ? 0 : start + 1;
  for (int k = 0; k < n; ++k) {
    const int i = (first + k) % n;
    const std::string& t = c->items[static_cast<size_t>(i)].text;
    if (exact ? ::strcasecmp(t.c_str(), text.c_str()) == 0
              : ::strncasecmp(t.c_str(), text.c_str(), text.size()) == 0)
      return i;
  }
  return -1;
}

// A drop-down list's text is that of its selected item, empty when none is selected.
std::string windowText(const Window* w) {
  if (isDropDownList(w)) return w->sel >= 0 ? w->items[static_cast<size_t>(w->sel)].text : "";
  return w->text;
}

// A drop-down list only takes a text equal, ignoring case, to one of its items and selects it;
// otherwise false and nothing changes. Edits reset their selection to 0, and only single-line
// edits send EN_CHANGE here.
bool setWindowText(Window* w, const std::string& text) {
  if (isDropDownList(w)) {
    int i = findItem(w, -1, text, true);
    if (i < 0) return false;
    w->sel = i;
    return true;
  }
  w->text = text;
  if (w->kind == ControlKind::Edit) {
    w->selStart = w->selEnd = 0;
    if (!(w->style & ES_MULTILINE)) notify(w, EN_CHANGE);
  }
  return true;
}

// Text messages are answered alike for every class; the rest go by kind.
LRESULT controlMessage(Window* c, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SETTEXT:
      return setWindowText(c, lp ? reinterpret_cast<const char*>(lp) : "") ? TRUE : FALSE;
    case WM_GETTEXT:
      return copyText(windowText(c), reinterpret_cast<LPSTR>(lp), static_cast<int>(wp));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(windowText(c).size());
    default:
      break;
  }
  switch (c->kind) {
    case ControlKind::Button:
      if (msg == BM_GETCHECK) return c->check;
      if (msg == BM_SETCHECK) {
        // Any value above BST_INDETERMINATE is stored as checked.
        c->check = static_cast<UINT>(wp) > BST_INDETERMINATE ? BST_CHECKED : static_cast<UINT>(wp);
        return 0;
      }
      if (msg == BM_CLICK) {
        Window* dlg = c->dialog;
        // A disabled or hidden button ignores BM_CLICK. It takes the focus first; the click
        // follows only if the dialog still runs, the focus really landed on it, and no focus
        // handler disabled it meanwhile.
        if (!c->enabled || !c->visible) return 0;
        setFocusIn(dlg, c);
        if (!dlg->ended && dlg->focus == c->handle && c->enabled) buttonClicked(c);
      }
      return 0;
    case ControlKind::Edit:
      return editMessage(c, msg, wp, lp);
    case ControlKind::ComboBox:
    case ControlKind::ListBox:
      return listMessage(c, msg, wp, lp);
    default:
      return 0;
  }
}

}  // namespace qelui::internal
