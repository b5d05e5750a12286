#pragma once
// Remembers, for a while, that a password matched a stored hash, so that an
// account or host that logs in again and again pays the deliberately slow
// hash once. Only a keyed digest of the password is kept (HMAC under a key
// drawn at start), never the password; a wrong password always pays the
// full cost.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace hollin {

class VerifiedPasswords {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `clock`: the environment's steady clock when null. A remembered match
  // lasts `ttl`; at most `capacity` are kept (the oldest go first). Throws
  // std::runtime_error when the random source gives no key.
  explicit VerifiedPasswords(std::chrono::seconds ttl = std::chrono::minutes(15), Clock clock = nullptr,
                             size_t capacity = 4096);

  // verifyPassword(password, stored), answered from memory when this pair
  // matched within the ttl. Thread-safe; the slow check runs unlocked.
  bool verify(const std::string& password, const std::string& stored);

 private:
  struct Entry {
    std::string digest;
    std::chrono::steady_clock::time_point at;
  };
  std::string key_;
  std::chrono::seconds ttl_;
  Clock clock_;
  size_t capacity_;
  std::mutex mu_;
  std::map<std::string, Entry> byStored_;
};

}  // namespace hollin
