#pragma once
// The PostgreSQL engine of the SQL layer (libpq), for a store that many
// machines share.
//
// What differs from SQLite, and how the engine keeps the layer's contract:
//  - "?" and "?N" parameters are translated to "$N"; each distinct SQL text is
//    prepared once per connection and kept.
//  - begin() takes a transaction-scoped advisory lock, one per database, so
//    that write transactions run one at a time as SQLite's BEGIN IMMEDIATE
//    makes them: a read-check-write inside one cannot lose another's update.
//    Waiting for it (or any lock) longer than the busy timeout fails with
//    Kind::kBusy, as does a serialisation failure or a deadlock.
//  - A statement that fails outside any transaction leaves none open. Inside
//    one, the server refuses every later statement until the rollback (to the
//    write scope's savepoint, or of the transaction); COMMIT of such a
//    transaction fails instead of quietly rolling back.
//  - code() of an SqlError is the SQLSTATE packed as the server packs it
//    (six bits per character, first character lowest); its text is in the
//    message.
#include <chrono>
#include <memory>
#include <string>

#include "shared/sql/connection.h"

namespace qel::sql {

struct PgOptions {
  // Creates the database the connection string names when it does not exist
  // (connecting to the maintenance database "postgres" for it). The role
  // needs the right to create databases.
  bool createDatabase = false;
  // Tests may shorten it; stores use kBusyTimeout.
  std::chrono::milliseconds busyTimeout = kBusyTimeout;
};

// Checks a connection string (a "postgresql://" or "postgres://" URI, or
// libpq's "key=value ..." form) without connecting. Throws SqlError
// Kind::kCannotOpen when it does not parse or when it holds a password:
// connection strings live in plain configuration files.
void checkPgConnInfo(const std::string& conninfo);

// The SQLSTATE of an error this engine threw ("" when the code is not one).
std::string sqlStateOf(int code);

// Opens a connection. The password is never taken from `conninfo` (see
// checkPgConnInfo) but, in this order, from the setting PGPASSWORD, or from
// the pass file named by the connection string's "passfile", else by the
// setting PGPASSFILE, else $HOME/.pgpass, in libpq's format
// (host:port:database:user:password, "*" for any, "\" escapes). A pass file
// must be a regular file that neither group nor others may read or write;
// another is refused (Kind::kCannotOpen), never read. Settings and files are
// reached through qel::Env::Current().
// Throws SqlError: Kind::kCannotOpen with operation() "open" when the server
// cannot be reached or refuses the logon or the database; otherwise the
// error of the setup statement that failed.
// Threading: the connection belongs to one thread at a time.
std::unique_ptr<Connection> openPostgres(const std::string& conninfo, const PgOptions& options = {});

}  // namespace qel::sql
