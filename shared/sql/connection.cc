#include "shared/sql/connection.h"

#include "shared/env/env.h"

namespace qel::sql {

Statement::~Statement() = default;
Connection::~Connection() = default;

void Connection::fail(const SqlError& e) const {
  if (mapper_) mapper_(e);
  throw e;
}

void Connection::faultPoint(const char* operation) const {
  if (Env::Current()->failHere(kFaultPoint))
    fail(SqlError(SqlError::Kind::kOther, ioErrorCode(), operation, "injected fault"));
}

void Connection::exec(const std::string& sql) {
  faultPoint(("exec: " + sql.substr(0, 60)).c_str());
  try {
    execStatements(sql);
  } catch (const SqlError& e) {
    fail(e);
  }
}

void Connection::begin() { exec(beginSql()); }

void Connection::commit() {
  try {
    faultPoint("exec: COMMIT");
    execStatements("COMMIT");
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

void Connection::rollbackQuietly() noexcept {
  if (!inTransaction()) return;
  try {
    execStatements("ROLLBACK");
  } catch (...) {
    // The engine rolls back an unfinished transaction when the connection closes.
  }
}

Stmt::Stmt(Connection& db, const std::string& sql) : db_(db) {
  db_.faultPoint("prepare");
  try {
    st_ = db_.prepareStatement(sql);
  } catch (const SqlError& e) {
    db_.fail(e);
  }
}

Stmt::~Stmt() = default;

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
int Stmt::changes() const { return db_.changes(); }

}  // namespace qel::sql
