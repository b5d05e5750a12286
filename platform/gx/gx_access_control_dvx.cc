/*
 * Implements GxAccessControlDVX on top of the datastore's internal state. Each call that takes an
 * item first turns it into its root item's id through rootOfItem, which also checks that the
 * datastore is connected and that the item is bound, stored, belongs to this datastore and is not
 * a content part. The work is then handed to the access helpers. setEntries runs its checks and
 * the store inside a WriteScope that is committed only as its last step.
 */
#include "platform/gx/gx_access_control_dvx.h"

#include "platform/gx/gx_datastore_dvx.h"
#include "platform/gx/gx_ddo.h"
#include "platform/gx/internal/access.h"
#include "platform/gx/internal/gx_throw.h"
#include "platform/gx/internal/servers_file.h"

using namespace gx_internal;

bool GxAclEntryDVX::operator==(const GxAclEntryDVX& o) const {
  // Principals match in any letter case, so a user entry for "ALICE" equals one for "alice" with
  // the same rights.
  return kind == o.kind && rights == o.rights && equalsNoCase(principal, o.principal);
}

namespace {

GxDatastoreDVXImpl& connected(GxDatastoreDVX* ds) {
  if (!ds) GX_THROW(GX_EXC_BAD_ARGUMENT, "access control object without a datastore");
  GxDatastoreDVXImpl* i = dsImpl(ds);
  i->requireConnected();
  return *i;
}

// The root item id of a stored item of datastore `self`.
int64_t rootOfItem(GxDatastoreDVX* self, GxDDO* item, const char* what) {
  GxDatastoreDVXImpl& ds = connected(self);
  if (!item) GX_THROW(GX_EXC_BAD_ARGUMENT, std::string(what) + ": null item");
  GxDDOImpl* d = ddoImpl(item);
  requireBound(d);
  if (d->ds != self) GX_THROW(GX_EXC_BAD_ARGUMENT, std::string(what) + ": item belongs to another datastore");
  syncWithTransactions(*d);
  if (d->isPart) GX_THROW(GX_EXC_CONTENT, std::string(what) + ": a content part has no access control of its own");
  if (!d->stored) GX_THROW(GX_EXC_NOT_STORED, std::string(what) + ": item is not stored");
  // Entries are kept on the root item, so a child item is answered with its root's id.
  return rootOf(ds, d->id);
}

}  // namespace

GxAccessControlDVX::GxAccessControlDVX(GxDatastoreDVX* datastore) : ds_(datastore) {}
GxAccessControlDVX::~GxAccessControlDVX() {}

bool GxAccessControlDVX::isAdministrator() const { return connected(ds_).isAdmin; }

long GxAccessControlDVX::rightsOn(GxDDO* item) const {
  const int64_t root = rootOfItem(ds_, item, "rightsOn");
  return gx_internal::rightsOn(*dsImpl(ds_), root);
}

std::vector<GxAclEntryDVX> GxAccessControlDVX::getEntries(GxDDO* item) const {
  const int64_t root = rootOfItem(ds_, item, "getEntries");
  GxDatastoreDVXImpl& ds = *dsImpl(ds_);
  requireRight(ds, root, GX_RIGHT_READ, "getEntries");
  return loadEntries(*ds.db, root);
}

void GxAccessControlDVX::setEntries(GxDDO* item, const std::vector<GxAclEntryDVX>& entries) {
  GxDatastoreDVXImpl& ds = connected(ds_);
  // The write scope opens before any check, so the checks read the same state the store writes.
  // Nothing is committed unless every later step succeeds.
  WriteScope w(*ds.db);
  const int64_t root = rootOfItem(ds_, item, "setEntries");
  Stmt s(*ds.db, "SELECT checked_out_by FROM items WHERE id = ?");
  s.bind(1, root);
  // A check-out by another user blocks even an administrator. The name comparison ignores case,
  // and no row or a null column means the item is not checked out.
  if (s.step() && !s.isNull(0) && !equalsNoCase(s.text(0), ds.user))
    GX_THROW(GX_EXC_CHECKED_OUT, "setEntries: item " + std::to_string(root) + " is checked out by " + s.text(0));
  // On an open item only administrators may add entries, so that no user
  // can lock the others out of it.
  if (!ds.isAdmin && loadEntries(*ds.db, root).empty())
    GX_THROW(GX_EXC_ACCESS_DENIED, "setEntries: access denied: only administrators put entries on item " +
                                       std::to_string(root) + ", which has none");
  // The control right is checked only after the check-out and open-item checks have passed.
  requireRight(ds, root, GX_RIGHT_CONTROL, "setEntries");
  storeEntries(*ds.db, root, entries);
  w.commit();
}
