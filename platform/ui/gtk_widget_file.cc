// What the desktop backend's windows show, as text: read by tests that check
// the screen and by automation that needs to find a control on it.
#include "platform/ui/internal/gtk_widget_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "shared/env/env.h"

namespace qelui::internal {

namespace {

// Escapes quotes and backslashes with a backslash and writes a newline as \n, so each widget stays
// on one line; for example a"b becomes "a\"b".
std::string quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// One top window's walk: its position on screen, added to every widget's offset, and the text
// gathered so far.
struct Walk {
  GtkWidget* top;
  int originX, originY;
  std::string out;
};

// What a container passes to each child: the walk and the id the child inherits.
struct Child {
  Walk* walk;
  int id;
};

// The order matters: a GTK radio button is also a check button and a button, so the narrower tests
// come first. A null kind writes no line, but the widget's children are still visited.
const char* kindOf(GtkWidget* w) {
  if (GTK_IS_RADIO_BUTTON(w)) return "radio";
  if (GTK_IS_CHECK_BUTTON(w)) return "check";
  if (GTK_IS_BUTTON(w)) return "button";
  if (GTK_IS_ENTRY(w)) return "entry";
  if (GTK_IS_TEXT_VIEW(w)) return "entry";
  if (GTK_IS_COMBO_BOX(w)) return "combo";
  if (GTK_IS_TREE_VIEW(w)) return "list";
  if (GTK_IS_FRAME(w)) return "group";
  if (GTK_IS_MENU_ITEM(w)) return "menu";
  if (GTK_IS_LABEL(w)) return "label";
  return nullptr;
}

// A combo shows its active text, a tree view the first column of its selected row, empty when
// nothing is selected; returned copies are freed here.
std::string textOf(GtkWidget* w) {
  if (GTK_IS_BUTTON(w)) {
    const char* l = gtk_button_get_label(GTK_BUTTON(w));
    return l ? l : "";
  }
  if (GTK_IS_ENTRY(w)) return gtk_entry_get_text(GTK_ENTRY(w));
  if (GTK_IS_TEXT_VIEW(w)) {
    GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(w));
    GtkTextIter s, e;
    gtk_text_buffer_get_bounds(b, &s, &e);
    gchar* t = gtk_text_buffer_get_text(b, &s, &e, FALSE);
    std::string r = t ? t : "";
    g_free(t);
    return r;
  }
  if (GTK_IS_COMBO_BOX_TEXT(w)) {
    gchar* t = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(w));
    std::string r = t ? t : "";
    g_free(t);
    return r;
  }
  if (GTK_IS_TREE_VIEW(w)) {
    GtkTreeModel* model = nullptr;
    GtkTreeIter it;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(w)), &model, &it)) return "";
    gchar* t = nullptr;
    gtk_tree_model_get(model, &it, 0, &t, -1);
    std::string r = t ? t : "";
    g_free(t);
    return r;
  }
  if (GTK_IS_FRAME(w)) {
    const char* l = gtk_frame_get_label(GTK_FRAME(w));
    return l ? l : "";
  }
  if (GTK_IS_MENU_ITEM(w)) {
    const char* l = gtk_menu_item_get_label(GTK_MENU_ITEM(w));
    return l ? l : "";
  }
  if (GTK_IS_LABEL(w)) return gtk_label_get_text(GTK_LABEL(w));
  return "";
}

void visit(GtkWidget* w, gpointer data);

// An unmapped widget and everything under it are skipped. A widget without its own id takes its
// parent's, so the label inside a button reports the button's id.
void line(Walk& walk, GtkWidget* w, int inheritedId) {
  if (!gtk_widget_get_mapped(w)) return;
  gpointer own = g_object_get_data(G_OBJECT(w), kIdKey);
  const int id = own ? GPOINTER_TO_INT(own) : inheritedId;
  if (const char* kind = kindOf(w)) {
    int x = 0, y = 0;
    // Offsets within the top window plus the window's screen origin give screen coordinates.
    gtk_widget_translate_coordinates(w, walk.top, 0, 0, &x, &y);
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    std::string flags;
    if (GTK_IS_TOGGLE_BUTTON(w) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w))) flags += " checked";
    if (gtk_widget_is_focus(w)) flags += " focus";  // the window's focus widget, shown once the window is active
    if (!gtk_widget_is_sensitive(w)) flags += " disabled";
    if (gtk_widget_has_default(w)) flags += " default";
    char pos[96];
    std::snprintf(pos, sizeof pos, " %d %d %d %d\n", walk.originX + x, walk.originY + y, a.width, a.height);
    // A line reads: kind, id, quoted text, flags, then x, y, width and height.
    walk.out += std::string(kind) + " " + std::to_string(id) + " " + quote(textOf(w)) + flags + pos;
  }
  // gtk_container_forall also reaches internal children, such as a button's own label.
  if (GTK_IS_CONTAINER(w)) {
    Child child{&walk, id};
    gtk_container_forall(GTK_CONTAINER(w), visit, &child);
  }
}

void visit(GtkWidget* w, gpointer data) {
  auto* c = static_cast<Child*>(data);
  line(*c->walk, w, c->id);
}

}  // namespace

// Each mapped top window writes a "window" line with its title, screen origin and size, then one
// line per shown widget beneath it; unmapped windows are left out.
void writeWidgetFile(const std::string& path, const std::vector<GtkWidget*>& windows) {
  std::string out;
  for (GtkWidget* top : windows) {
    if (!gtk_widget_get_mapped(top)) continue;
    Walk walk{top, 0, 0, ""};
    gdk_window_get_origin(gtk_widget_get_window(top), &walk.originX, &walk.originY);
    GtkAllocation a;
    gtk_widget_get_allocation(top, &a);
    const char* title = gtk_window_get_title(GTK_WINDOW(top));
    char pos[96];
    std::snprintf(pos, sizeof pos, " %d %d %d %d\n", walk.originX, walk.originY, a.width, a.height);
    walk.out = "window " + quote(title ? title : "") + pos;
    // Widgets directly under the window inherit id 0.
    Child child{&walk, 0};
    gtk_container_forall(GTK_CONTAINER(top), visit, &child);
    out += walk.out;
  }
  qel::Env* env = qel::Env::Current();
  const std::string temp = path + ".tmp";
  // The text goes to a neighbouring temporary file first, so a reader of `path` sees either the
  // old file or the whole new one.
  const int fd = env->openFile(temp, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return;
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    // A write error or a zero-byte write ends the loop, and `path` is then left as it was.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (done == out.size()) std::rename(temp.c_str(), path.c_str());
}

}  // namespace qelui::internal
