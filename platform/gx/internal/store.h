#pragma once
// The server file: opening it, schema, item type catalog, users.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shared/sql/connection.h"
#include "shared/sql/write_scope.h"

namespace gx_internal {

using qel::sql::Connection;
using qel::sql::Stmt;
using qel::sql::WriteScope;

// Opens the store of a server: `target` is its servers-file value, an SQLite
// file's path or a PostgreSQL connection string (isPgTarget). With `create`,
// a new file (mode 0600), or a database that holds no server yet (created
// when missing). Every later failure of the connection throws GxException 1
// (store failure, errorId() = the engine's code: SQLite's result code, or
// the packed SQLSTATE). Throws 14 when the file cannot be created, opened or
// used, or the database cannot be reached or its connection string holds a
// password; 19 when `create` and the file exists or the database holds a
// server; 1 when setting up the connection fails.
std::unique_ptr<Connection> openStore(const std::string& target, bool create);
// The GxException 1 for a failure of the SQL layer.
[[noreturn]] void storageError(const qel::sql::SqlError& e);

struct AttrDef {
  std::string name;
  bool integer = false;
  long maxLength = 0;
  bool nullable = true;
};

struct TypeDef {
  int64_t id = 0;
  std::string name;      // root type name, or component name for a child type
  std::string rootName;  // root type name (= name for a root)
  int64_t parentId = 0;  // 0 for a root type
  short classification = 1;
  bool adminWrite = false;  // only administrators may add, change or delete its items
  std::vector<AttrDef> attrs;
  std::vector<std::pair<std::string, int64_t>> components;  // name, child type id
  bool isRoot() const { return parentId == 0; }
  // "Root" or "Root/Component", as it appears in identifiers.
  std::string pidName() const { return isRoot() ? name : rootName + "/" + name; }
  int attrIndex(const std::string& n) const;  // -1 when unknown
};
using TypeRef = std::shared_ptr<const TypeDef>;

// Item type definitions are only ever added, so a cache that reloads on a
// miss stays correct while other processes define new types.
class Catalog {
 public:
  void clear();
  TypeRef byId(Connection& db, int64_t id);          // throws 5 when unknown
  TypeRef root(Connection& db, const std::string& name);  // null when unknown
  TypeRef child(Connection& db, const std::string& root, const std::string& component);  // null
  std::vector<TypeRef> roots(Connection& db);  // by name

 private:
  void load(Connection& db);
  std::map<int64_t, TypeRef> byId_;
  bool loaded_ = false;
};

constexpr int kSchemaVersion = 3;
// Creates the tables of a new server store (one write scope), in the
// connection's dialect.
void createSchema(Connection& db);
// Checks the store's schema version, upgrading an older file or database in
// place (version 1 files, version 2 files and databases).
// Throws 14 for a file that is not a server store of a known version.
void checkSchema(Connection& db, const std::string& path);

// Users. Hash = PBKDF2-HMAC-SHA256(password, 16-byte random salt).
void storePassword(Connection& db, const std::string& user, const std::string& password, bool create);
// The user's id as stored when the password matches; "" otherwise.
std::string verifyPassword(Connection& db, const std::string& user, const std::string& password);
// Whether `user` carries the administrator flag (false for an unknown user).
bool isAdministrator(Connection& db, const std::string& user);

}  // namespace gx_internal
