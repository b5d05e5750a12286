/*
 * Decides what a datastore's user may do with an item, always judged on the item's root: a child's
 * rights are checked through rootOf. rightsOn evaluates a root's entries in C++, and
 * readableCondition builds the SQL form of the read case for queries. Both grant administrators
 * everything, and both grant everything on a root without entries. loadEntries and storeEntries
 * read and replace the item_acl rows behind both.
 */
#include "platform/gx/internal/access.h"

#include <map>
#include <utility>

#include "platform/gx/internal/gx_throw.h"
#include "platform/gx/internal/servers_file.h"

namespace gx_internal {

int64_t rootOf(GxDatastoreDVXImpl& ds, int64_t itemId) {
  // COALESCE gives the parent's id for a child and the item's own id for a root, looking one level
  // up.
  Stmt s(*ds.db, "SELECT COALESCE(parent_id, id) FROM items WHERE id = ?");
  s.bind(1, itemId);
  if (!s.step()) GX_THROW(GX_EXC_NO_SUCH_ITEM, "item " + std::to_string(itemId) + " does not exist");
  return s.i64(0);
}

long rightsOn(GxDatastoreDVXImpl& ds, int64_t rootId) {
  if (ds.isAdmin) return GX_RIGHT_ALL;
  std::vector<GxAclEntryDVX> entries = loadEntries(*ds.db, rootId);
  // A root without entries is open to every user.
  if (entries.empty()) return GX_RIGHT_ALL;
  std::vector<std::string> groups;
  // Group memberships are read at most once, on the first group entry, and never when no entry
  // names a group.
  bool groupsRead = false;
  long rights = 0;
  for (const GxAclEntryDVX& e : entries) {
    bool applies = e.kind == GX_ACL_EVERYONE || (e.kind == GX_ACL_USER && equalsNoCase(e.principal, ds.user));
    if (e.kind == GX_ACL_GROUP) {
      if (!groupsRead) {
        Stmt g(*ds.db, "SELECT grp FROM members WHERE usr = ?");
        g.bind(1, ds.user);
        while (g.step()) groups.push_back(g.text(0));
        groupsRead = true;
      }
      for (const std::string& name : groups)
        if (equalsNoCase(name, e.principal)) applies = true;
    }
    // Rights from all applying entries are ORed: everyone=r plus group:staff=e gives a member of
    // staff both r and e.
    if (applies) rights |= e.rights;
  }
  return rights;
}

namespace {

const char* rightName(long right) {
  switch (right) {
    case GX_RIGHT_READ: return "read";
    case GX_RIGHT_EDIT: return "edit";
    case GX_RIGHT_DELETE: return "delete";
    // Any value other than read, edit and delete is named control.
    default: return "control";
  }
}

}  // namespace

void requireRight(GxDatastoreDVXImpl& ds, int64_t itemId, long right, const char* op) {
  if (ds.isAdmin) return;
  const int64_t root = rootOf(ds, itemId);
  // The right is tested as a bit mask against the root's rights, and the message names the root,
  // not the item passed in.
  if ((rightsOn(ds, root) & right) == 0)
    GX_THROW(GX_EXC_ACCESS_DENIED, std::string(op) + ": access denied: user " + ds.user + " lacks the " +
                                       rightName(right) + " right on item " + std::to_string(root));
}

void requireTypeWritable(const GxDatastoreDVXImpl& ds, const TypeDef& type, const char* op) {
  if (ds.isAdmin || !type.adminWrite) return;
  GX_THROW(GX_EXC_ACCESS_DENIED, std::string(op) + ": access denied: items of type " + type.rootName +
                                     " may be written by administrators only, not by " + ds.user);
}

// The user parameter appears as "?N" in both places, so one bound value serves both. Kinds 1, 2
// and 3 are user, group and everyone, as in item_acl, and "& 1" tests the bit that rightsText
// prints as r.
std::string readableCondition(const GxDatastoreDVXImpl& ds, const std::string& rootExpr, int userParam) {
  if (ds.isAdmin) return "1 = 1";
  const std::string user = "?" + std::to_string(userParam);
  return "(NOT EXISTS (SELECT 1 FROM item_acl a WHERE a.item_id = " + rootExpr +
         ") OR EXISTS (SELECT 1 FROM item_acl a WHERE a.item_id = " + rootExpr +
         " AND (a.rights & 1) <> 0 AND (a.kind = 3 OR (a.kind = 1 AND a.principal = " + user +
         ") OR (a.kind = 2 AND a.principal IN (SELECT grp FROM members WHERE usr = " + user + ")))))";
}

std::vector<GxAclEntryDVX> loadEntries(Connection& db, int64_t rootId) {
  std::vector<GxAclEntryDVX> out;
  Stmt s(db, "SELECT kind, principal, rights FROM item_acl WHERE item_id = ? ORDER BY kind, principal");
  s.bind(1, rootId);
  while (s.step()) {
    GxAclEntryDVX e;
    e.kind = static_cast<GxAclKindDVX>(s.i64(0));
    e.principal = s.text(1);
    e.rights = static_cast<long>(s.i64(2));
    out.push_back(e);
  }
  return out;
}

// Every entry is checked and merged before the DELETE, so a bad entry throws with the old rows
// untouched.
void storeEntries(Connection& db, int64_t rootId, const std::vector<GxAclEntryDVX>& entries) {
  // Key: kind and the principal in lower case, so that names in other
  // letters merge as the store would match them.
  std::map<std::pair<int, std::string>, GxAclEntryDVX> merged;
  for (const GxAclEntryDVX& e : entries) {
    if (e.kind != GX_ACL_USER && e.kind != GX_ACL_GROUP && e.kind != GX_ACL_EVERYONE)
      GX_THROW(GX_EXC_BAD_ARGUMENT, "access control entry of unknown kind " + std::to_string(e.kind));
    if (e.rights < 0 || e.rights > GX_RIGHT_ALL)
      GX_THROW(GX_EXC_BAD_VALUE, "access control rights " + std::to_string(e.rights) + " out of range 0..15");
    GxAclEntryDVX n = e;
    // An everyone entry loses any principal, so several everyone entries merge into one.
    if (n.kind == GX_ACL_EVERYONE) n.principal.clear();
    else if (n.principal.empty()) GX_THROW(GX_EXC_BAD_ARGUMENT, "access control entry without a user or group name");
    std::string key = n.principal;
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    auto it = merged.find({n.kind, key});
    // The first spelling of a name is the one stored, and later duplicates only add rights:
    // user:Ann=r plus user:ann=e stores one row for Ann holding both bits.
    if (it == merged.end()) merged.emplace(std::make_pair(static_cast<int>(n.kind), key), n);
    else it->second.rights |= n.rights;
  }
  Stmt del(db, "DELETE FROM item_acl WHERE item_id = ?");
  del.bind(1, rootId).run();
  Stmt ins(db, "INSERT INTO item_acl(item_id, kind, principal, rights) VALUES(?, ?, ?, ?)");
  // Rows are inserted in the map's order of kind and lowercased name. reset clears the previous
  // run before the statement is bound again.
  for (const auto& [key, e] : merged) {
    ins.reset();
    ins.bind(1, rootId).bind(2, static_cast<int64_t>(e.kind)).bind(3, e.principal);
    ins.bind(4, static_cast<int64_t>(e.rights)).run();
  }
}

}  // namespace gx_internal
