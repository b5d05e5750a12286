/*
 * Scripts the reads that the shared fill loop makes: each read takes the next step, failing with
 * its errno, filling up to its cap with one byte value, or forwarding the capped request to the
 * wrapped env.
 */
#include "shared/crypto/random_fault.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace qel::crypto::testing {

RandomScript::RandomScript(std::vector<RandomStep> steps)
    : EnvWrapper(qel::Env::Current()), steps_(std::move(steps)) {
  scope_.emplace(this);
}

RandomScript::~RandomScript() { scope_.reset(); }

int RandomScript::randomBytes(void* out, size_t n) {
  return qel::fillRandomFrom(out, n, [this](void* p, size_t k) { return read(p, k); });
}

ssize_t RandomScript::read(void* out, size_t n) {
  // Counts every read, scripted or not, so calls() matches the reads made.
  const size_t call = calls_++;
  if (call < steps_.size()) {
    const RandomStep& step = steps_[call];
    if (step.error != 0) {
      errno = step.error;
      return -1;
    }
    if (n > step.maxBytes) n = step.maxBytes;
    if (step.fill >= 0) {
      std::memset(out, step.fill, n);
      return static_cast<ssize_t>(n);
    }
  }
  const int err = target()->randomBytes(out, n);
  if (err != 0) {
    errno = err;
    return -1;
  }
  return static_cast<ssize_t>(n);
}

}  // namespace qel::crypto::testing
