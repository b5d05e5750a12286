#pragma once
// A database connection behind a small engine interface, so that the stores
// above it do not depend on one engine: SQLite (sqlite.h), the embedded
// default, and PostgreSQL (postgres.h), shared by many machines.
//
// Every failure throws SqlError, or what the connection's error mapper throws
// instead (setErrorMapper). Before each statement is prepared, stepped or
// executed the layer asks qel::Env::Current()->failHere("sql.step"); a true
// answer fails that call as an I/O error (testing.h has the wrapper that
// fails the n-th one). Rollbacks are never failed that way, so an injected
// fault cannot leave a transaction open.
//
// Threading: a connection and its statements belong to one thread at a time;
// the owner serialises their use.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "shared/sql/error.h"

namespace qel::sql {

// The name of the fault point asked before every statement.
inline constexpr char kFaultPoint[] = "sql.step";

// How long a statement waits for another connection's lock before it fails
// with SqlError::Kind::kBusy. One value for every store and engine: long
// enough to ride out another process's write transaction on a loaded machine,
// short enough that a lock held by a stuck process is reported rather than
// waited out.
inline constexpr std::chrono::milliseconds kBusyTimeout{10000};

// The SQL text a store may have to write differently per engine. Statements
// use "?" or "?N" parameters on both; an engine translates them.
enum class Dialect { kSqlite, kPostgres };

// One prepared statement as an engine implements it. Used through Stmt.
// Bind indexes start at 1, column indexes at 0. Methods throw SqlError.
class Statement {
 public:
  virtual ~Statement();
  virtual void bindInt64(int index, int64_t value) = 0;
  virtual void bindText(int index, const std::string& value) = 0;
  virtual void bindBlob(int index, const std::string& value) = 0;
  virtual void bindNull(int index) = 0;
  // True when a row is ready, false when the statement is done.
  virtual bool step() = 0;
  // Back to the start with no bindings. Never throws.
  virtual void reset() = 0;
  // Column values of the current row; REQUIRES: step() returned true.
  virtual int64_t columnInt64(int col) const = 0;
  virtual std::string columnText(int col) const = 0;  // "" for NULL
  virtual std::string columnBlob(int col) const = 0;  // "" for NULL
  virtual bool columnIsNull(int col) const = 0;
};

class Connection {
 public:
  // Receives every error before it is thrown; it may throw the user's own
  // exception instead. When it returns, the SqlError is thrown.
  using ErrorMapper = std::function<void(const SqlError&)>;

  Connection() = default;
  virtual ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void setErrorMapper(ErrorMapper mapper) { mapper_ = std::move(mapper); }

  // Keeps up to `capacity` prepared statements, by their text, for reuse: a
  // Stmt whose text is kept skips the engine's prepare (it still asks the
  // fault point) and hands the statement back, reset and unbound, when it is
  // destroyed; begin() and commit() reuse theirs too. A text that a live
  // Stmt holds is prepared afresh for a second one. 0, the default, keeps
  // none; changing the capacity drops what was kept.
  // REQUIRES: no Stmt of this connection is alive.
  void setStatementCache(size_t capacity);

  // Runs one or more statements that return no rows.
  void exec(const std::string& sql);
  // Starts a write transaction; in it, other writers wait (busy timeout) or
  // fail with Kind::kBusy. REQUIRES: !inTransaction().
  void begin();
  // Starts a read transaction: its statements see one snapshot, and writers
  // on other connections do not wait for it. Ended by commit() or rollback().
  // REQUIRES: !inTransaction().
  void beginRead();
  // Ends the open transaction. When COMMIT fails the transaction is rolled
  // back before the error is thrown.
  void commit();
  // Rolls back the open transaction. Throws only when the engine fails.
  void rollback();
  // Best effort for cleanup paths: rolls back, never throws.
  void rollbackQuietly() noexcept;

  virtual Dialect dialect() const = 0;
  // Whether a transaction is open on this connection.
  virtual bool inTransaction() const = 0;
  // The row id given by the last INSERT on this connection. On PostgreSQL it
  // is lastval(): REQUIRES an INSERT that drew its key from a sequence on this
  // connection. Portable stores read the key with INSERT ... RETURNING.
  virtual int64_t lastInsertId() const = 0;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  virtual int changes() const = 0;

  // For Stmt and WriteScope: hands `e` to the mapper, then throws it.
  [[noreturn]] void fail(const SqlError& e) const;
  // For Stmt: asks the fault point; fails as an I/O error when it says so.
  void faultPoint(const char* operation) const;

  // For Stmt: a kept statement of `sql` taken out of the cache (null when
  // none is free), and where to give it back (null: nowhere, when the cache
  // is off, full or the text is in use).
  std::unique_ptr<Statement> takeCached(const std::string& sql, std::unique_ptr<Statement>*& slot);
  // For Stmt: forgets the slot that takeCached made for `sql` when the
  // statement could not be prepared.
  void forgetCached(const std::string& sql) noexcept;

  // ---- the engine's part ----
  virtual std::unique_ptr<Statement> prepareStatement(const std::string& sql) = 0;
  virtual void execStatements(const std::string& sql) = 0;  // throws SqlError
  // Savepoint syntax: the statements that open, release and roll back to
  // savepoint `name`, and the one that starts a write transaction.
  virtual std::string beginSql() const = 0;
  // The statement that starts a read transaction.
  virtual std::string beginReadSql() const { return "BEGIN"; }
  virtual std::string savepointSql(const std::string& name) const = 0;
  virtual std::string releaseSql(const std::string& name) const = 0;
  virtual std::string rollbackToSql(const std::string& name) const = 0;
  // The engine's code for an I/O error (for injected faults).
  virtual int ioErrorCode() const = 0;

 protected:
  // Engines call it before they close: kept statements belong to the engine.
  void dropStatementCache() noexcept { cache_.clear(); }

 private:
  // Asks the fault point for the statement `sql` run by exec, begin or commit.
  void execFaultPoint(const std::string& sql) const;
  // Runs a transaction's own statement (begin), through the cache when on.
  void runTransactionStatement(const std::string& sql);
  // Runs one statement without rows through the cache.
  void runKept(const std::string& sql);

  ErrorMapper mapper_;
  size_t cacheCapacity_ = 0;
  // Text -> kept statement; an entry whose statement is null is in use.
  std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
};

// A prepared statement on a connection. Not copyable.
class Stmt {
 public:
  // Prepares `sql` (a fault point). REQUIRES: db outlives this object.
  Stmt(Connection& db, const std::string& sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  // Binding fails (throws) for an index the statement does not have.
  Stmt& bind(int index, int64_t value);
  Stmt& bind(int index, const std::string& value);
  Stmt& bindBlob(int index, const std::string& value);
  Stmt& bindNull(int index);
  // True when a row is ready, false when done (a fault point).
  bool step();
  // Steps to the end, for statements without rows.
  void run();
  // Back to the start with no bindings.
  void reset();

  int64_t i64(int col) const;
  std::string text(int col) const;  // "" for NULL
  std::string blob(int col) const;  // "" for NULL
  bool isNull(int col) const;
  // Rows changed by the connection's last INSERT, UPDATE or DELETE.
  int changes() const;

 private:
  Connection& db_;
  std::unique_ptr<Statement> st_;
  std::unique_ptr<Statement>* slot_ = nullptr;  // where st_ goes back to, if anywhere
};

}  // namespace qel::sql
