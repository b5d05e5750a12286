#pragma once
// Access control inside the connector: rights of a datastore's user on a
// root item, the checks the operations make, and the entries' rows.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gx/gx_access_control_dvx.h"
#include "platform/gx/internal/datastore_impl.h"

namespace gx_internal {

// The root item of item `itemId` (itself for a root). Throws 9 when gone.
int64_t rootOf(GxDatastoreDVXImpl& ds, int64_t itemId);
// The rights of the datastore's user on root item `rootId`.
long rightsOn(GxDatastoreDVXImpl& ds, int64_t rootId);
// Throws 23 unless the user holds `right` on item `itemId` (or its root).
void requireRight(GxDatastoreDVXImpl& ds, int64_t itemId, long right, const char* op);
// Throws 23 when `type` is written by administrators only and the user is
// not one.
void requireTypeWritable(const GxDatastoreDVXImpl& ds, const TypeDef& type, const char* op);
// An SQL condition, true when the user may read the item whose root id is
// the SQL expression `rootExpr`; the user id is bound to parameter
// `userParam`. Always true for an administrator (nothing to bind then).
std::string readableCondition(const GxDatastoreDVXImpl& ds, const std::string& rootExpr, int userParam);

// The entries of root item `rootId`, ordered by kind and principal.
std::vector<GxAclEntryDVX> loadEntries(Connection& db, int64_t rootId);
// Replaces them (merging duplicates). REQUIRES: the caller's write scope.
// Throws 4 or 7 for a bad entry.
void storeEntries(Connection& db, int64_t rootId, const std::vector<GxAclEntryDVX>& entries);

}  // namespace gx_internal
