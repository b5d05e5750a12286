// QELUI=none: nobody at the screen. Boxes take their default answer and are
// written to the trace; dialogs are cancelled (Escape), then closed, then
// given up with -1, so a program without a user never waits.
#include <map>
#include <mutex>

#include "platform/trace/TaVNtrace.h"
#include "platform/ui/internal/backends.h"

namespace qelui::internal {

namespace {

class NoneBackend : public Backend {
 public:
  bool openDialog(const DialogState&) override { return true; }

  Action nextAction(const DialogState& dialog) override {
    int tries;
    {
      std::lock_guard<std::mutex> lock(mu_);
      tries = tries_[dialog.hwnd]++;
    }
    if (tries == 0) return Action::pressKey(Key::Escape);
    if (tries == 1) return Action::close();
    return Action::abort();
  }

  void closeDialog(const DialogState& dialog, INT_PTR result) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      tries_.erase(dialog.hwnd);
    }
    TaVNOutputTrace(2, "QELUI", "DialogBox", "no user: dialog %s %d \"%s\" ended with %ld", dialog.module.c_str(),
                    dialog.templateId, dialog.title.c_str(), static_cast<long>(result));
  }

  Action nextBoxAction(const MessageBoxState& box) override { return Action::click(box.defaultButton); }

  void closeBox(const MessageBoxState& box, int result) override {
    const int level = box.icon() == MB_ICONERROR ? 1 : 2;
    TaVNOutputTrace(level, "QELUI", "MessageBox", "no user: \"%s\": %s (answered %d)", box.caption.c_str(),
                    box.text.c_str(), result);
  }

 private:
  std::mutex mu_;
  std::map<HWND, int> tries_;
};

}  // namespace

std::unique_ptr<Backend> makeNoneBackend() { return std::make_unique<NoneBackend>(); }

}  // namespace qelui::internal
