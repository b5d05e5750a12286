/*
 * Opens server stores on SQLite or PostgreSQL and manages their schema, item-type catalog and user
 * passwords. openStore picks the engine from the target, maps open failures to GxExceptions and
 * installs an error mapper, so later SQL failures throw through storageError. Catalog caches item
 * types and their attributes and reloads from the database when a lookup misses, so types defined
 * by another process are found. createSchema builds a new store at the current version, and
 * checkSchema upgrades an older store in place before accepting it. storePassword and
 * verifyPassword keep salted PBKDF2-SHA256 hashes in the users table.
 */
#include "platform/gx/internal/store.h"

#include <cerrno>

#include "platform/gx/internal/gx_throw.h"
#include "platform/gx/internal/sha256.h"
#include "platform/gx/internal/servers_file.h"
#include "shared/sql/postgres.h"
#include "shared/sql/sqlite.h"

namespace gx_internal {

void storageError(const qel::sql::SqlError& e) {
  // Puts the SQL error code into the exception with severe severity and adds the SQL message as
  // text. The function never returns.
  GxException x(GX_EXC_STORAGE, "store failure: " + e.operation(), static_cast<unsigned long>(e.code()),
                GX_CODE_SEVERE);
  x.addText(e.message());
  x.addLocation("store.cc", "storageError", __LINE__);
  throw x;
}

namespace {

// The item writes prepare the same few statements for every item, and each
// prepare of a write to item_values compiles the triggers of the id index
// as well: kept statements skip that. (PostgreSQL compiles its trigger
// function once per session.)
constexpr size_t kStatementCache = 64;

std::unique_ptr<Connection> openPgStore(const std::string& target, bool create) {
  using qel::sql::SqlError;
  const std::string info = pgConnInfo(target);
  std::unique_ptr<Connection> db;
  try {
    // Only a failure to reach the database counts as a servers-file problem; any other SQL error
    // is a storage failure. Both paths throw, so db is set once past this block.
    db = qel::sql::openPostgres(info, {create});
  } catch (const SqlError& e) {
    if (e.kind() == SqlError::Kind::kCannotOpen)
      GX_THROW(GX_EXC_SERVERS_FILE, "cannot open server store " + target + ": " + e.message());
    storageError(e);
  }
  db->setErrorMapper([](const SqlError& e) { storageError(e); });
  db->setStatementCache(kStatementCache);
  if (create) {
    // Refuses to create a server in a database whose current schema already has a meta table.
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
    // A create must make a new file, and an open must find an existing one.
    db = qel::sql::openSqlite(path, {create ? OpenOptions::Create::kNew : OpenOptions::Create::kNever});
  } catch (const SqlError& e) {
    // With a system error, a create reports EEXIST as a duplicate and any other errno as a
    // servers-file error. An open reports the file as unusable.
    if (e.sysErrno() != 0) {
      if (create)
        GX_THROW(e.sysErrno() == EEXIST ? GX_EXC_DUPLICATE : GX_EXC_SERVERS_FILE,
                 "cannot create server file " + path + ": " + e.message());
      GX_THROW(GX_EXC_SERVERS_FILE, "server file " + path + " is not usable: " + e.message());
    }
    // Without an errno, a failing "open" operation is still reported against the file; anything
    // else is a storage failure.
    if (e.operation() == "open") GX_THROW(GX_EXC_SERVERS_FILE, "cannot open server file " + path + ": " + e.message());
    storageError(e);
  }
  // The mapper is set only after a successful open, so every later SQL error on this connection
  // throws as a storage failure.
  db->setErrorMapper([](const SqlError& e) { storageError(e); });
  db->setStatementCache(kStatementCache);
  return db;
}

int TypeDef::attrIndex(const std::string& n) const {
  // Names match exactly, with letter case; the result is -1 when the name is absent.
  for (size_t i = 0; i < attrs.size(); ++i)
    if (attrs[i].name == n) return static_cast<int>(i);
  return -1;
}

// Marks the cache unloaded, so the next lookup reads the database again.
void Catalog::clear() {
  byId_.clear();
  loaded_ = false;
}

// Builds everything in a local map and moves it into byId_ only at the end, so a query failure
// leaves the previous catalog in place.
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
    // Attributes of a type that was not read are dropped. Ordering by pos keeps each type's
    // attributes in their declared order.
    if (it == types.end()) continue;
    AttrDef ad;
    ad.name = a.text(1);
    ad.integer = a.i64(2) != 0;
    ad.maxLength = static_cast<long>(a.i64(3));
    ad.nullable = a.i64(4) != 0;
    it->second->attrs.push_back(ad);
  }
  for (auto& [id, d] : types) {
    // Parent id 0 marks a root, whose root name is its own name.
    if (d->parentId == 0) {
      d->rootName = d->name;
      continue;
    }
    auto p = types.find(d->parentId);
    // A child whose parent row is missing keeps an empty root name and is listed under no root.
    if (p == types.end()) continue;
    d->rootName = p->second->name;
    d->adminWrite = p->second->adminWrite;  // children are written with their root
    // Components are added in type id order, because types is keyed by id.
    p->second->components.emplace_back(d->name, id);
  }
  byId_.clear();
  for (auto& [id, d] : types) byId_[id] = d;
  loaded_ = true;
}

TypeRef Catalog::byId(Connection& db, int64_t id) {
  // A miss reloads once before failing, so a type added by another process since the last load is
  // found. A type still missing after the reload is an unknown item type.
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
  // The first pass uses the cache and the second reloads. An unknown root name gives null rather
  // than an exception.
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
  // Component names match with letter case. After a reload the root is looked up again, because
  // load builds new TypeDefs and the old TypeRef still holds the old components.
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
  // The std::map below then orders the roots by name.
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

// Version 3: the ids inside values, so that a search for an id in an id
// list ("%:42:%") reads an index instead of every value. A row for each
// segment between two consecutive colons of a value that is a whole number
// (an optional "-" and digits); a value with a segment twice gives one row.
// Triggers keep the rows in step with every write of item_values, inside the
// writer's transaction, whoever writes. Segments are split in SQL alone:
// json_quote escapes no colon, so replacing the colons of the quoted value
// by "," gives a JSON array of its segments.
#define QEL_SEGMENTS(v) "json_each('[' || replace(json_quote(" v "), ':', '\",\"') || ']')"
#define QEL_SEGMENT_COUNT(v) "json_array_length('[' || replace(json_quote(" v "), ':', '\",\"') || ']')"
// Worked example: the value ":12:abc:-3:" becomes the array ["","12","abc","-3",""] of five
// segments. Keys 1 to 3 lie between colons, and the GLOB tests keep "12" and "-3" and drop "abc".
// The first and last segments never count, so "12:34" gives no ids.
#define QEL_IDS_OF(v)                                                                                       \
  "SELECT DISTINCT j.value FROM " QEL_SEGMENTS(v) " j WHERE j.key > 0 AND j.key < " QEL_SEGMENT_COUNT(v) \
  " - 1 AND j.value GLOB '[0-9-]*' AND j.value <> '-' AND substr(j.value, 2) NOT GLOB '*[^0-9]*'"
// The insert and delete triggers fire only for values that contain a colon. The update trigger
// always fires and replaces the old value's ids with the new value's. INSERT OR IGNORE absorbs a
// token already present for the same attribute and item, and the final INSERT fills value_ids from
// the rows already stored.
const char kSchemaV2toV3[] =
    "CREATE TABLE value_ids(attr TEXT NOT NULL, token TEXT NOT NULL, item_id INTEGER NOT NULL,"
    " PRIMARY KEY(attr, token, item_id)) WITHOUT ROWID;\n"
    "CREATE TRIGGER value_ids_insert AFTER INSERT ON item_values WHEN instr(new.val, ':') > 0 BEGIN"
    " INSERT OR IGNORE INTO value_ids(attr, token, item_id) SELECT new.attr, t.value, new.item_id FROM"
    " (" QEL_IDS_OF("new.val") ") t; END;\n"
    "CREATE TRIGGER value_ids_delete AFTER DELETE ON item_values WHEN instr(old.val, ':') > 0 BEGIN"
    " DELETE FROM value_ids WHERE attr = old.attr AND item_id = old.item_id AND token IN"
    " (" QEL_IDS_OF("old.val") "); END;\n"
    "CREATE TRIGGER value_ids_update AFTER UPDATE ON item_values BEGIN"
    " DELETE FROM value_ids WHERE attr = old.attr AND item_id = old.item_id AND token IN"
    " (" QEL_IDS_OF("old.val") ");"
    " INSERT OR IGNORE INTO value_ids(attr, token, item_id) SELECT new.attr, t.value, new.item_id FROM"
    " (" QEL_IDS_OF("new.val") ") t; END;\n"
    "INSERT OR IGNORE INTO value_ids(attr, token, item_id) SELECT v.attr, j.value, v.item_id FROM item_values v, "
    QEL_SEGMENTS("v.val") " j WHERE instr(v.val, ':') > 0 AND j.key > 0 AND j.key < " QEL_SEGMENT_COUNT("v.val")
    " - 1 AND j.value GLOB '[0-9-]*' AND j.value <> '-' AND substr(j.value, 2) NOT GLOB '*[^0-9]*';\n"
    "UPDATE meta SET value = '3' WHERE key = 'schema';\n";
#undef QEL_IDS_OF
#undef QEL_SEGMENT_COUNT
#undef QEL_SEGMENTS

// The same on PostgreSQL, the split by string_to_array.
const char kSchemaPgV2toV3[] = R"SQL(
CREATE TABLE value_ids(attr TEXT NOT NULL, token TEXT COLLATE "C" NOT NULL, item_id BIGINT NOT NULL,
                       PRIMARY KEY(attr, token, item_id));
CREATE FUNCTION value_ids_of(v TEXT) RETURNS SETOF TEXT LANGUAGE sql IMMUTABLE AS $$
  SELECT DISTINCT s FROM unnest(string_to_array(v, ':')) WITH ORDINALITY AS t(s, n)
  WHERE n > 1 AND n < cardinality(string_to_array(v, ':')) AND s ~ '^-?[0-9]+$' $$;
CREATE FUNCTION value_ids_sync() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP <> 'INSERT' AND strpos(OLD.val, ':') > 0 THEN
    DELETE FROM value_ids WHERE attr = OLD.attr AND item_id = OLD.item_id
      AND token IN (SELECT value_ids_of(OLD.val));
  END IF;
  IF TG_OP <> 'DELETE' AND strpos(NEW.val, ':') > 0 THEN
    INSERT INTO value_ids(attr, token, item_id) SELECT NEW.attr, t, NEW.item_id FROM value_ids_of(NEW.val) t
      ON CONFLICT DO NOTHING;
  END IF;
  RETURN NULL;
END $$;
CREATE TRIGGER value_ids_insert AFTER INSERT ON item_values
  FOR EACH ROW WHEN (strpos(NEW.val, ':') > 0) EXECUTE FUNCTION value_ids_sync();
CREATE TRIGGER value_ids_delete AFTER DELETE ON item_values
  FOR EACH ROW WHEN (strpos(OLD.val, ':') > 0) EXECUTE FUNCTION value_ids_sync();
CREATE TRIGGER value_ids_update AFTER UPDATE ON item_values FOR EACH ROW EXECUTE FUNCTION value_ids_sync();
INSERT INTO value_ids(attr, token, item_id)
  SELECT v.attr, t, v.item_id FROM item_values v, value_ids_of(v.val) t WHERE strpos(v.val, ':') > 0
  ON CONFLICT DO NOTHING;
UPDATE meta SET value = '3' WHERE key = 'schema';
)SQL";

// The schema of version 2 on PostgreSQL. Names match in any letter case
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
  // A store without a schema row gives "".
  return s.step() ? s.text(0) : "";
}

}  // namespace

void createSchema(Connection& db) {
  // All steps run in one write scope, committed only at the end. PostgreSQL starts from its
  // version 2 schema and SQLite from version 1; each is then upgraded to version 3.
  WriteScope w(db);
  if (db.dialect() == qel::sql::Dialect::kPostgres) {
    db.exec(kSchemaPg);
    db.exec(kSchemaPgV2toV3);
  } else {
    db.exec(kSchemaV1);
    db.exec(kSchemaV1toV2);
    db.exec(kSchemaV2toV3);
  }
  w.commit();
}

void checkSchema(Connection& db, const std::string& path) {
  std::string version;
  try {
    version = schemaVersion(db);
    if (version == "1" || version == "2") {
      // Older stores are upgraded in place, once: the version is read again
      // under the write lock in case another process got there first.
      const bool pg = db.dialect() == qel::sql::Dialect::kPostgres;
      WriteScope w(db);
      if (pg) db.exec("LOCK TABLE meta IN EXCLUSIVE MODE");
      // PostgreSQL's schema starts at version 2, so the version 1 step applies to SQLite only.
      if (!pg && schemaVersion(db) == "1") db.exec(kSchemaV1toV2);
      if (schemaVersion(db) == "2") db.exec(pg ? kSchemaPgV2toV3 : kSchemaV2toV3);
      w.commit();
      version = schemaVersion(db);
    }
  } catch (const GxException&) {
    version.clear();
  }
  // Only kSchemaVersion is accepted, so a store of any other version is refused, newer ones
  // included.
  if (version != std::to_string(kSchemaVersion))
    GX_THROW(GX_EXC_SERVERS_FILE, "file " + path + " is not a server store of this version");
}

namespace {
// These settings apply to newly stored passwords; verifyPassword uses the iteration count stored
// with each hash.
constexpr uint32_t kIterations = 10000;
constexpr size_t kHashLen = 32;
}  // namespace

void storePassword(Connection& db, const std::string& user, const std::string& password, bool create) {
  // Every call draws a new random 16-byte salt, so storing the same password twice gives different
  // hashes.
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
    // No changed row means there is no such user.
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
  // The name is returned as stored, which may differ in letter case from the name given.
  std::string name = s.text(0), salt = s.blob(1), hash = s.blob(2);
  int64_t it = s.i64(3);
  // A stored iteration count outside 1 to 10,000,000 fails the check without hashing.
  if (it < 1 || it > 10000000) return "";
  std::string got = pbkdf2Sha256(password, salt, static_cast<uint32_t>(it), hash.size() ? hash.size() : 1);
  // The hashes are compared in constant time. A mismatch returns "", the same as for an unknown
  // user.
  return constantTimeEqual(got, hash) ? name : "";
}

bool isAdministrator(Connection& db, const std::string& user) {
  Stmt s(db, "SELECT is_admin FROM users WHERE name = ?");
  s.bind(1, user);
  // An unknown user is not an administrator.
  return s.step() && s.i64(0) != 0;
}

}  // namespace gx_internal
