// QELUI=gui: dialogs and message boxes as GTK 3 windows. Only presentation
// happens here; every key and click becomes an Action for the manager, and
// the widgets are set from the snapshot that follows.
#include "platform/ui/gtk_backend.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <deque>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ui/internal/gtk_widget_file.h"
#include "shared/env/env.h"

namespace qelui {

namespace {

using internal::kHwndKey;
using internal::kIdKey;
// Object-data flag on a top-level window: redraw sets it to 0 and onDraw sets it to 1, and settle
// waits until every visible window shows 1.
const char kDrawnKey[] = "qelui-drawn";  // a window drawn since it last changed

// GTK is used by one thread at a time (see the header).
std::recursive_mutex& gtkLock() {
  // Recursive, so a thread that already holds the lock may take it again.
  static auto* m = new std::recursive_mutex;  // never destroyed: a dialog may run during exit
  return *m;
}

// GTK is initialised once per process, on the first display asked for; a
// later backend on another display opens that one beside it.
GdkDisplay* openDisplay(const std::string& name) {
  // Initialisation is tried only on the first call; if it fails, every later call returns null
  // without trying again.
  static bool tried = false;
  static bool usable = false;
  if (!tried) {
    tried = true;
    gtk_disable_setlocale();  // the program's locale (number formats) stays as it is
    std::string arg0 = "qelui";
    // --display is passed only when a name is given: with an empty name argc is 1, so GTK sees
    // only the program name.
    std::string arg1 = "--display=" + name;
    char* args[] = {arg0.data(), arg1.data(), nullptr};
    int argc = name.empty() ? 1 : 2;
    char** argv = args;
    // gtk_init_check may remove the options it consumed, which is why argc and argv are passed by
    // address.
    usable = gtk_init_check(&argc, &argv);
  }
  if (!usable) return nullptr;
  GdkDisplay* def = gdk_display_get_default();
  // An empty name, or the name of the display GTK already opened, reuses the default display; any
  // other name opens a second connection, which is null if it cannot be opened.
  if (name.empty() || (def && name == gdk_display_get_name(def))) return def;
  return gdk_display_open(name.c_str());
}

// Control and menu texts without their '&' access-key marks ("&&" is one '&').
std::string plain(const std::string& s) {
  // Each '&' that has a character after it is dropped and that character kept: "&File" gives
  // "File", "&&Save" gives "&Save", and a trailing '&' stays.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&' && i + 1 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

// A menu text as a GTK mnemonic label: "&File" -> "_File".
std::string mnemonic(const std::string& s) {
  // Underscores are doubled so GTK shows them literally; "&x" becomes "_x", "&&" becomes "&", and
  // a trailing '&' stays. For example "Save_&As" gives "Save___As".
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_') {
      out += "__";
    } else if (s[i] == '&' && i + 1 < s.size()) {
      ++i;
      out += s[i] == '&' ? "&" : "_" + std::string(1, s[i]);
    } else {
      out += s[i];
    }
  }
  return out;
}

// Character offset of a byte position in UTF-8 text.
int charOffset(const std::string& text, size_t bytes) {
  // Snapshot selections are byte positions and GTK wants characters; positions past the end are
  // clamped. In "é1" (3 bytes) byte 2 is character 1.
  bytes = std::min(bytes, text.size());
  return static_cast<int>(g_utf8_pointer_to_offset(text.c_str(), text.c_str() + bytes));
}

// A dialog key press as the Action the manager expects: named keys first, whatever the modifiers;
// then Ctrl and Alt chords are dropped; everything else with a printable character becomes a typed
// character.
std::optional<Action> actionOfKey(const GdkEventKey* e) {
  // Only the default accelerator modifiers count, so lock keys such as Caps Lock or Num Lock do
  // not turn a key into a chord.
  const guint mods = e->state & gtk_accelerator_get_default_mod_mask();
  const bool shift = mods & GDK_SHIFT_MASK;
  switch (e->keyval) {
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: case GDK_KEY_ISO_Enter: return Action::pressKey(Key::Enter);
    case GDK_KEY_Escape: return Action::pressKey(Key::Escape);
    // Shift+Tab arrives either as Tab with Shift held or as ISO_Left_Tab below; both give BackTab.
    case GDK_KEY_Tab: case GDK_KEY_KP_Tab: return Action::pressKey(shift ? Key::BackTab : Key::Tab);
    case GDK_KEY_ISO_Left_Tab: return Action::pressKey(Key::BackTab);
    case GDK_KEY_Up: case GDK_KEY_KP_Up: return Action::pressKey(Key::Up);
    case GDK_KEY_Down: case GDK_KEY_KP_Down: return Action::pressKey(Key::Down);
    case GDK_KEY_Left: case GDK_KEY_KP_Left: return Action::pressKey(Key::Left);
    case GDK_KEY_Right: case GDK_KEY_KP_Right: return Action::pressKey(Key::Right);
    case GDK_KEY_Home: case GDK_KEY_KP_Home: return Action::pressKey(Key::Home);
    case GDK_KEY_End: case GDK_KEY_KP_End: return Action::pressKey(Key::End);
    case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up: return Action::pressKey(Key::PageUp);
    case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down: return Action::pressKey(Key::PageDown);
    case GDK_KEY_BackSpace: return Action::pressKey(Key::Backspace);
    case GDK_KEY_Delete: case GDK_KEY_KP_Delete: return Action::pressKey(Key::Delete);
    default: break;
  }
  // Tested after the named keys, so Ctrl+Enter or Alt+Tab still reach the manager as Enter or Tab.
  if (mods & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return std::nullopt;
  if (e->keyval == GDK_KEY_space) return Action::pressKey(Key::Space);
  const gunichar u = gdk_keyval_to_unicode(e->keyval);
  // Keys with no character (F1, a bare Shift) map to 0 and give no action, as do control
  // characters and DEL.
  if (u < 0x20 || u == 0x7F) return std::nullopt;
  char buf[8];
  const int n = g_unichar_to_utf8(u, buf);
  return Action::typeChar(std::string(buf, static_cast<size_t>(n)));
}

// The reverse of actionOfKey, used to synthesise a key press from a driver's action; the event
// goes back through onKey, so BackTab is sent as ISO_Left_Tab with Shift (see perform) to come
// back as BackTab.
guint keyvalOf(Key k) {
  switch (k) {
    case Key::Enter: return GDK_KEY_Return;
    case Key::Escape: return GDK_KEY_Escape;
    case Key::Tab: return GDK_KEY_Tab;
    case Key::BackTab: return GDK_KEY_ISO_Left_Tab;
    case Key::Up: return GDK_KEY_Up;
    case Key::Down: return GDK_KEY_Down;
    case Key::Left: return GDK_KEY_Left;
    case Key::Right: return GDK_KEY_Right;
    case Key::Home: return GDK_KEY_Home;
    case Key::End: return GDK_KEY_End;
    case Key::PageUp: return GDK_KEY_Page_Up;
    case Key::PageDown: return GDK_KEY_Page_Down;
    case Key::Backspace: return GDK_KEY_BackSpace;
    case Key::Delete: return GDK_KEY_Delete;
    case Key::Space: return GDK_KEY_space;
  }
  return GDK_KEY_VoidSymbol;
}

// Message-box button texts as GTK mnemonic labels; an unknown id still gets a button, labelled
// "?", that answers with that id.
const char* buttonLabel(int id) {
  switch (id) {
    case IDOK: return "_OK";
    case IDCANCEL: return "_Cancel";
    case IDYES: return "_Yes";
    case IDNO: return "_No";
    case IDABORT: return "_Abort";
    case IDRETRY: return "_Retry";
    case IDIGNORE: return "_Ignore";
    default: return "?";
  }
}

// Compact controls: dialog-unit rectangles are smaller than the theme's
// spacious defaults.
const char kCompactCss[] =
    ".qelui-dialog button { padding: 0px 6px; min-height: 0px; min-width: 0px; }\n"
    ".qelui-dialog entry { padding-top: 0px; padding-bottom: 0px; min-height: 0px; }\n"
    ".qelui-dialog combobox button { padding-top: 0px; padding-bottom: 0px; }\n"
    ".qelui-dialog checkbutton, .qelui-dialog radiobutton { padding: 0px; }\n"
    ".qelui-dialog button.default { border-color: @theme_selected_bg_color; }\n";

// The CSS class that gives a window's widgets the template's font.
std::string fontClass(GdkScreen* screen, const std::string& family, int points) {
  // Keyed by screen and "family/points", so each window with the same font on the same screen
  // shares one class and one CSS provider.
  static std::map<std::pair<GdkScreen*, std::string>, std::string> classes;
  const std::string key = family + "/" + std::to_string(points);
  auto it = classes.find({screen, key});
  if (it != classes.end()) return it->second;
  // The compact rules are installed once per screen, when the first font class for that screen is
  // made.
  if (classes.empty() || std::none_of(classes.begin(), classes.end(),
                                      [&](const auto& c) { return c.first.first == screen; })) {
    GtkCssProvider* compact = gtk_css_provider_new();
    gtk_css_provider_load_from_data(compact, kCompactCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(compact),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The screen keeps its own reference to the provider, so this one can be dropped.
    g_object_unref(compact);
  }
  // Classes are numbered in the order made: the first is "qelui-font-0", the next "qelui-font-1",
  // whatever their screen.
  const std::string name = "qelui-font-" + std::to_string(classes.size());
  std::string quoted;
  // Quotes, backslashes and newlines are removed so the family cannot end the CSS string early.
  for (char c : family)
    if (c != '"' && c != '\\' && c != '\n') quoted += c;
  // For "Sans" at 8 points the rule is ".qelui-font-0, .qelui-font-0 * { font-family: "Sans",
  // sans-serif; font-size: 8pt; }", reaching the window and every widget inside it.
  const std::string css = "." + name + ", ." + name + " * { font-family: \"" + quoted + "\", sans-serif; font-size: " +
                          std::to_string(points) + "pt; }\n";
  GtkCssProvider* p = gtk_css_provider_new();
  gtk_css_provider_load_from_data(p, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(p), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(p);
  classes[{screen, key}] = name;
  return name;
}

// The GTK widgets for one template control; outer and inner differ only for multiline edits and
// list boxes, which sit in a scrolled window.
struct Control {
  int id = 0;
  ControlKind kind = ControlKind::Other;
  DWORD style = 0;
  GtkWidget* outer = nullptr;  // placed in the dialog
  GtkWidget* inner = nullptr;  // takes the focus and the events
  // List boxes only; the tree view holds the reference.
  GtkListStore* store = nullptr;
  GtkWidget* partner = nullptr;  // radio buttons: the hidden other member of their group
  // Compared with each snapshot so the widget is refilled only when the entries change.
  std::vector<std::string> items;  // what the combo or list shows

  // Group boxes are Button controls drawn as frames; they never take clicks or the default.
  bool isButton() const { return kind == ControlKind::Button && (style & BS_TYPEMASK) != BS_GROUPBOX; }
};

// One open dialog: its window, the vertical box holding the menu bar above the fixed area, the
// controls placed on that fixed area, and what was last presented.
struct DialogWindow {
  HWND hwnd = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;
  GtkWidget* fixed = nullptr;
  GtkWidget* menubar = nullptr;
  // Index i is d.controls[i] of every snapshot for this dialog; present pairs them by position.
  std::vector<Control> controls;  // as the snapshot lists them
  // Command id to menu item, rebuilt with the menu bar; with repeated ids the last item wins.
  std::map<UINT, GtkWidget*> commands;
  std::vector<MenuItemState> menuShape;  // the menu as built
  // Kept when measure cannot size its sample text.
  int baseX = 6, baseY = 13;             // pixels per 4 horizontal / 8 vertical dialog units
  // The last snapshot presented; onKey reads its focus and ownerWindow its controls.
  DialogState last;

  // Rounded to the nearest pixel: with baseX 6, 50 units give (300+2)/4 = 75; with baseY 13, 14
  // units give (182+4)/8 = 23.
  int px(int units) const { return (units * baseX + 2) / 4; }
  int py(int units) const { return (units * baseY + 4) / 8; }
  // First control with that id, or null (id 0 matches only a control whose id is 0).
  Control* control(int id) {
    for (Control& c : controls)
      if (c.id == id) return &c;
    return nullptr;
  }
};

// Same menu except grayed states (those are set without rebuilding).
bool sameShape(const std::vector<MenuItemState>& a, const std::vector<MenuItemState>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].text != b[i].text || a[i].id != b[i].id || a[i].separator != b[i].separator ||
        a[i].popup != b[i].popup || a[i].checked != b[i].checked || !sameShape(a[i].items, b[i].items))
      return false;
  }
  return true;
}

// Shows dialogs and message boxes as GTK windows. With no driver_ the user works them and their
// signals become Actions; with a driver_ each of its Actions is performed on the widgets and the
// Action the widget reports comes back.
class GtkBackend : public Backend {
 public:
  // owned keeps a driver alive for the backend's lifetime; driver may be borrowed instead, and
  // null means an interactive run.
  GtkBackend(GdkDisplay* display, std::unique_ptr<Backend> owned, Backend* driver)
      : display_(display), ownedDriver_(std::move(owned)), driver_(driver) {
    // Empty when the setting is absent, which turns the widget file off.
    widgetFile_ = qel::Env::Current()->getSetting("QELUI_GTK_WIDGETS").value_or("");
  }

  ~GtkBackend() override {
    std::lock_guard<std::recursive_mutex> lock(gtkLock());
    // Each dialog is destroyed with its hidden radio partners, then any message box.
    for (auto& w : windows_) destroy(*w);
    if (box_) gtk_widget_destroy(box_);
  }

  bool openDialog(const DialogState& d) override {
    std::lock_guard<std::recursive_mutex> lock(gtkLock());
    // A driver may refuse the dialog, and then no window is built.
    if (driver_ && !driver_->openDialog(d)) return false;
    auto w = std::make_unique<DialogWindow>();
    build(*w, d);
    windows_.push_back(std::move(w));
    DialogWindow& dw = *windows_.back();
    // Texts, states and menu are set before the window is first shown.
    present(dw, d);
    gtk_window_present(GTK_WINDOW(dw.window));
    present(dw, d);  // the focus once the window is shown
    return true;
  }

  Action nextAction(const DialogState& d) override {
    std::lock_guard<std::recursive_mutex> lock(gtkLock());
    // A handle with no window here gives abort.
    DialogWindow* w = find(d.hwnd);
    if (!w) return Action::abort();
    present(*w, d);
    if (driver_) {
      // The driver acts only once every window shows the current state.
      settle();
      // A Type action in progress sends one character per call as a key press and returns what its
      // widget reported.
      if (typing_.active && typing_.hwnd == d.hwnd && typing_.next < typing_.chars.size()) {
        const std::string ch = typing_.chars[typing_.next++];
        sendKey(w->window, gdk_unicode_to_keyval(g_utf8_get_char(ch.c_str())), 0);
        return back(d.hwnd, Action::typeChar(ch));
      }
      return perform(*w, d, driver_->nextAction(d));
    }
    for (;;) {
      while (!pending_.empty() && pending_.front().first != d.hwnd) pending_.pop_front();
      if (!pending_.empty()) {
        Action a = pending_.front().second;
        pending_.pop_front();
        return a;
      }
      // Blocks until some GLib source fires; a widget signal then fills pending_.
      g_main_context_iteration(nullptr, TRUE);
    }
  }

  void actionDone(const DialogState& d, const Action& action, const ActionResult& result) override {
    std::lock_guard<std::recursive_mutex> lock(gtkLock());
    if (DialogWindow* w = find(d.hwnd)) {
      present(*w, d);
      // The user hears a bell when the manager did not carry out their action.
      if (!driver_ && result.status != ActionResult::Status::Done) gtk_widget_error_bell(w->window);
    }
    if (!driver_) return;
    if (typing_.active && typing_.hwnd == d.hwnd) {
      // A later failure replaces an earlier one; a Done result never clears it.
      if (result.status != ActionResult::Status::Done) typing_.result = result;
      // If the manager refuses the focus step of a Type action (the empty Type from perform), no
      // character can land, so typing ends at once.
      const bool focusRefused = action.kind == Action::Kind::Type && result.status != ActionResult::Status::Done;
      if (focusRefused || typing_.next >= typing_.chars.size()) finishTyping(d);
      // Per-character results stay here; the driver hears only the original Type action, once,
      // from finishTyping.
      return;
    }
    driver_->actionDone(d, action, result);
  }

  void closeDialog(const DialogState& d, INT_PTR result) override {
    std::lock_guard<std::recursive_mutex> lock(gtkLock());
    // The driver hears how typing ended before it hears of the close.
    if (driver_ && typing_.active && typing_.hwnd == d.hwnd) finishTyping(d);
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
      if ((*it)->hwnd == d.hwnd) {
        destroy(**it);
        windows_.erase(it);
        break;
      }
    }
    // The next dialog out, now innermost, is raised again.
    if (!windows_.empty()) gtk_window_present(GTK_WINDOW(windows_.back()->window));  // no window manager may do it
    settle();
    if (driver_) driver_->closeDialog(d, result);
  }

  Action nextBoxAction(const MessageBoxState& box) override {
    std::lock_guard<std::recursive_mutex> lock(gtkLock());
    // The first call for a box builds it; later calls mean the box is still open because the last
    // answer did not close it.
    if (!box_) {
      showBox(box);
    } else if (!driver_) {
      gtk_widget_error_bell(box_);  // the last answer did nothing
    }
    // Cleared so an answer from an earlier call is never returned again.
    boxAnswer_.reset();
    if (driver_) {
      settle();
      return performBox(driver_->nextBoxAction(box));
    }
    while (!boxAnswer_) g_main_context_iteration(nullptr, TRUE);
    return *boxAnswer_;
  }

  void closeBox(const MessageBoxState& box, int result) override {
    std::lock_guard<std::recursive_mutex> lock(gtkLock());
    // box_ is already null when GTK destroyed the box itself (see onBoxDestroyed).
    if (box_) {
      gtk_widget_destroy(box_);
      box_ = nullptr;
    }
    if (!windows_.empty()) gtk_window_present(GTK_WINDOW(windows_.back()->window));
    settle();
    if (driver_) driver_->closeBox(box, result);
  }

 private:
  // ---- events from the widgets ----

  void queue(GtkWidget* w, Action a) {
    // While present updates widgets their signals (changed, clicked) would look like user actions;
    // those are dropped.
    if (syncing_) return;
    // The handle comes from mark; nextAction and back keep only actions whose handle matches the
    // dialog they serve.
    HWND h = static_cast<HWND>(g_object_get_data(G_OBJECT(w), kHwndKey));
    pending_.emplace_back(h, std::move(a));
  }
  // 0 for a widget never marked with an id, such as the window itself.
  static int idOf(GtkWidget* w) { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), kIdKey)); }

  // Also fired by gtk_button_clicked in perform; a check or radio button toggles itself, and the
  // next present sets it back to the snapshot's check state.
  static void onClicked(GtkWidget* w, gpointer self) {
    static_cast<GtkBackend*>(self)->queue(w, Action::click(idOf(w)));
  }
  static gboolean onPress(GtkWidget* w, GdkEventButton* e, gpointer self) {
    // Only a single left press counts; double and triple presses are swallowed with no action.
    if (e->type == GDK_BUTTON_PRESS && e->button == 1) static_cast<GtkBackend*>(self)->queue(w, Action::click(idOf(w)));
    return TRUE;  // the manager places the focus and the caret
  }
  static void onComboChanged(GtkComboBox* c, gpointer self) {
    // -1 when no entry is active, for example after remove_all or typing in the entry, and nothing
    // is queued.
    const int i = gtk_combo_box_get_active(c);
    if (i >= 0) static_cast<GtkBackend*>(self)->queue(GTK_WIDGET(c), Action::select(idOf(GTK_WIDGET(c)), i));
  }
  static void onListChanged(GtkTreeSelection* s, gpointer self) {
    GtkTreeView* view = gtk_tree_selection_get_tree_view(s);
    GtkTreeModel* model = nullptr;
    GtkTreeIter it;
    // No selected row, as after unselect_all, queues nothing.
    if (!gtk_tree_selection_get_selected(s, &model, &it)) return;
    GtkTreePath* path = gtk_tree_model_get_path(model, &it);
    // The list is flat, so the first index of the path is the row.
    const int i = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    static_cast<GtkBackend*>(self)->queue(GTK_WIDGET(view), Action::select(idOf(GTK_WIDGET(view)), i));
  }
  // Fired by Enter or a double click on a row, and by gtk_tree_view_row_activated in perform.
  static void onRowActivated(GtkTreeView* v, GtkTreePath* path, GtkTreeViewColumn*, gpointer self) {
    static_cast<GtkBackend*>(self)->queue(GTK_WIDGET(v),
                                          Action::doubleClick(idOf(GTK_WIDGET(v)), gtk_tree_path_get_indices(path)[0]));
  }
  static void onMenu(GtkMenuItem* item, gpointer self) {
    // mark stored the command id as an int; it is cast back to UINT.
    static_cast<GtkBackend*>(self)->queue(GTK_WIDGET(item), Action::menu(static_cast<UINT>(idOf(GTK_WIDGET(item)))));
  }
  static gboolean onDelete(GtkWidget* w, GdkEvent*, gpointer self) {
    static_cast<GtkBackend*>(self)->queue(w, Action::close());
    // Returning TRUE keeps GTK from destroying the window.
    return TRUE;  // the dialog's procedure decides
  }
  static gboolean onKey(GtkWidget* w, GdkEventKey* e, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    DialogWindow* dw = b->find(static_cast<HWND>(g_object_get_data(G_OBJECT(w), kHwndKey)));
    // Keys for a window no longer listed are swallowed.
    if (!dw) return TRUE;
    const guint mods = e->state & gtk_accelerator_get_default_mod_mask();
    // F10 selects the first menu bar entry, as in a Windows dialog.
    if (e->keyval == GDK_KEY_F10 && dw->menubar) {
      gtk_menu_shell_select_first(GTK_MENU_SHELL(dw->menubar), FALSE);
      return TRUE;
    }
    // Alt+letter opens the menu bar's entries (their mnemonics).
    if ((mods & GDK_MOD1_MASK) && dw->menubar && e->keyval != GDK_KEY_Down && e->keyval != GDK_KEY_Up) return FALSE;
    // F4 or Alt+Up/Down drops down the list of the focused combo box, by the last snapshot's
    // focus; the manager is not told.
    if (e->keyval == GDK_KEY_F4 || ((mods & GDK_MOD1_MASK) && (e->keyval == GDK_KEY_Down || e->keyval == GDK_KEY_Up))) {
      Control* c = dw->control(dw->last.focusId);
      if (c && c->kind == ControlKind::ComboBox) gtk_combo_box_popup(GTK_COMBO_BOX(c->inner));
      return TRUE;
    }
    if (auto a = actionOfKey(e)) b->queue(w, *a);
    return TRUE;  // no widget acts on a key by itself
  }
  // Connected after the default handler, so the flag is set once the frame is drawn; the widget
  // file is rewritten on each draw.
  static gboolean onDraw(GtkWidget* w, cairo_t*, gpointer self) {
    g_object_set_data(G_OBJECT(w), kDrawnKey, GINT_TO_POINTER(1));
    static_cast<GtkBackend*>(self)->writeWidgets();
    // FALSE lets any other draw handlers run.
    return FALSE;
  }
  static void onBoxResponse(GtkDialog*, gint response, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    // Buttons added in showBox answer with their id; only positive responses count as clicks, and
    // other responses give no answer.
    if (response > 0) {
      b->boxAnswer_ = Action::click(response);
    } else if (response == GTK_RESPONSE_DELETE_EVENT) {
      b->boxAnswer_ = Action::close();
    }
  }
  static void onBoxDestroyed(GtkWidget* w, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    // A box GTK destroyed itself (with its parent, for example) clears box_, so later calls never
    // touch a destroyed widget.
    if (b->box_ == w) b->box_ = nullptr;
  }
  static gboolean onBoxKey(GtkWidget*, GdkEventKey* e, gpointer self) {
    // Escape is reported as a key press for the manager to judge, instead of GTK's own response.
    if (e->keyval != GDK_KEY_Escape) return FALSE;  // Tab, arrows, Enter and Space work the buttons
    static_cast<GtkBackend*>(self)->boxAnswer_ = Action::pressKey(Key::Escape);
    return TRUE;
  }

  void writeWidgets() {
    if (widgetFile_.empty()) return;
    std::vector<GtkWidget*> tops;
    // Dialogs innermost last, then the message box if one is open.
    for (auto& w : windows_) tops.push_back(w->window);
    if (box_) tops.push_back(box_);
    internal::writeWidgetFile(widgetFile_, tops);
  }

  // ---- building ----

  static void destroy(DialogWindow& w) {
    // Destroying the window destroys every widget placed in it.
    gtk_widget_destroy(w.window);
    for (Control& c : w.controls) {
      // Partners sit in no container; the reference taken in makeControl is the only one holding
      // them.
      if (!c.partner) continue;
      gtk_widget_destroy(c.partner);
      g_object_unref(c.partner);
    }
  }

  // Tags a widget with its dialog handle and control id; queue, onKey and idOf read them back.
  void mark(GtkWidget* w, HWND h, int id) {
    g_object_set_data(G_OBJECT(w), kHwndKey, h);
    g_object_set_data(G_OBJECT(w), kIdKey, GINT_TO_POINTER(id));
  }

  void build(DialogWindow& w, const DialogState& d) {
    w.hwnd = d.hwnd;
    w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(w.window);
    // On this backend's display, which need not be GTK's default.
    gtk_window_set_screen(win, gdk_display_get_default_screen(display_));
    mark(w.window, d.hwnd, 0);
    gtk_window_set_resizable(win, FALSE);
    gtk_window_set_modal(win, TRUE);
    gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_focus_visible(win, TRUE);
    // The owner's window, or the innermost dialog, becomes the parent and the centring reference.
    GtkWidget* parent = ownerWindow(d.owner);
    if (parent) gtk_window_set_transient_for(win, GTK_WINDOW(parent));
    gtk_window_set_position(win, parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    GtkStyleContext* style = gtk_widget_get_style_context(w.window);
    gtk_style_context_add_class(style, "qelui-dialog");
    // A template with no font gets Sans, and no point size gets 8.
    const std::string family = d.fontName.empty() ? "Sans" : d.fontName;
    const int points = d.pointSize > 0 ? d.pointSize : 8;
    gtk_style_context_add_class(style, fontClass(gtk_window_get_screen(win), family, points).c_str());
    // Must run before any px or py call below, which use the base units it sets.
    measure(w, family, points);

    w.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(w.window), w.box);
    w.fixed = gtk_fixed_new();
    gtk_widget_set_size_request(w.fixed, w.px(d.cx), w.py(d.cy));
    // Packed at the end so a menu bar, packed at the start by present, sits above the controls.
    gtk_box_pack_end(GTK_BOX(w.box), w.fixed, TRUE, TRUE, 0);

    // Group boxes first, so that they lie under the controls they frame.
    w.controls.resize(d.controls.size());
    // GtkFixed draws children in the order they were put, so frames put in pass 0 lie beneath;
    // index i is kept so w.controls stays in snapshot order.
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t i = 0; i < d.controls.size(); ++i) {
        if (d.controls[i].isGroupBox() != (pass == 0)) continue;
        w.controls[i] = makeControl(w, d.controls[i]);
      }
    }
    g_signal_connect(w.window, "key-press-event", G_CALLBACK(onKey), this);
    g_signal_connect(w.window, "delete-event", G_CALLBACK(onDelete), this);
    g_signal_connect_after(w.window, "draw", G_CALLBACK(onDraw), this);
    // Everything is shown here; present then hides what the snapshot marks invisible.
    gtk_widget_show_all(w.window);
  }

  // Dialog base units from the template's font, as Windows computes them:
  // the average width of the Latin letters and the font's height.
  void measure(DialogWindow& w, const std::string& family, int points) {
    // A context for the window's screen, with the template font set explicitly rather than the CSS
    // class.
    PangoContext* ctx = gtk_widget_create_pango_context(w.window);
    PangoFontDescription* fd = pango_font_description_new();
    pango_font_description_set_family(fd, family.c_str());
    pango_font_description_set_size(fd, points * PANGO_SCALE);
    PangoLayout* layout = pango_layout_new(ctx);
    pango_layout_set_font_description(layout, fd);
    pango_layout_set_text(layout, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", -1);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    // width/26 is twice the average letter width; adding 1 and halving rounds it. A 312-pixel
    // sample gives 312/26 = 12, then 13/2 = 6; the result is at least 1.
    if (width > 0) w.baseX = std::max(1, (width / 26 + 1) / 2);
    // The sample's line height is used directly as the vertical base unit.
    if (height > 0) w.baseY = height;
    g_object_unref(layout);
    pango_font_description_free(fd);
    g_object_unref(ctx);
  }

  Control makeControl(DialogWindow& w, const ControlState& s) {
    Control c;
    c.id = s.id;
    c.kind = s.kind;
    c.style = s.style;
    // Taking the difference of rounded edges lets adjacent controls meet exactly: with baseY 13, y
    // 10 and cy 14 give py(24) - py(10) = 39 - 16 = 23.
    int height = w.py(s.y + s.cy) - w.py(s.y);
    const int width = w.px(s.x + s.cx) - w.px(s.x);
    switch (s.kind) {
      case ControlKind::Static: {
        c.outer = c.inner = gtk_label_new(plain(s.text).c_str());
        const DWORD align = s.style & SS_TYPEMASK;
        gtk_label_set_xalign(GTK_LABEL(c.inner), align == SS_CENTER ? 0.5f : align == SS_RIGHT ? 1.0f : 0.0f);
        gtk_label_set_yalign(GTK_LABEL(c.inner), 0.0f);
        // Left-no-wordwrap and simple statics stay on one line; the others wrap.
        gtk_label_set_line_wrap(GTK_LABEL(c.inner), align != SS_LEFTNOWORDWRAP && align != SS_SIMPLE);
        break;
      }
      case ControlKind::Button: {
        const DWORD type = s.buttonType();
        const std::string text = plain(s.text);
        if (type == BS_GROUPBOX) {
          // An empty text gives a frame with no label.
          c.outer = c.inner = gtk_frame_new(text.empty() ? nullptr : text.c_str());
          break;
        }
        if (s.isRadio()) {
          // The manager keeps the group; a hidden partner lets the button be
          // unchecked (a radio button alone in its group cannot be).
          c.partner = gtk_radio_button_new(nullptr);
          // ref_sink takes ownership, since the partner is never put in a container; destroy
          // releases it.
          g_object_ref_sink(c.partner);
          c.inner = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(c.partner), text.c_str());
        } else if (s.isCheckBox()) {
          c.inner = gtk_check_button_new_with_label(text.c_str());
        } else {
          c.inner = gtk_button_new_with_label(text.c_str());
          // A push button may become the window's default, which present chooses from the
          // snapshot.
          gtk_widget_set_can_default(c.inner, TRUE);
          gtk_widget_set_receives_default(c.inner, FALSE);  // the default is the manager's
        }
        if ((s.style & BS_MULTILINE) || s.isRadio() || s.isCheckBox()) {
          // Radio and check labels wrap only with BS_MULTILINE; plain push buttons keep GTK's
          // default.
          if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(c.inner)); label && GTK_IS_LABEL(label))
            gtk_label_set_line_wrap(GTK_LABEL(label), (s.style & BS_MULTILINE) != 0);
        }
        c.outer = c.inner;
        // Push, check and radio buttons report clicks; group boxes broke out above.
        g_signal_connect(c.inner, "clicked", G_CALLBACK(onClicked), this);
        break;
      }
      case ControlKind::Edit: {
        if (s.style & ES_MULTILINE) {
          c.inner = gtk_text_view_new();
          gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(c.inner), GTK_WRAP_WORD_CHAR);
          gtk_text_view_set_editable(GTK_TEXT_VIEW(c.inner), !(s.style & ES_READONLY));
          c.outer = gtk_scrolled_window_new(nullptr, nullptr);
          gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(c.outer), GTK_SHADOW_IN);
          gtk_container_add(GTK_CONTAINER(c.outer), c.inner);
        } else {
          c.outer = c.inner = gtk_entry_new();
          gtk_entry_set_visibility(GTK_ENTRY(c.inner), !(s.style & ES_PASSWORD));
          gtk_editable_set_editable(GTK_EDITABLE(c.inner), !(s.style & ES_READONLY));
          gtk_entry_set_has_frame(GTK_ENTRY(c.inner), (s.style & WS_BORDER) != 0);
          // One character, so the entry's own minimum width does not exceed the template's width.
          gtk_entry_set_width_chars(GTK_ENTRY(c.inner), 1);
          // The low two style bits hold the alignment.
          const DWORD align = s.style & 3;
          gtk_entry_set_alignment(GTK_ENTRY(c.inner), align == ES_CENTER ? 0.5f : align == ES_RIGHT ? 1.0f : 0.0f);
        }
        gtk_drag_dest_unset(c.inner);  // text arrives only through the manager
        // Presses become click actions and are swallowed (see onPress).
        g_signal_connect(c.inner, "button-press-event", G_CALLBACK(onPress), this);
        break;
      }
      case ControlKind::ComboBox: {
        // The low two style bits hold the combo type; only a drop-down list has no entry.
        const bool list = (s.style & 3) == CBS_DROPDOWNLIST;
        c.outer = c.inner = list ? gtk_combo_box_text_new() : gtk_combo_box_text_new_with_entry();
        if (!list) {
          GtkWidget* entry = gtk_bin_get_child(GTK_BIN(c.inner));
          // The entry reports the combo's id, and its presses are swallowed like an edit's.
          mark(entry, w.hwnd, s.id);
          gtk_entry_set_width_chars(GTK_ENTRY(entry), 1);
          gtk_drag_dest_unset(entry);
          g_signal_connect(entry, "button-press-event", G_CALLBACK(onPress), this);
        }
        height = -1;  // the template's height includes the dropped-down list
        g_signal_connect(c.inner, "changed", G_CALLBACK(onComboChanged), this);
        break;
      }
      case ControlKind::ListBox: {
        c.store = gtk_list_store_new(1, G_TYPE_STRING);
        c.inner = gtk_tree_view_new_with_model(GTK_TREE_MODEL(c.store));
        g_object_unref(c.store);  // the view holds it
        gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(c.inner), FALSE);
        // One headerless column showing store column 0.
        gtk_tree_view_append_column(GTK_TREE_VIEW(c.inner),
                                    gtk_tree_view_column_new_with_attributes("", gtk_cell_renderer_text_new(), "text", 0,
                                                                             nullptr));
        c.outer = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(c.outer), GTK_SHADOW_IN);
        // A vertical scroll bar cannot be shorter than its own minimum
        // (about 60 pixels in the usual themes) and would stretch a low list
        // over the controls below it; such a list scrolls by keys only.
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(c.outer), GTK_POLICY_AUTOMATIC,
                                       height >= 0 && height < 64 ? GTK_POLICY_EXTERNAL : GTK_POLICY_AUTOMATIC);
        gtk_container_add(GTK_CONTAINER(c.outer), c.inner);
        g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(c.inner)), "changed", G_CALLBACK(onListChanged),
                         this);
        g_signal_connect(c.inner, "row-activated", G_CALLBACK(onRowActivated), this);
        break;
      }
      case ControlKind::Other:
        // An empty label, so every control has widgets to show, hide and size.
        c.outer = c.inner = gtk_label_new(nullptr);
        break;
    }
    mark(c.inner, w.hwnd, s.id);
    if (c.outer != c.inner) mark(c.outer, w.hwnd, s.id);
    // At least 1 pixel each way; -1 lets GTK choose the combo's height.
    gtk_widget_set_size_request(c.outer, std::max(1, width), height < 0 ? -1 : std::max(1, height));
    gtk_fixed_put(GTK_FIXED(w.fixed), c.outer, w.px(s.x), w.py(s.y));
    return c;
  }

  // Builds a menu bar or a submenu, recursing into popups; only command items are marked and
  // listed in commands, so only they report.
  GtkWidget* buildMenu(DialogWindow& w, const std::vector<MenuItemState>& items, bool bar) {
    GtkWidget* shell = bar ? gtk_menu_bar_new() : gtk_menu_new();
    for (const MenuItemState& m : items) {
      GtkWidget* item;
      if (m.separator) {
        item = gtk_separator_menu_item_new();
      } else if (m.popup) {
        item = gtk_menu_item_new_with_mnemonic(mnemonic(m.text).c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), buildMenu(w, m.items, false));
      } else {
        if (m.checked) {
          // Built checked; a change to checked changes the shape and rebuilds the menu in present.
          item = gtk_check_menu_item_new_with_mnemonic(mnemonic(m.text).c_str());
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
        } else {
          item = gtk_menu_item_new_with_mnemonic(mnemonic(m.text).c_str());
        }
        mark(item, w.hwnd, static_cast<int>(m.id));
        w.commands[m.id] = item;
        g_signal_connect(item, "activate", G_CALLBACK(onMenu), this);
      }
      gtk_widget_set_sensitive(item, !m.grayed);
      gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
    }
    return shell;
  }

  // Walks the same tree as buildMenu and sets only sensitivity; ids with no item are skipped.
  void syncMenu(DialogWindow& w, const std::vector<MenuItemState>& items) {
    for (const MenuItemState& m : items) {
      if (m.popup) {
        syncMenu(w, m.items);
      } else if (!m.separator) {
        auto it = w.commands.find(m.id);
        if (it != w.commands.end()) gtk_widget_set_sensitive(it->second, !m.grayed);
      }
    }
  }

  // The owner may be a dialog or one of a dialog's controls; otherwise the innermost dialog. Null
  // only when no dialog is open.
  GtkWidget* ownerWindow(HWND owner) {
    for (auto& w : windows_)
      if (w->hwnd == owner) return w->window;
    for (auto& w : windows_)
      for (const ControlState& c : w->last.controls)
        if (c.hwnd == owner) return w->window;
    return windows_.empty() ? nullptr : windows_.back()->window;
  }

  DialogWindow* find(HWND h) {
    for (auto& w : windows_)
      if (w->hwnd == h) return w.get();
    return nullptr;
  }

  // ---- presenting a snapshot ----

  void present(DialogWindow& w, const DialogState& d) {
    // Kept on until every widget is updated, so none of the signals this raises are queued.
    syncing_ = true;
    const char* title = gtk_window_get_title(GTK_WINDOW(w.window));
    if (!title || d.title != title) gtk_window_set_title(GTK_WINDOW(w.window), d.title.c_str());
    // Once a menu bar exists it stays; a snapshot with no menu then builds an empty bar.
    if (!d.menu.empty() || w.menubar) {
      if (!w.menubar || !sameShape(w.menuShape, d.menu)) {
        if (w.menubar) gtk_widget_destroy(w.menubar);
        // Cleared first so no entry points into the destroyed menu bar.
        w.commands.clear();
        w.menubar = buildMenu(w, d.menu, true);
        gtk_box_pack_start(GTK_BOX(w.box), w.menubar, FALSE, FALSE, 0);
        gtk_widget_show_all(w.menubar);
        w.menuShape = d.menu;
      }
      syncMenu(w, d.menu);
    }
    GtkWidget* defaultButton = nullptr;
    // Controls pair by position, up to the shorter list.
    for (size_t i = 0; i < d.controls.size() && i < w.controls.size(); ++i) {
      syncControl(w.controls[i], d.controls[i]);
      // The last visible default-flagged real button wins; none found clears the window's default.
      if (d.controls[i].isDefault && w.controls[i].isButton() && d.controls[i].visible) defaultButton = w.controls[i].inner;
    }
    gtk_window_set_default(GTK_WINDOW(w.window), defaultButton);
    Control* f = d.focusId ? w.control(d.focusId) : nullptr;
    const ControlState* fs = d.control(d.focusId);
    // Only a visible, enabled control takes the focus; otherwise GTK's focus is left as it is,
    // unless the snapshot's focus is 0 (cleared below).
    if (f && fs && gtk_widget_get_visible(f->outer) && gtk_widget_is_sensitive(f->inner)) {
      GtkWidget* target = f->inner;
      // An editable combo takes the focus in its entry.
      if (f->kind == ControlKind::ComboBox && (f->style & 3) != CBS_DROPDOWNLIST)
        target = gtk_bin_get_child(GTK_BIN(f->inner));
      if (!gtk_widget_has_focus(target)) gtk_widget_grab_focus(target);
      if (GTK_IS_ENTRY(target)) {
        // The selection is set again on each present, so GTK's own caret moves never outlast a
        // snapshot.
        gtk_editable_select_region(GTK_EDITABLE(target), charOffset(fs->text, fs->selStart),
                                   charOffset(fs->text, fs->selEnd));
      } else if (GTK_IS_TEXT_VIEW(target)) {
        GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(target));
        GtkTextIter s, e;
        gtk_text_buffer_get_iter_at_offset(b, &s, charOffset(fs->text, fs->selStart));
        gtk_text_buffer_get_iter_at_offset(b, &e, charOffset(fs->text, fs->selEnd));
        // Insertion mark at selEnd and bound at selStart, so the caret sits at selEnd as in the
        // entry case.
        gtk_text_buffer_select_range(b, &e, &s);
      }
    } else if (!d.focusId) {
      gtk_window_set_focus(GTK_WINDOW(w.window), nullptr);
    }
    w.last = d;
    syncing_ = false;
    // After syncing_ is cleared; the window counts as undrawn until its next draw.
    redraw(w.window);
  }

  void syncControl(Control& c, const ControlState& s) {
    // Visibility is set on outer, which carries the inner widget with it.
    gtk_widget_set_visible(c.outer, s.visible);
    gtk_widget_set_sensitive(c.outer, s.enabled);
    if (c.inner != c.outer) gtk_widget_set_sensitive(c.inner, s.enabled);
    const std::string text = plain(s.text);
    switch (c.kind) {
      case ControlKind::Static:
        // Each widget is changed only when it differs from the snapshot.
        if (text != gtk_label_get_text(GTK_LABEL(c.inner))) gtk_label_set_text(GTK_LABEL(c.inner), text.c_str());
        break;
      case ControlKind::Button: {
        if (GTK_IS_FRAME(c.inner)) {
          const char* l = gtk_frame_get_label(GTK_FRAME(c.inner));
          if (text != (l ? l : "")) gtk_frame_set_label(GTK_FRAME(c.inner), text.empty() ? nullptr : text.c_str());
          break;
        }
        const char* l = gtk_button_get_label(GTK_BUTTON(c.inner));
        if (text != (l ? l : "")) gtk_button_set_label(GTK_BUTTON(c.inner), text.c_str());
        if (GTK_IS_TOGGLE_BUTTON(c.inner)) {
          GtkToggleButton* t = GTK_TOGGLE_BUTTON(c.inner);
          // BST_INDETERMINATE shows as GTK's inconsistent state.
          gtk_toggle_button_set_inconsistent(t, s.check == BST_INDETERMINATE);
          if (gtk_toggle_button_get_active(t) != (s.check == BST_CHECKED)) {
            // A radio button cannot be switched off directly; activating its hidden partner
            // switches it off (see makeControl).
            if (c.partner && s.check != BST_CHECKED) {
              gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.partner), TRUE);
            } else {
              gtk_toggle_button_set_active(t, s.check == BST_CHECKED);
            }
          }
        }
        break;
      }
      case ControlKind::Edit:
        if (GTK_IS_ENTRY(c.inner)) {
          // Edits show the raw text, '&' kept, unlike labels and buttons.
          if (s.text != gtk_entry_get_text(GTK_ENTRY(c.inner))) gtk_entry_set_text(GTK_ENTRY(c.inner), s.text.c_str());
        } else {
          GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(c.inner));
          GtkTextIter from, to;
          gtk_text_buffer_get_bounds(b, &from, &to);
          // gtk_text_buffer_get_text returns a new string, freed below.
          gchar* now = gtk_text_buffer_get_text(b, &from, &to, FALSE);
          if (s.text != now) gtk_text_buffer_set_text(b, s.text.c_str(), -1);
          g_free(now);
        }
        break;
      case ControlKind::ComboBox: {
        GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(c.inner);
        // Refilled only when the entries differ from what the widget holds.
        if (c.items != s.items) {
          gtk_combo_box_text_remove_all(combo);
          for (const std::string& i : s.items) gtk_combo_box_text_append_text(combo, i.c_str());
          c.items = s.items;
        }
        if (gtk_combo_box_get_active(GTK_COMBO_BOX(combo)) != s.selection)
          gtk_combo_box_set_active(GTK_COMBO_BOX(combo), s.selection);
        // Set after the selection because choosing an entry writes its text into the entry; the
        // snapshot's text then wins.
        if ((c.style & 3) != CBS_DROPDOWNLIST) {
          GtkEntry* entry = GTK_ENTRY(gtk_bin_get_child(GTK_BIN(combo)));
          if (s.text != gtk_entry_get_text(entry)) gtk_entry_set_text(entry, s.text.c_str());
        }
        break;
      }
      case ControlKind::ListBox: {
        if (c.items != s.items) {
          gtk_list_store_clear(c.store);
          for (const std::string& i : s.items) gtk_list_store_insert_with_values(c.store, nullptr, -1, 0, i.c_str(), -1);
          c.items = s.items;
        }
        GtkTreeSelection* sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(c.inner));
        // A selection outside the entries, including -1, clears the list's selection.
        if (s.selection >= 0 && s.selection < static_cast<int>(s.items.size())) {
          GtkTreePath* path = gtk_tree_path_new_from_indices(s.selection, -1);
          if (!gtk_tree_selection_path_is_selected(sel, path)) {
            gtk_tree_selection_select_path(sel, path);
            // Scrolled only when the row is newly selected, so the user's scrolling is otherwise
            // kept.
            gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(c.inner), path, nullptr, FALSE, 0, 0);
          }
          gtk_tree_path_free(path);
        } else {
          gtk_tree_selection_unselect_all(sel);
        }
        break;
      }
      case ControlKind::Other:
        break;
    }
  }

  void showBox(const MessageBoxState& box) {
    GtkMessageType type = GTK_MESSAGE_OTHER;
    // Icons other than these four give a box with no icon.
    switch (box.icon()) {
      case MB_ICONERROR: type = GTK_MESSAGE_ERROR; break;
      case MB_ICONWARNING: type = GTK_MESSAGE_WARNING; break;
      case MB_ICONQUESTION: type = GTK_MESSAGE_QUESTION; break;
      case MB_ICONINFORMATION: type = GTK_MESSAGE_INFO; break;
      default: break;
    }
    GtkWidget* parent = ownerWindow(box.owner);
    // Modal over its owner and destroyed with it; the text goes through "%s" so '%' in it is shown
    // as written.
    box_ = gtk_message_dialog_new(parent ? GTK_WINDOW(parent) : nullptr,
                                  static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                  GTK_BUTTONS_NONE, "%s", box.text.c_str());
    // With no parent the box would open on GTK's default display, not this backend's.
    if (!parent) gtk_window_set_screen(GTK_WINDOW(box_), gdk_display_get_default_screen(display_));
    gtk_window_set_title(GTK_WINDOW(box_), box.caption.c_str());
    gtk_window_set_position(GTK_WINDOW(box_), parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    if (box.foreground) gtk_window_set_keep_above(GTK_WINDOW(box_), TRUE);
    GtkWidget* def = nullptr;
    for (int id : box.buttons) {
      // Buttons come in the template's order, each answering with its id as response.
      GtkWidget* b = gtk_dialog_add_button(GTK_DIALOG(box_), buttonLabel(id), id);
      g_object_set_data(G_OBJECT(b), kIdKey, GINT_TO_POINTER(id));
      if (id == box.defaultButton) def = b;
    }
    // Enter on the box then answers with the default button's id.
    gtk_dialog_set_default_response(GTK_DIALOG(box_), box.defaultButton);
    g_signal_connect(box_, "destroy", G_CALLBACK(onBoxDestroyed), this);
    g_signal_connect(box_, "response", G_CALLBACK(onBoxResponse), this);
    g_signal_connect(box_, "key-press-event", G_CALLBACK(onBoxKey), this);
    g_signal_connect_after(box_, "draw", G_CALLBACK(onDraw), this);
    gtk_widget_show_all(box_);
    // Marked undrawn, so a driven run waits for the box to be drawn.
    redraw(box_);
    if (def) gtk_widget_grab_focus(def);
    gtk_window_present(GTK_WINDOW(box_));
  }

  // ---- a driver's actions, made on the widgets ----

  // Redraws a window with what it now shows (a driven run waits for it).
  static void redraw(GtkWidget* window) {
    g_object_set_data(G_OBJECT(window), kDrawnKey, GINT_TO_POINTER(0));
    gtk_widget_queue_draw(window);
  }
  static bool drawn(GtkWidget* window) {
    // A hidden window gets no draw, so it counts as drawn.
    return !gtk_widget_get_visible(window) || GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), kDrawnKey)) != 0;
  }

  // Lets GTK handle what is queued and draw what changed, so that a driven
  // run's windows (and the widget file) show each state before the driver
  // acts on it.
  void settle() {
    // First block until every open window has drawn its current state, then handle whatever else
    // is ready without waiting.
    for (;;) {
      bool all = !box_ || drawn(box_);
      for (auto& w : windows_) all = all && drawn(w->window);
      if (all) break;
      g_main_context_iteration(nullptr, TRUE);
    }
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  // The action the widget reported; abort (loudly) when it reported none.
  Action back(HWND h, const Action& sent) {
    while (!pending_.empty() && pending_.front().first != h) pending_.pop_front();
    if (pending_.empty()) {
      // The message names the driver's action, and abort ends the dialog.
      std::cerr << "qelui gui: " << describe(sent) << " did not come back from its widget" << std::endl;
      return Action::abort();
    }
    Action a = pending_.front().second;
    pending_.pop_front();
    return a;
  }

  // A synthetic key press delivered like one from the keyboard, so it passes through onKey; the
  // event owns the window reference, and gdk_event_free releases it.
  void sendKey(GtkWidget* window, guint keyval, guint state) {
    GdkWindow* gw = gtk_widget_get_window(window);
    GdkEvent* ev = gdk_event_new(GDK_KEY_PRESS);
    ev->key.window = GDK_WINDOW(g_object_ref(gw));
    ev->key.send_event = TRUE;
    ev->key.time = GDK_CURRENT_TIME;
    ev->key.state = state;
    ev->key.keyval = keyval;
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    // The keymap's first entry gives the keycode and group; a keyval with none is sent with
    // keycode 0.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display_), keyval, &keys, &n) && n > 0) {
      ev->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
      ev->key.group = static_cast<guint8>(keys[0].group);
    }
    g_free(keys);
    gdk_event_set_device(ev, gdk_seat_get_keyboard(gdk_display_get_default_seat(display_)));
    gtk_main_do_event(ev);
    gdk_event_free(ev);
  }

  // A synthetic delete event, which reaches onDelete for dialogs and GTK's own handling for the
  // box.
  void sendDelete(GtkWidget* window) {
    GdkEvent* ev = gdk_event_new(GDK_DELETE);
    ev->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    ev->any.send_event = TRUE;
    gtk_main_do_event(ev);
    gdk_event_free(ev);
  }

  // A left press at (1,1) given straight to the widget, which reaches onPress.
  void sendPress(GtkWidget* widget) {
    GdkEvent* ev = gdk_event_new(GDK_BUTTON_PRESS);
    ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    ev->button.send_event = TRUE;
    ev->button.time = GDK_CURRENT_TIME;
    ev->button.button = 1;
    ev->button.x = ev->button.y = 1;
    gdk_event_set_device(ev, gdk_seat_get_pointer(gdk_display_get_default_seat(display_)));
    gtk_widget_event(widget, ev);
    gdk_event_free(ev);
  }

  // The control an action may be made on, or null when the manager is to
  // judge the action as it stands.
  Control* usable(DialogWindow& w, int id) {
    Control* c = w.control(id);
    if (!c || !gtk_widget_get_visible(c->outer) || !gtk_widget_is_sensitive(c->inner)) return nullptr;
    return c;
  }

  Action perform(DialogWindow& w, const DialogState& d, const Action& a) {
    // Left-over actions are dropped, so back returns only what this action produced.
    pending_.clear();
    switch (a.kind) {
      case Action::Kind::Key:
        sendKey(w.window, keyvalOf(a.key), a.key == Key::BackTab ? GDK_SHIFT_MASK : 0);
        return back(w.hwnd, a);
      case Action::Kind::Char:
        // Only the first UTF-8 character of the text is sent.
        sendKey(w.window, gdk_unicode_to_keyval(g_utf8_get_char(a.text.c_str())), 0);
        return back(w.hwnd, a);
      case Action::Kind::Close:
        sendDelete(w.window);
        return back(w.hwnd, a);
      case Action::Kind::Click: {
        Control* c = usable(w, a.control);
        if (c && c->isButton()) {
          gtk_button_clicked(GTK_BUTTON(c->inner));
          return back(w.hwnd, a);
        }
        if (c && c->kind == ControlKind::Edit) {
          sendPress(c->inner);
          return back(w.hwnd, a);
        }
        // Other controls, and hidden or disabled ones, go to the manager as they are.
        return a;
      }
      case Action::Kind::Select:
      case Action::Kind::DoubleClick: {
        Control* c = usable(w, a.control);
        // Indices are checked against the entries the widget was filled with.
        const bool inRange = c && a.index >= 0 && a.index < static_cast<int>(c->items.size());
        // Choosing the already active entry emits no changed signal and nothing would come back,
        // so that case is passed on as it is.
        if (inRange && c->kind == ControlKind::ComboBox && a.kind == Action::Kind::Select &&
            gtk_combo_box_get_active(GTK_COMBO_BOX(c->inner)) != a.index) {
          gtk_combo_box_set_active(GTK_COMBO_BOX(c->inner), a.index);
          return back(w.hwnd, a);
        }
        if (inRange && c->kind == ControlKind::ListBox) {
          GtkTreePath* path = gtk_tree_path_new_from_indices(a.index, -1);
          GtkTreeSelection* sel = gtk_tree_view_get_selection(GTK_TREE_VIEW(c->inner));
          const bool already = gtk_tree_selection_path_is_selected(sel, path);
          // A double click activates the row whether or not it is selected; selecting an already
          // selected row emits nothing.
          if (a.kind == Action::Kind::DoubleClick) {
            gtk_tree_view_row_activated(GTK_TREE_VIEW(c->inner), path, gtk_tree_view_get_column(GTK_TREE_VIEW(c->inner), 0));
          } else if (!already) {
            gtk_tree_selection_select_path(sel, path);
          }
          gtk_tree_path_free(path);
          if (a.kind == Action::Kind::DoubleClick || !already) return back(w.hwnd, a);
        }
        return a;  // the entry already chosen, or one the manager refuses
      }
      case Action::Kind::Menu: {
        auto it = w.commands.find(a.command);
        // A missing or grayed command goes to the manager as it is.
        if (it == w.commands.end() || !gtk_widget_is_sensitive(it->second)) return a;
        gtk_menu_item_activate(GTK_MENU_ITEM(it->second));
        return back(w.hwnd, a);
      }
      case Action::Kind::Type: {
        if (a.text.empty()) return a;
        typing_ = Typing{};
        typing_.active = true;
        typing_.hwnd = d.hwnd;
        typing_.original = a;
        // Split into whole UTF-8 characters: "né" gives "n" and "é", one per later nextAction
        // call.
        for (const char* p = a.text.c_str(); *p; p = g_utf8_next_char(p))
          typing_.chars.emplace_back(p, static_cast<size_t>(g_utf8_next_char(p) - p));
        return Action::type(a.control, "");  // focus and select, as Tab would; the characters follow as keys
      }
      case Action::Kind::Focus:
      case Action::Kind::Abort:
        return a;
    }
    return a;
  }

  void finishTyping(const DialogState& d) {
    // Called once per Type action: when the last character is done, when the focus step is
    // refused, or when the dialog closes.
    typing_.active = false;
    driver_->actionDone(d, typing_.original, typing_.result);
  }

  // Performs a driver's answer on the message box and waits for the answer GTK reports.
  Action performBox(const Action& a) {
    if (!box_) return a;
    if (a.kind == Action::Kind::Click) {
      // The button that was added with this id as response; an unknown id goes back as it is.
      GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(box_), a.control);
      if (!b) return a;
      gtk_button_clicked(GTK_BUTTON(b));
    } else if (a.kind == Action::Kind::Key &&
               (a.key == Key::Enter || a.key == Key::Escape || a.key == Key::Space)) {
      sendKey(box_, keyvalOf(a.key), 0);
      // A button pressed with a key shows itself pressed for a moment before
      // it answers; a stuck one gives up after a while.
      bool late = false;
      // Stops waiting after 5000 ms if the pressed button never answers.
      const guint timer = g_timeout_add(5000, [](gpointer p) -> gboolean {
        *static_cast<bool*>(p) = true;
        return G_SOURCE_REMOVE;
      }, &late);
      while (!boxAnswer_ && !late) g_main_context_iteration(nullptr, TRUE);
      // A timer that fired already removed itself, so only a pending one is removed.
      if (!late) g_source_remove(timer);
    } else if (a.kind == Action::Kind::Close) {
      // A delete on a GTK dialog gives the delete-event response, which onBoxResponse turns into
      // close.
      sendDelete(box_);
    } else {
      return a;
    }
    if (!boxAnswer_) {
      std::cerr << "qelui gui: box answer " << describe(a) << " did not come back from its widget" << std::endl;
      return Action::abort();
    }
    return *boxAnswer_;
  }

  // A driver's Type action in progress on one dialog, sent one character per call.
  struct Typing {
    bool active = false;
    HWND hwnd = nullptr;
    // Reported to the driver in place of the per-character actions.
    Action original;
    std::vector<std::string> chars;
    // Index into chars of the next character to send.
    size_t next = 0;
    // The last non-Done result of the typing, handed to the driver with original.
    ActionResult result;
  };

  GdkDisplay* display_;
  std::unique_ptr<Backend> ownedDriver_;
  Backend* driver_;
  std::string widgetFile_;
  std::vector<std::unique_ptr<DialogWindow>> windows_;  // open dialogs, innermost last
  // Actions the widgets reported, tagged with their dialog's handle, oldest first.
  std::deque<std::pair<HWND, Action>> pending_;
  bool syncing_ = false;
  // The open message box, at most one; null when none.
  GtkWidget* box_ = nullptr;
  // Set by the box's signal handlers; empty until the box answers.
  std::optional<Action> boxAnswer_;
  Typing typing_;
};

std::unique_ptr<Backend> make(std::unique_ptr<Backend> owned, Backend* driver) {
  // Taken because opening the display starts or uses GTK.
  std::lock_guard<std::recursive_mutex> lock(gtkLock());
  qel::Env* env = qel::Env::Current();
  const std::string display = env->getSetting("DISPLAY").value_or("");
  // With neither an X nor a Wayland display there is no backend; on Wayland alone the empty name
  // opens GTK's default display.
  if (display.empty() && env->getSetting("WAYLAND_DISPLAY").value_or("").empty()) return nullptr;
  GdkDisplay* d = openDisplay(display);
  if (!d) return nullptr;
  return std::make_unique<GtkBackend>(d, std::move(owned), driver);
}

// QELUI=gui, and QELUI=gui:<another value> for a run driven by that backend
// (gui:script:<file>).
const bool registered = [] {
  // QELUI=gui alone gives an interactive backend with no driver.
  registerBackendFactory("gui", [] { return make(nullptr, nullptr); });
  registerDrivenBackendFactory("gui", [](std::unique_ptr<Backend> driver) {
    // The backend owns the driver and keeps a raw pointer to call it.
    Backend* raw = driver.get();
    return make(std::move(driver), raw);
  });
  return true;
}();

}  // namespace

// Takes ownership of the driver; null gives an interactive backend.
std::unique_ptr<Backend> makeGtkBackend(std::unique_ptr<Backend> driver) {
  Backend* raw = driver.get();
  return make(std::move(driver), raw);
}

// Borrows the driver, which must outlive the backend; null gives an interactive backend.
std::unique_ptr<Backend> makeGtkBackend(Backend* driver) { return make(nullptr, driver); }

}  // namespace qelui
