#include "recordsserver/verified_passwords.h"

#include <gtest/gtest.h>

#include "recordsserver/password_hash.h"

namespace hollin {
namespace {

using namespace std::chrono_literals;

// A remembered match must never let anything else through.
TEST(VerifiedPasswords, RemembersOnlyTheExactPairThatMatched) {
  std::chrono::steady_clock::time_point now{};
  VerifiedPasswords cache(15min, [&] { return now; }, 2);
  const std::string a = hashPassword("alpha");
  const std::string b = hashPassword("beta");
  for (int round = 0; round < 2; ++round) {  // the second round answers from memory
    EXPECT_TRUE(cache.verify("alpha", a));
    EXPECT_FALSE(cache.verify("alpha ", a));
    EXPECT_FALSE(cache.verify("", a));
    EXPECT_FALSE(cache.verify("alpha", b));
    EXPECT_TRUE(cache.verify("beta", b));
  }
  // A new hash of the account (a changed password) is checked afresh.
  const std::string a2 = hashPassword("gamma");
  EXPECT_FALSE(cache.verify("alpha", a2));
  EXPECT_TRUE(cache.verify("gamma", a2));
  now += 16min;
  EXPECT_TRUE(cache.verify("alpha", a));
  EXPECT_FALSE(cache.verify("gamma", a));
  EXPECT_FALSE(cache.verify("alpha", "malformed"));
}

}  // namespace
}  // namespace hollin
