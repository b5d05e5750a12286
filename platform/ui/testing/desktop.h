#pragma once
// Test support for the desktop backend: a private X server (Xvfb), what the
// backend's widget file says is on screen, and screenshots to check it
// against. Built only with GTK (libqelui_gtk_testing).
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace qelui::testing {

// An Xvfb server on a display number it picks itself (-displayfd), stopped
// (by its process id) when destroyed.
class Xvfb {
 public:
  Xvfb();
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool ok() const { return pid_ > 0; }
  // Why no server runs ("" when one does): the reason a test skips with.
  const std::string& whyNot() const { return whyNot_; }
  // ":N"
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string whyNot_;
};

// One line of the widget file (format in platform/ui/gtk_backend.h).
struct ShownWidget {
  std::string kind;  // window, label, button, radio, ...
  int id = 0;
  std::string text;
  std::vector<std::string> flags;  // checked, focus, disabled, default
  int x = 0, y = 0, width = 0, height = 0;

  bool has(const std::string& flag) const;
};

// The widgets a widget file lists; empty when it cannot be read.
std::vector<ShownWidget> readWidgetFile(const std::string& path);
// The first widget of `kind` showing `text` ("" kind: any), or null.
const ShownWidget* findShown(const std::vector<ShownWidget>& shown, const std::string& kind, const std::string& text);
// The widget of `kind` with control id `id`, or null.
const ShownWidget* findShown(const std::vector<ShownWidget>& shown, const std::string& kind, int id);

// The whole screen of a display, as pixels.
class Screenshot {
 public:
  // Empty (ok() false) when the display cannot be read.
  explicit Screenshot(const std::string& display);
  ~Screenshot();
  Screenshot(const Screenshot&) = delete;
  Screenshot& operator=(const Screenshot&) = delete;

  bool ok() const { return pixels_ != nullptr; }
  // Saves it as PNG (folders made as needed); "" or the error.
  std::string save(const std::string& path) const;
  // How many pixels of the rectangle stand out from its background (its most
  // common colour): the ink of a text drawn there. 0 for an empty area.
  int ink(int x, int y, int width, int height) const;
  // Whether both hold the same pixels (a screen no longer changing).
  bool samePixels(const Screenshot& other) const;

 private:
  void* pixels_ = nullptr;  // GdkPixbuf
};

// Leak-checker suppressions for the toolkit's own allocations kept for the
// process (fonts, themes, type data): a sanitizer build's programs that
// showed windows get them through LSAN_OPTIONS=suppressions=<file>; the test
// programs linking this library have them built in.
const char* toolkitLeakSuppressions();

// Where a test keeps the screenshots a person looks at:
// $QEL_BUILD_DIR/artifacts/gui (or the temporary folder).
std::string artifactDir();

}  // namespace qelui::testing
