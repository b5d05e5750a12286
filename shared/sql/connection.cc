/*
 * Engine-independent half of Connection and Stmt. Every error leaves through fail(), which lets
 * the mapper replace it. Fault points are asked before each prepare, step, exec, begin and commit.
 * Kept statements live in cache_ by text: takeCached() moves one out and leaves a null entry
 * meaning "in use", and runKept() or ~Stmt() resets it and moves it back through the slot pointer.
 * Each holder of a slot must give its statement back or forget the reserved entry.
 */
#include "shared/sql/connection.h"

#include "shared/env/env.h"

namespace qel::sql {

Statement::~Statement() = default;
Connection::~Connection() = default;

// If the mapper returns instead of throwing its own exception, `e` itself is thrown, so this never
// returns.
void Connection::fail(const SqlError& e) const {
  if (mapper_) mapper_(e);
  throw e;
}

void Connection::faultPoint(const char* operation) const {
  if (Env::Current()->failHere(kFaultPoint))
    fail(SqlError(SqlError::Kind::kOther, ioErrorCode(), operation, "injected fault"));
}

void Connection::execFaultPoint(const std::string& sql) const {
  if (Env::Current()->failHere(kFaultPoint))
    fail(SqlError(SqlError::Kind::kOther, ioErrorCode(), "exec: " + sql.substr(0, 60), "injected fault"));
}

// The fault point sits outside the try, so an injected fault, already passed through fail(), is
// not handed to the mapper a second time.
void Connection::exec(const std::string& sql) {
  execFaultPoint(sql);
  try {
    execStatements(sql);
  } catch (const SqlError& e) {
    fail(e);
  }
}

// Clearing destroys the kept statements, and a live Stmt's slot_ would point into an erased entry;
// hence the REQUIRES in the header.
void Connection::setStatementCache(size_t capacity) {
  cache_.clear();
  cacheCapacity_ = capacity;
}

// Cases: cache off, or an unknown text with the cache full, gives null and no slot; an unknown
// text with room gets an empty entry and a slot, and null is returned so the caller prepares. A
// kept statement is moved out, leaving a null "in use" entry; a null entry gives null and no slot.
// With capacity 2 and two texts kept, a third text is never cached. Slot pointers stay valid while
// other texts are added, as unordered_map does not move its elements.
std::unique_ptr<Statement> Connection::takeCached(const std::string& sql, std::unique_ptr<Statement>*& slot) {
  slot = nullptr;
  if (cacheCapacity_ == 0) return nullptr;
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    if (cache_.size() >= cacheCapacity_) return nullptr;
    it = cache_.emplace(sql, nullptr).first;
  } else if (!it->second) {
    return nullptr;  // in use
  }
  slot = &it->second;
  return std::move(it->second);
}

// Only a still-empty entry is erased. Without this, a text whose prepare failed would look "in
// use" forever and never be cached.
void Connection::forgetCached(const std::string& sql) noexcept {
  auto it = cache_.find(sql);
  if (it != cache_.end() && !it->second) cache_.erase(it);
}

// If prepare fails, st is null and the reserved entry is forgotten. If stepping fails, the
// statement is reset and still handed back, so it stays reusable.
void Connection::runKept(const std::string& sql) {
  std::unique_ptr<Statement>* slot = nullptr;
  std::unique_ptr<Statement> st = takeCached(sql, slot);
  try {
    if (!st) st = prepareStatement(sql);
    while (st->step()) {
    }
  } catch (const SqlError&) {
    if (!st) {
      if (slot) forgetCached(sql);
    } else {
      st->reset();
      if (slot) *slot = std::move(st);
    }
    throw;
  }
  st->reset();
  if (slot) *slot = std::move(st);
}

void Connection::begin() { runTransactionStatement(beginSql()); }

void Connection::beginRead() { runTransactionStatement(beginReadSql()); }

void Connection::runTransactionStatement(const std::string& sql) {
  execFaultPoint(sql);
  try {
    // A text of several statements (PostgreSQL's begin) cannot be prepared.
    if (cacheCapacity_ == 0 || sql.find(';') != std::string::npos) {
      execStatements(sql);
    } else {
      runKept(sql);
    }
  } catch (const SqlError& e) {
    fail(e);
  }
}

// The fault point is inside the try, so an injected COMMIT failure also rolls back. catch (...)
// covers a mapper's own exception and std::bad_alloc.
void Connection::commit() {
  try {
    faultPoint("exec: COMMIT");
    if (cacheCapacity_ == 0) {
      execStatements("COMMIT");
    } else {
      runKept("COMMIT");
    }
  } catch (const SqlError& e) {
    // A failed COMMIT may leave the transaction open; end it for good.
    rollbackQuietly();
    fail(e);
  } catch (...) {
    rollbackQuietly();
    throw;
  }
}

void Connection::rollback() {
  try {
    execStatements("ROLLBACK");
  } catch (const SqlError& e) {
    fail(e);
  }
}

// With no open transaction nothing is sent, so cleanup after a finished commit is a no-op.
void Connection::rollbackQuietly() noexcept {
  if (!inTransaction()) return;
  try {
    execStatements("ROLLBACK");
  } catch (...) {
    // The engine rolls back an unfinished transaction when the connection closes.
  }
}

// The fault point comes before the cache lookup, so a reused statement still counts as a prepare.
// On a prepare failure the reserved entry is forgotten and slot_ cleared before fail() throws.
Stmt::Stmt(Connection& db, const std::string& sql) : db_(db) {
  db_.faultPoint("prepare");
  st_ = db_.takeCached(sql, slot_);
  if (st_) return;
  try {
    st_ = db_.prepareStatement(sql);
  } catch (const SqlError& e) {
    if (slot_ != nullptr) {
      db_.forgetCached(sql);
      slot_ = nullptr;
    }
    db_.fail(e);
  }
}

// A statement without a slot (cache off, full, or text held by another Stmt) is destroyed with
// st_.
Stmt::~Stmt() {
  if (slot_ == nullptr || !st_) return;
  // Reset ends a statement left halfway, as finalizing it would.
  st_->reset();
  *slot_ = std::move(st_);
}

Stmt& Stmt::bind(int index, int64_t value) {
  try {
    st_->bindInt64(index, value);
  } catch (const SqlError& e) {
    db_.fail(e);
  }
  return *this;
}

Stmt& Stmt::bind(int index, const std::string& value) {
  try {
    st_->bindText(index, value);
  } catch (const SqlError& e) {
    db_.fail(e);
  }
  return *this;
}

Stmt& Stmt::bindBlob(int index, const std::string& value) {
  try {
    st_->bindBlob(index, value);
  } catch (const SqlError& e) {
    db_.fail(e);
  }
  return *this;
}

Stmt& Stmt::bindNull(int index) {
  try {
    st_->bindNull(index);
  } catch (const SqlError& e) {
    db_.fail(e);
  }
  return *this;
}

bool Stmt::step() {
  db_.faultPoint("step");
  try {
    return st_->step();
  } catch (const SqlError& e) {
    db_.fail(e);
  }
}

void Stmt::run() {
  while (step()) {
  }
}

void Stmt::reset() { st_->reset(); }
int64_t Stmt::i64(int col) const { return st_->columnInt64(col); }
std::string Stmt::text(int col) const { return st_->columnText(col); }
std::string Stmt::blob(int col) const { return st_->columnBlob(col); }
bool Stmt::isNull(int col) const { return st_->columnIsNull(col); }
// Counts the connection's last change, which may come from another statement than this one.
int Stmt::changes() const { return db_.changes(); }

}  // namespace qel::sql
