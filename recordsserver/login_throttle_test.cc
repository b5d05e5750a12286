/*
 * Runs LoginThrottle against a clock the fixture owns, so each expected wait is reached by moving
 * now rather than by sleeping.
 */
#include "recordsserver/login_throttle.h"

#include <gtest/gtest.h>

namespace hollin {
namespace {

using namespace std::chrono_literals;

class LoginThrottleTest : public ::testing::Test {
 protected:
  std::chrono::steady_clock::time_point now{};
  LoginThrottle throttle{ThrottleLimits{}, [this] { return now; }};

  void fail(const std::string& account, const std::string& address, int times) {
    for (int i = 0; i < times; ++i) throttle.failed(account, address);
  }
};

TEST_F(LoginThrottleTest, WaitsDoubleAfterTheFreeFailuresOfAPair) {
  fail("clerk", "10.0.0.1", 5);
  EXPECT_EQ(throttle.wait("clerk", "10.0.0.1"), 0s);
  // Failures six to nine are one to four past the five free, giving 1, 2, 4 and 8 s.
  const std::chrono::seconds expected[] = {1s, 2s, 4s, 8s};
  for (std::chrono::seconds w : expected) {
    throttle.failed("clerk", "10.0.0.1");
    EXPECT_EQ(throttle.wait("clerk", "10.0.0.1"), w);
  }
  // Its owner elsewhere, and other accounts here, are not held up.
  EXPECT_EQ(throttle.wait("clerk", "10.0.0.2"), 0s);
  EXPECT_EQ(throttle.wait("auditor", "10.0.0.1"), 0s);
  now += 3s;
  // The 8 s wait was set at the starting time, so 3 s later 5 s remain.
  EXPECT_EQ(throttle.wait("clerk", "10.0.0.1"), 5s);
  now += 5s;
  EXPECT_EQ(throttle.wait("clerk", "10.0.0.1"), 0s);
  // The wait is capped.
  fail("clerk", "10.0.0.1", 40);
  // The pair now has 49 failures, past the point where doubling stops, so the 15-minute cap
  // applies.
  EXPECT_EQ(throttle.wait("clerk", "10.0.0.1"), 15min);
}

TEST_F(LoginThrottleTest, AGoodLoginClearsItsPairOnly) {
  fail("clerk", "10.0.0.1", 6);
  EXPECT_GT(throttle.wait("clerk", "10.0.0.1"), 0s);
  throttle.succeeded("clerk", "10.0.0.1");
  EXPECT_EQ(throttle.wait("clerk", "10.0.0.1"), 0s);
  // Counting starts afresh.
  fail("clerk", "10.0.0.1", 5);
  EXPECT_EQ(throttle.wait("clerk", "10.0.0.1"), 0s);
}

TEST_F(LoginThrottleTest, OneAddressTryingManyAccountsWaitsToo) {
  // Each account fails once, so no pair waits, and the address reaches exactly its 30 free
  // failures.
  for (int i = 0; i < 30; ++i) throttle.failed("user" + std::to_string(i), "10.0.0.9");
  EXPECT_EQ(throttle.wait("someone-else", "10.0.0.9"), 0s);
  throttle.failed("user30", "10.0.0.9");
  EXPECT_EQ(throttle.wait("someone-else", "10.0.0.9"), 1s);
  // A good login of one account does not clear the address.
  throttle.succeeded("someone-else", "10.0.0.9");
  EXPECT_EQ(throttle.wait("someone-else", "10.0.0.9"), 1s);
  EXPECT_EQ(throttle.wait("someone-else", "10.0.0.10"), 0s);
}

TEST_F(LoginThrottleTest, OldFailuresAreForgottenAndMemoryIsBounded) {
  fail("clerk", "10.0.0.1", 5);
  now += 61min;
  // 61 minutes exceeds the one-hour forget limit, so the earlier five no longer count.
  throttle.failed("clerk", "10.0.0.1");  // the first of a new count
  EXPECT_EQ(throttle.wait("clerk", "10.0.0.1"), 0s);

  // Field order: one free failure per pair, 1000 per address, 1 s first wait, 60 s longest, one
  // hour to forget, two keys at most.
  LoginThrottle small(ThrottleLimits{1, 1000, 1s, 60s, 3600s, 2}, [this] { return now; });
  small.failed("a", "x");
  small.failed("a", "x");
  EXPECT_EQ(small.wait("a", "x"), 1s);
  now += 1ms;
  small.failed("b", "x");
  now += 1ms;
  // The address key "x" stays, far below its 1000 free failures, so "a" no longer waits at all.
  small.failed("c", "x");  // "a" was the stalest: forgotten
  EXPECT_EQ(small.wait("a", "x"), 0s);
}

}  // namespace
}  // namespace hollin
