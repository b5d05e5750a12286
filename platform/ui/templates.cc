/*
 * Keeps one process-wide registry of dialog and menu templates, keyed first by module handle and
 * then by id, with one mutex guarding both maps. The builder functions only fill a
 * ControlTemplate, so they touch no shared state. Registration replaces any template with the same
 * module and id, and a lookup hands back a copy, so callers never hold references into the maps.
 * TemplateRegistrar ties this to a module's lifetime: its constructor finds the module from the
 * object's own address and registers everything under it, and its destructor removes the ids it
 * recorded.
 */
#include "platform/ui/templates.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace qelui {

namespace {

// One mutex guards both maps, so a dialog lookup and a menu registration never run at the same
// time.
struct Store {
  std::mutex mu;
  std::map<HMODULE, std::map<int, DialogTemplate>> dialogs;
  std::map<HMODULE, std::map<int, MenuTemplate>> menus;
};

Store& store() {
  // Built on first use inside the function, so a registrar's static constructor in any module
  // finds the store ready, whatever order modules initialise in.
  static Store* s = new Store;  // never destroyed: libraries unregister during exit
  return *s;
}

ControlTemplate make(int id, const char* cls, const std::string& text, short x, short y, short cx, short cy,
                     DWORD style) {
  ControlTemplate c;
  c.id = id;
  c.className = cls;
  // These two styles are ORed into the caller's style, so a `style` argument that leaves them out
  // still yields a visible child control.
  c.style = style | WS_CHILD | WS_VISIBLE;
  c.text = text;
  c.x = x;
  c.y = y;
  c.cx = cx;
  c.cy = cy;
  return c;
}

// The id a name argument carries: MAKEINTRESOURCE(id) or "#id"; -1 otherwise.
int idOf(LPCSTR name) {
  // An integer resource id travels in the pointer value itself, at most 0xFFFF, so it is read back
  // without dereferencing `name`.
  if (IS_INTRESOURCE(name)) return static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
  // "#7" gives 7. "#", "#7a", "#-1" and "#70000" all give -1, so such strings are then matched as
  // template names.
  if (name[0] == '#') {
    char* end = nullptr;
    long v = std::strtol(name + 1, &end, 10);
    if (end != name + 1 && *end == '\0' && v >= 0 && v <= 0xFFFF) return static_cast<int>(v);
  }
  return -1;
}

}  // namespace

ControlTemplate LText(int id, const std::string& text, short x, short y, short cx, short cy, DWORD style) {
  return make(id, "STATIC", text, x, y, cx, cy, style);
}
// LText and RText make the same STATIC control; the alignment comes only from the default style
// each gets in the header.
ControlTemplate RText(int id, const std::string& text, short x, short y, short cx, short cy, DWORD style) {
  return make(id, "STATIC", text, x, y, cx, cy, style);
}
ControlTemplate EditText(int id, short x, short y, short cx, short cy, DWORD style) {
  return make(id, "EDIT", "", x, y, cx, cy, style);
}
ControlTemplate PushButton(int id, const std::string& text, short x, short y, short cx, short cy, DWORD style) {
  return make(id, "BUTTON", text, x, y, cx, cy, style);
}
ControlTemplate DefPushButton(int id, const std::string& text, short x, short y, short cx, short cy, DWORD style) {
  return make(id, "BUTTON", text, x, y, cx, cy, style);
}
ControlTemplate GroupBox(int id, const std::string& text, short x, short y, short cx, short cy, DWORD style) {
  return make(id, "BUTTON", text, x, y, cx, cy, style);
}
ControlTemplate AutoRadioButton(int id, const std::string& text, short x, short y, short cx, short cy,
                                DWORD style) {
  return make(id, "BUTTON", text, x, y, cx, cy, style);
}
ControlTemplate AutoCheckBox(int id, const std::string& text, short x, short y, short cx, short cy, DWORD style) {
  return make(id, "BUTTON", text, x, y, cx, cy, style);
}
ControlTemplate ComboBox(int id, short x, short y, short cx, short cy, DWORD style) {
  return make(id, "COMBOBOX", "", x, y, cx, cy, style);
}
ControlTemplate ListBox(int id, short x, short y, short cx, short cy, DWORD style) {
  return make(id, "LISTBOX", "", x, y, cx, cy, style);
}

void registerDialogTemplate(HMODULE module, DialogTemplate dialog) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mu);
  const int id = dialog.id;
  // operator[] creates the module's inner map on first use; a second template with the same id
  // overwrites the first.
  s.dialogs[module][id] = std::move(dialog);
}

void registerMenuTemplate(HMODULE module, MenuTemplate menu) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mu);
  const int id = menu.id;
  s.menus[module][id] = std::move(menu);
}

void unregisterDialogTemplate(HMODULE module, int id) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mu);
  // Erasing an id that was never registered changes nothing.
  s.dialogs[module].erase(id);
}

void unregisterMenuTemplate(HMODULE module, int id) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mu);
  s.menus[module].erase(id);
}

bool findDialogTemplate(HMODULE module, LPCSTR name, DialogTemplate* out) {
  if (!name) return false;
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mu);
  auto m = s.dialogs.find(module);
  if (m == s.dialogs.end()) return false;
  const int id = idOf(name);
  // This is a linear scan because a name may match any entry. With an id, only the key is
  // compared, so "#7" never matches a template named "#7". With a name, templates without a name
  // are skipped.
  for (const auto& [key, t] : m->second) {
    if (id >= 0 ? key == id : (!t.name.empty() && t.name == name)) {
      *out = t;
      return true;
    }
  }
  return false;
}

bool findMenuTemplate(HMODULE module, LPCSTR name, MenuTemplate* out) {
  if (!name) return false;
  const int id = idOf(name);
  // Menus are found only by id: a plain name string returns false.
  if (id < 0) return false;
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mu);
  auto m = s.menus.find(module);
  if (m == s.menus.end()) return false;
  auto t = m->second.find(id);
  if (t == m->second.end()) return false;
  *out = t->second;
  return true;
}

TemplateRegistrar::TemplateRegistrar(std::vector<DialogTemplate> dialogs, std::vector<MenuTemplate> menus)
    : module_(nullptr) {
  // Our own address says which file we live in, whoever loaded it and by what name.
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(this), &module_);
  // The id is copied before the template is moved away, because the moved-from `d` is not read
  // again.
  for (DialogTemplate& d : dialogs) {
    dialogIds_.push_back(d.id);
    registerDialogTemplate(module_, std::move(d));
  }
  for (MenuTemplate& m : menus) {
    menuIds_.push_back(m.id);
    registerMenuTemplate(module_, std::move(m));
  }
}

// Only the ids this registrar recorded are removed. If another registration has since replaced one
// of them under the same module and id, that replacement is removed too.
TemplateRegistrar::~TemplateRegistrar() {
  for (int id : dialogIds_) unregisterDialogTemplate(module_, id);
  for (int id : menuIds_) unregisterMenuTemplate(module_, id);
}

}  // namespace qelui
