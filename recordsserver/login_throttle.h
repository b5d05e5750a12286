#pragma once
// Throttles failed logins. Failures are counted per account and address
// pair, so that guessing one account's password from one address soon
// waits, while its owner elsewhere can still log in; and per address, so
// that one address trying many accounts waits too. Past the free failures
// each further one doubles the wait (1 s, 2 s, ... at most 15 minutes). A
// good login clears its pair.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace hollin {

struct ThrottleLimits {
  int freePerPair = 5;      // failures of one account from one address before a wait
  int freePerAddress = 30;  // failures from one address, any accounts
  std::chrono::seconds firstWait{1};
  std::chrono::seconds longestWait{15 * 60};
  // A key with no failure for this long is forgotten.
  std::chrono::seconds forget{60 * 60};
  size_t capacity = 65536;  // keys remembered at most; the stalest go first
};

class LoginThrottle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `clock`: the environment's steady clock when null.
  explicit LoginThrottle(ThrottleLimits limits = {}, Clock clock = nullptr);

  // How long a login of `account` from `address` must still wait; zero when
  // it may go ahead. Thread-safe.
  std::chrono::seconds wait(const std::string& account, const std::string& address);

  // Records a failed login. Thread-safe.
  void failed(const std::string& account, const std::string& address);

  // Records a good login: the pair's failures are forgotten. Thread-safe.
  void succeeded(const std::string& account, const std::string& address);

 private:
  struct Count {
    int failures = 0;
    std::chrono::steady_clock::time_point last;
    std::chrono::steady_clock::time_point until;  // no login before this
  };
  std::chrono::seconds waitOf(const std::map<std::string, Count>& counts, const std::string& key,
                              std::chrono::steady_clock::time_point now) const;
  void countLocked(std::map<std::string, Count>& counts, const std::string& key, int free,
                   std::chrono::steady_clock::time_point now);

  ThrottleLimits limits_;
  Clock clock_;
  std::mutex mu_;
  std::map<std::string, Count> pairs_;
  std::map<std::string, Count> addresses_;
};

}  // namespace hollin
