/*
 * Gives user and MIME-type administration objects for a connected datastore and runs their listing
 * queries against its database. Each public method first calls connected(). That helper throws a
 * bad-argument exception for a null datastore pointer and lets requireConnected() throw when no
 * connection is open. The factory methods return objects allocated with new that hold the same
 * datastore pointer, so the caller owns them and the datastore must outlive them. Each listing
 * returns a new gxCollection whose elements are newly allocated definition objects.
 */
#include <memory>

#include "platform/gx/gx_admin_dvx.h"

#include "platform/gx/gx_datastore_dvx.h"
#include "platform/gx/gx_defs_dvx.h"
#include "platform/gx/internal/datastore_impl.h"
#include "platform/gx/internal/fault_point.h"
#include "platform/gx/internal/gx_throw.h"

using namespace gx_internal;

namespace {

// Returns the implementation behind ds only after both checks pass, so callers get a reference to
// an open connection or an exception.
GxDatastoreDVXImpl& connected(GxDatastoreDVX* ds) {
  if (!ds) GX_THROW(GX_EXC_BAD_ARGUMENT, "administration object without a datastore");
  GxDatastoreDVXImpl* i = dsImpl(ds);
  i->requireConnected();
  return *i;
}

}  // namespace

GxDatastoreAdminDVX::GxDatastoreAdminDVX(GxDatastoreDVX* datastore) : ds_(datastore) {}
GxDatastoreAdminDVX::~GxDatastoreAdminDVX() {}
GxUserMgmtDVX* GxDatastoreAdminDVX::userMgmt() const {
  // The result is ignored: the call only makes a disconnected datastore throw before anything is
  // allocated.
  connected(ds_);
  return new GxUserMgmtDVX(ds_);
}
GxMimeTypeMgmtDVX* GxDatastoreAdminDVX::mimeTypeMgmt() const {
  connected(ds_);
  return new GxMimeTypeMgmtDVX(ds_);
}

GxUserMgmtDVX::GxUserMgmtDVX(GxDatastoreDVX* datastore) : ds_(datastore) {}
GxUserMgmtDVX::~GxUserMgmtDVX() {}

gxCollection* GxUserMgmtDVX::listGroupsForUser(const GxString& userId) const {
  faultPoint(GxFaultOp::kListGroupsForUser);
  GxDatastoreDVXImpl& ds = connected(ds_);
  // The user is looked up first so that an unknown name raises GX_EXC_UNKNOWN_USER, while a known
  // user without memberships gets an empty collection.
  Stmt u(*ds.db, "SELECT 1 FROM users WHERE name = ?");
  u.bind(1, userId.str());
  if (!u.step()) GX_THROW(GX_EXC_UNKNOWN_USER, "unknown user '" + userId.str() + "'");
  // The join drops memberships whose group is missing from user_groups; groups come back sorted by
  // name.
  Stmt s(*ds.db, "SELECT g.name FROM members m JOIN user_groups g ON g.name = m.grp WHERE m.usr = ? ORDER BY g.name");
  s.bind(1, userId.str());
  // The unique_ptr frees the partly filled collection if a step or an allocation throws; release()
  // hands ownership to the caller.
  std::unique_ptr<gxCollection> c(new gxCollection);
  while (s.step()) c->addElement(GxAny(static_cast<gxDataObjectBase*>(new GxGroupDefDVX(GxString(s.text(0))))));
  return c.release();
}

gxCollection* GxUserMgmtDVX::listUsers() const {
  GxDatastoreDVXImpl& ds = connected(ds_);
  Stmt s(*ds.db, "SELECT name FROM users ORDER BY name");
  std::unique_ptr<gxCollection> c(new gxCollection);
  while (s.step()) c->addElement(GxAny(static_cast<gxDataObjectBase*>(new gxEntityDef(GxString(s.text(0))))));
  return c.release();
}

GxMimeTypeMgmtDVX::GxMimeTypeMgmtDVX(GxDatastoreDVX* datastore) : ds_(datastore) {}
GxMimeTypeMgmtDVX::~GxMimeTypeMgmtDVX() {}

gxCollection* GxMimeTypeMgmtDVX::listMimeTypes() const {
  faultPoint(GxFaultOp::kListMimeTypes);
  GxDatastoreDVXImpl& ds = connected(ds_);
  // Rows come in seq order, not by name, so callers that take the first match on a suffix depend
  // on this order.
  Stmt s(*ds.db, "SELECT mime, suffixes FROM mime_types ORDER BY seq");
  std::unique_ptr<gxCollection> c(new gxCollection);
  while (s.step())
    c->addElement(GxAny(static_cast<gxDataObjectBase*>(
        new GxMimeTypeDefDVX(GxString(s.text(0)), GxString(s.text(1))))));
  return c.release();
}
