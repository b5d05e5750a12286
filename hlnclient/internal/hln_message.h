#pragma once
// Thrown message texts of QELHLN (see HLNinterfaces.h for the contract).

#include <cstddef>
#include <string>
#include <vector>

namespace hln {

// How many of a thread's most recent distinct run-time texts stay valid.
inline constexpr size_t kRecentTexts = 64;

// A ring of the last `capacity` distinct texts kept. keep() returns a
// pointer to a kept copy; an equal text still in the ring gives the same
// pointer. A pointer stays valid and unchanged until `capacity` further
// distinct texts have been kept after it (the ring then reuses its slot), or
// the ring is destroyed. Memory: at most `capacity` texts, whatever was kept
// before. Not thread-safe: one ring per thread.
class RecentTexts {
 public:
  // REQUIRES: capacity >= 1.
  explicit RecentTexts(size_t capacity) : slots_(capacity) {}
  const char* keep(const std::string& text);
  // Texts held now (at most the capacity).
  size_t size() const { return used_; }

 private:
  std::vector<std::string> slots_;  // never resized: element addresses are stable
  size_t used_ = 0;
  size_t next_ = 0;  // the oldest slot, overwritten next
};

// Keeps `text` in the calling thread's ring of kRecentTexts (destroyed when
// the thread exits) and returns the kept copy.
const char* internText(const std::string& text);

// Throws internText(text) as a const char*.
[[noreturn]] void throwText(const std::string& text);

}  // namespace hln
