#include "platform/gx/internal/store.h"

#include <cerrno>

#include "platform/gx/internal/gx_throw.h"
#include "platform/gx/internal/sha256.h"
#include "platform/gx/internal/servers_file.h"
#include "shared/sql/postgres.h"
#include "shared/sql/sqlite.h"

namespace gx_internal {

void storageError(const qel::sql::SqlError& e) {
  GxException x(GX_EXC_STORAGE, "store failure: " + e.operation(), static_cast<unsigned long>(e.code()),
                GX_CODE_SEVERE);
  x.addText(e.message());
  x.addLocation("store.cc", "storageError", __LINE__);
  throw x;
}

namespace {

std::unique_ptr<Connection> openPgStore(const std::string& target, bool create) {
  using qel::sql::SqlError;
  const std::string info = pgConnInfo(target);
  std::unique_ptr<Connection> db;
  try {
    db = qel::sql::openPostgres(info, {create});
  } catch (const SqlError& e) {
    if (e.kind() == SqlError::Kind::kCannotOpen)
      GX_THROW(GX_EXC_SERVERS_FILE, "cannot open server store " + target + ": " + e.message());
    storageError(e);
  }
  db->setErrorMapper([](const SqlError& e) { storageError(e); });
  if (create) {
    Stmt s(*db, "SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() AND table_name = 'meta'");
    if (s.step()) GX_THROW(GX_EXC_DUPLICATE, "database " + target + " holds a server already");
  }
  return db;
}

}  // namespace

std::unique_ptr<Connection> openStore(const std::string& target, bool create) {
  using qel::sql::OpenOptions;
  using qel::sql::SqlError;
  if (isPgTarget(target)) return openPgStore(target, create);
  const std::string& path = target;
  std::unique_ptr<Connection> db;
  try {
    db = qel::sql::openSqlite(path, {create ? OpenOptions::Create::kNew : OpenOptions::Create::kNever});
  } catch (const SqlError& e) {
    if (e.sysErrno() != 0) {
      if (create)
        GX_THROW(e.sysErrno() == EEXIST ? GX_EXC_DUPLICATE : GX_EXC_SERVERS_FILE,
                 "cannot create server file " + path + ": " + e.message());
      GX_THROW(GX_EXC_SERVERS_FILE, "server file " + path + " is not usable: " + e.message());
    }
    if (e.operation() == "open") GX_THROW(GX_EXC_SERVERS_FILE, "cannot open server file " + path + ": " + e.message());
    storageError(e);
  }
  db->setErrorMapper([](const SqlError& e) { storageError(e); });
  return db;
}

int TypeDef::attrIndex(const std::string& n) const {
  for (size_t i = 0; i < attrs.size(); ++i)
    if (attrs[i].name == n) return static_cast<int>(i);
  return -1;
}

void Catalog::clear() {
  byId_.clear();
  loaded_ = false;
}

void Catalog::load(Connection& db) {
  std::map<int64_t, std::shared_ptr<TypeDef>> types;
  Stmt t(db, "SELECT id, name, parent_id, classification, admin_write FROM item_types ORDER BY id");
  while (t.step()) {
    auto d = std::make_shared<TypeDef>();
    d->id = t.i64(0);
    d->name = t.text(1);
    d->parentId = t.i64(2);
    d->classification = static_cast<short>(t.i64(3));
    d->adminWrite = t.i64(4) != 0;
    types[d->id] = d;
  }
  Stmt a(db, "SELECT type_id, name, is_integer, max_length, nullable FROM attributes ORDER BY type_id, pos");
  while (a.step()) {
    auto it = types.find(a.i64(0));
    if (it == types.end()) continue;
    AttrDef ad;
    ad.name = a.text(1);
    ad.integer = a.i64(2) != 0;
    ad.maxLength = static_cast<long>(a.i64(3));
    ad.nullable = a.i64(4) != 0;
    it->second->attrs.push_back(ad);
  }
  for (auto& [id, d] : types) {
    if (d->parentId == 0) {
      d->rootName = d->name;
      continue;
    }
    auto p = types.find(d->parentId);
    if (p == types.end()) continue;
    d->rootName = p->second->name;
    d->adminWrite = p->second->adminWrite;  // children are written with their root
    p->second->components.emplace_back(d->name, id);
  }
  byId_.clear();
  for (auto& [id, d] : types) byId_[id] = d;
  loaded_ = true;
}

TypeRef Catalog::byId(Connection& db, int64_t id) {
  if (!loaded_) load(db);
  auto it = byId_.find(id);
  if (it == byId_.end()) {
    load(db);
    it = byId_.find(id);
    if (it == byId_.end()) GX_THROW(GX_EXC_UNKNOWN_ITEM_TYPE, "unknown item type id " + std::to_string(id));
  }
  return it->second;
}

TypeRef Catalog::root(Connection& db, const std::string& name) {
  for (int pass = 0; pass < 2; ++pass) {
    if (!loaded_ || pass == 1) load(db);
    for (auto& [id, d] : byId_)
      if (d->isRoot() && d->name == name) return d;
  }
  return nullptr;
}

TypeRef Catalog::child(Connection& db, const std::string& rootName, const std::string& component) {
  TypeRef r = root(db, rootName);
  if (!r) return nullptr;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      load(db);
      r = root(db, rootName);
    }
    for (auto& c : r->components)
      if (c.first == component) return byId(db, c.second);
  }
  return nullptr;
}

std::vector<TypeRef> Catalog::roots(Connection& db) {
  load(db);  // a listing shows what the server has now
  std::map<std::string, TypeRef> byName;
  for (auto& [id, d] : byId_)
    if (d->isRoot()) byName[d->name] = d;
  std::vector<TypeRef> out;
  for (auto& [n, d] : byName) out.push_back(d);
  return out;
}

namespace {

// Version 1: users, groups, item types, items, values, parts, MIME types.
const char kSchemaV1[] = R"SQL(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE users(name TEXT PRIMARY KEY COLLATE NOCASE, salt BLOB NOT NULL,
                   hash BLOB NOT NULL, iterations INTEGER NOT NULL);
CREATE TABLE user_groups(name TEXT PRIMARY KEY COLLATE NOCASE);
CREATE TABLE members(grp TEXT NOT NULL COLLATE NOCASE REFERENCES user_groups(name) ON DELETE CASCADE,
                     usr TEXT NOT NULL COLLATE NOCASE REFERENCES users(name) ON DELETE CASCADE,
                     PRIMARY KEY(grp, usr));
CREATE TABLE item_types(id INTEGER PRIMARY KEY, name TEXT NOT NULL, parent_id INTEGER NOT NULL DEFAULT 0,
                        classification INTEGER NOT NULL, UNIQUE(parent_id, name));
CREATE TABLE attributes(type_id INTEGER NOT NULL REFERENCES item_types(id), pos INTEGER NOT NULL,
                        name TEXT NOT NULL, is_integer INTEGER NOT NULL, max_length INTEGER NOT NULL,
                        nullable INTEGER NOT NULL, PRIMARY KEY(type_id, name));
CREATE TABLE items(id INTEGER PRIMARY KEY AUTOINCREMENT, type_id INTEGER NOT NULL REFERENCES item_types(id),
                   parent_id INTEGER REFERENCES items(id) ON DELETE CASCADE, seq INTEGER NOT NULL DEFAULT 0,
                   version INTEGER NOT NULL DEFAULT 1, checked_out_by TEXT);
CREATE INDEX items_type ON items(type_id);
CREATE INDEX items_parent ON items(parent_id, seq);
CREATE TABLE item_values(item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,
                         attr TEXT NOT NULL, val TEXT NOT NULL, PRIMARY KEY(item_id, attr)) WITHOUT ROWID;
CREATE INDEX item_values_attr ON item_values(attr, val);
CREATE TABLE parts(item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE, seq INTEGER NOT NULL,
                   part_number INTEGER NOT NULL, mime TEXT NOT NULL, content BLOB NOT NULL,
                   PRIMARY KEY(item_id, seq));
CREATE TABLE mime_types(seq INTEGER PRIMARY KEY, mime TEXT NOT NULL UNIQUE, suffixes TEXT NOT NULL);
INSERT INTO meta VALUES('schema', '1');
)SQL";

// Version 2: access control. The administrator flag on users, item types
// that only administrators may write, and the entries of each root item
// (kind 1 user, 2 group, 3 everyone; rights as GxAccessRightDVX). An
// upgraded file gets what init-qel gives a new one: "qeladmin" is an
// administrator and "QELconfig" items are written by administrators only.
const char kSchemaV1toV2[] = R"SQL(
ALTER TABLE users ADD COLUMN is_admin INTEGER NOT NULL DEFAULT 0;
ALTER TABLE item_types ADD COLUMN admin_write INTEGER NOT NULL DEFAULT 0;
CREATE TABLE item_acl(item_id INTEGER NOT NULL REFERENCES items(id) ON DELETE CASCADE,
                      kind INTEGER NOT NULL, principal TEXT NOT NULL COLLATE NOCASE,
                      rights INTEGER NOT NULL, PRIMARY KEY(item_id, kind, principal));
UPDATE users SET is_admin = 1 WHERE name = 'qeladmin';
UPDATE item_types SET admin_write = 1 WHERE parent_id = 0 AND name = 'QELconfig';
UPDATE meta SET value = '2' WHERE key = 'schema';
)SQL";

// The same schema (version 2) on PostgreSQL. Names match in any letter case
// through a case-insensitive collation; values compare byte for byte ("C")
// and LIKE queries fold ASCII letters only, as on SQLite. Values may be far
// longer than a B-tree entry can hold, so their index is a hash index (for
// the equality queries; LIKE with a leading "%" uses no index on either).
const char kSchemaPg[] = R"SQL(
CREATE COLLATION IF NOT EXISTS qel_nocase (provider = icu, locale = 'und-u-ks-level2', deterministic = false);
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE users(name TEXT COLLATE qel_nocase PRIMARY KEY, salt BYTEA NOT NULL, hash BYTEA NOT NULL,
                   iterations BIGINT NOT NULL, is_admin INTEGER NOT NULL DEFAULT 0);
CREATE TABLE user_groups(name TEXT COLLATE qel_nocase PRIMARY KEY);
CREATE TABLE members(grp TEXT COLLATE qel_nocase NOT NULL REFERENCES user_groups(name) ON DELETE CASCADE,
                     usr TEXT COLLATE qel_nocase NOT NULL REFERENCES users(name) ON DELETE CASCADE,
                     PRIMARY KEY(grp, usr));
CREATE TABLE item_types(id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, name TEXT NOT NULL,
                        parent_id BIGINT NOT NULL DEFAULT 0, classification INTEGER NOT NULL,
                        admin_write INTEGER NOT NULL DEFAULT 0, UNIQUE(parent_id, name));
CREATE TABLE attributes(type_id BIGINT NOT NULL REFERENCES item_types(id), pos INTEGER NOT NULL,
                        name TEXT NOT NULL, is_integer INTEGER NOT NULL, max_length BIGINT NOT NULL,
                        nullable INTEGER NOT NULL, PRIMARY KEY(type_id, name));
CREATE TABLE items(id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
                   type_id BIGINT NOT NULL REFERENCES item_types(id),
                   parent_id BIGINT REFERENCES items(id) ON DELETE CASCADE, seq BIGINT NOT NULL DEFAULT 0,
                   version BIGINT NOT NULL DEFAULT 1, checked_out_by TEXT);
CREATE INDEX items_type ON items(type_id);
CREATE INDEX items_parent ON items(parent_id, seq);
CREATE TABLE item_values(item_id BIGINT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
                         attr TEXT NOT NULL, val TEXT COLLATE "C" NOT NULL, PRIMARY KEY(item_id, attr));
CREATE INDEX item_values_val ON item_values USING hash (val);
CREATE TABLE parts(item_id BIGINT NOT NULL REFERENCES items(id) ON DELETE CASCADE, seq BIGINT NOT NULL,
                   part_number BIGINT NOT NULL, mime TEXT NOT NULL, content BYTEA NOT NULL,
                   PRIMARY KEY(item_id, seq));
CREATE TABLE mime_types(seq BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, mime TEXT NOT NULL UNIQUE,
                        suffixes TEXT NOT NULL);
CREATE TABLE item_acl(item_id BIGINT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
                      kind INTEGER NOT NULL, principal TEXT COLLATE qel_nocase NOT NULL,
                      rights INTEGER NOT NULL, PRIMARY KEY(item_id, kind, principal));
INSERT INTO meta VALUES('schema', '2');
)SQL";

std::string schemaVersion(Connection& db) {
  Stmt s(db, "SELECT value FROM meta WHERE key = 'schema'");
  return s.step() ? s.text(0) : "";
}

}  // namespace

void createSchema(Connection& db) {
  WriteScope w(db);
  if (db.dialect() == qel::sql::Dialect::kPostgres) {
    db.exec(kSchemaPg);
  } else {
    db.exec(kSchemaV1);
    db.exec(kSchemaV1toV2);
  }
  w.commit();
}

void checkSchema(Connection& db, const std::string& path) {
  std::string version;
  try {
    version = schemaVersion(db);
    if (version == "1") {
      // Older files are upgraded in place, once: the version is read again
      // under the write lock in case another process got there first.
      WriteScope w(db);
      if (schemaVersion(db) == "1") db.exec(kSchemaV1toV2);
      w.commit();
      version = schemaVersion(db);
    }
  } catch (const GxException&) {
    version.clear();
  }
  if (version != std::to_string(kSchemaVersion))
    GX_THROW(GX_EXC_SERVERS_FILE, "file " + path + " is not a server store of this version");
}

namespace {
constexpr uint32_t kIterations = 10000;
constexpr size_t kHashLen = 32;
}  // namespace

void storePassword(Connection& db, const std::string& user, const std::string& password, bool create) {
  std::string salt = randomBytes(16);
  std::string hash = pbkdf2Sha256(password, salt, kIterations, kHashLen);
  if (create) {
    Stmt s(db, "INSERT INTO users(name, salt, hash, iterations) VALUES(?, ?, ?, ?)");
    s.bind(1, user).bindBlob(2, salt).bindBlob(3, hash).bind(4, static_cast<int64_t>(kIterations));
    s.run();
  } else {
    Stmt s(db, "UPDATE users SET salt = ?, hash = ?, iterations = ? WHERE name = ?");
    s.bindBlob(1, salt).bindBlob(2, hash).bind(3, static_cast<int64_t>(kIterations)).bind(4, user);
    s.run();
    if (s.changes() == 0) GX_THROW(GX_EXC_UNKNOWN_USER, "unknown user '" + user + "'");
  }
}

std::string verifyPassword(Connection& db, const std::string& user, const std::string& password) {
  Stmt s(db, "SELECT name, salt, hash, iterations FROM users WHERE name = ?");
  s.bind(1, user);
  if (!s.step()) {
    // Same work as for a known user, so that timing does not tell which ids exist.
    pbkdf2Sha256(password, std::string(16, '\0'), kIterations, kHashLen);
    return "";
  }
  std::string name = s.text(0), salt = s.blob(1), hash = s.blob(2);
  int64_t it = s.i64(3);
  if (it < 1 || it > 10000000) return "";
  std::string got = pbkdf2Sha256(password, salt, static_cast<uint32_t>(it), hash.size() ? hash.size() : 1);
  return constantTimeEqual(got, hash) ? name : "";
}

bool isAdministrator(Connection& db, const std::string& user) {
  Stmt s(db, "SELECT is_admin FROM users WHERE name = ?");
  s.bind(1, user);
  return s.step() && s.i64(0) != 0;
}

}  // namespace gx_internal
