// Logins under attack: old password hashes replaced at the next good login,
// failed logins throttled, sessions of one account capped.
#include <sqlite3.h>

#include <chrono>

#include <gtest/gtest.h>

#include "recordsserver/test_client.h"
#include "shared/env/env.h"

namespace hollin_test {
namespace {

using namespace std::chrono_literals;

// PBKDF2-HMAC-SHA256, 2000 iterations, salt 00 01 .. 0f, of "clerk-pw" and
// "host-pw": the format the server wrote before, computed independently.
const char kOldClerkHash[] =
    "pbkdf2$2000$000102030405060708090a0b0c0d0e0f$"
    "94bfc2fdd0219e29830d1970bd486c483f6443e85a451c29102eaada0e7c368d";
const char kOldHostHash[] =
    "pbkdf2$2000$000102030405060708090a0b0c0d0e0f$"
    "78ba2b09c634c32b088fb6ba13bc3e24a6b9a84b6e94c2d0b7a2ac12f24546b9";

// A steady clock the test moves.
class FrozenClock : public qel::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point steadyNow() override { return now; }
};

class LoginHardeningTest : public ::testing::Test {
 protected:
  FrozenClock clock{qel::Env::Current()};
  qel::ScopedEnv scope{&clock};  // before the server starts
  TempDir dir;
  InProcessServer server{dir.path() + "/store.db"};
  SoapClient client{server.port()};

  // Reads or writes one value of the store beside the running server.
  std::string sql(const std::string& statement) {
    sqlite3* db = nullptr;
    std::string out;
    EXPECT_EQ(sqlite3_open((dir.path() + "/store.db").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, statement.c_str(), -1, &st, nullptr), SQLITE_OK) << statement;
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW && sqlite3_column_text(st, 0)) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    } else {
      EXPECT_EQ(rc, SQLITE_DONE) << statement;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
  }

  Reply login(const std::string& user, const std::string& password) {
    return client.call("LoginManager", "integrationLogin",
                       {user, password, std::string("HollinDS"), std::string(""), std::string("en")});
  }
  Reply hostLogin(const std::string& password) {
    return client.call("LoginManager", "integrationHostLogin",
                       {std::string("QELLIB::@%@::dora"), std::string("1"), password, std::string("HollinDS"),
                        std::string(""), std::string("en")});
  }
};

TEST_F(LoginHardeningTest, AnOldHashIsReplacedAtTheNextGoodLoginOnly) {
  sql(std::string("UPDATE account SET password='") + kOldClerkHash + "' WHERE name='clerk'");
  sql(std::string("UPDATE host SET password='") + kOldHostHash + "' WHERE id=1");

  EXPECT_TRUE(login("clerk", "not-the-pw").fault);
  EXPECT_TRUE(hostLogin("not-the-pw").fault);
  EXPECT_EQ(sql("SELECT password FROM account WHERE name='clerk'"), kOldClerkHash);
  EXPECT_EQ(sql("SELECT password FROM host WHERE id=1"), kOldHostHash);

  EXPECT_FALSE(login("clerk", "clerk-pw").fault);
  EXPECT_FALSE(hostLogin("host-pw").fault);
  for (const char* query : {"SELECT password FROM account WHERE name='clerk'", "SELECT password FROM host WHERE id=1"}) {
    std::string now = sql(query);
    EXPECT_EQ(now.rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u) << now;
  }
  // The new hashes take the same passwords, and only those.
  EXPECT_FALSE(login("clerk", "clerk-pw").fault);
  EXPECT_FALSE(hostLogin("host-pw").fault);
  EXPECT_EQ(login("clerk", "clerk-pw ").description, "wrong password for user \"clerk\"");
  EXPECT_EQ(hostLogin("host-pw ").description, "wrong host password for host 1");
}

TEST_F(LoginHardeningTest, RepeatedFailuresWaitBeforeThePasswordIsEvenChecked) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(login("clerk", "guess").description, "wrong password for user \"clerk\"");
  EXPECT_EQ(login("clerk", "guess").description, "wrong password for user \"clerk\"");
  // Now even the right password waits.
  EXPECT_EQ(login("clerk", "clerk-pw").description, "too many failed logins: try again in 1 s");
  // Other accounts from this address, and the host, are not held up.
  EXPECT_FALSE(login("auditor", "auditor-pw").fault);
  EXPECT_FALSE(hostLogin("host-pw").fault);
  clock.now += 1s;
  EXPECT_FALSE(login("clerk", "clerk-pw").fault);

  // Host passwords and unknown names are counted the same way.
  for (int i = 0; i < 6; ++i) hostLogin("guess");
  EXPECT_EQ(hostLogin("host-pw").description, "too many failed logins: try again in 1 s");
  for (int i = 0; i < 6; ++i) login("nobody", "x");
  EXPECT_EQ(login("nobody", "x").description, "too many failed logins: try again in 1 s");
}

TEST_F(LoginHardeningTest, OneAccountCannotCrowdOutTheOthers) {
  Login first = loginAccount(client, "clerk", "clerk-pw");
  for (int i = 0; i < 40; ++i) ASSERT_FALSE(login("clerk", "clerk-pw").fault) << i;
  Reply r = callAs(client, first, "UserController", "getuserid", {});
  EXPECT_EQ(r.description, "session ended: its account opened too many newer sessions");
  Login adm = loginAccount(client, "administrator", "hollin-admin");
  EXPECT_FALSE(callAs(client, adm, "UserController", "getuserid", {}).fault);
}

}  // namespace
}  // namespace hollin_test
