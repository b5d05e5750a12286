#include "recordsserver/store.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <future>
#include <thread>

#include "recordsserver/records_server.h"
#include "shared/env/env.h"
#include "shared/sql/testing.h"

namespace hollin {
namespace {

// Counts through transact, so it also works on ":memory:" stores.
int64_t rows(Store& store, const char* table) {
  int64_t n = -1;
  store.transact([&](Db& db) {
    Stmt s(db, std::string("SELECT COUNT(*) FROM ") + table);
    s.step();
    n = s.i64(0);
  });
  return n;
}

// Fails each statement of the seed load in turn: the load is all or nothing.
TEST(Store, EveryFailingStatementLeavesTheSeedUnloaded) {
  int failures = 0;
  // Attempt n makes the nth statement fail. The first n at which the injector does not fire means
  // the load ran fewer than n statements, and that load must succeed.
  for (long n = 1;; ++n) {
    // A fresh store per attempt, so each failed load is checked against an untouched database.
    Store store(":memory:");
    qel::sql::testing::FailNthStatement fail(n);
    bool threw = false;
    {
      // The injector is installed only around the load, so the checks that follow run without
      // injected failures.
      qel::ScopedEnv use(&fail);
      try {
        store.loadSeedText(kDefaultSeed);
      } catch (const std::exception&) {
        threw = true;
      }
    }
    // A throw must happen exactly when a statement was failed: no swallowed error and no spurious
    // one.
    EXPECT_EQ(threw, fail.fired()) << "statement " << n;
    if (!fail.fired()) {
      EXPECT_FALSE(store.empty());
      EXPECT_GT(rows(store, "account"), 0);
      break;
    }
    ++failures;
    EXPECT_TRUE(store.empty()) << "statement " << n;
    for (const char* table : {"account", "definition", "view", "component", "meta"})
      EXPECT_EQ(rows(store, table), 0) << table << ", statement " << n;
    // Bounds the loop if the load never completes.
    ASSERT_LT(n, 5000) << "the seed never loaded";
  }
  // Shows the loop really stepped through many distinct statements.
  EXPECT_GT(failures, 50);
}

// SQLite reports FULL as 2 and NORMAL as 1.
TEST(Store, SyncModeIsTheOneAskedFor) {
  struct Row {
    Sync sync;
    int64_t pragma;
  } rows[] = {{Sync::kFull, 2}, {Sync::kNormal, 1}};
  for (const Row& r : rows) {
    Store store(":memory:", r.sync);
    int64_t got = -1;
    store.transact([&](Db& db) {
      Stmt s(db, "PRAGMA synchronous");
      s.step();
      got = s.i64(0);
    });
    EXPECT_EQ(got, r.pragma);
  }
  Store byDefault(":memory:");
  int64_t got = -1;
  byDefault.transact([&](Db& db) {
    Stmt s(db, "PRAGMA synchronous");
    s.step();
    got = s.i64(0);
  });
  EXPECT_EQ(got, 2) << "an answered write must survive a power loss unless asked otherwise";
}

// mkdtemp overwrites the XXXXXX in dir_'s own buffer, so dir_ then names the created directory.
class StoreFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qel::Env::Current()->tempDir() + "/store-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir_.data()), nullptr);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path() const { return dir_ + "/store.db"; }

 private:
  std::string dir_;
};

// Goes through read, so on a file store it uses a pooled reader connection; returns "" when no row
// exists.
std::string engineValue(Store& store) {
  std::string v;
  store.read([&](Db& db) {
    Stmt s(db, "SELECT value FROM engine_config WHERE key='k'");
    if (s.step()) v = s.text(0);
  });
  return v;
}

// (key, scope) is the primary key, so a repeated set overwrites the value.
void setEngineValue(Db& db, const std::string& v) {
  Stmt(db, "INSERT OR REPLACE INTO engine_config(key, scope, value) VALUES('k', 0, ?)").bind(1, v).run();
}

TEST_F(StoreFile, AReadSeesWhatWasCommittedAndCannotWrite) {
  Store store(path());
  EXPECT_EQ(engineValue(store), "");
  store.transact([](Db& db) { setEngineValue(db, "one"); });
  EXPECT_EQ(engineValue(store), "one");
  // query_only on the reader makes the write throw, and the committed value stays.
  EXPECT_THROW(store.read([](Db& db) { setEngineValue(db, "two"); }), DbError);
  EXPECT_EQ(engineValue(store), "one");
  // The connection that failed serves the next read.
  store.transact([](Db& db) { setEngineValue(db, "three"); });
  EXPECT_EQ(engineValue(store), "three");
}

// A read runs beside a write that has not committed, and sees the state
// before it; with one connection it would wait for the write instead.
TEST_F(StoreFile, AReadDoesNotWaitForAnOpenWrite) {
  Store store(path());
  store.transact([](Db& db) { setEngineValue(db, "before"); });
  std::promise<void> writing, release;
  std::shared_future<void> released = release.get_future().share();
  // The writer keeps its transaction open until release is set.
  std::thread writer([&] {
    store.transact([&](Db& db) {
      setEngineValue(db, "after");
      writing.set_value();
      released.wait();
    });
  });
  // From here the write has run its statement but not committed.
  writing.get_future().wait();
  auto reading = std::async(std::launch::async, [&] { return engineValue(store); });
  // The five-second bound makes a blocked read fail the test instead of hanging it. release is set
  // before the assert so the writer finishes and join returns.
  const bool answered = reading.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  release.set_value();
  writer.join();
  ASSERT_TRUE(answered) << "the read waited for the write";
  EXPECT_EQ(reading.get(), "before");
  EXPECT_EQ(engineValue(store), "after");
}

}  // namespace
}  // namespace hollin
