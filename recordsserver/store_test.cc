#include "recordsserver/store.h"

#include <gtest/gtest.h>

#include <exception>

#include "recordsserver/records_server.h"
#include "shared/env/env.h"
#include "shared/sql/testing.h"

namespace hollin {
namespace {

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
  for (long n = 1;; ++n) {
    Store store(":memory:");
    qel::sql::testing::FailNthStatement fail(n);
    bool threw = false;
    {
      qel::ScopedEnv use(&fail);
      try {
        store.loadSeedText(kDefaultSeed);
      } catch (const std::exception&) {
        threw = true;
      }
    }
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
    ASSERT_LT(n, 5000) << "the seed never loaded";
  }
  EXPECT_GT(failures, 50);
}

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

}  // namespace
}  // namespace hollin
