// GxDDO's rows on the server: loading items, and retrieve, add, update and
// del, each one write scope.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/gx/gx_ddo.h"
#include "platform/gx/internal/access.h"
#include "platform/gx/internal/datastore_impl.h"
#include "platform/gx/internal/fault_point.h"
#include "platform/gx/internal/gx_throw.h"
#include "platform/gx/internal/servers_file.h"

using namespace gx_internal;

namespace gx_internal {

// Resets values to one nullopt per declared attribute, then fills in only the attributes that have
// a row in item_values. An attribute with no row stays null, which matches writeValues writing
// rows only for non-null values. A row whose attr name the type does not know (attrIndex < 0) is
// skipped.
void loadAttributes(GxDatastoreDVXImpl& ds, GxDDOImpl& d) {
  d.values.assign(d.type->attrs.size(), std::nullopt);
  Stmt s(*ds.db, "SELECT attr, val FROM item_values WHERE item_id = ?");
  s.bind(1, d.id);
  while (s.step()) {
    int i = d.type->attrIndex(s.text(0));
    if (i >= 0) d.values[static_cast<size_t>(i)] = s.text(1);
  }
}

namespace {

// Copies an items row into the object's header fields and marks it stored. The type is resolved
// from the catalog by id; checkedOutBy is passed in as "" when the column is NULL.
void fillFromRow(GxDatastoreDVXImpl& ds, GxDDOImpl& d, int64_t id, int64_t typeId, int64_t version,
                 const std::string& checkedOutBy) {
  d.type = ds.catalog.byId(*ds.db, typeId);
  d.id = id;
  d.version = version;
  d.stored = true;
  d.checkedOutBy = checkedOutBy;
}

}  // namespace

// Rebuilds components and parts from scratch and marks content loaded even for a non-root type,
// which just ends up with empty content. Children come back in seq order (id breaks ties) and
// parts in seq order, so the order the write functions store is the order read back.
void loadContent(GxDatastoreDVXImpl& ds, GxDDOImpl& d) {
  d.makeEmptyContent();
  d.contentLoaded = true;
  if (!d.type->isRoot()) return;
  Stmt c(*ds.db, "SELECT id, type_id, version FROM items WHERE parent_id = ? ORDER BY seq, id");
  c.bind(1, d.id);
  while (c.step()) {
    int64_t typeId = c.i64(1);
    size_t slot = 0;
    bool found = false;
    // Picks the first component slot whose type id equals the child's. If two slots share a type,
    // the first always wins, and a child whose type fits no slot is dropped.
    for (; slot < d.type->components.size(); ++slot)
      if (d.type->components[slot].second == typeId) {
        found = true;
        break;
      }
    if (!found) continue;
    GxDDO* child = new GxDDO;
    GxDDOImpl* ci = ddoImpl(child);
    // A child gets the parent's datastore and no checkout owner of its own; checkWritable reads
    // the owner from the root row instead.
    ci->ds = d.ds;
    fillFromRow(ds, *ci, c.i64(0), typeId, c.i64(2), "");
    loadAttributes(ds, *ci);
    d.comps[slot]->addElement(GxAny(static_cast<gxDataObjectBase*>(child)));
  }
  Stmt p(*ds.db, "SELECT part_number, mime, content FROM parts WHERE item_id = ? ORDER BY seq");
  p.bind(1, d.id);
  while (p.step()) {
    GxLobDVX* part = newPart(d.ds);
    GxDDOImpl* pi = ddoImpl(part);
    pi->partNumber = static_cast<long>(p.i64(0));
    pi->mime = p.text(1);
    pi->content = p.blob(2);
    d.parts->addElement(GxAny(static_cast<gxDataObjectBase*>(part)));
  }
}

GxDDO* loadItem(GxDatastoreDVX* dsPub, int64_t id, bool withContent) {
  GxDatastoreDVXImpl& ds = *dsImpl(dsPub);
  Stmt s(*ds.db, "SELECT type_id, version, checked_out_by FROM items WHERE id = ?");
  s.bind(1, id);
  // Throws before anything is allocated, so a missing id leaks nothing.
  if (!s.step()) GX_THROW(GX_EXC_NO_SUCH_ITEM, "item " + std::to_string(id) + " does not exist");
  GxDDO* d = new GxDDO;
  try {
    GxDDOImpl* i = ddoImpl(d);
    i->ds = dsPub;
    fillFromRow(ds, *i, id, s.i64(0), s.i64(1), s.isNull(2) ? "" : s.text(2));
    loadAttributes(ds, *i);
    if (withContent) {
      loadContent(ds, *i);
    } else {
      // update checks this flag and, when it is false, leaves child rows and parts untouched
      // instead of replacing them with the empty lists.
      i->contentLoaded = false;
    }
  } catch (...) {
    delete d;
    throw;
  }
  return d;
}

}  // namespace gx_internal

// ---- server operations ----------------------------------------------------------

namespace {

// Changes to apply to item objects once the write has been committed.
struct Pending {
  // The id, version and stored flag one object must show once the write is committed.
  struct Entry {
    GxDDOImpl* d;
    int64_t id;
    int64_t version;
    bool stored;
  };
  std::vector<Entry> entries;
  // Runs only after commit, so a statement that throws mid-write leaves every in-memory object as
  // it was. noteWrite sees each object before its fields change. A false stored flag (del) also
  // clears the checkout owner.
  void apply() {
    for (Entry& e : entries) {
      noteWrite(*e.d);
      e.d->id = e.id;
      e.d->version = e.version;
      e.d->stored = e.stored;
      if (!e.stored) e.d->checkedOutBy.clear();
    }
  }
};

// Throws unless the object is bound to a datastore and that datastore is connected.
GxDatastoreDVXImpl& connectedDs(GxDDOImpl* i) {
  requireBound(i);
  GxDatastoreDVXImpl* ds = dsImpl(i->ds);
  ds->requireConnected();
  return *ds;
}

// Throws on the first null value, in declaration order, whose attribute is not nullable.
void checkNonNull(const GxDDOImpl* d) {
  for (size_t k = 0; k < d->values.size(); ++k)
    if (!d->values[k] && !d->type->attrs[k].nullable)
      GX_THROW(GX_EXC_NULL_NOT_ALLOWED, "attribute '" + d->type->attrs[k].name + "' of item type " +
                                            d->type->pidName() + " may not be null");
}

// Children of component `slot` of `d`, checked to be items of that component.
std::vector<GxDDO*> childrenOf(GxDDOImpl* d, size_t slot) {
  std::vector<GxDDO*> out;
  gxCollection* c = d->comps[slot];
  // Null entries are skipped. Anything else must be a non-part GxDDO of exactly this slot's
  // component type and the same datastore, otherwise BAD_VALUE.
  for (long k = 0; k < c->count(); ++k) {
    GxAny a = c->elementAt(k);
    if (a.isNull()) continue;
    GxDDO* child = a.kind() == GxAny::kObject ? dynamic_cast<GxDDO*>(a.asObject()) : nullptr;
    GxDDOImpl* ci = child ? ddoImpl(child) : nullptr;
    if (!ci || ci->isPart || !ci->type || ci->type->id != d->type->components[slot].second || ci->ds != d->ds)
      GX_THROW(GX_EXC_BAD_VALUE, "component '" + d->type->components[slot].first +
                                     "' holds something that is not a child item of this datastore's " +
                                     d->type->pidName() + "/" + d->type->components[slot].first);
    // Each child is synced and null-checked here, before the caller opens its write scope, so
    // validation errors never reach the database.
    syncWithTransactions(*ci);
    checkNonNull(ci);
    out.push_back(child);
  }
  return out;
}

std::vector<GxLobDVX*> partsOf(GxDDOImpl* d) {
  std::vector<GxLobDVX*> out;
  // Null entries are skipped; any non-null entry that is not a GxLobDVX throws.
  for (long k = 0; k < d->parts->count(); ++k) {
    GxAny a = d->parts->elementAt(k);
    if (a.isNull()) continue;
    GxLobDVX* p = a.kind() == GxAny::kObject ? dynamic_cast<GxLobDVX*>(a.asObject()) : nullptr;
    if (!p) GX_THROW(GX_EXC_BAD_VALUE, "\"GxParts\" holds something that is not a content part (GxLobDVX)");
    out.push_back(p);
  }
  return out;
}

// Replace-all write: every value row of the item is deleted, then one row per non-null value is
// inserted. A null therefore leaves no row. ins is reset before each rebinding so the one prepared
// statement is reused.
void writeValues(GxDatastoreDVXImpl& ds, const GxDDOImpl* d, int64_t id) {
  Stmt del(*ds.db, "DELETE FROM item_values WHERE item_id = ?");
  del.bind(1, id).run();
  Stmt ins(*ds.db, "INSERT INTO item_values(item_id, attr, val) VALUES(?, ?, ?)");
  for (size_t k = 0; k < d->values.size(); ++k) {
    if (!d->values[k]) continue;
    ins.reset();
    ins.bind(1, id).bind(2, d->type->attrs[k].name).bind(3, *d->values[k]).run();
  }
}

// New rows always start at version 1. parentId 0 stands for a root and is stored as NULL
// parent_id. RETURNING id supplies the new row's id, under which the values are then written.
int64_t insertRow(GxDatastoreDVXImpl& ds, const GxDDOImpl* d, int64_t parentId, int64_t seq) {
  Stmt s(*ds.db, "INSERT INTO items(type_id, parent_id, seq, version) VALUES(?, ?, ?, 1) RETURNING id");
  s.bind(1, d->type->id);
  if (parentId) s.bind(2, parentId); else s.bindNull(2);
  s.bind(3, seq).step();
  int64_t id = s.i64(0);
  writeValues(ds, d, id);
  return id;
}

// Replaces all parts of the item. seq is pre-incremented, so parts get 1, 2, 3… in list order, the
// order loadContent reads back.
void writeParts(GxDatastoreDVXImpl& ds, const std::vector<GxLobDVX*>& parts, int64_t id) {
  Stmt del(*ds.db, "DELETE FROM parts WHERE item_id = ?");
  del.bind(1, id).run();
  Stmt ins(*ds.db, "INSERT INTO parts(item_id, seq, part_number, mime, content) VALUES(?, ?, ?, ?, ?)");
  int64_t seq = 0;
  for (GxLobDVX* p : parts) {
    const GxDDOImpl* pi = ddoImpl(p);
    ins.reset();
    ins.bind(1, id).bind(2, ++seq).bind(3, static_cast<int64_t>(pi->partNumber)).bind(4, pi->mime);
    ins.bindBlob(5, pi->content).run();
  }
}

// Checks that `id` exists, that no other user holds it (or its root) and,
// when `version` > 0, that it is still at that version.
void checkWritable(GxDatastoreDVXImpl& ds, int64_t id, int64_t version) {
  // COALESCE prefers the parent's checked_out_by, so for a child the root's checkout governs. For
  // a root the LEFT JOIN finds no row and its own column is used. The owner is compared to ds.user
  // ignoring case. version 0 skips the stale check, as del does.
  Stmt s(*ds.db,
         "SELECT i.version, COALESCE(r.checked_out_by, i.checked_out_by) FROM items i "
         "LEFT JOIN items r ON r.id = i.parent_id WHERE i.id = ?");
  s.bind(1, id);
  if (!s.step()) GX_THROW(GX_EXC_NO_SUCH_ITEM, "item " + std::to_string(id) + " does not exist (any more)");
  if (!s.isNull(1) && !equalsNoCase(s.text(1), ds.user))
    GX_THROW(GX_EXC_CHECKED_OUT, "item " + std::to_string(id) + " is checked out by " + s.text(1));
  if (version > 0 && s.i64(0) != version)
    GX_THROW(GX_EXC_STALE_ITEM, "item " + std::to_string(id) + " was changed by another connection (version " +
                                    std::to_string(s.i64(0)) + ", read " + std::to_string(version) + ")");
}

void requireNotPart(const GxDDOImpl* i, const char* op) {
  if (i->isPart)
    GX_THROW(GX_EXC_CONTENT, std::string(op) + ": a content part is stored with the item that holds it");
}

}  // namespace

// The option is ignored. Content is loaded only for root types.
void GxDDO::retrieve(long /*option*/) {
  faultPoint(GxFaultOp::kRetrieve);
  GxDatastoreDVXImpl& ds = connectedDs(impl_);
  requireNotPart(impl_, "retrieve");
  syncWithTransactions(*impl_);
  if (!impl_->stored) GX_THROW(GX_EXC_NOT_STORED, "retrieve: item is not stored yet");
  requireRight(ds, impl_->id, GX_RIGHT_READ, "retrieve");
  // If loadItem throws, impl_ is untouched and the object keeps its old state.
  GxDDO* fresh = loadItem(impl_->ds, impl_->id, impl_->type->isRoot());
  // Keep the transaction snapshot: a rollback must still restore this object.
  GxDDOImpl* f = ddoImpl(fresh);
  f->snapSerial = impl_->snapSerial;
  f->snapId = impl_->snapId;
  f->snapVersion = impl_->snapVersion;
  f->snapStored = impl_->snapStored;
  // Swapping impls keeps this object's identity while it takes the fresh state. The old impl is
  // then destroyed along with the temporary wrapper.
  std::swap(impl_, fresh->impl_);
  delete fresh;
}

// Only an unstored root item can be added.
void GxDDO::add() {
  faultPoint(GxFaultOp::kAdd);
  GxDatastoreDVXImpl& ds = connectedDs(impl_);
  requireNotPart(impl_, "add");
  syncWithTransactions(*impl_);
  if (impl_->stored) GX_THROW(GX_EXC_BAD_ARGUMENT, "add: item " + std::to_string(impl_->id) + " is already stored");
  if (!impl_->type->isRoot())
    GX_THROW(GX_EXC_BAD_ARGUMENT, "add: a child item is stored with its parent (append it to the component)");
  requireTypeWritable(ds, *impl_->type, "add");
  checkNonNull(impl_);
  // All checks run before the write scope opens: nulls, children and parts.
  std::vector<std::vector<GxDDO*>> children;
  for (size_t slot = 0; slot < impl_->comps.size(); ++slot) children.push_back(childrenOf(impl_, slot));
  std::vector<GxLobDVX*> parts = partsOf(impl_);

  WriteScope w(*ds.db);
  Pending pending;
  int64_t id = insertRow(ds, impl_, 0, 0);
  // Version 1 matches the literal in insertRow.
  pending.entries.push_back({impl_, id, 1, true});
  int64_t seq = 0;
  // seq runs across all slots. For example, two children in slot 0 and one in slot 1 get seq 1, 2,
  // 3, which loadContent's ORDER BY seq restores.
  for (auto& list : children)
    for (GxDDO* c : list) pending.entries.push_back({ddoImpl(c), insertRow(ds, ddoImpl(c), id, ++seq), 1, true});
  writeParts(ds, parts, id);
  w.commit();
  pending.apply();
}

void GxDDO::update() {
  faultPoint(GxFaultOp::kUpdate);
  GxDatastoreDVXImpl& ds = connectedDs(impl_);
  requireNotPart(impl_, "update");
  syncWithTransactions(*impl_);
  if (!impl_->stored) GX_THROW(GX_EXC_NOT_STORED, "update: item is not stored yet (use add)");
  requireTypeWritable(ds, *impl_->type, "update");
  checkNonNull(impl_);
  // Only a root whose content was loaded rewrites children and parts. Otherwise only the item
  // row's version and its values change.
  const bool withContent = impl_->type->isRoot() && impl_->contentLoaded;
  std::vector<std::vector<GxDDO*>> children;
  std::vector<GxLobDVX*> parts;
  if (withContent) {
    for (size_t slot = 0; slot < impl_->comps.size(); ++slot) children.push_back(childrenOf(impl_, slot));
    parts = partsOf(impl_);
  }

  WriteScope w(*ds.db);
  Pending pending;
  // Existence, checkout and stale-version checks run inside the write scope, ahead of the version
  // bump.
  checkWritable(ds, impl_->id, impl_->version);
  requireRight(ds, impl_->id, GX_RIGHT_EDIT, "update");
  Stmt bump(*ds.db, "UPDATE items SET version = version + 1 WHERE id = ?");
  bump.bind(1, impl_->id).run();
  writeValues(ds, impl_, impl_->id);
  // Records version + 1, mirroring the SQL bump on the row.
  pending.entries.push_back({impl_, impl_->id, impl_->version + 1, true});
  if (withContent) {
    // Child ids currently stored under this item.
    std::set<int64_t> existing;
    Stmt q(*ds.db, "SELECT id FROM items WHERE parent_id = ?");
    q.bind(1, impl_->id);
    while (q.step()) existing.insert(q.i64(0));
    std::set<int64_t> kept;
    Stmt upd(*ds.db, "UPDATE items SET seq = ?, version = version + 1 WHERE id = ?");
    int64_t seq = 0;
    for (auto& list : children) {
      for (GxDDO* c : list) {
        GxDDOImpl* ci = ddoImpl(c);
        ++seq;
        // A listed child is updated in place only if it is stored, still a child of this item, and
        // not already handled in this pass. Anything else gets a new row, including a second
        // listing of the same child. Example: existing {5, 6}, list [6, new] gives 6 updated at
        // seq 1 and new inserted at seq 2; 5 is then deleted.
        if (ci->stored && existing.count(ci->id) && !kept.count(ci->id)) {
          upd.reset();
          upd.bind(1, seq).bind(2, ci->id).run();
          writeValues(ds, ci, ci->id);
          kept.insert(ci->id);
          pending.entries.push_back({ci, ci->id, ci->version + 1, true});
        } else {
          pending.entries.push_back({ci, insertRow(ds, ci, impl_->id, seq), 1, true});
        }
      }
    }
    // Existing child rows that no listed child kept are removed.
    Stmt del(*ds.db, "DELETE FROM items WHERE id = ?");
    for (int64_t old : existing)
      if (!kept.count(old)) {
        del.reset();
        del.bind(1, old).run();
      }
    writeParts(ds, parts, impl_->id);
  }
  w.commit();
  pending.apply();
}

void GxDDO::del() {
  faultPoint(GxFaultOp::kDel);
  GxDatastoreDVXImpl& ds = connectedDs(impl_);
  requireNotPart(impl_, "del");
  syncWithTransactions(*impl_);
  if (!impl_->stored) GX_THROW(GX_EXC_NOT_STORED, "del: item is not stored");
  requireTypeWritable(ds, *impl_->type, "del");
  WriteScope w(*ds.db);
  // version 0 means only existence and checkout are checked, not staleness.
  checkWritable(ds, impl_->id, 0);
  requireRight(ds, impl_->id, GX_RIGHT_DELETE, "del");
  Stmt del(*ds.db, "DELETE FROM items WHERE id = ?");
  del.bind(1, impl_->id).run();
  w.commit();
  // Built after commit. The item and each child object in its components become unstored with id
  // 0, and their checkout owners are cleared.
  Pending pending;
  pending.entries.push_back({impl_, 0, 0, false});
  for (gxCollection* c : impl_->comps)
    for (long k = 0; k < c->count(); ++k) {
      GxAny a = c->elementAt(k);
      GxDDO* child = a.kind() == GxAny::kObject ? dynamic_cast<GxDDO*>(a.asObject()) : nullptr;
      if (child) pending.entries.push_back({ddoImpl(child), 0, 0, false});
    }
  pending.apply();
}
