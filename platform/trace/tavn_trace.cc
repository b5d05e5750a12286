/*
 * Implements the C trace entry points. A call is formatted once, then handed to any live
 * TraceCapture objects and, when its level passes the QELTRACE setting, written as one line to the
 * QELTRACEFILE file or to standard error. Settings, clock and file opening all go through
 * qel::Env::Current() on each call, so tests can change them between calls. Writes are serialized
 * by one process-wide mutex, and any exception is swallowed so tracing returns 0.
 */
#include "platform/trace/TaVNtrace.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "shared/env/env.h"

#include "platform/trace/TaVNtraceCapture.h"
#include "platform/trace/internal/capture_registry.h"
#include "platform/trace/internal/trace_format.h"

namespace {

// Unset, empty, non-numeric or negative values give 0, which turns file output off; strtol takes
// the leading digits, so "3" gives 3, and anything above 1000 is clamped to 1000.
int configuredLevel() {
  const std::optional<std::string> setting = qel::Env::Current()->getSetting("QELTRACE");
  if (!setting || setting->empty()) return 0;
  const char* value = setting->c_str();
  char* end = nullptr;
  long level = std::strtol(value, &end, 10);
  if (end == value || level < 0) return 0;
  return level > 1000 ? 1000 : static_cast<int>(level);
}

const char* orNull(const char* s) { return s == nullptr ? "(null)" : s; }

// Keeps one call on one line of the output.
void appendEscaped(std::string& out, const char* s) {
  for (; *s != '\0'; ++s) {
    if (*s == '\n') {
      out += "\\n";
    } else if (*s == '\r') {
      out += "\\r";
    } else {
      out.push_back(*s);
    }
  }
}

// Builds "YYYY-MM-DD HH:MM:SS.mmm [pid:tid] level " in UTC from the env's wall clock; the
// milliseconds are the truncated millisecond count modulo 1000.
std::string lineHeader(int level) {
  using namespace std::chrono;
  const auto sinceEpoch = qel::Env::Current()->wallNow().time_since_epoch();
  const time_t seconds = static_cast<time_t>(duration_cast<std::chrono::seconds>(sinceEpoch).count());
  const long millis = static_cast<long>(duration_cast<milliseconds>(sinceEpoch).count() % 1000);
  tm utc{};
  gmtime_r(&seconds, &utc);
  char buf[128];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03ld [%ld:%ld] %d ",
                utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                utc.tm_sec, millis, static_cast<long>(getpid()),
                static_cast<long>(syscall(SYS_gettid)), level);
  return buf;
}

// write may accept only part of the buffer, so the loop advances past what was written and retries
// after EINTR; any other error abandons the rest of the line.
void writeAll(int fd, const std::string& data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// The file is opened per line: the setting may change between calls and a
// test may remove the file; appends of whole lines keep processes apart.
void emit(const std::string& line) {
  static std::mutex* sinkMutex = new std::mutex;  // outlives static destruction
  std::lock_guard<std::mutex> lock(*sinkMutex);
  qel::Env* env = qel::Env::Current();
  const std::optional<std::string> path = env->getSetting("QELTRACEFILE");
  // No file setting, or an empty one, sends the line to standard error.
  if (!path || path->empty()) {
    writeAll(STDERR_FILENO, line);
    return;
  }
  int fd = env->openFile(*path, O_WRONLY | O_APPEND | O_CREAT, 0600);
  // An open failure drops the line silently; captures have already been fed by then.
  if (fd < 0) return;
  writeAll(fd, line);
  ::close(fd);
}

}  // namespace

extern "C" int TaVNOutputTraceV(int level, const char* module, const char* function,
                                const char* format, va_list args) {
  try {
    const int maxLevel = configuredLevel();
    // A configured level of 0 disables the file whatever level the call has.
    const bool write = maxLevel > 0 && level <= maxLevel;
    const bool capture = qel::trace::anyCaptureActive();
    // When neither a file nor a capture wants the line, the format is never walked and no argument
    // is read.
    if (!write && !capture) return 0;
    std::string text = qel::trace::formatTrace(format, args);
    if (capture) {
      // Captures get the level and unescaped text before the file write, so a failed open still
      // leaves the call visible to tests.
      qel::trace::dispatchToCaptures(TraceLine{level, orNull(module), orNull(function), text});
    }
    if (write) {
      std::string line = lineHeader(level);
      appendEscaped(line, orNull(module));
      line.push_back(' ');
      appendEscaped(line, orNull(function));
      line += ": ";
      appendEscaped(line, text.c_str());
      line.push_back('\n');
      emit(line);
    }
  } catch (...) {
    // A trace call must never disturb its caller.
  }
  return 0;
}

extern "C" int TaVNOutputTrace(int level, const char* module, const char* function,
                               const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The inner return value is not passed on; both entry points report 0.
  TaVNOutputTraceV(level, module, function, format, args);
  va_end(args);
  return 0;
}
