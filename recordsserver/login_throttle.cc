/*
 * Counts failed logins in two maps under one mutex: one keyed by address and account together, one
 * by address alone. failed() counts in both; wait() reports the longer remaining wait, so either
 * limit can hold a login back; succeeded() clears only the pair. Each call reads the clock once.
 */
#include "recordsserver/login_throttle.h"

#include "shared/env/env.h"

namespace hollin {
namespace {

// The newline keeps address "a" with account "bc" apart from address "ab" with account "c".
std::string pairKey(const std::string& account, const std::string& address) {
  return address + '\n' + account;
}

}  // namespace

LoginThrottle::LoginThrottle(ThrottleLimits limits, Clock clock)
    : limits_(limits), clock_(clock ? std::move(clock) : [] { return qel::Env::Current()->steadyNow(); }) {}

std::chrono::seconds LoginThrottle::waitOf(const std::map<std::string, Count>& counts, const std::string& key,
                                           std::chrono::steady_clock::time_point now) const {
  auto it = counts.find(key);
  if (it == counts.end() || it->second.until <= now) return std::chrono::seconds(0);
  // Rounded up: "try again in 0 s" would be a lie.
  return std::chrono::ceil<std::chrono::seconds>(it->second.until - now);
}

std::chrono::seconds LoginThrottle::wait(const std::string& account, const std::string& address) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto now = clock_();
  return std::max(waitOf(pairs_, pairKey(account, address), now), waitOf(addresses_, address, now));
}

void LoginThrottle::countLocked(std::map<std::string, Count>& counts, const std::string& key, int free,
                                std::chrono::steady_clock::time_point now) {
  auto it = counts.find(key);
  // A key idle longer than the forget limit starts from zero, so this failure becomes its first.
  if (it != counts.end() && now - it->second.last > limits_.forget) {
    counts.erase(it);
    it = counts.end();
  }
  if (it == counts.end()) {
    // A new key past capacity evicts the key whose last failure is oldest, found by a linear scan.
    if (counts.size() >= limits_.capacity) {
      // Forget the stalest key: bounded memory whatever the addresses.
      auto stalest = counts.begin();
      for (auto i = counts.begin(); i != counts.end(); ++i) {
        if (i->second.last < stalest->second.last) stalest = i;
      }
      counts.erase(stalest);
    }
    it = counts.emplace(key, Count{}).first;
  }
  Count& c = it->second;
  ++c.failures;
  c.last = now;
  const int over = c.failures - free;
  if (over > 0) {
    auto wait = limits_.longestWait;
    // With defaults, the sixth failure of a pair is over by 1 and waits 1 s, the ninth waits 8 s,
    // and from over 11 the doubled 1024 s is cut to 900 s; past 30 the shift is skipped so it
    // cannot overflow.
    if (over <= 30) wait = std::min(limits_.longestWait, limits_.firstWait * (int64_t(1) << (over - 1)));
    c.until = now + wait;
  }
}

void LoginThrottle::failed(const std::string& account, const std::string& address) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto now = clock_();
  countLocked(pairs_, pairKey(account, address), limits_.freePerPair, now);
  countLocked(addresses_, address, limits_.freePerAddress, now);
}

void LoginThrottle::succeeded(const std::string& account, const std::string& address) {
  std::lock_guard<std::mutex> lock(mu_);
  pairs_.erase(pairKey(account, address));
}

}  // namespace hollin
