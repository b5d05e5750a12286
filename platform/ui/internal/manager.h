#pragma once
// The dialog manager's model: windows, controls and menus of one thread.
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/backend.h"
#include "platform/ui/templates.h"

namespace qelui::internal {

struct Item {
  std::string text;
  LPARAM data = 0;
};

struct Menu {
  HMENU handle = nullptr;
  bool popup = false;
  struct Entry {
    UINT flags = 0;     // MF_* state and kind bits
    UINT id = 0;        // command id (0 for popups and separators)
    std::string text;
    HMENU sub = nullptr;
  };
  std::vector<Entry> entries;
};

struct Window {
  HWND handle = nullptr;
  bool isDialog = false;
  Window* dialog = nullptr;  // a control's dialog; a dialog's own pointer
  bool enabled = true;
  bool visible = true;
  std::string text;

  // controls
  int id = 0;
  ControlKind kind = ControlKind::Other;
  std::string className;
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  UINT check = BST_UNCHECKED;
  size_t limit = 30000;
  size_t selStart = 0, selEnd = 0;  // edits; the caret is at selEnd
  std::vector<Item> items;
  int sel = -1;

  // dialogs
  DLGPROC proc = nullptr;
  HWND owner = nullptr;
  HMODULE module = nullptr;
  int templateId = 0;
  std::string fontName;
  int pointSize = 8;
  std::vector<Window*> controls;
  HWND focus = nullptr;
  bool changingFocus = false;
  bool hasPendingFocus = false;
  HWND pendingFocus = nullptr;
  bool running = false;
  bool ended = false;
  INT_PTR result = 0;
  HMENU menu = nullptr;
  int defId = 0;
  bool foreground = false;
  int depth = 0;
};

struct Posted {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Everything of one thread.
struct ThreadState {
  std::map<HWND, std::unique_ptr<Window>> windows;
  std::map<HMENU, std::unique_ptr<Menu>> menus;
  std::deque<Posted> posted;
  std::vector<Window*> modal;  // running dialogs, innermost last
};

ThreadState& thread();
// A fresh handle value, unique in the process.
uintptr_t newHandleValue();
Window* window(HWND h);
Menu* menu(HMENU h);
void destroyMenu(HMENU h);
// The menu bar of a dialog as the backends see it.
std::vector<MenuItemState> describeMenu(HMENU h);
// The entry of command `id` anywhere in a menu tree; null when none.
Menu::Entry* findCommand(HMENU h, UINT id);

// The module's file name as scripts name it ("TaVNmailMod08").
std::string moduleName(HMODULE module);

// ---- controls (controls.cc) ----
// A control's own handling of a message (SendMessageA to a control).
LRESULT controlMessage(Window* control, UINT message, WPARAM wParam, LPARAM lParam);
// The text a window shows: a drop-down list shows its selected item.
std::string windowText(const Window* w);
// WM_SETTEXT: false when the window refuses the text.
bool setWindowText(Window* w, const std::string& text);
// Index of the first item after `start` (-1: from the top, wrapping) equal
// to `text` (exact) or starting with it, ignoring ASCII case; -1 when none.
int findItem(const Window* control, int start, const std::string& text, bool exact);
// Sends WM_COMMAND(id, code, control) to the control's dialog.
void notify(Window* control, WORD code);
// Whether list-box notifications are sent (LBS_NOTIFY).
bool notifies(const Window* control);
// UTF-8 steps within a string.
size_t nextChar(const std::string& s, size_t pos);
size_t prevChar(const std::string& s, size_t pos);
// Copies `text` into buffer (at most size-1 bytes and a NUL, never
// splitting a UTF-8 sequence); returns the bytes copied.
int copyText(const std::string& text, LPSTR buffer, int size);

// ---- dialogs (dialog_manager.cc) ----
// A message to a dialog, with the manager's defaults when its procedure
// does not handle it.
LRESULT dialogMessage(Window* dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The focus rule: moves the focus within a dialog (null: to nothing).
void setFocusIn(Window* dialog, Window* target);
// A click's effect on a button that has the focus (check states, BN_CLICKED).
void buttonClicked(Window* button);

// Applies a user's action to the innermost running dialog.
ActionResult apply(Window* dialog, const Action& action);
DialogState snapshot(Window* dialog);

}  // namespace qelui::internal
