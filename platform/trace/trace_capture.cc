/*
 * Keeps the process-wide list of live TraceCapture objects and implements the capture itself. A
 * capture registers in its constructor and unregisters in its destructor. The trace entry point
 * checks the atomic count without a lock, then calls dispatchToCaptures, which copies each line
 * into every registered capture under the registry mutex. Each capture guards its own vector with
 * its own mutex, so test-thread queries and recording from tracing threads can overlap. Queries
 * copy matching lines out and filter by exact equality; the printing helpers quote strings so
 * failure messages show control characters.
 */
#include <algorithm>
#include <atomic>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/trace/TaVNtraceCapture.h"
#include "platform/trace/internal/capture_registry.h"

namespace qel::trace {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<TraceCapture*> captures;
  // Mirrors captures.size() and is stored only while the mutex is held, so anyCaptureActive can
  // read it without locking.
  std::atomic<int> active{0};
};

// Never destroyed: libraries may trace from their static destructors.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

// Read without the lock; a capture registered after this read does not receive the line being
// traced.
bool anyCaptureActive() { return registry().active.load(std::memory_order_acquire) > 0; }

void registerCapture(TraceCapture* capture) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.captures.push_back(capture);
  // Set from the vector size rather than incremented, so it matches the list after each register
  // or unregister.
  r.active.store(static_cast<int>(r.captures.size()), std::memory_order_release);
}

void unregisterCapture(TraceCapture* capture) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Removes every entry equal to the pointer; unregistering a capture not in the list leaves it
  // unchanged.
  r.captures.erase(std::remove(r.captures.begin(), r.captures.end(), capture), r.captures.end());
  r.active.store(static_cast<int>(r.captures.size()), std::memory_order_release);
}

// Holding the registry lock while recording keeps a capture from being
// destroyed under us (its destructor unregisters under the same lock).
void dispatchToCaptures(const TraceLine& line) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Lock order is the registry mutex, then each capture's own mutex inside record; none of the
  // capture's query methods takes the registry mutex, so the two orders never cross.
  for (TraceCapture* capture : r.captures) capture->record(line);
}

}  // namespace qel::trace

// Two lines are equal only when level, module, function and text all match exactly.
bool operator==(const TraceLine& a, const TraceLine& b) {
  return a.level == b.level && a.module == b.module && a.function == b.function &&
         a.text == b.text;
}

bool operator!=(const TraceLine& a, const TraceLine& b) { return !(a == b); }

namespace {
// C-style quoting, so that a stray line feed or tab shows in a failure message.
void putQuoted(std::ostream& os, const std::string& s) {
  os << '"';
  for (char c : s) {
    switch (c) {
      case '\n': os << "\\n"; break;
      case '\r': os << "\\r"; break;
      case '\t': os << "\\t"; break;
      case '"': os << "\\\""; break;
      case '\\': os << "\\\\"; break;
      default: os << c; break;
    }
  }
  os << '"';
}
}  // namespace

std::ostream& operator<<(std::ostream& os, const TraceLine& line) {
  os << '{' << line.level << ", ";
  putQuoted(os, line.module);
  os << ", ";
  putQuoted(os, line.function);
  os << ", ";
  putQuoted(os, line.text);
  return os << '}';
}

// The hook googletest looks up for TraceLine, so matchers and PrintToString show the quoted form.
void PrintTo(const TraceLine& line, std::ostream* os) { *os << line; }

// Registering here means a capture sees only calls made after it exists, and nested captures each
// receive every line.
TraceCapture::TraceCapture() { qel::trace::registerCapture(this); }

TraceCapture::~TraceCapture() { qel::trace::unregisterCapture(this); }

void TraceCapture::record(TraceLine line) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(std::move(line));
}

// Copies matching lines out while holding the capture mutex, so the caller filters a stable
// snapshot while other threads keep recording.
template <class Pred>
std::vector<TraceLine> TraceCapture::select(Pred pred) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<TraceLine> out;
  for (const TraceLine& line : lines_) {
    if (pred(line)) out.push_back(line);
  }
  return out;
}

// Returns a copy of all lines in arrival order.
std::vector<TraceLine> TraceCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

// The module comparison is exact, so "QELUtil" does not match "QELUtilities".
std::vector<TraceLine> TraceCapture::lines(std::string_view module) const {
  return select([&](const TraceLine& l) { return l.module == module; });
}

std::vector<TraceLine> TraceCapture::lines(std::string_view module,
                                           std::string_view function) const {
  return select(
      [&](const TraceLine& l) { return l.module == module && l.function == function; });
}

namespace {
std::vector<std::string> textsOf(const std::vector<TraceLine>& lines) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const TraceLine& l : lines) out.push_back(l.text);
  return out;
}
}  // namespace

// Each texts overload takes its snapshot through the matching lines overload and keeps only the
// text field.
std::vector<std::string> TraceCapture::texts() const { return textsOf(lines()); }

std::vector<std::string> TraceCapture::texts(std::string_view module) const {
  return textsOf(lines(module));
}

std::vector<std::string> TraceCapture::texts(std::string_view module,
                                             std::string_view function) const {
  return textsOf(lines(module, function));
}

// Builds the filtered copy and takes its size; the contains overloads are this count being greater
// than zero.
std::size_t TraceCapture::count(int level, std::string_view module, std::string_view function,
                                std::string_view text) const {
  return select([&](const TraceLine& l) {
           return l.level == level && l.module == module && l.function == function &&
                  l.text == text;
         }).size();
}

std::size_t TraceCapture::count(std::string_view text) const {
  return select([&](const TraceLine& l) { return l.text == text; }).size();
}

bool TraceCapture::contains(int level, std::string_view module, std::string_view function,
                            std::string_view text) const {
  return count(level, module, function, text) > 0;
}

bool TraceCapture::contains(std::string_view text) const { return count(text) > 0; }

std::size_t TraceCapture::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_.size();
}

// Drops recorded lines but leaves the capture registered.
void TraceCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

// One record per output line in the operator<< form, each followed by a newline.
std::string TraceCapture::dump() const {
  std::ostringstream os;
  for (const TraceLine& line : lines()) os << line << '\n';
  return os.str();
}
