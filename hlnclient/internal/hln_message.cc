#include "hlnclient/internal/hln_message.h"

namespace hln {

const char* RecentTexts::keep(const std::string& text) {
  for (size_t i = 0; i < used_; ++i)
    if (slots_[i] == text) return slots_[i].c_str();
  std::string& slot = slots_[next_];
  slot = text;
  next_ = (next_ + 1) % slots_.size();
  if (used_ < slots_.size()) ++used_;
  return slot.c_str();
}

const char* internText(const std::string& text) {
  // Per thread: a text is caught on the thread that threw it, so no lock,
  // and a busy thread cannot evict another thread's texts.
  thread_local RecentTexts ring(kRecentTexts);
  return ring.keep(text);
}

void throwText(const std::string& text) { throw internText(text); }

}  // namespace hln
