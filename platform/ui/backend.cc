// Backend selection and the small helpers every backend shares.
#include "platform/ui/backend.h"

#include <dlfcn.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "platform/ui/internal/backends.h"
#include "platform/ui/internal/manager.h"
#include "platform/win32/debug_output.h"
#include "shared/env/env.h"

namespace qelui {

Backend::~Backend() = default;
// No-op defaults, so a backend that needs no report of applied actions or answered boxes need not
// override these two.
void Backend::actionDone(const DialogState&, const Action&, const ActionResult&) {}
void Backend::closeBox(const MessageBoxState&, int) {}

// Each predicate checks kind first, because the low style bits mean other things for edits,
// statics and lists; the button type is the BS_TYPEMASK part of style.
bool ControlState::isRadio() const {
  return kind == ControlKind::Button && (buttonType() == BS_RADIOBUTTON || buttonType() == BS_AUTORADIOBUTTON);
}
bool ControlState::isCheckBox() const {
  const DWORD t = buttonType();
  return kind == ControlKind::Button &&
         (t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE);
}
bool ControlState::isPushButton() const {
  return kind == ControlKind::Button && (buttonType() == BS_PUSHBUTTON || buttonType() == BS_DEFPUSHBUTTON);
}
bool ControlState::isGroupBox() const { return kind == ControlKind::Button && buttonType() == BS_GROUPBOX; }

// Linear search in tab order; with duplicate ids the first one wins, and null means no control has
// that id.
const ControlState* DialogState::control(int id) const {
  for (const ControlState& c : controls)
    if (c.id == id) return &c;
  return nullptr;
}

// Lower-case names for transcripts; the final return is reached only by a value outside the enum,
// such as one cast from an int.
const char* keyName(Key key) {
  switch (key) {
    case Key::Enter: return "enter";
    case Key::Escape: return "escape";
    case Key::Tab: return "tab";
    case Key::BackTab: return "backtab";
    case Key::Up: return "up";
    case Key::Down: return "down";
    case Key::Left: return "left";
    case Key::Right: return "right";
    case Key::Home: return "home";
    case Key::End: return "end";
    case Key::PageUp: return "pageup";
    case Key::PageDown: return "pagedown";
    case Key::Backspace: return "backspace";
    case Key::Delete: return "delete";
    case Key::Space: return "space";
  }
  return "?";
}

// Only the fields a kind uses are shown: DoubleClick and Select add '#' and the item index, so
// selecting item 2 of control 1001 gives "select 1001 #2"; Char shows no text.
std::string describe(const Action& a) {
  const std::string id = std::to_string(a.control);
  switch (a.kind) {
    case Action::Kind::Key: return std::string("key ") + keyName(a.key);
    case Action::Kind::Char: return "char";
    case Action::Kind::Type: return "type " + id;
    case Action::Kind::Click: return "click " + id;
    case Action::Kind::DoubleClick: return "dblclick " + id + " #" + std::to_string(a.index);
    case Action::Kind::Focus: return "focus " + id;
    case Action::Kind::Select: return "select " + id + " #" + std::to_string(a.index);
    case Action::Kind::Menu: return "menu " + std::to_string(a.command);
    case Action::Kind::Close: return "close";
    case Action::Kind::Abort: return "abort";
  }
  return "?";
}

namespace {

using Factory = std::function<std::unique_ptr<Backend>()>;
using DrivenFactory = std::function<std::unique_ptr<Backend>(std::unique_ptr<Backend>)>;

// State behind currentBackend: plain factories and driven factories by name, and the backends
// already made, keyed by the whole QELUI value.
struct Registry {
  // Recursive: loading a backend's library registers its factories.
  std::recursive_mutex mu;
  std::map<std::string, Factory> factories;
  std::map<std::string, DrivenFactory> driven;
  std::map<std::string, std::unique_ptr<Backend>> made;  // by QELUI value, for the process; null: could not be made
};

// A function-local static is built on first call, so a factory registered from a library's static
// initialiser finds the registry ready.
Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: a dialog may run during exit
  return *r;
}

// Backends in libraries of their own, loaded beside libqelui when first
// named, so that a program never loads a toolkit it does not show.
void loadBackendLibrary(const std::string& name) {
  // Only "gui" has a library of its own; any other name returns at once and is left to registered
  // factories.
  static const std::map<std::string, std::string> files = {{"gui", "libqelui_gtk.so"}};
  auto f = files.find(name);
  if (f == files.end()) return;
  Dl_info self;
  // dladdr on a function of this library yields libqelui's own path, so the backend file is looked
  // for beside it rather than on the loader's search path.
  if (!::dladdr(reinterpret_cast<void*>(&registerBackendFactory), &self) || !self.dli_fname) return;
  std::string dir = self.dli_fname;
  const size_t slash = dir.rfind('/');
  // Keeps the trailing slash: "a/b/libqelui.so" gives "a/b/"; with no slash at all the bare file
  // name goes to dlopen.
  dir = slash == std::string::npos ? "" : dir.substr(0, slash + 1);
  // Never unloaded: its windows and toolkit live for the process.
  if (!::dlopen((dir + f->second).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
    // A load failure is only reported to the debugger output; make then finds no factory and
    // answers null.
    std::string text = std::string("qelui: cannot load the ") + name + " backend: " + ::dlerror() + "\n";
    OutputDebugStringA(text.c_str());
  }
}

// Built-in values are matched first, so "script:", "none" and "tty" cannot be taken over by a
// registered factory; "script:" passes everything after its 7 characters as the file.
std::unique_ptr<Backend> make(Registry& r, const std::string& value) {
  if (value.rfind("script:", 0) == 0) return internal::makeScriptFileBackend(value.substr(7));
  if (value == "none") return internal::makeNoneBackend();
  if (value == "tty") return internal::makeTtyBackend();
  const size_t colon = value.find(':');
  const std::string name = value.substr(0, colon);
  // The library is loaded before the lookups below, so the factories it registers while loading
  // are found in this same call.
  if (!r.factories.count(name) && !r.driven.count(name)) loadBackendLibrary(name);
  // With no colon the whole value must name a plain factory; a name registered only as driven
  // gives null here.
  if (colon == std::string::npos) {
    auto f = r.factories.find(value);
    return f != r.factories.end() ? f->second() : nullptr;
  }
  auto f = r.driven.find(name);
  if (f == r.driven.end()) return nullptr;
  // For "gui:script:f" the driver is made from "script:f" by this same function, owned by the
  // driven backend and never stored in made.
  std::unique_ptr<Backend> driver = make(r, value.substr(colon + 1));
  return driver ? f->second(std::move(driver)) : nullptr;
}

// The backend for `value`, made on first use; null when it cannot be made.
Backend* madeFor(Registry& r, const std::string& value) {
  auto it = r.made.find(value);
  // A null result is stored too, so a value that could not be made is never retried, nor its
  // library reloaded, for the rest of the process.
  if (it == r.made.end()) it = r.made.emplace(value, make(r, value)).first;
  return it->second.get();
}

}  // namespace

// Replaces any factory already under name; a backend already made from the old one stays in made
// and keeps being returned for its value.
void registerBackendFactory(const std::string& name, std::function<std::unique_ptr<Backend>()> factory) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> lock(r.mu);
  r.factories[name] = std::move(factory);
}

void registerDrivenBackendFactory(const std::string& name,
                                  std::function<std::unique_ptr<Backend>(std::unique_ptr<Backend> driver)> factory) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> lock(r.mu);
  r.driven[name] = std::move(factory);
}

// A backend set on the Env wins over the setting; the registry lock is taken only for
// setting-based selection, so concurrent first calls make a value's backend once.
Backend* currentBackend() {
  qel::Env* env = qel::Env::Current();
  if (Backend* b = env->uiBackend()) return b;
  std::string value = env->getSetting("QELUI").value_or("");
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> lock(r.mu);
  // Empty or unset QELUI: "gui" is tried only when a display variable is set, and when it cannot
  // be made (its null is cached) the choice falls to "tty" or "none" by whether stdin is a
  // terminal.
  if (value.empty()) {
    const bool display = !env->getSetting("DISPLAY").value_or("").empty() ||
                         !env->getSetting("WAYLAND_DISPLAY").value_or("").empty();
    if (display)
      if (Backend* gui = madeFor(r, "gui")) return gui;
    value = env->isTerminal(STDIN_FILENO) ? "tty" : "none";
  }
  // Null when make found nothing for the value; the message names the value actually used, which
  // may be a fallback.
  Backend* b = madeFor(r, value);
  if (!b) {
    std::string text = "qelui: QELUI=" + value + " names no dialog backend\n";
    OutputDebugStringA(text.c_str());
  }
  return b;
}

}  // namespace qelui

namespace qelui::internal {

// Strips the directory, a trailing ".so", then a leading "lib": "/x/libfoo.so" gives "foo",
// "libfoo.so.1" gives "foo.so.1", and "lib.so" gives "lib" because of the size checks. Empty for a
// null module or a failed lookup.
std::string moduleName(HMODULE module) {
  char path[4096];
  if (!module || GetModuleFileNameA(module, path, sizeof path) == 0) return "";
  std::string name = path;
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) name.resize(name.size() - 3);
  if (name.rfind("lib", 0) == 0 && name.size() > 3) name.erase(0, 3);
  return name;
}

}  // namespace qelui::internal
