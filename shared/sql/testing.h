#pragma once
// For tests: store failures on demand.
#include <atomic>
#include <cstring>

#include "shared/env/env.h"
#include "shared/sql/connection.h"

namespace qel::sql::testing {

// An env that fails the n-th statement (counting every prepare, step and
// exec asked at the "sql.step" fault point) from its construction on, and
// forwards everything else to `target`. Install it with qel::ScopedEnv.
// n <= 0 never fails. Thread-safe.
class FailNthStatement : public qel::EnvWrapper {
 public:
  explicit FailNthStatement(long n, qel::Env* target = qel::Env::Current())
      : qel::EnvWrapper(target), left_(n) {}

  bool failHere(const char* point) override {
    if (std::strcmp(point, kFaultPoint) != 0) return qel::EnvWrapper::failHere(point);
    long n = left_.load();
    while (n > 0) {
      if (left_.compare_exchange_weak(n, n - 1)) {
        if (n == 1) {
          fired_ = true;
          return true;
        }
        break;
      }
    }
    return qel::EnvWrapper::failHere(point);
  }

  // Whether the n-th statement came (and was failed).
  bool fired() const { return fired_; }

 private:
  std::atomic<long> left_;
  std::atomic<bool> fired_{false};
};

}  // namespace qel::sql::testing
