#pragma once
// The interface between the dialog manager and whatever shows dialogs to a
// user (a script, a terminal, a desktop, nobody).
//
// A backend presents state and reports user actions; it never applies a
// dialog rule. The manager hands it a snapshot of the innermost dialog
// before each question and turns each Action into Windows behaviour (focus
// order, kill-focus before click, default button, refused input ...), so
// every backend behaves alike and one script runs on any of them.
//
// Password edits: a snapshot carries their text masked ('*' per character),
// so no backend (and no transcript) ever sees a password.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/winuser.h"

namespace qelui {

enum class ControlKind { Button, Edit, Static, ComboBox, ListBox, Other };

struct QELUI_API ControlState {
  HWND hwnd = nullptr;
  int id = 0;
  ControlKind kind = ControlKind::Other;
  std::string className;
  DWORD style = 0;           // BS_/ES_/... type bits included; see typeOf helpers below
  std::string text;          // as shown: masked for password edits
  bool enabled = true;
  bool visible = true;
  bool focused = false;
  bool isDefault = false;    // the dialog's default push button
  UINT check = BST_UNCHECKED;
  std::vector<std::string> items;  // combo and list boxes
  int selection = -1;
  size_t caret = 0;          // edits: caret and selection, in bytes of `text`
  size_t selStart = 0, selEnd = 0;
  short x = 0, y = 0, cx = 0, cy = 0;  // dialog units

  DWORD buttonType() const { return style & BS_TYPEMASK; }
  bool isRadio() const;
  bool isCheckBox() const;
  bool isPushButton() const;
  bool isGroupBox() const;
  bool isPassword() const { return kind == ControlKind::Edit && (style & ES_PASSWORD); }
  bool isReadOnly() const { return kind == ControlKind::Edit && (style & ES_READONLY); }
  bool isDropDownList() const { return kind == ControlKind::ComboBox && (style & 3) == CBS_DROPDOWNLIST; }
};

struct MenuItemState {
  std::string text;          // with its '&' access-key mark
  UINT id = 0;
  bool separator = false;
  bool popup = false;
  bool grayed = false;       // MF_GRAYED or MF_DISABLED: cannot be chosen
  bool checked = false;
  std::vector<MenuItemState> items;
};

struct QELUI_API DialogState {
  HWND hwnd = nullptr;
  HWND owner = nullptr;
  std::string module;        // file name of the module without "lib" and ".so"
  int templateId = 0;
  std::string title;
  DWORD style = 0;
  std::string fontName;
  int pointSize = 8;
  short cx = 0, cy = 0;      // dialog units
  int depth = 0;             // 1 for a dialog with no running dialog below it
  bool foreground = false;   // SetForegroundWindow was called
  std::vector<ControlState> controls;  // in tab order
  std::vector<MenuItemState> menu;     // the menu bar, empty when none
  int focusId = 0;           // id of the focused control, 0 when none

  const ControlState* control(int id) const;
};

struct MessageBoxState {
  HWND owner = nullptr;
  std::string text;
  std::string caption;
  UINT type = 0;
  std::vector<int> buttons;  // ids in display order (IDOK, IDYES ...)
  int defaultButton = IDOK;
  bool foreground = false;   // MB_SETFOREGROUND
  UINT icon() const { return type & MB_ICONMASK; }
};

enum class Key {
  Enter, Escape, Tab, BackTab, Up, Down, Left, Right, Home, End, PageUp, PageDown, Backspace, Delete, Space
};

// One thing a user does. Controls are named by id.
struct Action {
  enum class Kind {
    Key,          // `key` to the focused control / the dialog
    Char,         // one typed character (`text`, UTF-8) to the focused control
    Type,         // focus `control`, select its text, type `text` character by character
    Click,        // a mouse click on `control`; in a message box: the button with id `control`
    DoubleClick,  // on list item `index` of `control`
    Focus,        // move the focus to `control`
    Select,       // choose item `index` of combo or list `control`
    Menu,         // choose menu command `command`
    Close,        // the window's close box
    Abort,        // the backend cannot go on: the dialog ends with -1, a box with 0
  };
  Kind kind = Kind::Abort;
  int control = 0;
  Key key = Key::Enter;
  std::string text;
  int index = -1;
  UINT command = 0;

  static Action pressKey(Key k) { Action a; a.kind = Kind::Key; a.key = k; return a; }
  static Action typeChar(std::string c) { Action a; a.kind = Kind::Char; a.text = std::move(c); return a; }
  static Action type(int id, std::string t) { Action a; a.kind = Kind::Type; a.control = id; a.text = std::move(t); return a; }
  static Action click(int id) { Action a; a.kind = Kind::Click; a.control = id; return a; }
  static Action doubleClick(int id, int i) { Action a; a.kind = Kind::DoubleClick; a.control = id; a.index = i; return a; }
  static Action focus(int id) { Action a; a.kind = Kind::Focus; a.control = id; return a; }
  static Action select(int id, int i) { Action a; a.kind = Kind::Select; a.control = id; a.index = i; return a; }
  static Action menu(UINT cmd) { Action a; a.kind = Kind::Menu; a.command = cmd; return a; }
  static Action close() { Action a; a.kind = Kind::Close; return a; }
  static Action abort() { return Action(); }
};

// Short text of an action for transcripts and messages ("click 1001", "key enter").
QELUI_API std::string describe(const Action& action);
QELUI_API const char* keyName(Key key);

struct ActionResult {
  enum class Status {
    Done,     // applied
    Refused,  // a normal refusal a user meets (a letter in a digits-only edit, a read-only edit): nothing or part applied
    Invalid,  // the action cannot be made at all (unknown, disabled or hidden control, grayed menu item)
  };
  Status status = Status::Done;
  std::string reason;
};

class QELUI_API Backend {
 public:
  virtual ~Backend();
  // A modal dialog, initialised, is to be shown. False: it cannot be shown;
  // the dialog then ends with -1.
  virtual bool openDialog(const DialogState& dialog) = 0;
  // The user's next action in `dialog`, the innermost running dialog.
  // Blocks until there is one. Never called for a dialog that has ended.
  virtual Action nextAction(const DialogState& dialog) = 0;
  // How the manager took the action nextAction returned.
  virtual void actionDone(const DialogState& dialog, const Action& action, const ActionResult& result);
  // The dialog ended with `result`; `dialog` is its final state.
  virtual void closeDialog(const DialogState& dialog, INT_PTR result) = 0;
  // The user's next answer to a message box: Click(button id), Key Enter or
  // Escape, Close, or Abort. Asked again while an answer has no effect.
  virtual Action nextBoxAction(const MessageBoxState& box) = 0;
  // The box was answered with `result` (0: aborted).
  virtual void closeBox(const MessageBoxState& box, int result);
};

// The backend dialogs use now: Env::Current()->uiBackend() when not null,
// else by the QELUI setting ("script:<file>", "tty", "none", a name a
// factory was registered for, or "NAME:VALUE" for a driven factory NAME
// driven by the backend VALUE names); unset or empty: "gui" when a display
// is set (DISPLAY or WAYLAND_DISPLAY) and the desktop backend can open it,
// else "tty" when standard input is a terminal, else "none". "gui" (and
// "gui:...") loads libqelui_gtk.so from libqelui's own folder when no
// factory for it is registered yet. Null when the setting names no backend
// (the reason goes to the debugger output). Backends made from the setting
// live for the process; so does the memory of one that could not be made.
QELUI_API Backend* currentBackend();

// Makes `name` a QELUI value (a desktop backend registers "gui"). The
// factory is called once, on first use; it may return null (then no backend).
QELUI_API void registerBackendFactory(const std::string& name, std::function<std::unique_ptr<Backend>()> factory);

// Makes "name:VALUE" a QELUI value: the factory gets the backend VALUE names
// (made as for QELUI=VALUE, its own) to act instead of a user ("gui:script:<file>").
QELUI_API void registerDrivenBackendFactory(
    const std::string& name, std::function<std::unique_ptr<Backend>(std::unique_ptr<Backend> driver)> factory);

}  // namespace qelui
