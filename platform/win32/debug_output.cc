/*
 * Each OutputDebugStringA text is recorded in every live DebugOutputCapture and then written to
 * the destination named by QEL_DEBUG_OUTPUT: standard error, or a file opened for append on each
 * call. A capture registers its State with a process-wide hub when constructed and removes it when
 * destroyed. One hub mutex covers the capture list, every capture's texts and the destination
 * write, so texts from concurrent threads are recorded and written in one common order. The
 * readers texts, joined and clear take the same mutex.
 */
#include "platform/win32/debug_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/win32/environment.h"
#include "shared/env/env.h"

// Held by pointer so the hub can reach a capture's texts; every access to them in this file takes
// the hub mutex.
struct DebugOutputCapture::State {
  std::vector<std::string> texts;
};

namespace {

struct Hub {
  std::mutex mu;  // guards `captures` and their texts, and orders writes
  std::vector<DebugOutputCapture::State*> captures;
};

Hub& hub() {
  static Hub* h = new Hub;  // never destroyed: output may happen during exit
  return *h;
}

// Loops because write may take fewer than n bytes. It retries on EINTR and stops silently on any
// other error, leaving the rest unwritten.
void writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // debugger output never fails its caller
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

void OutputDebugStringA(LPCSTR text) {
  if (!text) return;
  size_t n = std::strlen(text);
  // Read on each call, so a change of the setting takes effect at the next text.
  std::optional<std::string> dest = qelGetEnv("QEL_DEBUG_OUTPUT");
  Hub& h = hub();
  std::lock_guard<std::mutex> lock(h.mu);
  // Recording comes before the destination check, so captures see texts even when QEL_DEBUG_OUTPUT
  // is unset or empty.
  for (DebugOutputCapture::State* s : h.captures) s->texts.emplace_back(text, n);
  if (!dest || dest->empty()) return;
  if (*dest == "stderr") {
    writeAll(STDERR_FILENO, text, n);
    return;
  }
  // The file is opened through the current Env and closed again on each call; O_APPEND puts every
  // text at the current end of the file.
  int fd = qel::Env::Current()->openFile(*dest, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  writeAll(fd, text, n);
  ::close(fd);
}

DebugOutputCapture::DebugOutputCapture() : state_(new State) {
  Hub& h = hub();
  std::lock_guard<std::mutex> lock(h.mu);
  h.captures.push_back(state_);
}

DebugOutputCapture::~DebugOutputCapture() {
  {
    // Deregistering under the lock before the delete below keeps a concurrent OutputDebugStringA
    // from appending to freed state.
    Hub& h = hub();
    std::lock_guard<std::mutex> lock(h.mu);
    h.captures.erase(std::remove(h.captures.begin(), h.captures.end(), state_), h.captures.end());
  }
  delete state_;
}

std::vector<std::string> DebugOutputCapture::texts() const {
  std::lock_guard<std::mutex> lock(hub().mu);
  return state_->texts;
}

std::string DebugOutputCapture::joined() const {
  std::lock_guard<std::mutex> lock(hub().mu);
  std::string all;
  for (const std::string& t : state_->texts) all += t;
  return all;
}

void DebugOutputCapture::clear() {
  std::lock_guard<std::mutex> lock(hub().mu);
  state_->texts.clear();
}
