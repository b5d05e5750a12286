#pragma once
// One unit of writing, all or nothing.
#include "shared/sql/connection.h"

namespace qel::sql {

// Outside a transaction the scope is a write transaction of its own; inside
// one it is a savepoint, so that a failing operation leaves the enclosing
// transaction as it was. Rolls back in the destructor unless commit() ran.
// Scopes nest in stack order.
class WriteScope {
 public:
  // Begins the transaction or savepoint (a fault point). Throws like exec.
  explicit WriteScope(Connection& db);
  ~WriteScope();
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;

  // Makes the writes part of the enclosing transaction, or durable at top
  // level. On failure the scope's writes are rolled back (at top level the
  // whole transaction) and the error is thrown.
  void commit();
  // Whether this scope is a savepoint inside an enclosing transaction.
  bool nested() const { return nested_; }

 private:
  Connection& db_;
  bool nested_;
  bool done_ = false;
};

}  // namespace qel::sql
