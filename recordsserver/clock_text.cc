/*
 * Turns wall-clock time into local "YYYY-MM-DDThh:mm:ss" text, both for the present moment and for
 * a wire dateTime that may carry a fraction and a zone.
 */
#include "recordsserver/clock_text.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "shared/env/env.h"

namespace hollin {

std::string localDateTimeNow() {
  std::time_t t = std::chrono::system_clock::to_time_t(qel::Env::Current()->wallNow());
  // Every logged request asks; the conversion takes a lock of the C library.
  thread_local std::time_t lastSecond = -1;
  // Each thread has its own buffer, refilled only when the second changes, so calls within one
  // second reuse the last text without calling localtime_r.
  thread_local char text[32];
  if (t != lastSecond) {
    std::tm tm{};
    localtime_r(&t, &tm);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    lastSecond = t;
  }
  return text;
}

std::string localDateTimeOf(const std::string& text) {
  size_t zone = 19;
  if (zone < text.size() && text[zone] == '.') {
    ++zone;
    while (zone < text.size() && text[zone] >= '0' && text[zone] <= '9') ++zone;
  }
  // The loop moves zone past a fraction such as ".25" after index 19; if nothing follows, the text
  // has no zone and its first 19 characters are already local time.
  if (zone >= text.size()) return text.substr(0, 19);
  auto field = [&](size_t at, size_t n) { return std::atoi(text.substr(at, n).c_str()); };
  std::tm utc{};
  utc.tm_year = field(0, 4) - 1900;
  utc.tm_mon = field(5, 2) - 1;
  utc.tm_mday = field(8, 2);
  utc.tm_hour = field(11, 2);
  utc.tm_min = field(14, 2);
  utc.tm_sec = field(17, 2);
  std::time_t t = timegm(&utc);
  if (text[zone] != 'Z') {
    const long offset = (field(zone + 1, 2) * 60L + field(zone + 4, 2)) * 60L;
    // An offset of "+02:00" is 7200 seconds, which is subtracted to reach UTC; a "-" offset is
    // added instead.
    t += text[zone] == '+' ? -offset : offset;
  }
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  return buf;
}

}  // namespace hollin
