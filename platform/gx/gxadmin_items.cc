/*
 * Implements gxadmin's item commands. Each handler takes the parsed Invocation and a GxAdminIo,
 * opens a GxStoreAdminDVX on the server named by the first argument, acts on it and prints to
 * io.out. The argument helpers turn text into item ids, record ids and access control entries, and
 * entryText and rightsText print entries back in the WHO=RIGHTS form that parseEntry reads. Two
 * commands share declaredItems, the list of each root item's record-id attribute: unknown-records
 * checks the listed ids against the records server over one logged-on HLNinterfaces session, and
 * forget-record rewrites one item's list. gxAdminItemCommands exposes the handlers as
 * command-table rows, and GxAdminIo::password chooses where a password comes from.
 */
#include "platform/gx/gxadmin_items.h"

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>

#include "hlnclient/HLNinterfaces.h"
#include "platform/gx/gx_exception.h"
#include "platform/gx/gx_store_admin_dvx.h"
#include "shared/env/env.h"
#include "shared/recattr/record_attr_names.h"
#include "shared/recattr/record_id_list.h"

namespace {

using qel::cli::Invocation;
using qel::cli::UsageError;

// Accepts only a whole decimal number of 1 or more that fills the string: "12" gives 12, while "",
// "12x", "0", "-3" and a value past the range of long (errno ERANGE) are usage errors.
long itemIdArg(const std::string& s) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end || errno != 0 || v < 1) throw UsageError("'" + s + "' is not an item id");
  return v;
}

// Makes the same checks as itemIdArg, except that zero and negative numbers pass, so "-5" gives
// -5.
long recordIdArg(const std::string& s) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end || errno != 0) throw UsageError("'" + s + "' is not a record id");
  return v;
}

// Index i of this string is the letter of bit 1 << i. rightsText and parseRights both read it, so
// each undoes the other.
const char kRightLetters[] = "redc";  // bits 1, 2, 4, 8

// Letters always come out in the fixed r, e, d, c order: rights 5 prints "rd" and 15 prints
// "redc", while 0, or a value with only bits above the fourth, prints "-".
std::string rightsText(long rights) {
  std::string s;
  for (int b = 0; b < 4; ++b)
    if (rights & (1L << b)) s += kRightLetters[b];
  return s.empty() ? "-" : s;
}

// ORs one bit per letter, so repeats are harmless: "rr" gives 1 and "dr" gives 5. Any other
// character is a usage error, including a NUL that strchr would find at the string's terminator.
// An empty text passes the loop without iterating and is refused after it.
long parseRights(const std::string& text, const std::string& entry) {
  if (text == "-") return 0;
  long rights = 0;
  for (char c : text) {
    const char* p = std::strchr(kRightLetters, c);
    if (c == '\0' || p == nullptr) throw UsageError("entry '" + entry + "': rights are letters of redc or -");
    rights |= 1L << (p - kRightLetters);
  }
  if (text.empty()) throw UsageError("entry '" + entry + "': no rights given (use - for none)");
  return rights;
}

GxAclEntryDVX parseEntry(const std::string& s) {
  // The text is split at its last '=', so "user:ann=re" gives a user entry for "ann" with rights
  // 3.
  const size_t eq = s.rfind('=');
  if (eq == std::string::npos) throw UsageError("entry '" + s + "': expected WHO=RIGHTS");
  const std::string who = s.substr(0, eq);
  GxAclEntryDVX e;
  // Rights are parsed before the principal, so a text with both parts wrong reports the rights.
  e.rights = parseRights(s.substr(eq + 1), s);
  if (who == "everyone") {
    e.kind = GX_ACL_EVERYONE;
  } else if (who.rfind("user:", 0) == 0 && who.size() > 5) {
    e.kind = GX_ACL_USER;
    e.principal = who.substr(5);
  } else if (who.rfind("group:", 0) == 0 && who.size() > 6) {
    e.kind = GX_ACL_GROUP;
    e.principal = who.substr(6);
  } else {
    throw UsageError("entry '" + s + "': expected user:NAME, group:NAME or everyone before '='");
  }
  return e;
}

// Any kind other than everyone or user prints as a group entry.
std::string entryText(const GxAclEntryDVX& e) {
  std::string who = e.kind == GX_ACL_EVERYONE ? "everyone"
                    : e.kind == GX_ACL_USER   ? "user:" + e.principal
                                              : "group:" + e.principal;
  return who + "=" + rightsText(e.rights);
}

// One item's record-id attribute, as the store holds it.
struct DeclaredItem {
  long itemId;
  // attr is the id-list attribute and value is its text on this item. recAttr is the other
  // attribute name that findRecordAttrNames gives for the type; forgetRecord sets it to "no" when
  // the list empties.
  std::string itemType, recAttr, attr, value;
};

// Collects, for each root item type, every item's value of the type's record-id attribute. A type
// for which findRecordAttrNames returns nonzero is skipped, so its items never appear.
std::vector<DeclaredItem> declaredItems(GxStoreAdminDVX& admin) {
  std::vector<DeclaredItem> out;
  for (const auto& [type, names] : admin.rootItemTypes()) {
    std::string rec, recId;
    if (qel::recattr::findRecordAttrNames(names.data(), names.size(), rec, recId) != 0) continue;
    for (const auto& [id, value] : admin.attributeValues(type, recId)) out.push_back({id, type, rec, recId, value});
  }
  return out;
}

// Whether the records server knows record `id`. Any failure but an unknown
// component stops the command: an unreachable server must not make every
// record look unknown.
bool recordKnown(HLNinterfaces& hln, long id) {
  try {
    // The field's value is dropped; only whether the call throws decides the answer.
    hln.getFilePlanComponentField(id, _bstr_t("FlPlnCmpntID"), false);
    return true;
  } catch (const char* text) {
    const std::string t = text ? text : "";
    // Only this text in the thrown message means the id is absent. Any other message becomes a
    // runtime_error that ends the command.
    if (t.find("unknown file-plan component id") != std::string::npos) return false;
    throw std::runtime_error("records server: " + t);
  }
}

int unknownRecords(const Invocation& inv, GxAdminIo& io) {
  const std::vector<std::string>& pos = inv.args;
  std::ostream& out = io.out;
  // The positional arguments are SERVER, URL, DATASOURCE and USER, in that order.
  GxStoreAdminDVX admin(io.servers, pos[0]);
  // The store is read before the password is asked for, so a bad SERVER fails without a prompt.
  const std::vector<DeclaredItem> items = declaredItems(admin);
  const std::string password =
      io.password(inv, "Password for " + pos[3] + " on " + pos[2] + " at " + pos[1] + ": ", false);

  HLNinterfaces hln;
  try {
    hln.initialize(CString(pos[1].c_str()));
    hln.integrationLogin(_bstr_t(pos[3].c_str()), _bstr_t(password.c_str()), _bstr_t(pos[2].c_str()), _bstr_t(""),
                         _bstr_t(""));
  } catch (const char* text) {
    throw std::runtime_error("records server: logon to " + pos[1] + " as " + pos[3] + " on " + pos[2] +
                             " failed: " + (text ? text : "no reason given") +
                             " (check the URL, that the records server runs, the data source and the password)");
  }
  // Caches each id's answer, so an id carried by many items costs one server call: two items that
  // both list 42 cause a single lookup.
  std::map<long, bool> known;
  int listed = 0;
  try {
    for (const DeclaredItem& d : items) {
      std::optional<std::vector<long>> ids = qel::recattr::parseRecordIdList(d.value);
      std::string line = std::to_string(d.itemId) + " " + d.itemType + " " + d.attr + "=" + d.value;
      // A value that does not parse is listed as unreadable and counted, with no server call.
      if (!ids) {
        out << line << " unreadable id list\n";
        ++listed;
        continue;
      }
      std::string unknown;
      for (long id : *ids) {
        auto it = known.find(id);
        if (it == known.end()) it = known.emplace(id, recordKnown(hln, id)).first;
        // Unknown ids are joined with commas in list order, for example "7,12".
        if (!it->second) unknown += (unknown.empty() ? "" : ",") + std::to_string(id);
      }
      if (!unknown.empty()) {
        out << line << " unknown " << unknown << "\n";
        ++listed;
      }
    }
  } catch (...) {
    try {
      hln.logout();
    } catch (...) {
    }
    throw;
  }
  try {
    // Only a C-string failure is ignored here; any other exception from logout propagates.
    hln.logout();
  } catch (const char*) {
    // The listing is complete; an ended session is the server's to clean up.
  }
  // The count covers unreadable lines and unknown lines alike.
  out << listed << " item(s) to repair\n";
  return 0;
}

// Takes the first occurrence of recordId off the first declared row for itemId: removing 7 from
// ids 7, 9, 7 keeps 9, 7. An unreadable list is not an error; it leaves no ids, so the item
// becomes undeclared.
int forgetRecord(GxStoreAdminDVX& admin, long itemId, long recordId, std::ostream& out) {
  for (const DeclaredItem& d : declaredItems(admin)) {
    if (d.itemId != itemId) continue;
    std::optional<std::vector<long>> ids = qel::recattr::parseRecordIdList(d.value);
    std::vector<long> rest;
    bool found = false;
    if (ids) {
      for (long id : *ids)
        if (id == recordId && !found) found = true;
        else rest.push_back(id);
    }
    // Only a readable list that lacks the id is refused, and nothing is written in that case.
    if (ids && !found) throw std::runtime_error("item " + std::to_string(itemId) + " does not carry record " +
                                                std::to_string(recordId));
    if (rest.empty()) {
      // No id left (or no readable list): the item is no longer declared.
      admin.setAttributes(itemId, {{d.attr, std::nullopt}, {d.recAttr, std::string("no")}});
      out << "item " << itemId << " is no longer declared\n";
    } else {
      // Only the id-list attribute is rewritten; recAttr keeps its value while any ids remain.
      admin.setAttributes(itemId, {{d.attr, qel::recattr::formatRecordIdList(rest)}});
      out << "item " << itemId << " keeps " << qel::recattr::formatRecordIdList(rest) << "\n";
    }
    return 0;
  }
  // Reached when no row of declaredItems has this item id.
  throw std::runtime_error("item " + std::to_string(itemId) + " carries no record ids");
}

int setAdmin(const Invocation& inv, GxAdminIo& io) {
  const auto& a = inv.args;
  // The flag is case-sensitive: only a lowercase "yes" or "no" is accepted.
  if (a[2] != "yes" && a[2] != "no") throw UsageError("set-admin takes yes or no");
  GxStoreAdminDVX(io.servers, a[0]).setAdministrator(a[1], a[2] == "yes");
  return 0;
}

int acl(const Invocation& inv, GxAdminIo& io) {
  std::vector<GxAclEntryDVX> entries = GxStoreAdminDVX(io.servers, inv.args[0]).itemEntries(itemIdArg(inv.args[1]));
  // An empty list reads as open because rightsOn grants every right on a root that has no entries.
  if (entries.empty()) io.out << "(no entries: open to every user)\n";
  for (const GxAclEntryDVX& e : entries) io.out << entryText(e) << "\n";
  return 0;
}

int setAcl(const Invocation& inv, GxAdminIo& io) {
  const auto& a = inv.args;
  std::vector<GxAclEntryDVX> entries;
  // Every entry is parsed before the store object is built, so one bad entry stops the command
  // with nothing written. No entries gives an empty list, which clears the item's entries.
  for (size_t i = 2; i < a.size(); ++i) entries.push_back(parseEntry(a[i]));
  GxStoreAdminDVX(io.servers, a[0]).setItemEntries(itemIdArg(a[1]), entries);
  return 0;
}

int checkouts(const Invocation& inv, GxAdminIo& io) {
  for (const GxCheckOutDVX& c : GxStoreAdminDVX(io.servers, inv.args[0]).listCheckOuts())
    io.out << c.itemId << " " << c.itemType << " " << c.user << "\n";
  return 0;
}

int release(const Invocation& inv, GxAdminIo& io) {
  const auto& a = inv.args;
  const bool byUser = inv.has("--user");
  // a holds the positional arguments only. With --user it must be SERVER alone; without it, SERVER
  // and at least one ITEMID.
  if (byUser && a.size() != 1) throw UsageError("release takes either ITEMIDs or --user USER");
  if (!byUser && a.size() < 2) throw UsageError("release needs ITEMIDs or --user USER");
  GxStoreAdminDVX admin(io.servers, a[0]);
  std::vector<long> ids;
  if (byUser) {
    const std::string user = inv.option("--user");
    // The ids are collected before any release, so releasing does not change the list being
    // walked. User names match without letter case.
    for (const GxCheckOutDVX& c : admin.listCheckOuts())
      if (strcasecmp(c.user.c_str(), user.c_str()) == 0) ids.push_back(c.itemId);
  } else {
    for (size_t i = 1; i < a.size(); ++i) ids.push_back(itemIdArg(a[i]));
  }
  for (long id : ids) {
    // An empty holder means the item was not checked out. It is reported, not treated as an error.
    const std::string holder = admin.releaseCheckOut(id);
    io.out << id << (holder.empty() ? " was not checked out" : " released (was checked out by " + holder + ")")
           << "\n";
  }
  return 0;
}

int forgetRecordCommand(const Invocation& inv, GxAdminIo& io) {
  GxStoreAdminDVX admin(io.servers, inv.args[0]);
  return forgetRecord(admin, itemIdArg(inv.args[1]), recordIdArg(inv.args[2]), io.out);
}

}  // namespace

std::vector<GxAdminCommand> gxAdminItemCommands() {
  using qel::cli::kAnyNumber;
  return {
      {"set-admin", "SERVER USER yes|no", "set a user's administrator flag", 3, 3, &setAdmin, {},
       "Administrators pass every item's access control.\n"},
      {"acl", "SERVER ITEMID", "an item's access control entries", 2, 2, &acl},
      {"set-acl", "SERVER ITEMID [ENTRY...]", "replace an item's entries", 2, kAnyNumber, &setAcl, {},
       "ENTRY is user:NAME=RIGHTS, group:NAME=RIGHTS or everyone=RIGHTS; RIGHTS are letters\n"
       "r (read), e (edit), d (delete), c (control), or - for none. No ENTRY opens the item\n"
       "to every user again. Named users and groups must exist.\n"},
      {"checkouts", "SERVER", "checked-out items and who holds each", 1, 1, &checkouts},
      {"release", "SERVER ITEMID...", "release check-outs, whoever holds them", 1, kAnyNumber, &release,
       {{"--user", "USER"}}, "With --user USER instead of ITEMIDs: every check-out of USER.\n"},
      {"unknown-records", "SERVER URL DATASOURCE USER", "items naming records the server lacks", 4, 4,
       &unknownRecords, {{"--password-file", "FILE"}},
       "URL is the records server's base URL (ZulSURL), DATASOURCE its database alias (ZulDB);\n"
       "USER logs on to it. USER's password is asked for on a terminal, else it is the first\n"
       "line of standard input, or of FILE (a file only its owner may read, mode 0600).\n"
       "Any records-server failure other than an unknown record stops the command (status 1).\n"},
      {"forget-record", "SERVER ITEMID RECORDID", "take a record id off an item", 3, 3, &forgetRecordCommand, {},
       "Taking the last one off marks the item not declared.\n"},
  };
}

std::string GxAdminIo::password(const Invocation& inv, const std::string& prompt, bool isNew) const {
  // A --password-file option takes precedence over a terminal and over standard input.
  if (inv.has("--password-file")) {
    try {
      return qel::cli::readPasswordFile(inv.option("--password-file"));
    } catch (const qel::cli::PasswordError& e) {
      throw std::runtime_error(e.what());
    }
  }
  try {
    return qel::cli::askPassword(passwords, prompt, isNew);
  } catch (const qel::cli::PasswordError& e) {
    // Nothing on standard input is a command line that does not fit; a
    // failed prompt is a failure.
    if (passwords.fd >= 0 && qel::Env::Current()->isTerminal(passwords.fd)) throw std::runtime_error(e.what());
    throw UsageError(e.what());
  }
}
