// QELUI=tty: dialogs drawn with ncurses on the controlling terminal
// (/dev/tty), so they work over SSH and leave standard output to the
// program. Dialog units map to character cells (4 across, 8 down per cell).
// Keys become the manager's actions; only presentation happens here: the
// drop-down list that pops up, the menu opened with F10, scrolling a long
// message box.
#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/internal/backends.h"

// Set before the curses header so that ncurses declares its wide-character API (get_wch,
// mvaddnwstr, wint_t key codes), which the input loops and put() rely on.
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

namespace qelui::internal {

namespace {

// Decodes with the current LC_CTYPE, which openSession switches to the user's locale while the
// screen is up. An invalid or truncated sequence costs one byte and becomes '?', with the shift
// state reset; an embedded NUL ends the conversion. Under UTF-8, "a\xffb" becomes L"a?b".
std::wstring wide(const std::string& s) {
  std::wstring out;
  std::mbstate_t st{};
  const char* p = s.c_str();
  const char* end = p + s.size();
  while (p < end) {
    wchar_t w;
    size_t n = std::mbrtowc(&w, p, static_cast<size_t>(end - p), &st);
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
      out += L'?';
      st = std::mbstate_t{};
      ++p;
      continue;
    }
    if (n == 0) break;
    out += w;
    p += n;
  }
  return out;
}

// Encodes one wide character; one the locale cannot represent yields an empty string and is
// dropped from the output.
std::string narrow(wchar_t w) {
  char buf[MB_LEN_MAX];
  std::mbstate_t st{};
  size_t n = std::wcrtomb(buf, w, &st);
  return n == static_cast<size_t>(-1) ? std::string() : std::string(buf, n);
}

// Counts terminal cells rather than characters: a double-width character counts 2, and a
// non-printable one (wcwidth -1) counts 0.
int cellsOf(const std::wstring& w) {
  int n = 0;
  for (wchar_t c : w) n += std::max(0, ::wcwidth(c));
  return n;
}

// Drops the '&' access-key marks of control and menu texts ("&&" is one '&').
std::string plain(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A '&' followed by anything is skipped and the next character kept, so "&File" gives "File"
    // and "A&&B" gives "A&B"; a '&' at the very end is kept.
    if (s[i] == '&' && i + 1 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

// Writes at most `width` cells of `text` at (y, x), clipped to the screen.
void put(int y, int x, const std::string& text, int width, attr_t attr = A_NORMAL) {
  // Rows outside the screen and non-positive widths draw nothing, so callers can pass clipped
  // rectangles without checking them.
  if (y < 0 || y >= LINES || width <= 0) return;
  std::wstring w = wide(text);
  std::wstring out;
  int used = 0;
  for (wchar_t c : w) {
    // CR, LF and tab would have no sensible width, so each is shown as one blank cell.
    if (c == L'\r' || c == L'\n' || c == L'\t') c = L' ';
    int cw = std::max(0, ::wcwidth(c));
    // Stops before the first character that would overflow, so a double-width character at the
    // edge is left out rather than split.
    if (used + cw > width) break;
    out += c;
    used += cw;
  }
  if (x < 0) return;
  attr_set(attr, 0, nullptr);
  // The count is capped at the columns left on the row, so text that starts near the right edge is
  // cut there.
  mvaddnwstr(y, x, out.c_str(), std::max(0, std::min<int>(static_cast<int>(out.size()), COLS - x)));
  attr_set(A_NORMAL, 0, nullptr);
}

// Paints a run of blanks in `attr`, used to clear a row or lay down a highlight bar before text
// goes on it.
void fill(int y, int x, int width, attr_t attr = A_NORMAL) { put(y, x, std::string(std::max(0, width), ' '), width, attr); }

// Splits a text into lines of at most `width` cells, at blanks where it can.
std::vector<std::string> wrap(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::wstring w = wide(text);
  std::wstring line;
  // Runs one step past the end so that the last line is flushed like a newline. "ab\n" first gives
  // ["ab", ""], and the trim below leaves ["ab"]; an empty text gives [""].
  for (size_t i = 0; i <= w.size(); ++i) {
    if (i == w.size() || w[i] == L'\n') {
      lines.push_back(std::string());
      for (wchar_t c : line) lines.back() += narrow(c);
      line.clear();
      continue;
    }
    // CR is dropped, so CRLF text wraps the same as LF text.
    if (w[i] == L'\r') continue;
    line += w[i];
    // Once the line is too wide it is cut at its last blank. At width 5, "hello world" overflows
    // on the blank at index 5: "hello" is emitted and the rest ("") carries on. With no blank, or
    // only a leading one, just the last character moves to the next line.
    if (cellsOf(line) > width) {
      size_t cut = line.rfind(L' ');
      std::wstring rest;
      if (cut == std::wstring::npos || cut == 0) {
        rest = line.substr(line.size() - 1);
        line.pop_back();
      } else {
        rest = line.substr(cut + 1);
        line.resize(cut);
      }
      lines.push_back(std::string());
      for (wchar_t c : line) lines.back() += narrow(c);
      line = rest;
    }
  }
  while (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  return lines;
}

// A screen rectangle in character cells: top row, left column, height and width.
struct Rect {
  int y, x, h, w;
};

// Divides to the nearest integer, halves rounding up: rounded(6, 4) = 2, rounded(5, 4) = 1,
// rounded(50, 4) = 13.
int rounded(int units, int per) { return (units + per / 2) / per; }

// Keeps its own copies of the open dialogs in stack_, bottom first, and redraws all of them for
// every key. One ncurses session stays open while any dialog or message box is up.
class TtyBackend : public Backend {
 public:
  // Ends the curses session if one is still open, restoring the terminal and the locale.
  ~TtyBackend() override { closeSession(); }

  // The session opens lazily on the first dialog; false when there is no controlling terminal or
  // ncurses cannot start on it.
  bool openDialog(const DialogState& d) override {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (!openSession()) return false;
    stack_.push_back(d);
    return true;
  }

  Action nextAction(const DialogState& d) override {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    // Replaces the stored copy of this dialog (matched by hwnd) so that draw() shows its current
    // state under and over the other stacked dialogs.
    for (DialogState& s : stack_)
      if (s.hwnd == d.hwnd) s = d;
    // Loops until a key maps to an action. F4 and F10 are presentation only and resolve here;
    // unknown keys just redraw. The lock stays held while waiting for input.
    for (;;) {
      draw();
      const ControlState* focus = d.control(d.focusId);
      placeCursor(d, focus);
      refresh();
      wint_t ch = 0;
      int kind = get_wch(&ch);
      // ERR means input can no longer be read, so the dialog is abandoned.
      if (kind == ERR) return Action::abort();  // the terminal went away
      if (kind == KEY_CODE_YES) {
        switch (ch) {
          case KEY_UP: return Action::pressKey(Key::Up);
          case KEY_DOWN: return Action::pressKey(Key::Down);
          case KEY_LEFT: return Action::pressKey(Key::Left);
          case KEY_RIGHT: return Action::pressKey(Key::Right);
          case KEY_HOME: return Action::pressKey(Key::Home);
          case KEY_END: return Action::pressKey(Key::End);
          case KEY_PPAGE: return Action::pressKey(Key::PageUp);
          case KEY_NPAGE: return Action::pressKey(Key::PageDown);
          case KEY_BACKSPACE: return Action::pressKey(Key::Backspace);
          case KEY_DC: return Action::pressKey(Key::Delete);
          case KEY_BTAB: return Action::pressKey(Key::BackTab);
          case KEY_ENTER: return Action::pressKey(Key::Enter);
          // F4 opens the drop-down list only when a combo box has the focus; a chosen index
          // becomes a select action, and a cancelled list redraws.
          case KEY_F(4):
            if (focus && focus->kind == ControlKind::ComboBox) {
              int i = popupList(d, *focus);
              if (i >= 0) return Action::select(focus->id, i);
            }
            continue;
          // A menu command of 0 means the menu was dismissed without a choice, so the loop
          // redraws.
          case KEY_F(10):
            if (!d.menu.empty()) {
              UINT cmd = menuLoop(d);
              if (cmd) return Action::menu(cmd);
            }
            continue;
          default:
            continue;  // KEY_RESIZE and others: draw again
        }
      }
      switch (ch) {
        case L'\t': return Action::pressKey(Key::Tab);
        case L'\r':
        case L'\n': return Action::pressKey(Key::Enter);
        // 27 is Escape; set_escdelay in openSession keeps the wait for escape sequences short.
        case 27: return Action::pressKey(Key::Escape);
        // Terminals send either DEL (127) or BS (8) for Backspace, so both map to it.
        case 127:
        case 8: return Action::pressKey(Key::Backspace);
        case L' ': return Action::pressKey(Key::Space);
        default:
          // Printable characters are sent as their UTF-8 text; other control characters are
          // ignored.
          if (ch >= 32) return Action::typeChar(narrow(static_cast<wchar_t>(ch)));
          continue;
      }
    }
  }

  // Stores the dialog state that results from the action. A status other than Done beeps, but only
  // while the session is open.
  void actionDone(const DialogState& d, const Action&, const ActionResult& result) override {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    for (DialogState& s : stack_)
      if (s.hwnd == d.hwnd) s = d;
    if (result.status != ActionResult::Status::Done && screen_) beep();
  }

  // Removes the first stacked copy with this hwnd. The terminal is given back only when no dialog
  // and no message box remain.
  void closeDialog(const DialogState& d, INT_PTR) override {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    for (auto it = stack_.begin(); it != stack_.end(); ++it) {
      if (it->hwnd == d.hwnd) {
        stack_.erase(it);
        break;
      }
    }
    if (stack_.empty() && !box_) closeSession();
  }

  // The first call for a box opens the session and puts the focus on the default button (the last
  // index holding that id). Any later call means the previous answer did not close the box, so it
  // beeps.
  Action nextBoxAction(const MessageBoxState& box) override {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (!box_) {
      if (!openSession()) return Action::abort();
      box_ = true;
      boxTop_ = 0;
      boxFocus_ = 0;
      for (size_t i = 0; i < box.buttons.size(); ++i)
        if (box.buttons[i] == box.defaultButton) boxFocus_ = static_cast<int>(i);
    } else {
      beep();  // the last answer did nothing
    }
    for (;;) {
      draw();
      const int visible = drawBox(box);
      refresh();
      wint_t ch = 0;
      int kind = get_wch(&ch);
      if (kind == ERR) return Action::abort();
      const int n = static_cast<int>(box.buttons.size());
      if (kind == KEY_CODE_YES) {
        switch (ch) {
          // Left and BackTab wrap backwards: with 3 buttons, focus 0 goes to (0 + 3 - 1) % 3 = 2.
          case KEY_LEFT: case KEY_BTAB: boxFocus_ = (boxFocus_ + n - 1) % n; break;
          case KEY_RIGHT: boxFocus_ = (boxFocus_ + 1) % n; break;
          case KEY_UP: boxTop_ = std::max(0, boxTop_ - 1); break;
          // Scrolling is clamped so the last page stays full: with 10 lines and 4 visible, boxTop_
          // stops at 6.
          case KEY_DOWN: boxTop_ = std::min(std::max(0, boxLines_ - visible), boxTop_ + 1); break;
          case KEY_PPAGE: boxTop_ = std::max(0, boxTop_ - visible); break;
          case KEY_NPAGE: boxTop_ = std::min(std::max(0, boxLines_ - visible), boxTop_ + visible); break;
          case KEY_ENTER: return Action::click(box.buttons[static_cast<size_t>(boxFocus_)]);
          default: break;
        }
        continue;
      }
      if (ch == L'\t') {
        boxFocus_ = (boxFocus_ + 1) % n;
      } else if (ch == L'\r' || ch == L'\n' || ch == L' ') {
        return Action::click(box.buttons[static_cast<size_t>(boxFocus_)]);
      } else if (ch == 27) {
        return Action::pressKey(Key::Escape);
      } else {
        // Any other key is compared with the first letter of each button label, ignoring case, so
        // 'y' or 'Y' clicks IDYES when there is one; with no match the box just redraws.
        for (int id : box.buttons) {
          const std::string label = buttonLabel(id);
          if (!label.empty() && std::towlower(static_cast<wint_t>(label[0])) == std::towlower(ch))
            return Action::click(id);
        }
      }
    }
  }

  // The box is finished. The session stays open if dialogs are still stacked beneath it.
  void closeBox(const MessageBoxState&, int) override {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    box_ = false;
    if (stack_.empty()) closeSession();
  }

 private:
  // Labels for the message-box result ids; any other id shows as "?".
  static std::string buttonLabel(int id) {
    switch (id) {
      case IDOK: return "OK";
      case IDCANCEL: return "Cancel";
      case IDYES: return "Yes";
      case IDNO: return "No";
      case IDABORT: return "Abort";
      case IDRETRY: return "Retry";
      case IDIGNORE: return "Ignore";
      default: return "?";
    }
  }

  // Does nothing when a session is already open. Both input and output go to /dev/tty, so standard
  // input and output stay with the program.
  bool openSession() {
    if (screen_) return true;
    tty_ = std::fopen("/dev/tty", "r+");
    if (!tty_) return false;
    // Wide characters need the user's character set while the screen is up.
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    // Remembers the program's LC_CTYPE so that closeSession, or a failed start, can put it back.
    savedLocale_ = ctype ? ctype : "C";
    std::setlocale(LC_CTYPE, "");
    screen_ = newterm(nullptr, tty_, tty_);
    // When ncurses cannot start, the terminal stream and the locale are restored and nothing stays
    // open.
    if (!screen_) {
      std::fclose(tty_);
      tty_ = nullptr;
      std::setlocale(LC_CTYPE, savedLocale_.c_str());
      return false;
    }
    set_term(screen_);
    // Keys arrive one at a time without echo, Enter arrives as '\r' (nonl), and keypad turns
    // escape sequences into KEY_* codes; Escape alone is reported after 25 ms.
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(25);
    return true;
  }

  // Undoes openSession in reverse: the terminal modes are restored before the screen is freed,
  // then the stream is closed and the locale restored.
  void closeSession() {
    if (!screen_) return;
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    std::fclose(tty_);
    tty_ = nullptr;
    std::setlocale(LC_CTYPE, savedLocale_.c_str());
  }

  // Where a dialog sits on the screen: centred, clipped to the screen.
  Rect frameOf(const DialogState& d) const {
    Rect r;
    // Dialog units become cells plus 2 for the border: cx 200 gives 50 + 2 = 52 columns, and cy
    // 160 gives 20 + 2 rows, plus 1 for a menu bar.
    r.w = std::min(COLS, rounded(d.cx, 4) + 2);
    r.h = std::min(LINES, rounded(d.cy, 8) + 2 + (d.menu.empty() ? 0 : 1));
    // Nested dialogs shift 1 row down and 2 columns right per level beyond the first (depth 3
    // moves by 2 rows and 4 columns), so the dialog beneath stays visible.
    r.y = std::max(0, (LINES - r.h) / 2 + (d.depth > 1 ? d.depth - 1 : 0));
    r.x = std::max(0, (COLS - r.w) / 2 + (d.depth > 1 ? 2 * (d.depth - 1) : 0));
    return r;
  }

  // Each edge is rounded separately so that adjacent controls neither overlap nor leave gaps: x 50
  // with cx 60 runs from column 13 to 28, a width of 15. Height and width are at least 1 before
  // clipping.
  Rect cellOf(const DialogState& d, const ControlState& c) const {
    Rect f = frameOf(d);
    const int top = f.y + 1 + (d.menu.empty() ? 0 : 1);
    Rect r;
    r.y = top + rounded(c.y, 8);
    r.x = f.x + 1 + rounded(c.x, 4);
    r.h = std::max(1, rounded(c.y + c.cy, 8) - rounded(c.y, 8));
    r.w = std::max(1, rounded(c.x + c.cx, 4) - rounded(c.x, 4));
    // Clipped to the frame's inner right edge; a control starting past it gets a width of 0 or
    // less, which put() then ignores.
    r.w = std::min(r.w, f.x + f.w - 1 - r.x);
    return r;
  }

  // The interior is filled first so that whatever lies beneath is hidden. The title sits on the
  // top border, bold and clipped to w - 4 cells.
  void drawFrame(const Rect& r, const std::string& title, attr_t attr) {
    for (int y = r.y; y < r.y + r.h; ++y) fill(y, r.x, r.w, attr);
    attr_set(attr, 0, nullptr);
    mvaddch(r.y, r.x, ACS_ULCORNER);
    mvaddch(r.y, r.x + r.w - 1, ACS_URCORNER);
    mvaddch(r.y + r.h - 1, r.x, ACS_LLCORNER);
    mvaddch(r.y + r.h - 1, r.x + r.w - 1, ACS_LRCORNER);
    mvhline(r.y, r.x + 1, ACS_HLINE, r.w - 2);
    mvhline(r.y + r.h - 1, r.x + 1, ACS_HLINE, r.w - 2);
    mvvline(r.y + 1, r.x, ACS_VLINE, r.h - 2);
    mvvline(r.y + 1, r.x + r.w - 1, ACS_VLINE, r.h - 2);
    attr_set(A_NORMAL, 0, nullptr);
    if (!title.empty()) put(r.y, r.x + 2, " " + title + " ", r.w - 4, attr | A_BOLD);
  }

  void drawControl(const DialogState& d, const ControlState& c) {
    // Hidden controls take no space. Disabled ones are dimmed, and the focused one is shown
    // reversed.
    if (!c.visible) return;
    Rect r = cellOf(d, c);
    attr_t attr = c.enabled ? A_NORMAL : A_DIM;
    const attr_t focus = c.focused ? A_REVERSE : A_NORMAL;
    const std::string text = plain(c.text);
    switch (c.kind) {
      case ControlKind::Button: {
        if (c.isGroupBox()) {
          Rect g = r;
          // A group box is at least 2 rows high so that its top and bottom lines never coincide;
          // its caption is written over the top line.
          g.h = std::max(2, g.h);
          attr_set(attr, 0, nullptr);
          mvhline(g.y, g.x + 1, ACS_HLINE, g.w - 2);
          mvhline(g.y + g.h - 1, g.x + 1, ACS_HLINE, g.w - 2);
          mvvline(g.y + 1, g.x, ACS_VLINE, g.h - 2);
          mvvline(g.y + 1, g.x + g.w - 1, ACS_VLINE, g.h - 2);
          mvaddch(g.y, g.x, ACS_ULCORNER);
          mvaddch(g.y, g.x + g.w - 1, ACS_URCORNER);
          mvaddch(g.y + g.h - 1, g.x, ACS_LLCORNER);
          mvaddch(g.y + g.h - 1, g.x + g.w - 1, ACS_LRCORNER);
          attr_set(A_NORMAL, 0, nullptr);
          if (!text.empty()) put(g.y, g.x + 1, " " + text + " ", g.w - 2, attr);
        } else if (c.isRadio() || c.isCheckBox()) {
          // Radio buttons show (*) or ( ). Check boxes show [x], [-] for indeterminate, or [ ].
          // The text wraps in the width left after the 4-cell mark, and only its first line
          // carries the focus highlight.
          const std::string mark = c.isRadio() ? (c.check == BST_CHECKED ? "(*) " : "( ) ")
                                               : (c.check == BST_CHECKED ? "[x] " : c.check == BST_INDETERMINATE ? "[-] " : "[ ] ");
          std::vector<std::string> lines = wrap(text, std::max(1, r.w - 4));
          put(r.y, r.x, mark, 4, attr);
          for (int i = 0; i < r.h && i < static_cast<int>(lines.size()); ++i)
            put(r.y + i, r.x + 4, lines[static_cast<size_t>(i)], r.w - 4, attr | (i == 0 ? focus : A_NORMAL));
        } else {
          // The default button is drawn as < text > in bold, the others as [ text ]; the label is
          // centred in its cell.
          const std::string label = c.isDefault ? "< " + text + " >" : "[ " + text + " ]";
          const int w = std::min(r.w, cellsOf(wide(label)));
          put(r.y, r.x + std::max(0, (r.w - w) / 2), label, r.w, attr | focus | (c.isDefault ? A_BOLD : A_NORMAL));
        }
        break;
      }
      case ControlKind::Static: {
        std::vector<std::string> lines = wrap(text, r.w);
        for (int i = 0; i < r.h && i < static_cast<int>(lines.size()); ++i) {
          const std::string& line = lines[static_cast<size_t>(i)];
          const int w = std::min(r.w, cellsOf(wide(line)));
          // Only SS_RIGHT and SS_CENTER change the placement; every other static type is drawn
          // left-aligned.
          const DWORD align = c.style & SS_TYPEMASK;
          const int x = align == SS_RIGHT ? r.x + r.w - w : align == SS_CENTER ? r.x + (r.w - w) / 2 : r.x;
          put(r.y + i, x, line, w, attr);
        }
        break;
      }
      case ControlKind::Edit: {
        const std::wstring w = wide(c.text);
        // The caret is a byte offset, clamped to the text and turned into a character index. The
        // view scrolls so the caret stays in the last column: at width 10 and caret 15, the text
        // shows from character 6.
        const int caret = static_cast<int>(wide(c.text.substr(0, std::min(c.caret, c.text.size()))).size());
        const int first = std::max(0, caret - (r.w - 1));
        std::string shown;
        for (size_t i = static_cast<size_t>(first); i < w.size(); ++i) shown += narrow(w[i]);
        // The underline marks the field; read-only edits are also dimmed.
        fill(r.y, r.x, r.w, attr | A_UNDERLINE | (c.isReadOnly() ? A_DIM : A_NORMAL));
        put(r.y, r.x, shown, r.w, attr | A_UNDERLINE | (c.isReadOnly() ? A_DIM : A_NORMAL));
        break;
      }
      case ControlKind::ComboBox: {
        // Only the current text and a "v" in the last cell are shown; the items appear only
        // through popupList.
        fill(r.y, r.x, r.w, attr | focus);
        put(r.y, r.x, text, r.w - 2, attr | focus);
        put(r.y, r.x + r.w - 1, "v", 1, attr | focus);
        break;
      }
      case ControlKind::ListBox: {
        const int rows = std::max(1, r.h);
        // The list scrolls just enough to show the selection on its last row: with 4 rows and
        // selection 6, the top item is 3. A selection of -1 leaves the top at 0 with nothing
        // highlighted.
        const int top = c.selection >= rows ? c.selection - rows + 1 : 0;
        for (int i = 0; i < rows; ++i) {
          const int item = top + i;
          fill(r.y + i, r.x, r.w, attr);
          if (item < static_cast<int>(c.items.size())) {
            // The selected item is reversed when the list has the focus, otherwise bold.
            const attr_t sel = item == c.selection ? (c.focused ? A_REVERSE : A_BOLD) : A_NORMAL;
            put(r.y + i, r.x, c.items[static_cast<size_t>(item)], r.w, attr | sel);
          }
        }
        break;
      }
      default:
        break;
    }
  }

  // Titles go on the row below the top border, from two columns in. `open` is the index to
  // highlight, and -1 highlights none.
  void drawMenuBar(const DialogState& d, int open = -1) {
    Rect f = frameOf(d);
    int x = f.x + 2;
    for (size_t i = 0; i < d.menu.size(); ++i) {
      const std::string t = " " + plain(d.menu[i].text) + " ";
      put(f.y + 1, x, t, f.x + f.w - 1 - x, static_cast<int>(i) == open ? A_REVERSE : A_NORMAL);
      x += cellsOf(wide(t));
    }
  }

  // Group boxes are drawn before the other controls so that the controls inside them are painted
  // over their frames.
  void drawDialog(const DialogState& d) {
    Rect f = frameOf(d);
    drawFrame(f, plain(d.title), A_NORMAL);
    if (!d.menu.empty()) drawMenuBar(d);
    for (const ControlState& c : d.controls)
      if (c.isGroupBox()) drawControl(d, c);
    for (const ControlState& c : d.controls)
      if (!c.isGroupBox()) drawControl(d, c);
  }

  void draw() {
    // The whole screen is cleared and every stacked dialog redrawn bottom first, so the topmost
    // one ends up on top.
    erase();
    for (const DialogState& d : stack_) drawDialog(d);
  }

  void placeCursor(const DialogState& d, const ControlState* c) {
    // The cursor is visible only in an edit, at the caret column clipped to the last cell, which
    // matches the scrolling in drawControl.
    if (c && c->kind == ControlKind::Edit) {
      Rect r = cellOf(d, *c);
      const int caret = static_cast<int>(wide(c->text.substr(0, std::min(c->caret, c->text.size()))).size());
      curs_set(1);
      move(r.y, r.x + std::min(caret, r.w - 1));
    } else {
      curs_set(0);
    }
  }

  // The drop-down list of a combo box; the chosen index, or -1.
  int popupList(const DialogState& d, const ControlState& c) {
    // With no items nothing opens. The list has as many rows as fit below the combo box, keeping 3
    // lines free, and at least one.
    if (c.items.empty()) return -1;
    Rect r = cellOf(d, c);
    const int rows = std::min<int>(static_cast<int>(c.items.size()), std::max(1, LINES - r.y - 3));
    int sel = std::max(0, c.selection);
    int top = 0;
    for (;;) {
      // Scrolls only as far as needed to keep `sel` visible.
      if (sel < top) top = sel;
      if (sel >= top + rows) top = sel - rows + 1;
      Rect box{r.y + 1, r.x, rows + 2, r.w};
      drawFrame(box, "", A_NORMAL);
      for (int i = 0; i < rows; ++i) {
        const int item = top + i;
        put(box.y + 1 + i, box.x + 1, c.items[static_cast<size_t>(item)], box.w - 2,
            item == sel ? A_REVERSE : A_NORMAL);
      }
      curs_set(0);
      refresh();
      wint_t ch = 0;
      int kind = get_wch(&ch);
      if (kind == ERR) return -1;
      const int n = static_cast<int>(c.items.size());
      if (kind == KEY_CODE_YES) {
        if (ch == KEY_UP) sel = std::max(0, sel - 1);
        if (ch == KEY_DOWN) sel = std::min(n - 1, sel + 1);
        if (ch == KEY_PPAGE) sel = std::max(0, sel - rows);
        if (ch == KEY_NPAGE) sel = std::min(n - 1, sel + rows);
        if (ch == KEY_HOME) sel = 0;
        if (ch == KEY_END) sel = n - 1;
        // Enter returns the highlighted index; Escape and a second F4 cancel with -1.
        if (ch == KEY_ENTER) return sel;
        if (ch == KEY_F(4)) return -1;
      } else if (ch == L'\r' || ch == L'\n') {
        return sel;
      } else if (ch == 27) {
        return -1;
      }
      // Any other key redraws the dialogs before the list is drawn again over them.
      draw();
    }
  }

  // The menu bar opened with F10; the chosen command, or 0.
  UINT menuLoop(const DialogState& d) {
    // `open` is the top-level menu shown, `item` the highlighted entry of its popup. The caller
    // makes sure the menu bar is not empty.
    int open = 0;
    int item = 0;
    for (;;) {
      draw();
      drawMenuBar(d, open);
      const MenuItemState& top = d.menu[static_cast<size_t>(open)];
      Rect f = frameOf(d);
      int x = f.x + 2;
      // Same spacing as drawMenuBar, so that the popup opens under its own title.
      for (int i = 0; i < open; ++i) x += cellsOf(wide(" " + plain(d.menu[static_cast<size_t>(i)].text) + " "));
      if (top.popup && !top.items.empty()) {
        int w = 4;
        // The popup is as wide as its longest text plus 4 (the "* " check mark and the two
        // borders), and at least 4.
        for (const MenuItemState& m : top.items) w = std::max(w, cellsOf(wide(plain(m.text))) + 4);
        Rect box{f.y + 2, x, static_cast<int>(top.items.size()) + 2, w};
        drawFrame(box, "", A_NORMAL);
        for (size_t i = 0; i < top.items.size(); ++i) {
          const MenuItemState& m = top.items[i];
          const int y = box.y + 1 + static_cast<int>(i);
          if (m.separator) {
            mvhline(y, box.x + 1, ACS_HLINE, box.w - 2);
            continue;
          }
          attr_t a = (m.grayed ? A_DIM : A_NORMAL) | (static_cast<int>(i) == item ? A_REVERSE : A_NORMAL);
          fill(y, box.x + 1, box.w - 2, a);
          put(y, box.x + 1, (m.checked ? "* " : "  ") + plain(m.text), box.w - 2, a);
        }
      }
      curs_set(0);
      refresh();
      wint_t ch = 0;
      int kind = get_wch(&ch);
      if (kind == ERR) return 0;
      const int bars = static_cast<int>(d.menu.size());
      const int n = static_cast<int>(top.items.size());
      // Skips separators in direction `dir`, making at most n steps, so a popup holding only
      // separators cannot loop forever.
      auto step = [&](int dir) {
        for (int k = 0; k < n; ++k) {
          item = (item + dir + n) % n;
          if (!top.items[static_cast<size_t>(item)].separator) return;
        }
      };
      if (kind == KEY_CODE_YES) {
        // Moving to another menu resets the highlight to its first entry.
        if (ch == KEY_LEFT) { open = (open + bars - 1) % bars; item = 0; }
        if (ch == KEY_RIGHT) { open = (open + 1) % bars; item = 0; }
        if (ch == KEY_UP && n) step(-1);
        if (ch == KEY_DOWN && n) step(1);
        if (ch == KEY_F(10)) return 0;
        if (ch == KEY_ENTER && n) return chosen(top, item);
      } else if (ch == L'\r' || ch == L'\n') {
        // A top-level entry without a popup is a command in its own right, unless it is grayed. In
        // a popup, Enter on an entry that cannot be chosen beeps and keeps the menu open, whereas
        // KEY_ENTER just keeps it open.
        if (!top.popup) return top.grayed ? 0 : top.id;
        if (n) {
          UINT cmd = chosen(top, item);
          if (cmd) return cmd;
          beep();
        }
      } else if (ch == 27) {
        return 0;
      }
    }
  }

  // Separators, grayed entries and nested popups yield 0, the same value as no choice.
  static UINT chosen(const MenuItemState& popup, int item) {
    const MenuItemState& m = popup.items[static_cast<size_t>(item)];
    return m.separator || m.grayed || m.popup ? 0 : m.id;
  }

  // Draws the message box on top; returns how many text lines it shows.
  int drawBox(const MessageBoxState& box) {
    int buttonsWidth = 0;
    // Each button takes its label plus "[ ", " ]" and one blank between buttons, so 5 extra cells.
    for (int id : box.buttons) buttonsWidth += static_cast<int>(buttonLabel(id).size()) + 5;
    // Text wraps at 70 cells, or narrower on a small terminal, but never below 10.
    const int maxText = std::max(10, std::min(COLS - 8, 70));
    std::vector<std::string> lines = wrap(box.text, maxText);
    int textWidth = 0;
    for (const std::string& l : lines) textWidth = std::max(textWidth, cellsOf(wide(l)));
    const char* icon = box.icon() == MB_ICONERROR ? "(x) " : box.icon() == MB_ICONINFORMATION ? "(i) "
                       : box.icon() == MB_ICONWARNING ? "(!) " : box.icon() == MB_ICONQUESTION ? "(?) " : "";
    const int iconWidth = static_cast<int>(std::strlen(icon));
    // The widest of: text plus icon plus borders and margins, the button row, and the caption;
    // then clipped to the screen width.
    const int w = std::min(COLS, std::max({textWidth + iconWidth + 4, buttonsWidth + 4,
                                           cellsOf(wide(box.caption)) + 6}));
    // The frame holds the text lines, a top and a bottom border, and the button row with a blank
    // line above it, hence 4 extra rows; the text is capped at LINES - 6 lines.
    const int visible = std::max(1, std::min(static_cast<int>(lines.size()), LINES - 6));
    boxLines_ = static_cast<int>(lines.size());
    // Re-clamped on every draw, so a resize or a shorter text cannot leave the view past the end.
    boxTop_ = std::min(boxTop_, std::max(0, boxLines_ - visible));
    Rect r{std::max(0, (LINES - visible - 4) / 2), std::max(0, (COLS - w) / 2), visible + 4, w};
    drawFrame(r, box.caption, A_NORMAL);
    for (int i = 0; i < visible; ++i) {
      const int l = boxTop_ + i;
      if (l >= boxLines_) break;
      // The icon goes only beside the first line of the text, and only while that line is in view.
      if (i == 0 && l == 0) put(r.y + 1, r.x + 2, icon, iconWidth, A_BOLD);
      put(r.y + 1 + i, r.x + 2 + iconWidth, lines[static_cast<size_t>(l)], r.w - 4 - iconWidth);
    }
    if (boxLines_ > visible) {
      // ^ and v in the right border column show that more text lies above or below.
      if (boxTop_ > 0) put(r.y + 1, r.x + r.w - 2, "^", 1, A_BOLD);
      if (boxTop_ + visible < boxLines_) put(r.y + visible, r.x + r.w - 2, "v", 1, A_BOLD);
    }
    int x = r.x + std::max(1, (r.w - buttonsWidth) / 2);
    for (size_t i = 0; i < box.buttons.size(); ++i) {
      const std::string label = "[ " + buttonLabel(box.buttons[i]) + " ]";
      put(r.y + r.h - 2, x, label, r.x + r.w - 1 - x, static_cast<int>(i) == boxFocus_ ? A_REVERSE : A_NORMAL);
      x += static_cast<int>(label.size()) + 1;
    }
    curs_set(0);
    return visible;
  }

  // Every public method holds this lock for its whole run, including while it waits for a key.
  std::recursive_mutex mu_;
  // The terminal stream the screen uses; opened and closed together with screen_.
  FILE* tty_ = nullptr;
  // Non-null exactly while a curses session is open.
  SCREEN* screen_ = nullptr;
  std::string savedLocale_;
  // Copies of the open dialogs' states, bottom first; this order is the drawing order.
  std::vector<DialogState> stack_;
  // True from the first nextBoxAction of a message box until closeBox.
  bool box_ = false;
  // First wrapped text line shown in the message box.
  int boxTop_ = 0;
  // Count of wrapped text lines from the last drawBox, used to clamp scrolling.
  int boxLines_ = 0;
  // Index into the message box's buttons of the one that has the focus.
  int boxFocus_ = 0;
};

}  // namespace

// Each call creates a separate backend; its terminal opens only when the first dialog or message
// box needs it.
std::unique_ptr<Backend> makeTtyBackend() { return std::make_unique<TtyBackend>(); }

}  // namespace qelui::internal
