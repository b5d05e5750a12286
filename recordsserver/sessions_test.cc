/*
 * Exercises SessionTable: open hands out a client key and per-controller handles, check and use
 * resolve a handle presented to a controller, close ends a session, and limits cap how many
 * sessions stay open. Time is never read from the wall: each table is given a clock that returns a
 * local time point, and tests move time by adding to it. Because the clock lambda reads the
 * variable on every call, advancing `now` takes effect in the table at once. Refusals are compared
 * by their SoapFault text.
 */
#include "recordsserver/sessions.h"

#include <gtest/gtest.h>

#include <cstring>

#include "recordsserver/soap_message.h"
#include "shared/env/env.h"

namespace hollin {
namespace {

using namespace std::chrono_literals;

class SessionTableTest : public ::testing::Test {
 protected:
  // Starts at the clock's epoch; only additions in the tests move it, so every interval below is
  // exact.
  std::chrono::steady_clock::time_point now{};
  // Sessions idle longer than 60 s expire; the lambda captures `this`, so the table sees each
  // change made to `now`.
  SessionTable table{60s, [this] { return now; }};
  // Passed to open; the tests show handles only for ConfigurationController and UserController,
  // while ClientController is served by the client key itself.
  std::vector<std::string> controllers{"LoginManager", "ClientController", "ConfigurationController",
                                       "UserController"};

  // Returns the fault's text, or "" when the handle is accepted, so expected reasons can sit in
  // tables; `present` false stands for a request with no SessionHandle header at all.
  std::string faultOf(const std::string& controller, const std::string& handle, bool present = true) {
    try {
      table.check(controller, handle, present);
    } catch (const SoapFault& f) {
      return f.what();
    }
    return "";
  }
};

TEST_F(SessionTableTest, KeysAndHandlesAreRandomHexAndDistinct) {
  Session s;
  s.userName = "u";
  std::string k1 = table.open(s, controllers);
  // The same Session opened twice must still yield two different keys.
  std::string k2 = table.open(s, controllers);
  EXPECT_EQ(k1.size(), 32u);
  EXPECT_EQ(k1.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(k1, k2);
  // The client key is itself the handle ClientController accepts.
  Session got = table.check("ClientController", k1, true);
  EXPECT_EQ(got.clientKey, k1);
  ASSERT_EQ(got.handles.size(), 2u);  // no handle for the login manager or the client controller
  EXPECT_NE(got.handles.at("ConfigurationController"), got.handles.at("UserController"));
  // A controller's handle resolves to the same session record, so its user name comes back.
  EXPECT_EQ(table.check("UserController", got.handles.at("UserController"), true).userName, "u");
}

TEST_F(SessionTableTest, RefusedHandlesNameTheReason) {
  std::string key = table.open(Session{}, controllers);
  std::string config = table.check("ClientController", key, true).handles.at("ConfigurationController");
  struct Row {
    std::string controller, handle;
    bool present;
    std::string expected;
  } rows[] = {
      {"ConfigurationController", "", false, "missing SessionHandle header for ConfigurationController"},
      {"ConfigurationController", "", true, "empty SessionHandle header for ConfigurationController"},
      {"ConfigurationController", "0123", true, "unknown handle for ConfigurationController"},
      {"UserController", config, true, "handle belongs to ConfigurationController, not to UserController"},
      {"ConfigurationController", key, true, "handle belongs to ClientController, not to ConfigurationController"},
  };
  // Streaming the handle names the row that failed.
  for (const Row& r : rows) EXPECT_EQ(faultOf(r.controller, r.handle, r.present), r.expected) << r.handle;
}

TEST_F(SessionTableTest, IdleSessionsExpireAndUseKeepsThemAlive) {
  // Timeline: touched at 50 s, so at 100 s it has been idle 50 s and passes (touching again); at
  // 161 s it has been idle 61 s, over the 60 s limit.
  std::string key = table.open(Session{}, controllers);
  now += 50s;
  table.check("ClientController", key, true);  // touches
  now += 50s;
  EXPECT_EQ(faultOf("ClientController", key), "");
  now += 61s;
  EXPECT_EQ(faultOf("ClientController", key), "expired handle: the session was idle too long");
  // The expired session is dropped, not merely refused.
  EXPECT_EQ(table.size(), 0u);
}

// The table is swept at most once a second; a session that expired since
// the last sweep is refused all the same, under each of its handles, and its
// snapshot stays readable.
TEST_F(SessionTableTest, ASessionExpiredBetweenSweepsIsRefused) {
  // Timeline: a and b open at 0; at 59.5 s checking b sweeps while a still has 0.5 s; at 60.2 s a
  // is 0.2 s past its limit, but less than a second has passed since that sweep.
  Session s;
  s.userName = "u";
  const std::string a = table.open(s, controllers), b = table.open(s, controllers);
  // The snapshot read here outlives the session it came from.
  auto snapshot = table.use("ClientController", a, true);
  const std::string user = snapshot->handles.at("UserController");
  now += 59500ms;
  EXPECT_EQ(faultOf("ClientController", b), "");  // sweeps: a has 0.5 s left
  now += 700ms;
  EXPECT_EQ(faultOf("UserController", user), "expired handle: the session was idle too long");
  // A UserController handle shown to another controller reports expiry, not the wrong controller,
  // so expiry is decided before ownership.
  EXPECT_EQ(faultOf("ConfigurationController", user), "expired handle: the session was idle too long");
  EXPECT_EQ(faultOf("ClientController", a), "expired handle: the session was idle too long");
  EXPECT_EQ(faultOf("ClientController", b), "");
  EXPECT_EQ(snapshot->userName, "u");
  // Only b, touched at 59.5 s, remains.
  EXPECT_EQ(table.size(), 1u);
}

TEST_F(SessionTableTest, CloseEndsEveryHandle) {
  std::string key = table.open(Session{}, controllers);
  std::string user = table.check("ClientController", key, true).handles.at("UserController");
  // Closing succeeds once; a second close of the same key reports false.
  EXPECT_TRUE(table.close(key));
  EXPECT_FALSE(table.close(key));
  // After close, handles are unknown rather than expired.
  EXPECT_EQ(faultOf("ClientController", key), "unknown handle for ClientController");
  EXPECT_EQ(faultOf("UserController", user), "unknown handle for UserController");
}

TEST(SessionTable, OpenSessionsAreCapped) {
  std::chrono::steady_clock::time_point now{};
  // The third argument caps open sessions at two.
  SessionTable table(60s, [&] { return now; }, 2);
  std::string first = table.open(Session{}, {});
  table.open(Session{}, {});
  try {
    table.open(Session{}, {});
    ADD_FAILURE() << "third session opened";
  } catch (const SoapFault& f) {
    // Running out of room is the server's fault, not the caller's.
    EXPECT_FALSE(f.clientFault());
    EXPECT_STREQ(f.what(), "too many open sessions: log out or wait for idle ones to expire");
  }
  table.close(first);
  EXPECT_NO_THROW(table.open(Session{}, {}));
  now += 61s;  // both expire: room again
  table.open(Session{}, {});
  EXPECT_EQ(table.size(), 1u);
}

TEST(SessionTable, AnAccountsLeastRecentlyUsedSessionMakesRoom) {
  std::chrono::steady_clock::time_point now{};
  // These limits allow three sessions per account, as the test shows.
  SessionTable table(60s, [&] { return now; }, SessionLimits{100, 3, 10});
  auto of = [](int64_t account) {
    Session s;
    s.accountId = account;
    return s;
  };
  std::vector<std::string> keys;
  for (int i = 0; i < 3; ++i) {
    keys.push_back(table.open(of(7), {}));
    // One second apart, so the three sessions differ in last use.
    now += 1s;
  }
  std::string other = table.open(of(8), {});
  table.check("ClientController", keys[0], true);  // now the second is the least recently used
  keys.push_back(table.open(of(7), {}));
  try {
    table.check("ClientController", keys[1], true);
    ADD_FAILURE() << "displaced session still answers";
  } catch (const SoapFault& f) {
    EXPECT_STREQ(f.what(), "session ended: its account opened too many newer sessions");
  }
  for (const std::string& k : {keys[0], keys[2], keys[3], other}) {
    EXPECT_NO_THROW(table.check("ClientController", k, true)) << k;
  }
  // Three for account 7 plus the one of account 8.
  EXPECT_EQ(table.size(), 4u);
}

TEST(SessionTable, RoomIsKeptForTheAdministrator) {
  std::chrono::steady_clock::time_point now{};
  // With these limits, ordinary accounts are refused after three sessions while the administrator
  // can still open two more.
  SessionTable table(60s, [&] { return now; }, SessionLimits{5, 2, 2});
  Session user, admin;
  admin.admin = true;
  admin.accountId = 1;
  for (int64_t a = 10; a < 13; ++a) {
    user.accountId = a;
    table.open(user, {});
  }
  user.accountId = 13;
  // Refused although only three of five places are taken: the rest is held back.
  EXPECT_THROW(table.open(user, {}), SoapFault);
  EXPECT_NO_THROW(table.open(admin, {}));
  EXPECT_NO_THROW(table.open(admin, {}));
  // The administrator's third ends its first instead of failing.
  EXPECT_NO_THROW(table.open(admin, {}));
  // Three ordinary sessions plus the administrator's two.
  EXPECT_EQ(table.size(), 5u);
}

// Without an injected clock the table reads the environment's steady clock,
// and its keys come from the environment's random source.
TEST(SessionTable, DefaultsToTheEnvironmentsClockAndRandomSource) {
  // Wraps the current environment and overrides only its steady clock and its random source, so
  // the table's defaults become predictable.
  class Scripted : public qel::EnvWrapper {
   public:
    using EnvWrapper::EnvWrapper;
    std::chrono::steady_clock::time_point now{};
    std::chrono::steady_clock::time_point steadyNow() override { return now; }
    int randomBytes(void* out, size_t n) override {
      std::memset(out, 0xab, n);
      return 0;
    }
  } env(qel::Env::Current());
  qel::ScopedEnv scope(&env);
  // Built after the scripted environment is installed, and given no clock, so it must read the
  // environment's.
  SessionTable table(60s);
  std::string key = table.open(Session{}, {});
  // Every random byte is 0xab, and each shows as the two hex digits "ab".
  EXPECT_EQ(key, "abababababababababababababababab");
  env.now += 59s;
  // 59 s idle is within the limit, and the check touches the session, so only the following 61 s
  // expire it.
  EXPECT_NO_THROW(table.check("ClientController", key, true));
  env.now += 61s;
  EXPECT_THROW(table.check("ClientController", key, true), SoapFault);
}

}  // namespace
}  // namespace hollin
