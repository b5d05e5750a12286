#include "shared/sql/write_scope.h"

namespace qel::sql {

namespace {
// Nested scopes reuse the name: a release or rollback applies to the most
// recent savepoint of that name, which is this scope's.
const char kSavepoint[] = "qel_write";
}  // namespace

WriteScope::WriteScope(Connection& db) : db_(db), nested_(db.inTransaction()) {
  if (nested_) {
    db_.exec(db_.savepointSql(kSavepoint));
  } else {
    db_.begin();
  }
}

WriteScope::~WriteScope() {
  if (done_) return;
  if (nested_) {
    try {
      db_.execStatements(db_.rollbackToSql(kSavepoint));
      db_.execStatements(db_.releaseSql(kSavepoint));
    } catch (...) {
      // Best effort: the enclosing transaction's own rollback still undoes it.
    }
  } else {
    db_.rollbackQuietly();
  }
}

void WriteScope::commit() {
  if (nested_) {
    db_.exec(db_.releaseSql(kSavepoint));
  } else {
    done_ = true;  // commit() rolls back itself when it fails
    db_.commit();
  }
  done_ = true;
}

}  // namespace qel::sql
