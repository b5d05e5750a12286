// What every engine of the SQL layer holds alike: write scopes, the writers'
// lock, read transactions and the fault point, on SQLite and on a private PostgreSQL cluster
// (skipped when none can start).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shared/env/env.h"
#include "shared/sql/connection.h"
#include "shared/sql/pg_test_cluster.h"
#include "shared/sql/postgres.h"
#include "shared/sql/sqlite.h"
#include "shared/sql/test_table.h"
#include "shared/sql/testing.h"
#include "shared/sql/write_scope.h"

namespace {

using qel::sql::Connection;
using qel::sql::SqlError;
using qel::sql::Stmt;
using qel::sql::WriteScope;
using qel::sql::testing::insert;
using qel::sql::testing::keys;
using qel::sql::testing::PgTestCluster;

// The engines EngineTest runs on, one instantiation each.
enum class Engine { kSqlite, kPostgres };

class EngineTest : public ::testing::TestWithParam<Engine> {
 protected:
  // SQLite gets a fresh directory from mkdtemp, which fills in the X's of dir_ in place.
  // PostgreSQL gets a new database in the shared cluster, created on open (createDatabase true).
  // Both get the same two tables, with child referring to t.
  void SetUp() override {
    if (GetParam() == Engine::kSqlite) {
      dir_ = qel::Env::Current()->tempDir() + "/qelsql.XXXXXX";
      ASSERT_NE(mkdtemp(dir_.data()), nullptr);
      db_ = qel::sql::openSqlite(dir_ + "/t.db", {qel::sql::OpenOptions::Create::kNew});
    } else {
      cluster_ = PgTestCluster::shared();
      // GTEST_SKIP in SetUp skips the test body; TearDown still runs and finds nothing to remove.
      if (!cluster_) GTEST_SKIP() << PgTestCluster::unavailableReason();
      dbname_ = cluster_->newDatabaseName("sqlengine");
      db_ = qel::sql::openPostgres(cluster_->connInfo(dbname_), {true});
    }
    db_->exec("CREATE TABLE t(k TEXT PRIMARY KEY, n BIGINT);"
              "CREATE TABLE child(k TEXT NOT NULL REFERENCES t(k))");
  }
  void TearDown() override {
    // The connection is closed first: the files and the database are removed only afterwards, and
    // PostgreSQL refuses to drop a database that still has connections.
    db_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    if (cluster_ && !dbname_.empty()) cluster_->dropDatabase(dbname_);
  }

  // A second connection to the same database.
  std::unique_ptr<Connection> other(std::chrono::milliseconds busyTimeout) {
    // kNever and createDatabase false because SetUp already made the file or database; busyTimeout
    // bounds how long this connection waits for the writers' lock.
    if (GetParam() == Engine::kSqlite)
      return qel::sql::openSqlite(dir_ + "/t.db", {qel::sql::OpenOptions::Create::kNever, busyTimeout});
    return qel::sql::openPostgres(cluster_->connInfo(dbname_), {false, busyTimeout});
  }

  std::string dir_;
  PgTestCluster* cluster_ = nullptr;
  std::string dbname_;
  std::unique_ptr<Connection> db_;
};

// Gives the instantiations the names Sqlite and Postgres in test names.
INSTANTIATE_TEST_SUITE_P(, EngineTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         [](const auto& param) { return param.param == Engine::kSqlite ? "Sqlite" : "Postgres"; });

// Inside a transaction a scope is a savepoint, rolled back unless committed; at top level the
// scope is the transaction itself.
TEST_P(EngineTest, AScopeInsideATransactionIsASavepoint) {
  db_->begin();
  insert(*db_, "a");
  {
    WriteScope w(*db_);
    EXPECT_TRUE(w.nested());
    insert(*db_, "b");
    {
      WriteScope inner(*db_);
      insert(*db_, "c");
      inner.commit();
    }
  }  // not committed: b and c go, a stays
  {
    WriteScope w(*db_);
    insert(*db_, "d");
    w.commit();
  }
  // A statement failing inside a scope spoils only the scope.
  try {
    WriteScope w(*db_);
    insert(*db_, "a");
    w.commit();
    ADD_FAILURE() << "duplicate accepted";
  } catch (const SqlError& e) {
    EXPECT_EQ(e.kind(), SqlError::Kind::kConstraint);
  }
  insert(*db_, "e");
  EXPECT_TRUE(db_->inTransaction());
  db_->commit();
  EXPECT_FALSE(db_->inTransaction());
  EXPECT_EQ(keys(*db_), (std::vector<std::string>{"a", "d", "e"}));

  // A committed savepoint still goes with the transaction around it.
  db_->begin();
  {
    WriteScope w(*db_);
    insert(*db_, "f");
    w.commit();
  }
  db_->rollback();
  EXPECT_EQ(keys(*db_), (std::vector<std::string>{"a", "d", "e"}));

  // At top level the scope is the transaction.
  {
    WriteScope w(*db_);
    EXPECT_FALSE(w.nested());
    EXPECT_TRUE(db_->inTransaction());
    insert(*db_, "g");
  }
  EXPECT_FALSE(db_->inTransaction());
  EXPECT_EQ(keys(*db_), (std::vector<std::string>{"a", "d", "e"}));
}

// db_ holds the writers' lock in an open transaction. The second connection's scope waits 50 ms
// for it and fails kBusy, and that failed begin must leave no transaction open on second.
TEST_P(EngineTest, ASecondWriterFailsBusyAfterItsTimeoutAndLeavesNoTransaction) {
  auto second = other(std::chrono::milliseconds(50));
  db_->begin();
  insert(*db_, "held");
  try {
    WriteScope w(*second);
    ADD_FAILURE() << "second writer got the lock";
  } catch (const SqlError& e) {
    EXPECT_EQ(e.kind(), SqlError::Kind::kBusy) << e.what();
  }
  EXPECT_FALSE(second->inTransaction());
  EXPECT_EQ(keys(*second), std::vector<std::string>{}) << "readers are not held up";
  db_->commit();
  // After the commit the lock is free, so the second writer gets it at once.
  WriteScope w(*second);
  insert(*second, "after");
  w.commit();
  EXPECT_EQ(keys(*db_), (std::vector<std::string>{"after", "held"}));
}

TEST_P(EngineTest, AReadTransactionSeesOneSnapshotAndHoldsNoWriterUp) {
  insert(*db_, "a");
  auto reader = other(std::chrono::milliseconds(50));
  // The reader's first statement fixes what it sees; the commit of "b" after it stays invisible
  // until the read transaction ends.
  reader->beginRead();
  EXPECT_EQ(keys(*reader), std::vector<std::string>{"a"});
  {
    WriteScope w(*db_);
    insert(*db_, "b");
    w.commit();
  }
  EXPECT_EQ(keys(*reader), std::vector<std::string>{"a"}) << "a second statement saw a later commit";
  reader->commit();
  EXPECT_EQ(keys(*reader), (std::vector<std::string>{"a", "b"}));
}

// Fails every statement of a write in turn: the scope leaves nothing behind.
TEST_P(EngineTest, TheFaultPointFailsTheNthStatementAndTheScopeRollsBack) {
  for (bool nested : {false, true}) {
    if (nested) db_->begin();
    int failures = 0;
    // n counts up from 1, each run failing statement n, until a run with no failure breaks out.
    // After every failure nothing inserted may remain, and the outer transaction, if there is one,
    // must still be open.
    for (long n = 1;; ++n) {
      qel::sql::testing::FailNthStatement fail(n);
      try {
        qel::ScopedEnv use(&fail);
        WriteScope w(*db_);
        for (const char* k : {"x", "y", "z"}) insert(*db_, k);
        w.commit();
      } catch (const SqlError& e) {
        ++failures;
        EXPECT_TRUE(fail.fired());
        EXPECT_EQ(e.code(), db_->ioErrorCode()) << n;
        EXPECT_EQ(e.message(), "injected fault") << n;
        EXPECT_EQ(keys(*db_), std::vector<std::string>{}) << "statement " << n;
        EXPECT_EQ(db_->inTransaction(), nested) << "statement " << n;
        // Bounds the loop in case the fault never stops firing.
        ASSERT_LT(n, 50);
        continue;
      }
      EXPECT_FALSE(fail.fired());
      break;
    }
    // begin or savepoint, prepare and step of three inserts, commit or release
    EXPECT_EQ(failures, 8);
    EXPECT_EQ(keys(*db_), (std::vector<std::string>{"x", "y", "z"}));
    // The nested pass ends by rolling back the outer transaction. The DELETE empties t after the
    // top-level pass, so the next pass starts from an empty table.
    if (nested) db_->rollback();
    db_->exec("DELETE FROM t");
  }
}

}  // namespace
