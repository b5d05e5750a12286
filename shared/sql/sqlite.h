#pragma once
// The SQLite engine of the SQL layer.
#include <chrono>
#include <memory>
#include <string>

#include "shared/sql/connection.h"

namespace qel::sql {

struct OpenOptions {
  enum class Create {
    kNever,      // the file must exist and be readable and writable
    kNew,        // the file must not exist; it is created
    kIfMissing,  // created when missing
  };
  Create create = Create::kNever;
  // Tests may shorten it; stores use kBusyTimeout.
  std::chrono::milliseconds busyTimeout = kBusyTimeout;
};

// Opens the database file `path` (":memory:" for a private database in
// memory) with write-ahead logging, foreign keys on and the busy timeout.
// A new file is created with mode 0600 through qel::Env::Current()->openFile,
// before SQLite sees it, so that neither it nor the files SQLite derives from
// it ever has a wider mode: stores hold password hashes.
// Throws SqlError: Kind::kCannotOpen with sysErrno() set when the file step
// failed, Kind::kCannotOpen with operation() "open" when SQLite refused the
// file, otherwise the error of the setup statement that failed.
std::unique_ptr<Connection> openSqlite(const std::string& path, const OpenOptions& options = {});

}  // namespace qel::sql
