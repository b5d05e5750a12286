#pragma once
// The records server's names for the SQL layer (shared/sql): one connection
// (Db), prepared statements with checked binding (Stmt) and its one error
// type (DbError), which the service turns into an internal-error fault.
#include "shared/sql/connection.h"
#include "shared/sql/error.h"

namespace hollin {

using Db = qel::sql::Connection;
using DbError = qel::sql::SqlError;
using Stmt = qel::sql::Stmt;

}  // namespace hollin
