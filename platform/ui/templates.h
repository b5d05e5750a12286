#pragma once
// Dialog and menu templates as data, registered per module.
//
// A module (a library or the program) registers its templates once, from a
// static TemplateRegistrar of its own; the registrar finds its module from
// its own address, so the templates belong to exactly the module handle that
// GetModuleHandleA / LoadLibraryA give for that file. Two modules may both
// have a dialog 101. The registrar removes them again when the module is
// unloaded.
//
// Coordinates and sizes are dialog units, as in a resource script.
#include <string>
#include <vector>

#include "platform/ui/winuser.h"

namespace qelui {

struct ControlTemplate {
  int id = 0;
  std::string className;  // "BUTTON", "EDIT", "STATIC", "COMBOBOX", "LISTBOX" (any case)
  DWORD style = 0;        // WS_*, BS_/ES_/SS_/CBS_/LBS_* (visible only with WS_VISIBLE)
  DWORD exStyle = 0;
  std::string text;
  short x = 0, y = 0, cx = 0, cy = 0;
};

struct DialogTemplate {
  int id = 0;               // resource id; also how scripts name a run-time template
  std::string name;         // optional resource name (looked up when a name is given)
  std::string caption;
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  std::string fontName = "Tahoma";
  int pointSize = 8;
  short x = 0, y = 0, cx = 0, cy = 0;
  int menuId = 0;           // a menu template of the same module, 0 = none
  std::vector<ControlTemplate> controls;  // in tab (creation) order
};

struct MenuTemplateItem {
  std::string text;         // "&File"; empty for a separator
  UINT id = 0;              // command id (0 for popups and separators)
  UINT flags = 0;           // MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_DISABLED, MF_CHECKED
  std::vector<MenuTemplateItem> items;  // a popup's items
};

struct MenuTemplate {
  int id = 0;
  std::vector<MenuTemplateItem> items;  // the bar's entries (usually popups)
};

// Controls with the default styles of their resource-script statements plus
// WS_CHILD | WS_VISIBLE. `style` replaces the statement's default style (pass
// it to leave out, say, WS_TABSTOP); WS_CHILD | WS_VISIBLE are always added.
QELUI_API ControlTemplate LText(int id, const std::string& text, short x, short y, short cx, short cy,
                                DWORD style = SS_LEFT | WS_GROUP);
QELUI_API ControlTemplate RText(int id, const std::string& text, short x, short y, short cx, short cy,
                                DWORD style = SS_RIGHT | WS_GROUP);
QELUI_API ControlTemplate EditText(int id, short x, short y, short cx, short cy,
                                   DWORD style = ES_LEFT | WS_BORDER | WS_TABSTOP);
QELUI_API ControlTemplate PushButton(int id, const std::string& text, short x, short y, short cx, short cy,
                                     DWORD style = BS_PUSHBUTTON | WS_TABSTOP);
QELUI_API ControlTemplate DefPushButton(int id, const std::string& text, short x, short y, short cx, short cy,
                                        DWORD style = BS_DEFPUSHBUTTON | WS_TABSTOP);
QELUI_API ControlTemplate GroupBox(int id, const std::string& text, short x, short y, short cx, short cy,
                                   DWORD style = BS_GROUPBOX);
QELUI_API ControlTemplate AutoRadioButton(int id, const std::string& text, short x, short y, short cx, short cy,
                                          DWORD style = BS_AUTORADIOBUTTON | WS_TABSTOP);
QELUI_API ControlTemplate AutoCheckBox(int id, const std::string& text, short x, short y, short cx, short cy,
                                       DWORD style = BS_AUTOCHECKBOX | WS_TABSTOP);
QELUI_API ControlTemplate ComboBox(int id, short x, short y, short cx, short cy,
                                   DWORD style = CBS_DROPDOWNLIST | WS_TABSTOP);
QELUI_API ControlTemplate ListBox(int id, short x, short y, short cx, short cy,
                                  DWORD style = LBS_NOTIFY | WS_BORDER | WS_TABSTOP);

// Registers templates for the module that holds `this` (a static object of
// the module's own), and removes them on destruction. A later registration
// of the same id in the same module replaces the earlier one.
class QELUI_API TemplateRegistrar {
 public:
  TemplateRegistrar(std::vector<DialogTemplate> dialogs, std::vector<MenuTemplate> menus = {});
  ~TemplateRegistrar();
  TemplateRegistrar(const TemplateRegistrar&) = delete;
  TemplateRegistrar& operator=(const TemplateRegistrar&) = delete;
  HMODULE module() const { return module_; }

 private:
  HMODULE module_;
  std::vector<int> dialogIds_;
  std::vector<int> menuIds_;
};

// Registration under a given module handle (tests, programs that build
// templates at start). Thread-safe.
QELUI_API void registerDialogTemplate(HMODULE module, DialogTemplate dialog);
QELUI_API void registerMenuTemplate(HMODULE module, MenuTemplate menu);
QELUI_API void unregisterDialogTemplate(HMODULE module, int id);
QELUI_API void unregisterMenuTemplate(HMODULE module, int id);
// A copy of a registered template; false when there is none. `name` is
// MAKEINTRESOURCE(id), "#id" or a template's name.
QELUI_API bool findDialogTemplate(HMODULE module, LPCSTR name, DialogTemplate* out);
QELUI_API bool findMenuTemplate(HMODULE module, LPCSTR name, MenuTemplate* out);

}  // namespace qelui
