/*
 * Keeps the records server's SQLite database as one writer connection guarded by mu_, plus a pool
 * of read-only connections guarded by readersMu_. The constructor sets the sync level on the
 * writer, creates any missing table or index, and turns on statement caching. Writes go through
 * transact, which holds mu_ for the whole write transaction and commits only when fn returns.
 * Seeding puts the loader's work and the 'seeded' marker row in one such transaction, and empty()
 * looks for that marker. read borrows an idle reader connection or opens one, runs fn in a read
 * transaction, then puts the connection back in the pool.
 */
#include "recordsserver/store.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "shared/sql/sqlite.h"
#include "shared/sql/write_scope.h"

namespace hollin {

// Called only from loadSeedText, on the connection it is handed, so everything it writes belongs
// to that one transaction.
void loadSeed(Db& db, const std::string& text);  // seed.cc

namespace {

// Every statement uses IF NOT EXISTS, so running the whole text on each open creates only what is
// missing and leaves existing tables as they are.
constexpr char kSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS data_source(name TEXT PRIMARY KEY);
CREATE TABLE IF NOT EXISTS account(
  id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, password TEXT,
  is_admin INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS account_group(
  account_id INTEGER NOT NULL REFERENCES account(id), group_name TEXT NOT NULL,
  PRIMARY KEY(account_id, group_name));
CREATE TABLE IF NOT EXISTS host(
  id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, description TEXT NOT NULL DEFAULT '',
  password TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS group_rule(group_name TEXT PRIMARY KEY, action_mask INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS definition(
  id INTEGER PRIMARY KEY, name TEXT NOT NULL, kind TEXT NOT NULL CHECK(kind IN ('container','record')),
  title_column TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS attr_def(
  definition_id INTEGER NOT NULL REFERENCES definition(id), column_name TEXT NOT NULL,
  label TEXT NOT NULL, type TEXT NOT NULL CHECK(type IN ('string','int','date')),
  required INTEGER NOT NULL DEFAULT 0, system INTEGER NOT NULL DEFAULT 0, position INTEGER NOT NULL,
  max_length INTEGER NOT NULL DEFAULT 254,
  PRIMARY KEY(definition_id, column_name));
CREATE TABLE IF NOT EXISTS view(
  id INTEGER PRIMARY KEY, name TEXT NOT NULL,
  kind TEXT NOT NULL CHECK(kind IN ('hierarchy','supersede','version','crossref','link')),
  hidden INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS reldef(
  id INTEGER PRIMARY KEY, view_id INTEGER NOT NULL REFERENCES view(id),
  source_def INTEGER NOT NULL REFERENCES definition(id),
  target_def INTEGER NOT NULL REFERENCES definition(id), name TEXT NOT NULL DEFAULT '',
  UNIQUE(view_id, source_def, target_def));
CREATE TABLE IF NOT EXISTS component(
  id INTEGER PRIMARY KEY, definition_id INTEGER NOT NULL REFERENCES definition(id),
  parent_id INTEGER NOT NULL DEFAULT 0, name TEXT NOT NULL, created TEXT NOT NULL,
  created_by INTEGER NOT NULL DEFAULT 0, superseded TEXT);
CREATE INDEX IF NOT EXISTS component_parent ON component(parent_id);
CREATE TABLE IF NOT EXISTS component_attr(
  component_id INTEGER NOT NULL REFERENCES component(id) ON DELETE CASCADE,
  column_name TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY(component_id, column_name));
CREATE TABLE IF NOT EXISTS link(
  view_id INTEGER NOT NULL, source_id INTEGER NOT NULL REFERENCES component(id) ON DELETE CASCADE,
  target_id INTEGER NOT NULL REFERENCES component(id) ON DELETE CASCADE,
  reldef_id INTEGER NOT NULL, seq INTEGER NOT NULL,
  PRIMARY KEY(view_id, source_id, target_id));
CREATE INDEX IF NOT EXISTS link_target ON link(view_id, target_id);
CREATE TABLE IF NOT EXISTS permission(
  component_id INTEGER NOT NULL REFERENCES component(id) ON DELETE CASCADE,
  group_name TEXT NOT NULL, group_type INTEGER NOT NULL, policy_id INTEGER NOT NULL,
  action_mask INTEGER NOT NULL, changed_seq INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(component_id, group_name));
CREATE TABLE IF NOT EXISTS engine_config(
  key TEXT NOT NULL, scope INTEGER NOT NULL, value TEXT NOT NULL, PRIMARY KEY(key, scope));
CREATE TABLE IF NOT EXISTS user_config(
  account_id INTEGER NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL,
  PRIMARY KEY(account_id, key));
CREATE TABLE IF NOT EXISTS audit(
  id INTEGER PRIMARY KEY, component_id INTEGER NOT NULL, event_code INTEGER NOT NULL,
  text TEXT NOT NULL, account_id INTEGER NOT NULL, at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS catalog(
  kind TEXT NOT NULL, id INTEGER NOT NULL, owner INTEGER NOT NULL DEFAULT 0,
  name TEXT NOT NULL, value TEXT NOT NULL DEFAULT '', PRIMARY KEY(kind, id));
)sql";

}  // namespace

Store::Store(const std::string& path, Sync sync)
    : path_(path), db_(qel::sql::openSqlite(path, {qel::sql::OpenOptions::Create::kIfMissing})) {
  db_->exec(sync == Sync::kFull ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
  // exec runs the whole multi-statement schema text in one call.
  db_->exec(kSchema);
  // Every call runs a few of the same statements: preparing them was the
  // largest part of a read's time.
  db_->setStatementCache(256);
}

// loadSeedText commits the marker together with the seed, so a failed load leaves the store empty.
// mu_ is taken because the query runs on the writer connection.
bool Store::empty() {
  std::lock_guard<std::mutex> lock(mu_);
  Stmt s(*db_, "SELECT value FROM meta WHERE key='seeded'");
  return !s.step();
}

// Binary mode hands the file to the loader byte for byte. A loader error is rethrown as "seed file
// <path>: <reason>".
void Store::loadSeedFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read seed file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  try {
    loadSeedText(text.str());
  } catch (const std::exception& e) {
    throw std::runtime_error("seed file " + path + ": " + e.what());
  }
}

// The marker is written after loadSeed returns but inside the same transaction, so the seed data
// and the marker commit together or not at all. INSERT OR REPLACE keeps a repeated load from
// failing on the key.
void Store::loadSeedText(const std::string& text) {
  transact([&](Db& db) {
    loadSeed(db, text);
    db.exec("INSERT OR REPLACE INTO meta(key, value) VALUES('seeded', '1')");
  });
}

// mu_ serialises writers and keeps empty() and ":memory:" reads off the writer connection while a
// write is open. If fn throws, commit is not reached, the scope ends uncommitted and the exception
// propagates.
void Store::transact(const std::function<void(Db&)>& fn) {
  std::lock_guard<std::mutex> lock(mu_);
  qel::sql::WriteScope w(*db_);
  fn(*db_);
  w.commit();
}

// Opens without the create option and sets query_only, so any writing statement on a reader fails;
// the test expects DbError.
std::unique_ptr<Db> Store::openReader() {
  std::unique_ptr<Db> db = qel::sql::openSqlite(path_);
  db->exec("PRAGMA query_only=1");
  db->setStatementCache(256);
  return db;
}

void Store::read(const std::function<void(Db&)>& fn) {
  // Each opening of ":memory:" would yield a separate empty database, so reads must share the
  // writer connection through transact.
  if (path_ == ":memory:") {
    transact(fn);
    return;
  }
  std::unique_ptr<Db> db;
  {
    // The lock covers only the pop, so a slow fn holds up no other reader. Borrowed connections
    // are all pushed back, so the pool grows to the peak number of concurrent reads.
    std::lock_guard<std::mutex> lock(readersMu_);
    if (!readers_.empty()) {
      db = std::move(readers_.back());
      readers_.pop_back();
    }
  }
  if (!db) db = openReader();
  // Once built, it returns the connection on normal exit and when beginRead, fn or commit throws.
  // Rolling back first ends any open transaction, so the next borrower starts clean.
  struct GiveBack {
    Store& store;
    std::unique_ptr<Db>& db;
    ~GiveBack() {
      db->rollbackQuietly();  // a no-op after the commit
      std::lock_guard<std::mutex> lock(store.readersMu_);
      store.readers_.push_back(std::move(db));
    }
  } giveBack{*this, db};
  // One explicit read transaction gives every statement in fn the same snapshot.
  db->beginRead();
  fn(*db);
  db->commit();
}

}  // namespace hollin
