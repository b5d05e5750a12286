#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "shared/env/env.h"
#include "shared/sql/connection.h"
#include "shared/sql/sqlite.h"
#include "shared/sql/test_table.h"
#include "shared/sql/testing.h"
#include "shared/sql/write_scope.h"

namespace {

using qel::sql::Connection;
using qel::sql::OpenOptions;
using qel::sql::SqlError;
using qel::sql::Stmt;
using qel::sql::WriteScope;
using qel::sql::testing::insert;
using qel::sql::testing::keys;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = qel::Env::Current()->tempDir() + "/qelsql.XXXXXX";
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class SqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    file_ = dir_.path() + "/t.db";
    db_ = qel::sql::openSqlite(file_, {OpenOptions::Create::kNew});
    db_->exec("CREATE TABLE t(k TEXT PRIMARY KEY, n INTEGER);"
              "CREATE TABLE child(k TEXT NOT NULL REFERENCES t(k));");
  }


  TempDir dir_;
  std::string file_;
  std::unique_ptr<Connection> db_;
};

TEST_F(SqlTest, OpenCreatesTheFileWithMode0600ThroughTheEnvAndSetsUpTheConnection) {
  struct Recorder : qel::EnvWrapper {
    using qel::EnvWrapper::EnvWrapper;
    int openFile(const std::string& path, int flags, mode_t mode) override {
      opened.push_back(path);
      return qel::EnvWrapper::openFile(path, flags, mode);
    }
    std::vector<std::string> opened;
  } recorder(qel::Env::Current());
  qel::ScopedEnv use(&recorder);
  mode_t old = ::umask(0);
  std::string path = dir_.path() + "/new.db";
  auto db = qel::sql::openSqlite(path, {OpenOptions::Create::kIfMissing});
  ::umask(old);
  ASSERT_EQ(recorder.opened, std::vector<std::string>{path});
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Stmt wal(*db, "PRAGMA journal_mode");
  ASSERT_TRUE(wal.step());
  EXPECT_EQ(wal.text(0), "wal");
  Stmt fk(*db, "PRAGMA foreign_keys");
  ASSERT_TRUE(fk.step());
  EXPECT_EQ(fk.i64(0), 1);
}

TEST_F(SqlTest, OpenReportsWhichFileStepFailed) {
  struct Row {
    std::string name;
    OpenOptions::Create create;
    int wantErrno;
  } rows[] = {
      {"t.db", OpenOptions::Create::kNew, EEXIST},
      {"missing.db", OpenOptions::Create::kNever, ENOENT},
      {"no/such/folder.db", OpenOptions::Create::kIfMissing, ENOENT},
  };
  for (const Row& r : rows) {
    try {
      qel::sql::openSqlite(dir_.path() + "/" + r.name, {r.create});
      ADD_FAILURE() << r.name << " opened";
    } catch (const SqlError& e) {
      EXPECT_EQ(e.kind(), SqlError::Kind::kCannotOpen) << r.name;
      EXPECT_EQ(e.sysErrno(), r.wantErrno) << r.name;
    }
  }
  // A file that is not a database is refused when it is first read.
  std::string junk = dir_.path() + "/junk.db";
  int fd = ::open(junk.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "this is not a database file, not at all...", 42), 42);
  ::close(fd);
  EXPECT_THROW(qel::sql::openSqlite(junk), SqlError);
}

TEST_F(SqlTest, BindFailuresAreReported) {
  Stmt s(*db_, "INSERT INTO t(k, n) VALUES(?, ?)");
  struct Row {
    const char* what;
    std::function<void()> bind;
  } rows[] = {
      {"int", [&] { s.bind(3, int64_t{1}); }},
      {"text", [&] { s.bind(0, std::string("x")); }},
      {"blob", [&] { s.bindBlob(7, "x"); }},
      {"null", [&] { s.bindNull(-1); }},
  };
  for (const Row& r : rows) {
    try {
      r.bind();
      ADD_FAILURE() << r.what << " bind out of range accepted";
    } catch (const SqlError& e) {
      EXPECT_EQ(e.code(), SQLITE_RANGE) << r.what;
      EXPECT_EQ(e.operation().rfind("bind ", 0), 0u) << r.what << ": " << e.operation();
    }
  }
  s.bind(1, std::string("ok")).bind(2, int64_t{5}).run();
  EXPECT_EQ(keys(*db_), std::vector<std::string>{"ok"});
}

TEST_F(SqlTest, ErrorsCarryAKindAndGoThroughTheMapper) {
  Stmt(*db_, "INSERT INTO t(k) VALUES('a')").run();
  try {
    Stmt(*db_, "INSERT INTO t(k) VALUES('a')").run();
    ADD_FAILURE() << "duplicate key accepted";
  } catch (const SqlError& e) {
    EXPECT_EQ(e.kind(), SqlError::Kind::kConstraint);
    EXPECT_EQ(e.code() & 0xff, SQLITE_CONSTRAINT);
  }
  EXPECT_THROW(Stmt(*db_, "INSERT INTO child(k) VALUES('nobody')").run(), SqlError) << "foreign keys are on";

  struct Mine {
    int code;
  };
  db_->setErrorMapper([](const SqlError& e) { throw Mine{e.code()}; });
  try {
    Stmt(*db_, "SELECT nonsense FROM nowhere");
    ADD_FAILURE() << "bad SQL prepared";
  } catch (const Mine& m) {
    EXPECT_EQ(m.code, SQLITE_ERROR);
  }
  EXPECT_THROW(db_->exec("NOT SQL"), Mine);
  qel::sql::testing::FailNthStatement fail(1);
  qel::ScopedEnv use(&fail);
  EXPECT_THROW(Stmt(*db_, "SELECT 1"), Mine) << "injected faults are mapped too";
}

TEST_F(SqlTest, ASecondWriterWaitsForTheLock) {
  db_->begin();
  insert(*db_, "first");
  std::atomic<bool> started{false};
  std::vector<std::string> seen;
  std::string error;
  std::thread writer([&] {
    try {
      auto other = qel::sql::openSqlite(file_);
      started = true;
      WriteScope w(*other);  // waits until the first writer commits
      seen = keys(*other);
      insert(*other, "second");
      w.commit();
    } catch (const std::exception& e) {
      error = e.what();
    }
  });
  while (!started) std::this_thread::yield();
  // Give the writer time to reach the lock; the outcome does not depend on it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  db_->commit();
  writer.join();
  EXPECT_EQ(error, "");
  EXPECT_EQ(seen, std::vector<std::string>{"first"}) << "the writer began only after the commit";
  EXPECT_EQ(keys(*db_), (std::vector<std::string>{"first", "second"}));
}

// ---- kept statements ----

// The SQLite engine behind a count of its prepares.
class CountingConnection : public Connection {
 public:
  explicit CountingConnection(std::unique_ptr<Connection> inner) : inner_(std::move(inner)) {}
  ~CountingConnection() override { dropStatementCache(); }
  int prepares = 0;
  std::vector<std::string> executed;  // texts run by execStatements

  qel::sql::Dialect dialect() const override { return inner_->dialect(); }
  bool inTransaction() const override { return inner_->inTransaction(); }
  int64_t lastInsertId() const override { return inner_->lastInsertId(); }
  int changes() const override { return inner_->changes(); }
  std::unique_ptr<qel::sql::Statement> prepareStatement(const std::string& sql) override {
    ++prepares;
    return inner_->prepareStatement(sql);
  }
  void execStatements(const std::string& sql) override {
    executed.push_back(sql);
    inner_->execStatements(sql);
  }
  std::string beginSql() const override { return inner_->beginSql(); }
  std::string savepointSql(const std::string& n) const override { return inner_->savepointSql(n); }
  std::string releaseSql(const std::string& n) const override { return inner_->releaseSql(n); }
  std::string rollbackToSql(const std::string& n) const override { return inner_->rollbackToSql(n); }
  int ioErrorCode() const override { return inner_->ioErrorCode(); }

 private:
  std::unique_ptr<Connection> inner_;
};

TEST_F(SqlTest, KeptStatementsArePreparedOnceAndComeBackResetAndUnbound) {
  CountingConnection db(qel::sql::openSqlite(file_));
  db.setStatementCache(8);
  for (const char* k : {"a", "b", "c"}) {
    WriteScope w(db);
    insert(db, k);
    w.commit();
  }
  // One prepare each for BEGIN, the insert and COMMIT; no text went to exec.
  EXPECT_EQ(db.prepares, 3);
  EXPECT_TRUE(db.executed.empty());
  EXPECT_EQ(keys(db), (std::vector<std::string>{"a", "b", "c"}));

  // A reused statement starts from its first row, without the last bindings.
  {
    Stmt s(db, "SELECT k, n FROM t WHERE k=? OR ?1 IS NULL ORDER BY k");
    s.bind(1, std::string("b"));
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.text(0), "b");
  }
  {
    Stmt s(db, "SELECT k, n FROM t WHERE k=? OR ?1 IS NULL ORDER BY k");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.text(0), "a") << "the binding of the last use was kept";
    // The same text while this one is alive: a statement of its own.
    Stmt again(db, "SELECT k, n FROM t WHERE k=? OR ?1 IS NULL ORDER BY k");
    again.bind(1, std::string("c"));
    ASSERT_TRUE(again.step());
    EXPECT_EQ(again.text(0), "c");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.text(0), "b");
  }
  // Left halfway, a kept SELECT must not hold the table: it was reset.
  {
    Stmt s(db, "SELECT k FROM t ORDER BY k");
    ASSERT_TRUE(s.step());
  }
  EXPECT_NO_THROW(db.exec("DROP TABLE child"));
  // The fault point is still asked for a kept statement.
  {
    qel::sql::testing::FailNthStatement fail(1);
    qel::ScopedEnv use(&fail);
    EXPECT_THROW(Stmt(db, "SELECT k FROM t ORDER BY k"), SqlError);
  }
  const int before = db.prepares;
  keys(db);
  EXPECT_EQ(db.prepares, before);
}

TEST_F(SqlTest, KeptStatementsSurviveFailuresSchemaChangesAndAFullCache) {
  CountingConnection db(qel::sql::openSqlite(file_));
  db.setStatementCache(2);
  for (int i = 0; i < 2; ++i) EXPECT_THROW(Stmt(db, "SELECT nonsense FROM nowhere"), SqlError);
  // A failed text took no place: two more texts are kept.
  insert(db, "a");
  keys(db);
  const int kept = db.prepares;
  insert(db, "b");
  keys(db);
  EXPECT_EQ(db.prepares, kept);
  // A third text does not fit; it still works, prepared each time.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Stmt(db, "SELECT COUNT(*) FROM t").step(), true);
  EXPECT_EQ(db.prepares, kept + 2);
  // Another connection changes the schema under a kept INSERT.
  auto other = qel::sql::openSqlite(file_);
  other->exec("CREATE TRIGGER no_z BEFORE INSERT ON t WHEN NEW.k='z' BEGIN SELECT RAISE(ABORT, 'no z'); END;");
  EXPECT_THROW(insert(db, "z"), SqlError);
  insert(db, "c");
  EXPECT_EQ(keys(db), (std::vector<std::string>{"a", "b", "c"}));
  // A failing COMMIT (a deferred foreign key) rolls back; the kept COMMIT works afterwards.
  db.exec("CREATE TABLE late(k TEXT REFERENCES t(k) DEFERRABLE INITIALLY DEFERRED)");
  {
    WriteScope w(db);
    Stmt(db, "INSERT INTO late(k) VALUES('nobody')").run();
    EXPECT_THROW(w.commit(), SqlError);
  }
  EXPECT_FALSE(db.inTransaction());
  {
    WriteScope w(db);
    insert(db, "d");
    w.commit();
  }
  EXPECT_EQ(keys(db), (std::vector<std::string>{"a", "b", "c", "d"}));
}

// Regression: opening a file that this process already has open used to
// open and close it outside SQLite, which dropped SQLite's POSIX locks; a
// second process ending its last connection then removed the write-ahead log
// under this process ("database disk image is malformed").
TEST_F(SqlTest, OpeningTheFileAgainKeepsThisProcessesLocks) {
  keys(*db_);  // a read: in WAL mode the connection now holds a shared lock
  auto second = qel::sql::openSqlite(file_);
  auto third = qel::sql::openSqlite(file_, {OpenOptions::Create::kIfMissing});
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Plain fcntl only: SQLite must not be used in a forked child.
    int fd = ::open(file_.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0x40000002;  // SQLite's shared-lock bytes
    fl.l_len = 510;
    if (fd < 0 || ::fcntl(fd, F_GETLK, &fl) != 0) ::_exit(2);
    ::_exit(fl.l_type == F_UNLCK ? 1 : 0);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: this process holds no shared lock on the file any more";
}

}  // namespace
