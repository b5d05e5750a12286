#pragma once
// A backend for tests of code that only shows message boxes: it records each
// box and answers it with its default button. A dialog cannot be shown with
// it (it ends with -1), so an unexpected dialog shows up as a failure.
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/backend.h"
#include "platform/ui/script_backend.h"

namespace qelui::testing {

class BoxRecorder : public Backend {
 public:
  struct Box {
    std::string text, caption;
    UINT type = 0;
  };

  BoxRecorder() : scope_(this) {}

  std::vector<Box> boxes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
  }

  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    boxes_.clear();
  }

  bool openDialog(const DialogState&) override { return false; }
  Action nextAction(const DialogState&) override { return Action::abort(); }
  void closeDialog(const DialogState&, INT_PTR) override {}
  Action nextBoxAction(const MessageBoxState& box) override {
    std::lock_guard<std::mutex> lock(mutex_);
    boxes_.push_back({box.text, box.caption, box.type});
    return Action::click(box.defaultButton);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Box> boxes_;
  ScopedBackend scope_;  // last: installed once the recorder is complete
};

}  // namespace qelui::testing
