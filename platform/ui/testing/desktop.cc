/*
 * Provides desktop-test helpers. A private Xvfb server runs as a forked child that reports its
 * display number through a pipe. Lines of the backend's widget file are parsed into ShownWidget
 * records, which the findShown overloads search. Screenshots grab a display's root window into a
 * GdkPixbuf to count the ink in a rectangle or compare two frames. Leak-checker suppressions and
 * the artifact folder complete the support a GUI test needs.
 */
#include "platform/ui/testing/desktop.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "shared/env/env.h"

namespace qelui::testing {

// There is one "leak:" pattern per line, each matching the toolkit libraries by file-name prefix.
const char* toolkitLeakSuppressions() {
  return "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\n"
         "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\nleak:libX11.so\n"
         "leak:libharfbuzz.so\nleak:libatk\nleak:libepoxy.so\n";
}

// The child hands the write end to Xvfb by number. Xvfb writes its display number there, and the
// parent reads it from the read end.
Xvfb::Xvfb() {
  int fds[2];
  if (::pipe(fds) != 0) {
    whyNot_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  const pid_t pid = ::fork();
  // Both pipe ends are closed here because no child will use them; ok() stays false.
  if (pid < 0) {
    whyNot_ = std::string("fork: ") + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that crashes leaves no server behind
    ::close(fds[0]);
    // The server's standard streams go to /dev/null so its output does not mix with the test's.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    // The write end stays open across exec, so Xvfb can write to that descriptor. If execlp fails,
    // exit status 127 marks it.
    const std::string fd = std::to_string(fds[1]);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // The server writes its display number once it accepts clients; the pipe
  // closes without it when it cannot start (or is not installed).
  std::string number;
  // The parent closes its own write end first, so the read sees end of file once the child's copy
  // closes rather than blocking for ever.
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (number.empty()) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Status 127 is the child's own exit after a failed execlp, which means no Xvfb program was
    // found.
    whyNot_ = WIFEXITED(status) && WEXITSTATUS(status) == 127
                  ? "Xvfb is not installed (scripts/install-deps)"
                  : "Xvfb could not start an X server";
    return;
  }
  // pid_ is set only after a display number arrived, so ok() and the destructor act only on a
  // running server.
  pid_ = pid;
  display_ = ":" + number;
}

// waitpid reaps the stopped server, so no zombie process outlives the test.
Xvfb::~Xvfb() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status;
  ::waitpid(pid_, &status, 0);
}

bool ShownWidget::has(const std::string& flag) const {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// A line reads: kind, an id unless the kind is window, quoted text, any flags, then x y width
// height. For example, `button 1 "OK" focus default 10 20 50 14` gives flags {focus, default} and
// x=10, y=20, width=50, height=14. Lines without an opening quote or with fewer than four words
// after the text are skipped.
std::vector<ShownWidget> readWidgetFile(const std::string& path) {
  std::vector<ShownWidget> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    ShownWidget w;
    std::istringstream words(line);
    words >> w.kind;
    if (w.kind != "window") words >> w.id;
    words >> std::ws;
    if (words.get() != '"') continue;
    for (int ch; (ch = words.get()) != EOF && ch != '"';) {
      // "\n" becomes a newline; any other escaped character, such as \" or \\, is kept as it is.
      if (ch == '\\') {
        ch = words.get();
        if (ch == 'n') ch = '\n';
      }
      w.text += static_cast<char>(ch);
    }
    std::vector<std::string> rest;
    for (std::string word; words >> word;) rest.push_back(word);
    if (rest.size() < 4) continue;
    w.flags.assign(rest.begin(), rest.end() - 4);
    w.x = std::atoi(rest[rest.size() - 4].c_str());
    w.y = std::atoi(rest[rest.size() - 3].c_str());
    w.width = std::atoi(rest[rest.size() - 2].c_str());
    w.height = std::atoi(rest[rest.size() - 1].c_str());
    out.push_back(std::move(w));
  }
  return out;
}

// An empty `kind` matches every widget; the first match in file order wins.
const ShownWidget* findShown(const std::vector<ShownWidget>& shown, const std::string& kind, const std::string& text) {
  for (const ShownWidget& w : shown)
    if ((kind.empty() || w.kind == kind) && w.text == text) return &w;
  return nullptr;
}

const ShownWidget* findShown(const std::vector<ShownWidget>& shown, const std::string& kind, int id) {
  for (const ShownWidget& w : shown)
    if (w.kind == kind && w.id == id) return &w;
  return nullptr;
}

// A separate display connection is opened for the grab and closed afterwards; the pixbuf stays
// valid after that.
Screenshot::Screenshot(const std::string& display) {
  GdkDisplay* d = gdk_display_open(display.c_str());
  if (!d) return;
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(d));
  pixels_ = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  gdk_display_close(d);
}

Screenshot::~Screenshot() {
  if (pixels_) g_object_unref(static_cast<GdkPixbuf*>(pixels_));
}

std::string Screenshot::save(const std::string& path) const {
  if (!pixels_) return "no screenshot";
  std::error_code ec;
  // A failure to make the folders is ignored here; gdk_pixbuf_save then reports the error.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  GError* error = nullptr;
  if (gdk_pixbuf_save(static_cast<GdkPixbuf*>(pixels_), path.c_str(), "png", &error, nullptr)) return "";
  std::string why = error ? error->message : "cannot save";
  g_clear_error(&error);
  return why;
}

// The rectangle is clipped to the screen. Background is the most common brightness. Of 100 pixels
// with 90 at 255 and 10 at 0, the background is 255 and the ink is 10. A pixel at 200 does not
// count, because it is only 55 away and the threshold is 80.
int Screenshot::ink(int x, int y, int width, int height) const {
  auto* pb = static_cast<GdkPixbuf*>(pixels_);
  if (!pb) return 0;
  const int W = gdk_pixbuf_get_width(pb), H = gdk_pixbuf_get_height(pb);
  const int stride = gdk_pixbuf_get_rowstride(pb), channels = gdk_pixbuf_get_n_channels(pb);
  const guchar* px = gdk_pixbuf_read_pixels(pb);
  auto luma = [&](int cx, int cy) {
    const guchar* p = px + cy * stride + cx * channels;
    // Brightness uses the Rec. 601 weights, scaled by 1000, giving 0..255.
    return (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000;
  };
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(W, x + width), y1 = std::min(H, y + height);
  std::map<int, int> counts;
  for (int cy = y0; cy < y1; ++cy)
    for (int cx = x0; cx < x1; ++cx) ++counts[luma(cx, cy)];
  // A rectangle wholly off the screen leaves no pixels to count.
  if (counts.empty()) return 0;
  // On a tie, max_element keeps the first maximum, which is the darker value since the map is
  // ordered by brightness.
  const int background =
      std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  int n = 0;
  for (const auto& [value, count] : counts)
    if (std::abs(value - background) > 80) n += count;
  return n;
}

bool Screenshot::samePixels(const Screenshot& other) const {
  auto* a = static_cast<GdkPixbuf*>(pixels_);
  auto* b = static_cast<GdkPixbuf*>(other.pixels_);
  // Only byte lengths are compared before memcmp, so two shots are the same only when every byte
  // matches.
  if (!a || !b || gdk_pixbuf_get_byte_length(a) != gdk_pixbuf_get_byte_length(b)) return false;
  return std::memcmp(gdk_pixbuf_read_pixels(a), gdk_pixbuf_read_pixels(b), gdk_pixbuf_get_byte_length(a)) == 0;
}

// An empty QEL_BUILD_DIR counts as unset, so the temporary folder is used instead.
std::string artifactDir() {
  qel::Env* env = qel::Env::Current();
  const auto build = env->getSetting("QEL_BUILD_DIR");
  return (build && !build->empty() ? *build : env->tempDir()) + "/artifacts/gui";
}

}  // namespace qelui::testing

// Read by the leak checker of a sanitizer build at start.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  // The leak checker finds this function by its C name, so it must stay extern "C" and exported.
  return qelui::testing::toolkitLeakSuppressions();
}
