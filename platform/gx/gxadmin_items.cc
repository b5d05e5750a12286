#include "platform/gx/gxadmin_items.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "hlnclient/HLNinterfaces.h"
#include "platform/gx/gx_exception.h"
#include "platform/gx/gx_store_admin_dvx.h"
#include "shared/env/env.h"
#include "shared/recattr/record_attr_names.h"
#include "shared/recattr/record_id_list.h"

const char kGxAdminItemUsage[] =
    "  set-admin SERVER USER yes|no     administrator flag (administrators pass every item's access control)\n"
    "  acl SERVER ITEMID                an item's access control entries\n"
    "  set-acl SERVER ITEMID [ENTRY...] replace them (none: open to every user again)\n"
    "        ENTRY is user:NAME=RIGHTS, group:NAME=RIGHTS or everyone=RIGHTS;\n"
    "        RIGHTS letters r (read), e (edit), d (delete), c (control), or - for none\n"
    "  checkouts SERVER                 items checked out, with the user holding each\n"
    "  release SERVER ITEMID...         release those items' check-outs, whoever holds them\n"
    "  release SERVER --user USER       release every check-out of USER\n"
    "  unknown-records SERVER URL DATASOURCE USER [--password-file FILE]\n"
    "        items whose record ids the records server at URL does not know; USER logs on\n"
    "        to its DATASOURCE with the password from FILE (mode 0600) or stdin's first line\n"
    "  forget-record SERVER ITEMID RECORDID  take a record id off an item (the last one:\n"
    "        the item is no longer declared)\n";

namespace {

void need(const std::vector<std::string>& a, size_t min, size_t max, const char* cmd) {
  if (a.size() < min || a.size() > max) throw GxAdminUsageError(std::string("wrong number of arguments for ") + cmd);
}

long itemIdArg(const std::string& s) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end || errno != 0 || v < 1) throw GxAdminUsageError("'" + s + "' is not an item id");
  return v;
}

long recordIdArg(const std::string& s) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end || errno != 0) throw GxAdminUsageError("'" + s + "' is not a record id");
  return v;
}

const char kRightLetters[] = "redc";  // bits 1, 2, 4, 8

std::string rightsText(long rights) {
  std::string s;
  for (int b = 0; b < 4; ++b)
    if (rights & (1L << b)) s += kRightLetters[b];
  return s.empty() ? "-" : s;
}

long parseRights(const std::string& text, const std::string& entry) {
  if (text == "-") return 0;
  long rights = 0;
  for (char c : text) {
    const char* p = std::strchr(kRightLetters, c);
    if (c == '\0' || p == nullptr) throw GxAdminUsageError("entry '" + entry + "': rights are letters of redc or -");
    rights |= 1L << (p - kRightLetters);
  }
  if (text.empty()) throw GxAdminUsageError("entry '" + entry + "': no rights given (use - for none)");
  return rights;
}

GxAclEntryDVX parseEntry(const std::string& s) {
  const size_t eq = s.rfind('=');
  if (eq == std::string::npos) throw GxAdminUsageError("entry '" + s + "': expected WHO=RIGHTS");
  const std::string who = s.substr(0, eq);
  GxAclEntryDVX e;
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
    throw GxAdminUsageError("entry '" + s + "': expected user:NAME, group:NAME or everyone before '='");
  }
  return e;
}

std::string entryText(const GxAclEntryDVX& e) {
  std::string who = e.kind == GX_ACL_EVERYONE ? "everyone"
                    : e.kind == GX_ACL_USER   ? "user:" + e.principal
                                              : "group:" + e.principal;
  return who + "=" + rightsText(e.rights);
}

// The records server's password: the first line of FILE, which only its
// owner may read, or of standard input.
std::string recordsPassword(const std::string& file, std::istream& in) {
  std::string line;
  if (file.empty()) {
    if (!std::getline(in, line)) throw GxAdminUsageError("no password on the first line of standard input");
  } else {
    int fd = qel::Env::Current()->openFile(file, O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open password file " + file + ": " + std::strerror(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) != 0) {
      ::close(fd);
      throw std::runtime_error("password file " + file + " must be a regular file only its owner can read (mode 0600)");
    }
    std::string content;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && content.size() < 65536) content.append(buf, static_cast<size_t>(n));
    ::close(fd);
    if (n < 0) throw std::runtime_error("cannot read password file " + file);
    line = content.substr(0, content.find('\n'));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// One item's record-id attribute, as the store holds it.
struct DeclaredItem {
  long itemId;
  std::string itemType, recAttr, attr, value;
};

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
    hln.getFilePlanComponentField(id, _bstr_t("FlPlnCmpntID"), false);
    return true;
  } catch (const char* text) {
    const std::string t = text ? text : "";
    if (t.find("unknown file-plan component id") != std::string::npos) return false;
    throw std::runtime_error("records server: " + t);
  }
}

int unknownRecords(const std::string& servers, const std::vector<std::string>& a, std::istream& in,
                   std::ostream& out) {
  std::string passwordFile;
  std::vector<std::string> pos;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "--password-file") {
      if (++i >= a.size()) throw GxAdminUsageError("--password-file needs a file");
      passwordFile = a[i];
    } else {
      pos.push_back(a[i]);
    }
  }
  need(pos, 4, 4, "unknown-records");
  GxStoreAdminDVX admin(servers, pos[0]);
  const std::vector<DeclaredItem> items = declaredItems(admin);
  const std::string password = recordsPassword(passwordFile, in);

  HLNinterfaces hln;
  try {
    hln.initialize(CString(pos[1].c_str()));
    hln.integrationLogin(_bstr_t(pos[3].c_str()), _bstr_t(password.c_str()), _bstr_t(pos[2].c_str()), _bstr_t(""),
                         _bstr_t(""));
  } catch (const char* text) {
    throw std::runtime_error(std::string("records server: ") + (text ? text : ""));
  }
  std::map<long, bool> known;
  int listed = 0;
  try {
    for (const DeclaredItem& d : items) {
      std::optional<std::vector<long>> ids = qel::recattr::parseRecordIdList(d.value);
      std::string line = std::to_string(d.itemId) + " " + d.itemType + " " + d.attr + "=" + d.value;
      if (!ids) {
        out << line << " unreadable id list\n";
        ++listed;
        continue;
      }
      std::string unknown;
      for (long id : *ids) {
        auto it = known.find(id);
        if (it == known.end()) it = known.emplace(id, recordKnown(hln, id)).first;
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
    hln.logout();
  } catch (const char*) {
    // The listing is complete; an ended session is the server's to clean up.
  }
  out << listed << " item(s) to repair\n";
  return 0;
}

// Reads the id list and writes it back shorter only if no other writer
// changed it in between (the write checks it inside its transaction);
// otherwise reads again, a few times.
int forgetRecord(GxStoreAdminDVX& admin, long itemId, long recordId, std::ostream& out) {
  constexpr int kAttempts = 20;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::optional<DeclaredItem> item;
    for (const DeclaredItem& d : declaredItems(admin))
      if (d.itemId == itemId && !item) item = d;
    if (!item) throw std::runtime_error("item " + std::to_string(itemId) + " carries no record ids");
    const DeclaredItem& d = *item;
    std::optional<std::vector<long>> ids = qel::recattr::parseRecordIdList(d.value);
    std::vector<long> rest;
    bool found = false;
    if (ids) {
      for (long id : *ids)
        if (id == recordId && !found) found = true;
        else rest.push_back(id);
    }
    if (ids && !found) throw std::runtime_error("item " + std::to_string(itemId) + " does not carry record " +
                                                std::to_string(recordId));
    try {
      if (rest.empty()) {
        // No id left (or no readable list): the item is no longer declared.
        admin.setAttributes(itemId, {{d.attr, std::nullopt}, {d.recAttr, std::string("no")}},
                            {{d.attr, d.value}});
        out << "item " << itemId << " is no longer declared\n";
      } else {
        admin.setAttributes(itemId, {{d.attr, qel::recattr::formatRecordIdList(rest)}}, {{d.attr, d.value}});
        out << "item " << itemId << " keeps " << qel::recattr::formatRecordIdList(rest) << "\n";
      }
      return 0;
    } catch (const GxException& e) {
      if (e.exceptionId() != GX_EXC_STALE_ITEM) throw;
    }
  }
  throw std::runtime_error("item " + std::to_string(itemId) + " kept changing under other writers (" +
                           std::to_string(kAttempts) + " attempts); try again");
}

}  // namespace

bool runGxAdminItemCommand(const std::string& servers, const std::string& cmd, const std::vector<std::string>& a,
                           std::istream& in, std::ostream& out, int& status) {
  status = 0;
  if (cmd == "set-admin") {
    need(a, 3, 3, "set-admin");
    if (a[2] != "yes" && a[2] != "no") throw GxAdminUsageError("set-admin takes yes or no");
    GxStoreAdminDVX(servers, a[0]).setAdministrator(a[1], a[2] == "yes");
  } else if (cmd == "acl") {
    need(a, 2, 2, "acl");
    std::vector<GxAclEntryDVX> entries = GxStoreAdminDVX(servers, a[0]).itemEntries(itemIdArg(a[1]));
    if (entries.empty()) out << "(no entries: open to every user)\n";
    for (const GxAclEntryDVX& e : entries) out << entryText(e) << "\n";
  } else if (cmd == "set-acl") {
    need(a, 2, 1000, "set-acl");
    std::vector<GxAclEntryDVX> entries;
    for (size_t i = 2; i < a.size(); ++i) entries.push_back(parseEntry(a[i]));
    GxStoreAdminDVX(servers, a[0]).setItemEntries(itemIdArg(a[1]), entries);
  } else if (cmd == "checkouts") {
    need(a, 1, 1, "checkouts");
    for (const GxCheckOutDVX& c : GxStoreAdminDVX(servers, a[0]).listCheckOuts())
      out << c.itemId << " " << c.itemType << " " << c.user << "\n";
  } else if (cmd == "release") {
    need(a, 2, 1000, "release");
    GxStoreAdminDVX admin(servers, a[0]);
    std::vector<long> ids;
    if (a[1] == "--user") {
      need(a, 3, 3, "release --user");
      for (const GxCheckOutDVX& c : admin.listCheckOuts())
        if (strcasecmp(c.user.c_str(), a[2].c_str()) == 0) ids.push_back(c.itemId);
    } else {
      for (size_t i = 1; i < a.size(); ++i) ids.push_back(itemIdArg(a[i]));
    }
    for (long id : ids) {
      const std::string holder = admin.releaseCheckOut(id);
      out << id << (holder.empty() ? " was not checked out" : " released (was checked out by " + holder + ")")
          << "\n";
    }
  } else if (cmd == "unknown-records") {
    status = unknownRecords(servers, a, in, out);
  } else if (cmd == "forget-record") {
    need(a, 3, 3, "forget-record");
    GxStoreAdminDVX admin(servers, a[0]);
    status = forgetRecord(admin, itemIdArg(a[1]), recordIdArg(a[2]), out);
  } else {
    return false;
  }
  return true;
}
