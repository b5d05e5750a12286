/*
 * Remembers successful password checks so a repeated check of the same password skips
 * verifyPassword. Each entry, keyed by the stored hash, holds an HMAC of stored hash and password
 * under a per-instance random key, plus the time it was made. A stale or mismatching entry falls
 * back to full verification.
 */
#include "recordsserver/verified_passwords.h"

#include "recordsserver/password_hash.h"
#include "shared/env/env.h"

namespace hollin {

VerifiedPasswords::VerifiedPasswords(std::chrono::seconds ttl, Clock clock, size_t capacity)
    : key_(randomBytes(32)),
      ttl_(ttl),
      clock_(clock ? std::move(clock) : [] { return qel::Env::Current()->steadyNow(); }),
      capacity_(capacity == 0 ? 1 : capacity) {}

bool VerifiedPasswords::verify(const std::string& password, const std::string& stored) {
  // The stored text salts the digest: one password under two hashes gives
  // two unrelated digests.
  const std::string digest = hmacSha256(key_, stored + '\0' + password);
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = byStored_.find(stored);
    if (it != byStored_.end() && clock_() - it->second.at <= ttl_ &&
        qel::crypto::constantTimeEqual(it->second.digest, digest)) {
      return true;
    }
  }
  // The full check runs outside the lock, so concurrent checks do not queue behind it.
  if (!verifyPassword(password, stored)) return false;
  std::lock_guard<std::mutex> lock(mu_);
  const auto now = clock_();
  // Eviction happens only when a new key is added: a linear scan drops the entry with the oldest
  // time. Re-storing an existing key just refreshes its time.
  if (byStored_.size() >= capacity_ && !byStored_.count(stored)) {
    auto oldest = byStored_.begin();
    for (auto it = byStored_.begin(); it != byStored_.end(); ++it) {
      if (it->second.at < oldest->second.at) oldest = it;
    }
    byStored_.erase(oldest);
  }
  byStored_[stored] = Entry{digest, now};
  return true;
}

}  // namespace hollin
