#pragma once
// The SQL layer's tests work on one table t(k TEXT PRIMARY KEY, n): these
// read its keys and add a row by key.
#include <string>
#include <vector>

#include "shared/sql/connection.h"

namespace qel::sql::testing {

inline std::vector<std::string> keys(Connection& db) {
  std::vector<std::string> out;
  Stmt s(db, "SELECT k FROM t ORDER BY k");
  while (s.step()) out.push_back(s.text(0));
  return out;
}

inline void insert(Connection& db, const std::string& k) { Stmt(db, "INSERT INTO t(k) VALUES(?)").bind(1, k).run(); }

}  // namespace qel::sql::testing
