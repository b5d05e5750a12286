#pragma once
// GxStoreAdminDVX: defines what a server holds (the back end of gxadmin,
// also used by tests and set-up code). It works on the server's file
// directly, without a logon: whoever may write the file administers it.
//
// Failure: every operation throws GxException and is one transaction, so a
// failed one changes nothing. 19 for a duplicate definition, 17 for an
// unknown user or group, 4 for an empty or badly formed name, 7 for a bad
// length or classification, 14/16 as for GxDatastoreDVX::connect.
// Threading: one thread at a time; other processes may use the server at
// the same time.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gx/gx_access_control_dvx.h"
#include "platform/gx/gx_export.h"

struct GxDatastoreDVXImpl;

struct GXDVX_EXPORT GxAttrSpecDVX {
  std::string name;       // letters, digits, '_', '.', '-'; 1..64 bytes
  bool integer = false;   // false: text
  long maxLength = 254;   // text: 1..1048576 bytes; ignored for integers
  bool nullable = true;
};

struct GXDVX_EXPORT GxComponentSpecDVX {
  std::string name;  // as an item type name
  std::vector<GxAttrSpecDVX> attributes;
};

// A check-out as the store holds it.
struct GXDVX_EXPORT GxCheckOutDVX {
  long itemId = 0;
  std::string itemType;
  std::string user;
};

struct GXDVX_EXPORT GxItemTypeSpecDVX {
  std::string name;         // letters, digits, '_', '-'; 1..64 bytes; not "DVXBASE"
  short classification = 1; // 1 item, 2 document
  std::vector<GxAttrSpecDVX> attributes;     // names distinct
  std::vector<GxComponentSpecDVX> components;  // names distinct from attributes
};

class GXDVX_EXPORT GxStoreAdminDVX {
 public:
  // The servers file in effect: $GXSERVERS, else $QELROOT/gxservers.conf,
  // else "/gxservers.conf" (the system directory, as QELROOT defaults to "/").
  static std::string defaultServersFile();

  // Creates server `name` and appends "name = dbPath" to `serversFile`
  // (created when missing). `dbPath` is either a new SQLite file (mode 0600;
  // relative paths are taken relative to the servers file's folder) or a
  // PostgreSQL connection string ("postgresql://...", "postgres://..." or
  // "pg:key=value ...", see the README): the database is created when
  // missing (the role needs the right to) and gets the server's tables.
  // Throws 19 when the name is listed already, the file exists or the
  // database holds a server; 14 when the servers file cannot be written, the
  // database cannot be reached or the connection string holds a password.
  // When the servers file cannot be written, a new SQLite file is removed
  // again; a PostgreSQL database keeps its tables (drop them by hand).
  static void createServer(const std::string& serversFile, const std::string& name,
                           const std::string& dbPath);

  // Opens server `name` of `serversFile` (empty: defaultServersFile()).
  GxStoreAdminDVX(const std::string& serversFile, const std::string& name);
  ~GxStoreAdminDVX();
  GxStoreAdminDVX(const GxStoreAdminDVX&) = delete;
  GxStoreAdminDVX& operator=(const GxStoreAdminDVX&) = delete;

  // Users: the password is kept only as a salted PBKDF2-HMAC-SHA256 hash.
  // User ids match in any letter case and keep the case they were made with.
  void addUser(const std::string& userId, const std::string& password);
  void setPassword(const std::string& userId, const std::string& password);
  void addGroup(const std::string& group);
  void addMember(const std::string& group, const std::string& userId);
  void defineItemType(const GxItemTypeSpecDVX& spec);
  // Suffixes as one text, e.g. "doc,dot". Throws 19 for a known MIME type.
  void addMimeType(const std::string& mimeType, const std::string& suffixes);

  // Defines in one transaction what the integration needs; parts already
  // present are kept (so it can run twice):
  //  - item type "QELconfig" (attribute "QELkey", text 64) with child
  //    component "QELvalue" (attribute "QELvalue", text 4000);
  //  - user "qeladmin" with `qeladminPassword` (password reset when present),
  //    an administrator (see gx_access_control_dvx.h);
  //  - "QELconfig" items writable by administrators only (also when the
  //    item type was there already);
  //  - document item types "QELDocument" (Title, Author, eRecord, eRecordID)
  //    and "QELMail" (Subject, Sender, Mail.eRecord, Mail.eRecordID);
  //  - MIME types for txt, pdf, doc(x), xls(x), ppt(x), msg, eml, html, xml,
  //    rtf, jpg, png, tif, zip.
  void initQel(const std::string& qeladminPassword);

  // Sets or clears the administrator flag of a user. Throws 17 when unknown.
  void setAdministrator(const std::string& userId, bool admin);

  // Access control entries of item `itemId` (a child item: its root's).
  // Throws 9 when there is no such item.
  std::vector<GxAclEntryDVX> itemEntries(long itemId) const;
  // Replaces them, as GxAccessControlDVX::setEntries but without a logon:
  // users and groups named must exist (17), and a check-out does not stop it.
  void setItemEntries(long itemId, const std::vector<GxAclEntryDVX>& entries);

  // Check-outs, by item id.
  std::vector<GxCheckOutDVX> listCheckOuts() const;
  // Releases the check-out of item `itemId` (a child item: its root's),
  // whoever holds it. Returns the user who held it, "" when it was not
  // checked out. Throws 9 when there is no such item.
  std::string releaseCheckOut(long itemId);

  // Root item types with their attribute names in definition order.
  std::vector<std::pair<std::string, std::vector<std::string>>> rootItemTypes() const;
  // Items of root type `itemType` whose attribute `attr` has a value, as
  // (item id, value), by item id. Throws 5 or 6 for an unknown type or attribute.
  std::vector<std::pair<long, std::string>> attributeValues(const std::string& itemType,
                                                            const std::string& attr) const;
  // Sets attributes of item `itemId` (a value of nullopt: none), in one
  // transaction, as one change of the item (its version goes up). Throws 9,
  // 6 for an attribute its type lacks, 7 and 20 as GxDDO::setData, 12 when
  // the item is checked out (release it first); then nothing is changed.
  // `expected`: attributes that must still hold these values (nullopt:
  // none) inside that transaction, so that a read-modify-write cannot lose
  // another writer's change; otherwise throws 18 and changes nothing.
  void setAttributes(long itemId, const std::vector<std::pair<std::string, std::optional<std::string>>>& values,
                     const std::vector<std::pair<std::string, std::optional<std::string>>>& expected = {});

  // Listings for the tool, each line a readable text.
  std::vector<std::string> listUsers() const;    // "user: group, group"
  std::vector<std::string> listGroups() const;   // "group: user, user"
  std::vector<std::string> listItemTypes() const;  // one line per type, attribute, component
  std::vector<std::string> listMimeTypes() const;  // "mime: suffixes"
  std::vector<std::string> listItems(const std::string& itemType) const;  // "id: attr=value ..."

 private:
  GxDatastoreDVXImpl* impl_;
};
