#include "shared/sql/sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shared/env/env.h"

namespace qel::sql {
namespace {

SqlError::Kind kindOf(int rc) {
  // Extended codes hold the primary code in the low byte, so the mask maps, for example,
  // SQLITE_BUSY_SNAPSHOT (SQLITE_BUSY | 2<<8) to kBusy. openSqlite turns extended codes on, so
  // codes without the mask would fall to kOther.
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return SqlError::Kind::kBusy;
    case SQLITE_CONSTRAINT:
      return SqlError::Kind::kConstraint;
    case SQLITE_CANTOPEN:
      return SqlError::Kind::kCannotOpen;
    default:
      return SqlError::Kind::kOther;
  }
}

// With a connection, sqlite3_errmsg describes its most recent failure; without one, only the
// generic text for the code is available.
[[noreturn]] void throwError(sqlite3* db, int rc, std::string operation) {
  throw SqlError(kindOf(rc), rc, std::move(operation), db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

class SqliteStatement : public Statement {
 public:
  SqliteStatement(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
  ~SqliteStatement() override { sqlite3_finalize(st_); }

  void bindInt64(int index, int64_t value) override {
    check(sqlite3_bind_int64(st_, index, value), index);
  }
  void bindText(int index, const std::string& value) override {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may go away before
    // step(); passing the size keeps any NUL bytes inside the value.
    check(sqlite3_bind_text64(st_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
          index);
  }
  void bindBlob(int index, const std::string& value) override {
    check(sqlite3_bind_blob64(st_, index, value.data(), value.size(), SQLITE_TRANSIENT), index);
  }
  void bindNull(int index) override { check(sqlite3_bind_null(st_, index), index); }

  // True while a row is available and false once the statement has run to completion; any other
  // code, such as a busy timeout or a constraint failure, throws.
  bool step() override {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throwError(db_, rc, "step");
  }
  // Clearing the bindings as well means a reused statement starts with every parameter NULL
  // instead of keeping the last values.
  void reset() override {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  }

  int64_t columnInt64(int col) const override { return sqlite3_column_int64(st_, col); }
  std::string columnText(int col) const override {
    // A NULL column yields a null pointer and so the empty string; the length is read after the
    // text so that it counts the converted text.
    const unsigned char* t = sqlite3_column_text(st_, col);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st_, col)))
             : std::string();
  }
  std::string columnBlob(int col) const override {
    const void* b = sqlite3_column_blob(st_, col);
    return b ? std::string(static_cast<const char*>(b), static_cast<size_t>(sqlite3_column_bytes(st_, col)))
             : std::string();
  }
  bool columnIsNull(int col) const override { return sqlite3_column_type(st_, col) == SQLITE_NULL; }

 private:
  void check(int rc, int index) {
    // The message of the connection may belong to an older failure: a bind
    // error is described by its code.
    if (rc != SQLITE_OK)
      throw SqlError(kindOf(rc), rc, "bind " + std::to_string(index), sqlite3_errstr(rc));
  }

  sqlite3* db_;
  sqlite3_stmt* st_;
};

class SqliteConnection : public Connection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  // Rolls back and drops cached statements before closing; sqlite3_close_v2 defers the real close
  // while statements stay unfinalized.
  ~SqliteConnection() override {
    rollbackQuietly();
    dropStatementCache();
    sqlite3_close_v2(db_);
  }

  Dialect dialect() const override { return Dialect::kSqlite; }
  // SQLite reports autocommit off exactly while a transaction is open.
  bool inTransaction() const override { return sqlite3_get_autocommit(db_) == 0; }
  int64_t lastInsertId() const override { return sqlite3_last_insert_rowid(db_); }
  int changes() const override { return sqlite3_changes(db_); }

  std::unique_ptr<Statement> prepareStatement(const std::string& sql) override {
    sqlite3_stmt* st = nullptr;
    // The length includes the terminating NUL; with a null tail pointer, any text after the first
    // statement is not prepared.
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size() + 1), &st, nullptr);
    if (rc != SQLITE_OK) {
      // On failure st is normally null, and finalizing a null handle does nothing.
      sqlite3_finalize(st);
      throwError(db_, rc, "prepare");
    }
    return std::make_unique<SqliteStatement>(db_, st);
  }

  void execStatements(const std::string& sql) override {
    char* err = nullptr;
    // Runs each statement of the text in order and stops at the first failure; SQLite allocates
    // err, so it is freed with sqlite3_free.
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      std::string msg = err ? err : sqlite3_errmsg(db_);
      sqlite3_free(err);
      // Only the first 60 characters of the SQL go into the operation, so a long script is
      // identified by its start.
      throw SqlError(kindOf(rc), rc, "exec: " + sql.substr(0, 60), msg);
    }
  }

  // IMMEDIATE takes the write lock at once, so that two writers never both
  // read first and then deadlock on the upgrade.
  std::string beginSql() const override { return "BEGIN IMMEDIATE"; }
  std::string savepointSql(const std::string& name) const override { return "SAVEPOINT " + name; }
  std::string releaseSql(const std::string& name) const override { return "RELEASE " + name; }
  std::string rollbackToSql(const std::string& name) const override { return "ROLLBACK TO " + name; }
  int ioErrorCode() const override { return SQLITE_IOERR; }

 private:
  sqlite3* db_;
};

[[noreturn]] void fileStepFailed(const std::string& path, int err) {
  throw SqlError(SqlError::Kind::kCannotOpen, SQLITE_CANTOPEN, "open " + path, std::strerror(err), err);
}

// Creates or checks the file itself, see the header. An existing file is
// never opened here: closing a descriptor of a database that this process
// also has open through SQLite drops SQLite's POSIX locks on it, and another
// process closing its last connection would then take the database for its
// own and remove the write-ahead log under this process's connections.
void prepareFile(const std::string& path, OpenOptions::Create create) {
  // Under kNever and kIfMissing, a file that access() finds readable and writable is accepted as
  // it is. Only a missing file (ENOENT) under kIfMissing goes on to creation; any other errno, or
  // any failure under kNever, throws.
  if (create != OpenOptions::Create::kNew) {
    if (::access(path.c_str(), R_OK | W_OK) == 0) return;
    if (errno != ENOENT || create == OpenOptions::Create::kNever) fileStepFailed(path, errno);
  }
  // O_EXCL makes the call fail with EEXIST if the file already exists, so the 0600 mode always
  // comes from this creation.
  int fd = Env::Current()->openFile(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    int err = errno;
    if (err == EEXIST && create == OpenOptions::Create::kIfMissing) return;  // made by another process meanwhile
    fileStepFailed(path, err);
  }
  ::close(fd);
}

}  // namespace

std::unique_ptr<Connection> openSqlite(const std::string& path, const OpenOptions& options) {
  // ":memory:" names no file, so the file step is skipped.
  if (path != ":memory:") prepareFile(path, options.create);
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE, SQLite opens only an existing file, the one prepared above.
  // FULLMUTEX serializes use of the handle across threads.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // A handle may come back even on failure and must still be closed; closing a null handle is a
    // no-op.
    sqlite3_close_v2(db);
    throw SqlError(SqlError::Kind::kCannotOpen, rc, "open", msg);
  }
  sqlite3_extended_result_codes(db, 1);
  // Lock waits retry for up to this many milliseconds before SQLITE_BUSY, for example 5000 ms.
  sqlite3_busy_timeout(db, static_cast<int>(options.busyTimeout.count()));
  auto conn = std::make_unique<SqliteConnection>(db);
  conn->execStatements("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL;");
  return conn;
}

}  // namespace qel::sql
