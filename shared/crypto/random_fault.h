#pragma once
// For tests only: a scripted random source, so that the failure, retry and
// short-read paths of randomBytes can be driven.
//
// RandomScript is an environment wrapper (qel::EnvWrapper) that installs
// itself as the current env while alive. Its randomBytes runs the same loop as
// the default env (qel::fillRandomFrom) over a scripted source: every read of
// that source is one "call" below. Whatever draws random bytes through
// qel::Env::Current() in the process sees the script; everything else
// forwards to the env that was current at construction.
// Not thread-safe: script only while no other thread draws random bytes.
#include <cstddef>
#include <optional>
#include <vector>

#include "shared/env/env.h"

namespace qel::crypto::testing {

struct RandomStep {
  int error = 0;        // when not 0: the call fails with this errno
  size_t maxBytes = 0;  // otherwise: it gives at most this many bytes,
  int fill = -1;        // all equal to `fill` when 0..255, else the wrapped env's
};

// While alive, the n-th read of the random source takes steps[n]; reads past
// the end go to the wrapped env. Scripts nest like any ScopedEnv (destroy in
// reverse order of construction).
class RandomScript : public qel::EnvWrapper {
 public:
  explicit RandomScript(std::vector<RandomStep> steps);
  ~RandomScript() override;
  RandomScript(const RandomScript&) = delete;
  RandomScript& operator=(const RandomScript&) = delete;

  // Reads of the source since construction, scripted or not.
  size_t calls() const { return calls_; }

  int randomBytes(void* out, size_t n) override;

 private:
  ssize_t read(void* out, size_t n);

  std::vector<RandomStep> steps_;
  size_t calls_ = 0;
  std::optional<qel::ScopedEnv> scope_;
};

}  // namespace qel::crypto::testing
