/*
 * Implements the datastore connection object: logon to a server named in the servers file, listing
 * of servers and item types, creation and loading of items, check-out locks and explicit
 * transactions. GxDatastoreDVX owns a GxDatastoreDVXImpl through impl_, whose db is null while
 * unconnected; most public calls start with requireConnected(). connect builds the connection in a
 * temporary impl and moves it into impl_ only after the password and administrator lookups
 * succeed. Explicit transactions are tracked by inTxn and a serial counter, and the serial of each
 * rolled-back transaction is added to rolledBack.
 */
#include <memory>

#include "platform/gx/gx_datastore_dvx.h"

#include <cctype>

#include "platform/gx/gx_defs_dvx.h"
#include "platform/gx/internal/access.h"
#include "platform/gx/internal/datastore_impl.h"
#include "platform/gx/internal/fault_point.h"
#include "platform/gx/internal/gx_throw.h"
#include "platform/gx/internal/servers_file.h"

using namespace gx_internal;

// Closing with a transaction open rolls it back first and records its serial just as rollback()
// does; the catalog is cleared because its cached types belong to the dropped connection.
void GxDatastoreDVXImpl::close() {
  if (!db) return;
  if (inTxn) {
    db->rollbackQuietly();
    rolledBack.insert(serial);
    inTxn = false;
  }
  db.reset();
  catalog.clear();
}

void GxDatastoreDVXImpl::requireConnected() const {
  if (!db) GX_THROW(GX_EXC_NOT_CONNECTED, "datastore is not connected");
}

void GxDatastoreDVXImpl::open(const std::string& serversFile, const std::string& name) {
  // An empty serversFile selects the default path from serversFilePath().
  const std::string file = serversFile.empty() ? serversFilePath() : serversFile;
  ServerEntry e = findServer(file, name);
  std::unique_ptr<Connection> h = openStore(e.path, false);
  // The schema is checked on the local handle before db is assigned, so a store that fails the
  // check never becomes this object's connection.
  checkSchema(*h, e.path);
  db = std::move(h);
  server = e.name;
  path = e.path;
  catalog.clear();
}


GxDatastoreDVX::GxDatastoreDVX() : impl_(new GxDatastoreDVXImpl) {}
GxDatastoreDVX::~GxDatastoreDVX() { delete impl_; }

void GxDatastoreDVX::connect(const GxString& server, const GxString& userId, const GxString& password,
                             const GxString& /*options*/) {
  faultPoint(GxFaultOp::kConnect);
  // A second connect is refused rather than replacing the connection that is already open.
  if (impl_->db) GX_THROW(GX_EXC_ALREADY_CONNECTED, "datastore is already connected to " + impl_->server);
  // Opening into a local impl means an exception from open, verifyPassword or isAdministrator
  // leaves *this unconnected and unchanged.
  GxDatastoreDVXImpl fresh;
  fresh.open("", server.str());
  // verifyPassword returns the user name as it is stored, or an empty string on refusal; logging
  // on as ALICE yields alice.
  std::string user = verifyPassword(*fresh.db, userId.str(), password.str());
  if (user.empty())
    GX_THROW(GX_EXC_LOGON_REFUSED, "logon to " + fresh.server + " refused: wrong user id or password");
  const bool isAdmin = isAdministrator(*fresh.db, user);
  impl_->db = std::move(fresh.db);
  impl_->server = fresh.server;
  impl_->path = fresh.path;
  impl_->user = user;
  impl_->isAdmin = isAdmin;
  impl_->inTxn = false;
  impl_->catalog.clear();
}

void GxDatastoreDVX::disconnect() {
  faultPoint(GxFaultOp::kDisconnect);
  // A second disconnect throws GX_EXC_NOT_CONNECTED instead of passing silently.
  impl_->requireConnected();
  impl_->close();
  impl_->user.clear();
  impl_->isAdmin = false;
}

bool GxDatastoreDVX::isConnected() const { return impl_->db != nullptr; }

GxString GxDatastoreDVX::getDatastoreName() const {
  impl_->requireConnected();
  return GxString(impl_->server);
}

GxString GxDatastoreDVX::getUserId() const {
  impl_->requireConnected();
  return GxString(impl_->user);
}

gxCollection* GxDatastoreDVX::listDataSources() const {
  faultPoint(GxFaultOp::kListDataSources);
  // Needs no connection: the servers file is read afresh on each call from the current
  // serversFilePath(), so a changed GXSERVERS setting takes effect at once.
  std::vector<ServerEntry> entries = readServersFile(serversFilePath());
  std::unique_ptr<gxCollection> c(new gxCollection);
  for (const ServerEntry& e : entries)
    c->addElement(GxAny(static_cast<gxDataObjectBase*>(new GxServerDefDVX(e.name, e.path))));
  return c.release();
}

gxCollection* GxDatastoreDVX::listEntities() const {
  faultPoint(GxFaultOp::kListEntities);
  impl_->requireConnected();
  // Only root item types are listed, fetched through the catalog that caches definitions for this
  // connection.
  std::vector<TypeRef> roots = impl_->catalog.roots(*impl_->db);
  std::unique_ptr<gxCollection> c(new gxCollection);
  for (const TypeRef& t : roots)
    c->addElement(GxAny(static_cast<gxDataObjectBase*>(new GxItemTypeDefDVX(t->name, t->classification))));
  return c.release();
}

GxDDO* GxDatastoreDVX::createDDO(const GxString& itemType, long option) {
  faultPoint(GxFaultOp::kCreateDDO);
  impl_->requireConnected();
  // DVXBASE together with the part option makes a content part; any other name is looked up as a
  // root item type.
  if (itemType == "DVXBASE" && option == GX_CREATE_PART_DVX) return newPart(this);
  TypeRef t = impl_->catalog.root(*impl_->db, itemType.str());
  if (!t) GX_THROW(GX_EXC_UNKNOWN_ITEM_TYPE, "unknown item type '" + itemType.str() + "'");
  return newItem(this, t);
}

GxDDO* GxDatastoreDVX::createChildDDO(const GxString& itemType, const GxString& component) {
  faultPoint(GxFaultOp::kCreateChildDDO);
  impl_->requireConnected();
  TypeRef t = impl_->catalog.child(*impl_->db, itemType.str(), component.str());
  if (!t)
    GX_THROW(GX_EXC_UNKNOWN_ITEM_TYPE,
             "item type '" + itemType.str() + "' has no child component '" + component.str() + "'");
  return newItem(this, t);
}

namespace {

bool allDigits(const std::string& s) {
  // At most 18 digits keeps the later std::stoll within int64_t, since 999999999999999999 is below
  // 2^63; signs are rejected, so "-1" fails.
  if (s.empty() || s.size() > 18) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Empty fields are kept: "PID::Doc:5" splits into four fields with an empty second one, and a
// string with no separator gives one field.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return out;
}

}  // namespace

// Accepts a bare item id or PID:<server>:<item type>:<item id>. For example, "PID:testsrv:Doc:12"
// matches server TESTSRV without regard to case, loads item 12 and then checks that its type is
// Doc.
GxDDO* GxDatastoreDVX::createDDOFromPid(const GxString& pid) {
  faultPoint(GxFaultOp::kCreateDDOFromPid);
  impl_->requireConnected();
  const std::string text = pid.str();
  std::string idText, typeText;
  if (allDigits(text)) {
    idText = text;
  } else {
    std::vector<std::string> f = split(text, ':');
    // The PID prefix is compared exactly, so "pid:..." is malformed, while the server name is
    // compared without regard to case.
    if (f.size() != 4 || f[0] != "PID" || f[1].empty() || f[2].empty() || !allDigits(f[3]))
      GX_THROW(GX_EXC_BAD_PID, "malformed persistent identifier '" + text +
                                   "' (expected PID:<server>:<item type>:<item id>)");
    if (!equalsNoCase(f[1], impl_->server))
      GX_THROW(GX_EXC_WRONG_SERVER, "identifier '" + text + "' belongs to server " + f[1] +
                                        ", not " + impl_->server);
    typeText = f[2];
    idText = f[3];
  }
  // The read right is checked before the item is loaded.
  requireRight(*impl_, std::stoll(idText), GX_RIGHT_READ, "createDDOFromPid");
  GxDDO* d = loadItem(this, std::stoll(idText), true);
  // The type named in the identifier can only be compared after loading, so the loaded object is
  // deleted before the throw.
  if (!typeText.empty() && ddoImpl(d)->type->pidName() != typeText) {
    std::string actual = ddoImpl(d)->type->pidName();
    delete d;
    GX_THROW(GX_EXC_BAD_PID, "identifier '" + text + "' names item type " + typeText + " but item " +
                                 idText + " is of type " + actual);
  }
  return d;
}

namespace {

// The root item whose check-out governs `d`, and a check that `d` is a stored
// item of this datastore.
int64_t lockTarget(GxDatastoreDVX* self, GxDDO* item, const char* what) {
  if (!item) GX_THROW(GX_EXC_BAD_ARGUMENT, std::string(what) + ": null item");
  GxDDOImpl* d = ddoImpl(item);
  // Items loaded through another datastore object are rejected even when both point at the same
  // server.
  if (d->ds != self) GX_THROW(GX_EXC_BAD_ARGUMENT, std::string(what) + ": item belongs to another datastore");
  syncWithTransactions(*d);
  if (d->isPart) GX_THROW(GX_EXC_CONTENT, std::string(what) + ": a content part cannot be checked out");
  if (!d->stored) GX_THROW(GX_EXC_NOT_STORED, std::string(what) + ": item is not stored");
  GxDatastoreDVXImpl* ds = dsImpl(self);
  // A child component row has a parent_id and a root row has none, so COALESCE yields the root's
  // id and a lock always sits on the root item.
  Stmt s(*ds->db, "SELECT COALESCE(parent_id, id) FROM items WHERE id = ?");
  s.bind(1, d->id);
  if (!s.step()) GX_THROW(GX_EXC_NO_SUCH_ITEM, std::string(what) + ": item " + std::to_string(d->id) + " does not exist");
  return s.i64(0);
}

}  // namespace

void GxDatastoreDVX::checkOut(GxDDO* item) {
  faultPoint(GxFaultOp::kCheckOut);
  impl_->requireConnected();
  // The read of checked_out_by and the update both happen inside w, which is committed only after
  // the update.
  WriteScope w(*impl_->db);
  int64_t root = lockTarget(this, item, "checkOut");
  requireTypeWritable(*impl_, *ddoImpl(item)->type, "checkOut");
  requireRight(*impl_, root, GX_RIGHT_EDIT, "checkOut");
  Stmt s(*impl_->db, "SELECT checked_out_by FROM items WHERE id = ?");
  s.bind(1, root);
  s.step();
  // Checking out again by the holder, with names compared without regard to case, passes and
  // rewrites the same name.
  if (!s.isNull(0) && !equalsNoCase(s.text(0), impl_->user))
    GX_THROW(GX_EXC_CHECKED_OUT, "item " + std::to_string(root) + " is checked out by " + s.text(0));
  Stmt u(*impl_->db, "UPDATE items SET checked_out_by = ? WHERE id = ?");
  u.bind(1, impl_->user).bind(2, root).run();
  w.commit();
  // The object's own record of the holder changes only after the commit succeeds.
  ddoImpl(item)->checkedOutBy = impl_->user;
}

void GxDatastoreDVX::checkIn(GxDDO* item) {
  faultPoint(GxFaultOp::kCheckIn);
  impl_->requireConnected();
  WriteScope w(*impl_->db);
  int64_t root = lockTarget(this, item, "checkIn");
  Stmt s(*impl_->db, "SELECT checked_out_by FROM items WHERE id = ?");
  s.bind(1, root);
  s.step();
  if (s.isNull(0)) {
    ddoImpl(item)->checkedOutBy.clear();
    // This returns without committing w because nothing was written.
    return;  // not checked out: nothing to release
  }
  if (!equalsNoCase(s.text(0), impl_->user))
    GX_THROW(GX_EXC_CHECKED_OUT, "item " + std::to_string(root) + " is checked out by " + s.text(0));
  Stmt u(*impl_->db, "UPDATE items SET checked_out_by = NULL WHERE id = ?");
  u.bind(1, root).run();
  w.commit();
  ddoImpl(item)->checkedOutBy.clear();
}

void GxDatastoreDVX::startTransaction() {
  faultPoint(GxFaultOp::kStartTransaction);
  impl_->requireConnected();
  if (impl_->inTxn) GX_THROW(GX_EXC_TRANSACTION, "a transaction is already open on this datastore");
  impl_->db->begin();
  impl_->inTxn = true;
  // Each transaction gets its own serial, so rolledBack can tell this transaction apart from
  // earlier ones.
  ++impl_->serial;
}

void GxDatastoreDVX::commit() {
  try {
    faultPoint(GxFaultOp::kCommit);
  } catch (...) {
    // An injected failure is a failing commit like any other: rolled back,
    // so that the write lock is not held until the caller notices.
    if (impl_->db && impl_->inTxn) {
      impl_->db->rollbackQuietly();
      impl_->inTxn = false;
      impl_->rolledBack.insert(impl_->serial);
    }
    throw;
  }
  impl_->requireConnected();
  if (!impl_->inTxn) GX_THROW(GX_EXC_TRANSACTION, "commit without an open transaction");
  try {
    impl_->db->commit();  // rolls back when COMMIT fails
  } catch (GxException& e) {
    // Both handlers clear inTxn and record the serial, so after a failed commit a new transaction
    // can be started and this one counts as rolled back.
    impl_->inTxn = false;
    impl_->rolledBack.insert(impl_->serial);
    e.addText("commit failed: the transaction was rolled back");
    throw;
  } catch (...) {
    impl_->inTxn = false;
    impl_->rolledBack.insert(impl_->serial);
    throw;
  }
  impl_->inTxn = false;
}

void GxDatastoreDVX::rollback() {
  faultPoint(GxFaultOp::kRollback);
  impl_->requireConnected();
  if (!impl_->inTxn) GX_THROW(GX_EXC_TRANSACTION, "rollback without an open transaction");
  // The state is cleared before db->rollback(), so an exception from it still leaves no
  // transaction marked open.
  impl_->inTxn = false;
  impl_->rolledBack.insert(impl_->serial);
  impl_->db->rollback();
}

bool GxDatastoreDVX::inTransaction() const { return impl_->inTxn; }
