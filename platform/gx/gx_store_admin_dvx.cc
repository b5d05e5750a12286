/*
 * Administers one server: it creates the server's database and lists it in the servers file, and
 * it writes users, groups, item types, MIME types, access entries, check-outs and attribute values
 * straight into the server's tables. Each instance owns a GxDatastoreDVXImpl, opened on one server
 * and flagged as administrator, whose db connection every method uses. Each writing method opens a
 * WriteScope first, checks its input inside it and commits last, so a throw before the commit
 * leaves the store unchanged. Methods that change item types clear the impl's catalog after
 * committing, so later lookups read the new definitions.
 */
#include "platform/gx/gx_store_admin_dvx.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

#include "platform/gx/internal/access.h"
#include "platform/gx/internal/datastore_impl.h"
#include "platform/gx/internal/gx_throw.h"
#include "platform/gx/internal/servers_file.h"
#include "shared/env/env.h"

using namespace gx_internal;

namespace {

// Gives the folder part of a path: "gxservers.conf" gives ".", "/gxservers.conf" gives "/", and
// "/etc/gx/gxservers.conf" gives "/etc/gx".
std::string folderOf(const std::string& file) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

// `extra` lists the punctuation allowed besides letters and digits; it is also quoted in the error
// text, so callers pass exactly what validName accepts.
void checkName(const std::string& what, const std::string& name, const char* extra) {
  if (!validName(name, extra))
    GX_THROW(GX_EXC_BAD_ARGUMENT, what + " '" + name + "' is not valid (1 to 64 letters, digits or " + extra + ")");
}

// `names` is shared with the caller, so in defineItemType a component name that equals one of the
// type's attribute names is caught as a duplicate too.
void checkAttrs(const std::string& owner, const std::vector<GxAttrSpecDVX>& attrs, std::set<std::string>& names) {
  for (const GxAttrSpecDVX& a : attrs) {
    checkName("attribute name", a.name, "_.-");
    // GxParts is refused as an attribute name, whatever the type.
    if (a.name == "GxParts") GX_THROW(GX_EXC_BAD_ARGUMENT, "attribute name GxParts is reserved");
    if (!names.insert(a.name).second)
      GX_THROW(GX_EXC_DUPLICATE, owner + ": attribute '" + a.name + "' is defined twice");
    // Only text attributes need a length; for an integer attribute maxLength is ignored here and
    // stored as 0 by insertType.
    if (!a.integer && (a.maxLength < 1 || a.maxLength > 1048576))
      GX_THROW(GX_EXC_BAD_VALUE, owner + ": attribute '" + a.name + "' needs a maximum length of 1..1048576");
  }
}

// Writes one type row, then its attributes in the order given, at positions 1, 2, 3 and so on; a
// parent of 0 makes it a root type. It returns the new type's id so that components can point to
// it.
int64_t insertType(Connection& db, const std::string& name, int64_t parent, short classification,
                   const std::vector<GxAttrSpecDVX>& attrs) {
  Stmt t(db, "INSERT INTO item_types(name, parent_id, classification) VALUES(?, ?, ?) RETURNING id");
  t.bind(1, name).bind(2, parent).bind(3, static_cast<int64_t>(classification)).step();
  int64_t id = t.i64(0);
  Stmt a(db, "INSERT INTO attributes(type_id, pos, name, is_integer, max_length, nullable) VALUES(?, ?, ?, ?, ?, ?)");
  int64_t pos = 0;
  for (const GxAttrSpecDVX& s : attrs) {
    // The attribute statement is prepared once and reset before each row, so bindings never carry
    // over from the attribute before.
    a.reset();
    a.bind(1, id).bind(2, ++pos).bind(3, s.name).bind(4, s.integer ? 1 : 0);
    a.bind(5, static_cast<int64_t>(s.integer ? 0 : s.maxLength)).bind(6, s.nullable ? 1 : 0).run();
  }
  return id;
}

// True when `sql`, with `key` bound to its only parameter, returns at least one row.
bool exists(Connection& db, const char* sql, const std::string& key) {
  Stmt s(db, sql);
  s.bind(1, key);
  return s.step();
}

}  // namespace

std::string GxStoreAdminDVX::defaultServersFile() { return serversFilePath(); }

void GxStoreAdminDVX::createServer(const std::string& serversFile, const std::string& name,
                                   const std::string& dbPath) {
  // An empty servers file argument means the default servers file.
  const std::string file = serversFile.empty() ? serversFilePath() : serversFile;
  checkName("server name", name, "_.-");
  if (dbPath.empty()) GX_THROW(GX_EXC_BAD_ARGUMENT, "server file path is empty");
  if (dbPath.find('#') != std::string::npos || dbPath.find('\n') != std::string::npos)
    GX_THROW(GX_EXC_BAD_ARGUMENT, "server file path may not contain '#' or a line break");
  // Server names are compared without regard to letter case, so "Main" is refused when "main" is
  // already listed.
  for (const ServerEntry& e : readServersFile(file))
    if (equalsNoCase(e.name, name)) GX_THROW(GX_EXC_DUPLICATE, "server " + e.name + " is already listed in " + file);
  const bool pg = isPgTarget(dbPath);
  // A relative SQLite path is taken from the servers file's folder: with the file
  // "/etc/gx/gxservers.conf" and "srv.db", the store is opened at "/etc/gx/srv.db". The line
  // written to the file still holds "srv.db" as given.
  const std::string path = pg || dbPath[0] == '/' ? dbPath : folderOf(file) + "/" + dbPath;
  // Nothing to undo on PostgreSQL: the schema is made in one transaction, and
  // a database made for it is left empty.
  auto undo = [&] {
    // Only an SQLite file is removed; a PostgreSQL target is left as it stands.
    if (!pg) ::unlink(path.c_str());
  };
  std::unique_ptr<Connection> db = openStore(path, true);
  try {
    createSchema(*db);
  } catch (...) {
    // The connection is closed before the file is unlinked, so no open handle is left on the
    // removed file.
    db.reset();
    undo();
    throw;
  }
  // The store is closed before the server is listed, so the servers file never names a server
  // whose schema was not built.
  db.reset();
  // Appending one short line with O_APPEND keeps concurrent writers' lines whole.
  int fd = qel::Env::Current()->openFile(file, O_WRONLY | O_APPEND | O_CREAT, 0644);
  // The line holds dbPath as the caller gave it, not the resolved path, so a relative path stays
  // relative to the servers file.
  std::string line = name + " = " + dbPath + "\n";
  // A short write counts as a failure; errno is saved before close can overwrite it, and the new
  // SQLite file is removed so that no unlisted store is left behind.
  if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    int err = errno;
    if (fd >= 0) ::close(fd);
    undo();
    GX_THROW(GX_EXC_SERVERS_FILE, "cannot write servers file " + file + ": " + std::strerror(err));
  }
  ::close(fd);
}

// The destructor does not run when a constructor throws, so impl_ is deleted here by hand before
// the exception goes on.
GxStoreAdminDVX::GxStoreAdminDVX(const std::string& serversFile, const std::string& name)
    : impl_(new GxDatastoreDVXImpl) {
  try {
    impl_->open(serversFile, name);
    impl_->isAdmin = true;  // whoever may write the file administers it
  } catch (...) {
    delete impl_;
    throw;
  }
}

GxStoreAdminDVX::~GxStoreAdminDVX() { delete impl_; }

// The check for an existing user and the insert happen in one transaction, so no other writer can
// add the same id in between.
void GxStoreAdminDVX::addUser(const std::string& userId, const std::string& password) {
  checkName("user id", userId, "_.-@");
  WriteScope w(*impl_->db);
  if (exists(*impl_->db, "SELECT 1 FROM users WHERE name = ?", userId))
    GX_THROW(GX_EXC_DUPLICATE, "user '" + userId + "' exists already");
  storePassword(*impl_->db, userId, password, true);
  w.commit();
}

// The user id is not checked here; storePassword is called with false rather than the true that
// addUser passes.
void GxStoreAdminDVX::setPassword(const std::string& userId, const std::string& password) {
  WriteScope w(*impl_->db);
  storePassword(*impl_->db, userId, password, false);
  w.commit();
}

void GxStoreAdminDVX::addGroup(const std::string& group) {
  checkName("group name", group, "_.-@");
  WriteScope w(*impl_->db);
  if (exists(*impl_->db, "SELECT 1 FROM user_groups WHERE name = ?", group))
    GX_THROW(GX_EXC_DUPLICATE, "group '" + group + "' exists already");
  Stmt s(*impl_->db, "INSERT INTO user_groups(name) VALUES(?)");
  s.bind(1, group).run();
  w.commit();
}

// Both names must already exist; adding a membership that is already there does nothing, because
// of ON CONFLICT DO NOTHING.
void GxStoreAdminDVX::addMember(const std::string& group, const std::string& userId) {
  WriteScope w(*impl_->db);
  if (!exists(*impl_->db, "SELECT 1 FROM user_groups WHERE name = ?", group))
    GX_THROW(GX_EXC_UNKNOWN_USER, "unknown group '" + group + "'");
  if (!exists(*impl_->db, "SELECT 1 FROM users WHERE name = ?", userId))
    GX_THROW(GX_EXC_UNKNOWN_USER, "unknown user '" + userId + "'");
  Stmt s(*impl_->db, "INSERT INTO members(grp, usr) VALUES(?, ?) ON CONFLICT DO NOTHING");
  s.bind(1, group).bind(2, userId).run();
  w.commit();
}

// All names, lengths and duplicates are checked before the transaction opens, so a bad spec never
// touches the database.
void GxStoreAdminDVX::defineItemType(const GxItemTypeSpecDVX& spec) {
  checkName("item type name", spec.name, "_-");
  if (spec.name == "DVXBASE") GX_THROW(GX_EXC_BAD_ARGUMENT, "item type name DVXBASE is reserved for content parts");
  // Only 1 (item) and 2 (document) are accepted.
  if (spec.classification != 1 && spec.classification != 2)
    GX_THROW(GX_EXC_BAD_VALUE, "classification must be 1 (item) or 2 (document)");
  std::set<std::string> names;
  checkAttrs(spec.name, spec.attributes, names);
  for (const GxComponentSpecDVX& c : spec.components) {
    checkName("child component name", c.name, "_-");
    if (!names.insert(c.name).second)
      GX_THROW(GX_EXC_DUPLICATE, spec.name + ": name '" + c.name + "' is used twice");
    // Each component gets its own set of attribute names, so two components, or a component and
    // its parent, may use the same attribute name.
    std::set<std::string> childNames;
    checkAttrs(spec.name + "/" + c.name, c.attributes, childNames);
  }
  WriteScope w(*impl_->db);
  // parent_id = 0 marks a root type, so only root types are checked for a clash; a component may
  // share its name with another type's component.
  Stmt e(*impl_->db, "SELECT 1 FROM item_types WHERE parent_id = 0 AND name = ?");
  e.bind(1, spec.name);
  if (e.step()) GX_THROW(GX_EXC_DUPLICATE, "item type '" + spec.name + "' exists already");
  int64_t id = insertType(*impl_->db, spec.name, 0, spec.classification, spec.attributes);
  // Components are always stored with classification 1, whatever the parent's classification is.
  for (const GxComponentSpecDVX& c : spec.components) insertType(*impl_->db, c.name, id, 1, c.attributes);
  w.commit();
  // The catalog is cleared only after the commit, so the next lookup reads the type just defined.
  impl_->catalog.clear();
}

void GxStoreAdminDVX::addMimeType(const std::string& mimeType, const std::string& suffixes) {
  // Only an empty value or one without a '/' is refused; the suffixes text is stored as given.
  if (mimeType.empty() || mimeType.find('/') == std::string::npos)
    GX_THROW(GX_EXC_BAD_ARGUMENT, "MIME type '" + mimeType + "' is not of the form type/subtype");
  WriteScope w(*impl_->db);
  if (exists(*impl_->db, "SELECT 1 FROM mime_types WHERE mime = ?", mimeType))
    GX_THROW(GX_EXC_DUPLICATE, "MIME type '" + mimeType + "' exists already");
  Stmt s(*impl_->db, "INSERT INTO mime_types(mime, suffixes) VALUES(?, ?)");
  s.bind(1, mimeType).bind(2, suffixes).run();
  w.commit();
}

// Can be run again on the same server: types and MIME types that exist are kept, while the
// qeladmin password, its administrator flag and the QELconfig write protection are set on every
// run.
void GxStoreAdminDVX::initQel(const std::string& qeladminPassword) {
  // Builds a text attribute with the given length, nullable by default.
  auto text = [](const char* n, long len) {
    GxAttrSpecDVX a;
    a.name = n;
    a.maxLength = len;
    return a;
  };
  GxItemTypeSpecDVX config;
  config.name = "QELconfig";
  config.attributes = {text("QELkey", 64)};
  config.components = {{"QELvalue", {text("QELvalue", 4000)}}};
  GxItemTypeSpecDVX doc;
  doc.name = "QELDocument";
  doc.classification = 2;
  doc.attributes = {text("Title", 254), text("Author", 128), text("eRecord", 8), text("eRecordID", 4000)};
  GxItemTypeSpecDVX mail;
  mail.name = "QELMail";
  mail.classification = 2;
  mail.attributes = {text("Subject", 254), text("Sender", 254), text("Mail.eRecord", 8),
                     text("Mail.eRecordID", 4000)};
  const std::pair<const char*, const char*> mimes[] = {
      {"text/plain", "txt,text,log"},
      {"application/pdf", "pdf"},
      // Callers take the first definition whose list contains the suffix as a
      // substring, so "doc" must come before "docx" (and so on) or .doc files
      // would get the docx type.
      {"application/msword", "doc,dot"},
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx,docm"},
      {"application/vnd.ms-excel", "xls,xlt"},
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx,xlsm"},
      {"application/vnd.ms-powerpoint", "ppt,pps"},
      {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"},
      {"application/vnd.ms-outlook", "msg"},
      {"message/rfc822", "eml"},
      {"text/html", "html,htm"},
      {"application/xml", "xml"},
      {"application/rtf", "rtf"},
      {"image/jpeg", "jpg,jpeg"},
      {"image/png", "png"},
      {"image/tiff", "tif,tiff"},
      {"application/zip", "zip"},
  };

  // One transaction: define what is missing, keep what is there.
  WriteScope w(*impl_->db);
  // A type already present is skipped as a whole, and its attributes are left as they are; nothing
  // here compares them with this spec.
  for (const GxItemTypeSpecDVX* spec : {&config, &doc, &mail}) {
    Stmt e(*impl_->db, "SELECT 1 FROM item_types WHERE parent_id = 0 AND name = ?");
    e.bind(1, spec->name);
    if (e.step()) continue;
    int64_t id = insertType(*impl_->db, spec->name, 0, spec->classification, spec->attributes);
    for (const GxComponentSpecDVX& c : spec->components) insertType(*impl_->db, c.name, id, 1, c.attributes);
  }
  bool known = exists(*impl_->db, "SELECT 1 FROM users WHERE name = ?", "qeladmin");
  // The last argument is true only when qeladmin is new, so an existing account only gets its
  // password reset.
  storePassword(*impl_->db, "qeladmin", qeladminPassword, !known);
  Stmt admin(*impl_->db, "UPDATE users SET is_admin = 1 WHERE name = 'qeladmin'");
  admin.run();
  // Every user reads the configuration item at logon; only administrators
  // may change it, or one user could point everyone at another server.
  Stmt protect(*impl_->db, "UPDATE item_types SET admin_write = 1 WHERE parent_id = 0 AND name = 'QELconfig'");
  // Runs on every call, so QELconfig is made admin-only even when it was defined before.
  protect.run();
  for (const auto& m : mimes) {
    // ON CONFLICT DO NOTHING keeps a MIME type already there, with its suffixes, and adds only
    // those that are missing.
    Stmt s(*impl_->db, "INSERT INTO mime_types(mime, suffixes) VALUES(?, ?) ON CONFLICT DO NOTHING");
    s.bind(1, m.first).bind(2, m.second).run();
  }
  w.commit();
  // Cleared because item types may have been added in this transaction.
  impl_->catalog.clear();
}

namespace {

// "name: other, other" per row of `sql` (name, other or NULL), rows ordered
// by name and other. Joined here: the engines spell string aggregation apart.
std::vector<std::string> joinedLines(Connection& db, const char* sql) {
  // Relies on the ORDER BY of `sql`: rows with the same name must come together. For example,
  // (alice, auditors), (alice, staff), (bob, NULL) gives "alice: auditors, staff" and "bob: ".
  std::vector<std::string> out;
  Stmt s(db, sql);
  std::string last;
  bool any = false;
  while (s.step()) {
    if (!any || s.text(0) != last) {
      last = s.text(0);
      out.push_back(last + ": ");
      any = true;
    } else {
      out.back() += ", ";
    }
    // A NULL second column, from a LEFT JOIN with no match, leaves the line as "name: ".
    if (!s.isNull(1)) out.back() += s.text(1);
  }
  return out;
}

}  // namespace

// One line per user with the groups it belongs to, users without groups included.
std::vector<std::string> GxStoreAdminDVX::listUsers() const {
  return joinedLines(*impl_->db,
                     "SELECT u.name, m.grp FROM users u LEFT JOIN members m ON m.usr = u.name ORDER BY u.name, m.grp");
}

// One line per group with its members, empty groups included.
std::vector<std::string> GxStoreAdminDVX::listGroups() const {
  return joinedLines(*impl_->db,
                     "SELECT g.name, m.usr FROM user_groups g LEFT JOIN members m ON m.grp = g.name "
                     "ORDER BY g.name, m.usr");
}

std::vector<std::string> GxStoreAdminDVX::listItemTypes() const {
  std::vector<std::string> out;
  // Formats one attribute, e.g. "  Title string(10)", "  Num integer" or "  Req string(5) not
  // null".
  auto attrLine = [](const AttrDef& a, const char* indent) {
    return std::string(indent) + a.name + " " +
           (a.integer ? std::string("integer") : "string(" + std::to_string(a.maxLength) + ")") +
           (a.nullable ? "" : " not null");
  };
  for (const TypeRef& t : impl_->catalog.roots(*impl_->db)) {
    out.push_back(t->name + " (classification " + std::to_string(t->classification) + ")");
    for (const AttrDef& a : t->attrs) out.push_back(attrLine(a, "  "));
    for (const auto& c : t->components) {
      out.push_back("  child " + c.first);
      // A component's attributes are looked up through its type id, held in c.second.
      for (const AttrDef& a : impl_->catalog.byId(*impl_->db, c.second)->attrs) out.push_back(attrLine(a, "    "));
    }
  }
  return out;
}

std::vector<std::string> GxStoreAdminDVX::listMimeTypes() const {
  std::vector<std::string> out;
  // Ordered by seq rather than by name, so definition order is kept; this is the order in which
  // suffix matching finds the first fit.
  Stmt s(*impl_->db, "SELECT mime, suffixes FROM mime_types ORDER BY seq");
  while (s.step()) out.push_back(s.text(0) + ": " + s.text(1));
  return out;
}

std::vector<std::string> GxStoreAdminDVX::listItems(const std::string& itemType) const {
  // Only root types are found, so a component name is reported as an unknown item type.
  TypeRef t = impl_->catalog.root(*impl_->db, itemType);
  if (!t) GX_THROW(GX_EXC_UNKNOWN_ITEM_TYPE, "unknown item type '" + itemType + "'");
  std::vector<std::string> out;
  Stmt s(*impl_->db, "SELECT id, checked_out_by FROM items WHERE type_id = ? ORDER BY id");
  s.bind(1, t->id);
  // The value statement is prepared once and rebound for each item. The result is, for example,
  // "12: Num=3 Title=Hello (checked out by alice)", with the attributes sorted by name.
  Stmt v(*impl_->db, "SELECT attr, val FROM item_values WHERE item_id = ? ORDER BY attr");
  while (s.step()) {
    std::string line = std::to_string(s.i64(0)) + ":";
    v.reset();
    v.bind(1, s.i64(0));
    while (v.step()) line += " " + v.text(0) + "=" + v.text(1);
    if (!s.isNull(1)) line += " (checked out by " + s.text(1) + ")";
    out.push_back(line);
  }
  return out;
}

void GxStoreAdminDVX::setAdministrator(const std::string& userId, bool admin) {
  WriteScope w(*impl_->db);
  Stmt s(*impl_->db, "UPDATE users SET is_admin = ? WHERE name = ?");
  s.bind(1, static_cast<int64_t>(admin ? 1 : 0)).bind(2, userId).run();
  // No row matched means no such user; the transaction is then left uncommitted.
  if (s.changes() == 0) GX_THROW(GX_EXC_UNKNOWN_USER, "unknown user '" + userId + "'");
  w.commit();
}

std::vector<GxAclEntryDVX> GxStoreAdminDVX::itemEntries(long itemId) const {
  // A child item id is mapped to its root, and the root's entries are returned.
  return loadEntries(*impl_->db, rootOf(*impl_, itemId));
}

void GxStoreAdminDVX::setItemEntries(long itemId, const std::vector<GxAclEntryDVX>& entries) {
  WriteScope w(*impl_->db);
  const int64_t root = rootOf(*impl_, itemId);
  // Every user and group principal is checked before anything is stored, so one unknown name
  // stores none of the entries. Entries of other kinds are not checked here.
  for (const GxAclEntryDVX& e : entries) {
    if (e.kind == GX_ACL_USER && !exists(*impl_->db, "SELECT 1 FROM users WHERE name = ?", e.principal))
      GX_THROW(GX_EXC_UNKNOWN_USER, "unknown user '" + e.principal + "'");
    if (e.kind == GX_ACL_GROUP && !exists(*impl_->db, "SELECT 1 FROM user_groups WHERE name = ?", e.principal))
      GX_THROW(GX_EXC_UNKNOWN_USER, "unknown group '" + e.principal + "'");
  }
  storeEntries(*impl_->db, root, entries);
  w.commit();
}

std::vector<GxCheckOutDVX> GxStoreAdminDVX::listCheckOuts() const {
  std::vector<GxCheckOutDVX> out;
  Stmt s(*impl_->db, "SELECT id, type_id, checked_out_by FROM items WHERE checked_out_by IS NOT NULL ORDER BY id");
  while (s.step()) {
    GxCheckOutDVX c;
    c.itemId = static_cast<long>(s.i64(0));
    // The type name is looked up in the catalog for each row, by the item's type id.
    c.itemType = impl_->catalog.byId(*impl_->db, s.i64(1))->pidName();
    c.user = s.text(2);
    out.push_back(c);
  }
  return out;
}

std::string GxStoreAdminDVX::releaseCheckOut(long itemId) {
  WriteScope w(*impl_->db);
  // A child id is mapped to its root, whose row holds the check-out.
  const int64_t root = rootOf(*impl_, itemId);
  Stmt s(*impl_->db, "SELECT checked_out_by FROM items WHERE id = ?");
  s.bind(1, root);
  // The holder is read before the update clears it; "" means the item was not checked out.
  std::string holder = s.step() && !s.isNull(0) ? s.text(0) : "";
  // The update runs even when nothing was checked out; the result is the same.
  Stmt u(*impl_->db, "UPDATE items SET checked_out_by = NULL WHERE id = ?");
  u.bind(1, root).run();
  w.commit();
  return holder;
}

std::vector<std::pair<std::string, std::vector<std::string>>> GxStoreAdminDVX::rootItemTypes() const {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const TypeRef& t : impl_->catalog.roots(*impl_->db)) {
    std::vector<std::string> names;
    for (const AttrDef& a : t->attrs) names.push_back(a.name);
    out.emplace_back(t->name, names);
  }
  return out;
}

std::vector<std::pair<long, std::string>> GxStoreAdminDVX::attributeValues(const std::string& itemType,
                                                                           const std::string& attr) const {
  TypeRef t = impl_->catalog.root(*impl_->db, itemType);
  if (!t) GX_THROW(GX_EXC_UNKNOWN_ITEM_TYPE, "unknown item type '" + itemType + "'");
  // The attribute is checked against the type first, so an unknown name throws instead of giving
  // an empty list.
  if (t->attrIndex(attr) < 0)
    GX_THROW(GX_EXC_UNKNOWN_ATTRIBUTE, "item type " + itemType + " has no attribute '" + attr + "'");
  std::vector<std::pair<long, std::string>> out;
  // Only items that have a stored value for `attr` appear; an item without one is left out, not
  // listed with "".
  Stmt s(*impl_->db,
         "SELECT i.id, v.val FROM items i JOIN item_values v ON v.item_id = i.id "
         "WHERE i.type_id = ? AND v.attr = ? ORDER BY i.id");
  s.bind(1, t->id).bind(2, attr);
  while (s.step()) out.emplace_back(static_cast<long>(s.i64(0)), s.text(1));
  return out;
}

void GxStoreAdminDVX::setAttributes(long itemId,
                                    const std::vector<std::pair<std::string, std::optional<std::string>>>& values,
                                    const std::vector<std::pair<std::string, std::optional<std::string>>>& expected) {
  WriteScope w(*impl_->db);
  // The LEFT JOIN to the parent row makes a child item count as checked out when its root is;
  // COALESCE takes the root's holder first.
  Stmt s(*impl_->db,
         "SELECT i.type_id, COALESCE(r.checked_out_by, i.checked_out_by) FROM items i "
         "LEFT JOIN items r ON r.id = i.parent_id WHERE i.id = ?");
  s.bind(1, static_cast<int64_t>(itemId));
  if (!s.step()) GX_THROW(GX_EXC_NO_SUCH_ITEM, "item " + std::to_string(itemId) + " does not exist");
  TypeRef t = impl_->catalog.byId(*impl_->db, s.i64(0));
  if (!s.isNull(1))
    GX_THROW(GX_EXC_CHECKED_OUT, "item " + std::to_string(itemId) + " is checked out by " + s.text(1) +
                                     " (release it first)");
  Stmt cur(*impl_->db, "SELECT val FROM item_values WHERE item_id = ? AND attr = ?");
  for (const auto& [attr, value] : expected) {
    cur.reset();
    cur.bind(1, static_cast<int64_t>(itemId)).bind(2, attr);
    // A missing row and a NULL value both read as nullopt, so an expected nullopt matches an
    // attribute that has no value.
    const std::optional<std::string> now = cur.step() && !cur.isNull(0) ? std::optional<std::string>(cur.text(0))
                                                                          : std::nullopt;
    if (now != value)
      GX_THROW(GX_EXC_STALE_ITEM, "item " + std::to_string(itemId) + ": attribute '" + attr +
                                      "' was changed by another writer");
  }
  Stmt del(*impl_->db, "DELETE FROM item_values WHERE item_id = ? AND attr = ?");
  Stmt ins(*impl_->db, "INSERT INTO item_values(item_id, attr, val) VALUES(?, ?, ?)");
  for (const auto& [attr, value] : values) {
    const int k = t->attrIndex(attr);
    if (k < 0) GX_THROW(GX_EXC_UNKNOWN_ATTRIBUTE, "item type " + t->pidName() + " has no attribute '" + attr + "'");
    const AttrDef& a = t->attrs[static_cast<size_t>(k)];
    std::optional<std::string> stored = value;
    if (!stored) {
      if (!a.nullable) GX_THROW(GX_EXC_NULL_NOT_ALLOWED, "attribute '" + attr + "' may not be null");
    } else if (a.integer) {
      const std::string& v = *stored;
      // Accepts an optional sign followed by 1 to 18 digits, which always fits in a long long, so
      // stoll cannot overflow. "+007" is stored as "7", and "-" or "" are refused.
      size_t p = (!v.empty() && (v[0] == '-' || v[0] == '+')) ? 1 : 0;
      bool digits = p < v.size() && v.size() - p <= 18;
      for (size_t i = p; digits && i < v.size(); ++i) digits = v[i] >= '0' && v[i] <= '9';
      if (!digits) GX_THROW(GX_EXC_BAD_VALUE, "attribute '" + attr + "' takes an integer, not '" + v + "'");
      stored = std::to_string(std::stoll(v));
    } else if (static_cast<long>(stored->size()) > a.maxLength) {
      GX_THROW(GX_EXC_BAD_VALUE, "value is longer than attribute '" + attr + "' allows (" +
                                     std::to_string(a.maxLength) + ")");
    }
    // The old value is deleted first and the new one inserted only when present, so nullopt leaves
    // the attribute with no value.
    del.reset();
    del.bind(1, static_cast<int64_t>(itemId)).bind(2, attr).run();
    if (stored) {
      ins.reset();
      ins.bind(1, static_cast<int64_t>(itemId)).bind(2, attr).bind(3, *stored).run();
    }
  }
  // The version goes up once per call, even when `values` is empty.
  Stmt bump(*impl_->db, "UPDATE items SET version = version + 1 WHERE id = ?");
  bump.bind(1, static_cast<int64_t>(itemId)).run();
  w.commit();
}
