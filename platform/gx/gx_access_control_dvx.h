#pragma once
// Item access control: entries on a root item that grant rights to users,
// groups or everyone. An item without entries is open to every user, as
// items always were; once it has entries, an ordinary user holds only the
// rights of the entries that name them, a group they belong to, or everyone.
// Administrators (users with the administrator flag, see gxadmin set-admin
// and init-qel) hold every right on every item. Child items are governed by
// their root item's entries.
//
// Enforced by the datastore for ordinary users: read for retrieve and
// createDDOFromPid (query results leave out items the user may not read),
// edit for update and checkOut, delete for del, control for setEntries
// (which on an item without entries only administrators may call).
// Item types marked for administrators ("QELconfig", by init-qel) can be
// added, updated, deleted and checked out only by administrators, whatever
// the entries; every user may read them.
// A refusal throws GxException 23 (GX_EXC_ACCESS_DENIED) and changes nothing.
//
// Entries are stored with the item: inside a transaction of the datastore
// they are part of it (a rollback undoes them), and they go when the item is
// deleted.
// Threading and ownership: as the datastore the object is made from.
#include <string>
#include <vector>

#include "platform/gx/gx_export.h"

class GxDatastoreDVX;
class GxDDO;

// Rights, combined with |.
enum GxAccessRightDVX : long {
  GX_RIGHT_READ = 0x1,     // retrieve the item, find it by query
  GX_RIGHT_EDIT = 0x2,     // update it, check it out
  GX_RIGHT_DELETE = 0x4,   // delete it
  GX_RIGHT_CONTROL = 0x8,  // change its entries
  GX_RIGHT_ALL = 0xF,
};

// Whom an entry names.
enum GxAclKindDVX : int {
  GX_ACL_USER = 1,
  GX_ACL_GROUP = 2,
  GX_ACL_EVERYONE = 3,  // every user; the principal is ""
};

struct GXDVX_EXPORT GxAclEntryDVX {
  GxAclKindDVX kind = GX_ACL_USER;
  std::string principal;  // user id or group name, matched in any letter case
  long rights = 0;        // GxAccessRightDVX bits; 0 grants nothing
  bool operator==(const GxAclEntryDVX& o) const;
};

class GXDVX_EXPORT GxAccessControlDVX {
 public:
  // REQUIRES: datastore non-null, outliving this object and connected while
  // it is used (otherwise the members throw 4 or 2).
  explicit GxAccessControlDVX(GxDatastoreDVX* datastore);
  ~GxAccessControlDVX();

  // Whether the logged-on user is an administrator (read at connect).
  bool isAdministrator() const;

  // The rights the logged-on user holds on `item` (GX_RIGHT_ALL for an
  // administrator or an item without entries). Throws 4 (null, unbound or
  // another datastore's item), 22 not stored, 9 gone.
  long rightsOn(GxDDO* item) const;

  // The item's entries ordered by kind, then principal; empty when it has
  // none. Needs the read right (23). Throws as rightsOn.
  std::vector<GxAclEntryDVX> getEntries(GxDDO* item) const;

  // Replaces the item's entries (an empty list makes it open again). Entries
  // naming the same principal are merged. Names need not exist on the
  // server: an entry for a group that is defined later takes effect then.
  // Needs an administrator, or the control right through the item's entries:
  // an item without entries gets its first ones from an administrator only
  // (23 otherwise). Throws 12 when another
  // user has the item checked out, 4 for a user or group entry without a
  // name, 7 for rights outside 0..15, and as rightsOn.
  void setEntries(GxDDO* item, const std::vector<GxAclEntryDVX>& entries);

 private:
  GxDatastoreDVX* ds_;
};
