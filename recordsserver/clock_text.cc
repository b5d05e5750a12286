#include "recordsserver/clock_text.h"

#include <chrono>
#include <ctime>

#include "shared/env/env.h"

namespace hollin {

std::string localDateTimeNow() {
  std::time_t t = std::chrono::system_clock::to_time_t(qel::Env::Current()->wallNow());
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

}  // namespace hollin
