// gxadmin: defines servers, users, groups, item types and MIME types of the
// embedded content-management store. Each command is one transaction; the
// commands are one table (commands() below, gxadmin_items.cc).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gx/gx_collection.h"
#include "platform/gx/gx_datastore_dvx.h"
#include "platform/gx/gx_defs_dvx.h"
#include "platform/gx/gx_exception.h"
#include "platform/gx/gx_store_admin_dvx.h"
#include "platform/gx/gxadmin_items.h"
#include "shared/env/env.h"

namespace {

using qel::cli::Invocation;
using qel::cli::UsageError;

// Splits SPEC at every ':' and keeps empty fields, then reads them in order. For example,
// "title:string:64:notnull" gives {"title","string","64","notnull"}, so name title, maxLength 64,
// not nullable. "n:integer" gives two fields and a nullable integer. A trailing colon, as in
// "n:integer:", leaves an empty third field that is refused below.
GxAttrSpecDVX parseAttr(const std::string& spec) {
  std::vector<std::string> f;
  size_t start = 0;
  // Each ':' found closes one field. When none is left, the rest of the string becomes the last
  // field, so "a::b" yields an empty middle field rather than being merged.
  for (;;) {
    size_t p = spec.find(':', start);
    f.push_back(spec.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  GxAttrSpecDVX a;
  if (f.size() < 2) throw UsageError("attribute '" + spec + "': expected name:string:LENGTH or name:integer");
  a.name = f[0];
  size_t next = 2;
  if (f[1] == "string") {
    if (f.size() < 3) throw UsageError("attribute '" + spec + "': string needs a length");
    char* end = nullptr;
    // The length must be the whole field: an empty field or trailing characters such as "64x"
    // leave end short of the terminator and are refused.
    long len = std::strtol(f[2].c_str(), &end, 10);
    if (f[2].empty() || *end) throw UsageError("attribute '" + spec + "': length is not a number");
    a.maxLength = len;
    next = 3;
  } else if (f[1] == "integer") {
    a.integer = true;
  } else {
    throw UsageError("attribute '" + spec + "': type must be string or integer");
  }
  // next is the index just past the type's fields (3 for string, 2 for integer). At most one more
  // field may follow, and it must be "notnull"; any other count or word is an error.
  if (f.size() == next + 1 && f[next] == "notnull") {
    a.nullable = false;
  } else if (f.size() != next) {
    throw UsageError("attribute '" + spec + "': unexpected text after the type");
  }
  return a;
}

constexpr char kPasswordDetails[] =
    "The password is asked for on a terminal (twice), else it is the first line of\n"
    "standard input, or of FILE (a file only its owner may read, mode 0600).\n";

// a[0] is the server and a[1] the type name; the remaining words are options or attributes.
// Attributes belong to the item type until the first --child, then to the most recent component.
// For example, "S Doc t:string:10 --child Pages n:integer" puts t on Doc and n on component Pages.
GxItemTypeSpecDVX parseItemType(const std::vector<std::string>& a) {
  GxItemTypeSpecDVX spec;
  spec.name = a[1];
  GxComponentSpecDVX* comp = nullptr;
  for (size_t i = 2; i < a.size(); ++i) {
    if (a[i] == "--class") {
      if (++i >= a.size()) throw UsageError("--class needs a value");
      if (a[i] != "1" && a[i] != "2") throw UsageError("--class must be 1 or 2");
      // The value was checked to be exactly "1" or "2", so its single digit minus '0' gives 1 or
      // 2.
      spec.classification = static_cast<short>(a[i][0] - '0');
    } else if (a[i] == "--child") {
      if (++i >= a.size()) throw UsageError("--child needs a component name");
      spec.components.push_back({a[i], {}});
      // comp is taken again after every push_back, so a reallocation of components cannot leave it
      // pointing at freed memory.
      comp = &spec.components.back();
    } else {
      (comp ? comp->attributes : spec.attributes).push_back(parseAttr(a[i]));
    }
  }
  return spec;
}

void print(const std::vector<std::string>& lines, std::ostream& out) {
  for (const std::string& l : lines) out << l << "\n";
}

// The table row fixes exactly two arguments (name, then path or connection), so args[0] and
// args[1] always exist here.
int createServer(const Invocation& inv, GxAdminIo& io) {
  GxStoreAdminDVX::createServer(io.servers, inv.args[0], inv.args[1]);
  return 0;
}

int addUser(const Invocation& inv, GxAdminIo& io) {
  const auto& a = inv.args;
  GxStoreAdminDVX admin(io.servers, a[0]);
  // The password comes only through io.password (terminal, standard input or --password-file, as
  // kPasswordDetails describes), never from the arguments.
  admin.addUser(a[1], io.password(inv, "Password for new user " + a[1] + " on " + a[0] + ": ", true));
  return 0;
}

int setPassword(const Invocation& inv, GxAdminIo& io) {
  const auto& a = inv.args;
  GxStoreAdminDVX admin(io.servers, a[0]);
  admin.setPassword(a[1], io.password(inv, "New password for " + a[1] + " on " + a[0] + ": ", true));
  return 0;
}

int addGroup(const Invocation& inv, GxAdminIo& io) {
  GxStoreAdminDVX(io.servers, inv.args[0]).addGroup(inv.args[1]);
  return 0;
}

int addMember(const Invocation& inv, GxAdminIo& io) {
  GxStoreAdminDVX(io.servers, inv.args[0]).addMember(inv.args[1], inv.args[2]);
  return 0;
}

// parseItemType reads the whole argument list, server included, while the server name alone
// selects the store to write to.
int defineItemType(const Invocation& inv, GxAdminIo& io) {
  GxItemTypeSpecDVX spec = parseItemType(inv.args);
  GxStoreAdminDVX(io.servers, inv.args[0]).defineItemType(spec);
  return 0;
}

int addMimeType(const Invocation& inv, GxAdminIo& io) {
  GxStoreAdminDVX(io.servers, inv.args[0]).addMimeType(inv.args[1], inv.args[2]);
  return 0;
}

int initQel(const Invocation& inv, GxAdminIo& io) {
  GxStoreAdminDVX admin(io.servers, inv.args[0]);
  admin.initQel(io.password(inv, "Password for qeladmin on " + inv.args[0] + ": ", true));
  return 0;
}

// The table allows one to three arguments for every form of list, so each branch checks its own
// count before reading a[1] or a[2].
int list(const Invocation& inv, GxAdminIo& io) {
  const auto& a = inv.args;
  const std::string& what = a[0];
  if (what == "servers") {
    if (a.size() != 1) throw UsageError("list servers takes nothing after it");
    GxDatastoreDVX ds;
    std::unique_ptr<gxCollection> c(ds.listDataSources());
    for (long i = 0; i < c->count(); ++i) {
      // Each element of the data-source collection is read as a server definition and printed as
      // "name = path".
      auto* s = static_cast<GxServerDefDVX*>(static_cast<gxDataObjectBase*>(c->elementAt(i).value()));
      io.out << s->getName() << " = " << s->getPath() << "\n";
    }
  } else if (what == "items") {
    if (a.size() != 3) throw UsageError("wrong number of arguments for list items (it takes SERVER ITEMTYPE)");
    print(GxStoreAdminDVX(io.servers, a[1]).listItems(a[2]), io.out);
  } else if (what == "users" || what == "groups" || what == "item-types" || what == "mime-types") {
    if (a.size() != 2) throw UsageError("wrong number of arguments for list " + what + " (it takes SERVER)");
    GxStoreAdminDVX admin(io.servers, a[1]);
    print(what == "users"        ? admin.listUsers()
          : what == "groups"     ? admin.listGroups()
          : what == "item-types" ? admin.listItemTypes()
                                 : admin.listMimeTypes(),
          io.out);
  } else {
    throw UsageError("cannot list '" + what + "' (servers, users, groups, item-types, mime-types or items)");
  }
  return 0;
}

// The commands: the definitions here, then the item commands
// (gxadmin_items.cc). A new command is one row plus its handler.
const qel::cli::CommandTable<GxAdminIo>& commands() {
  // Built once, on the first call, by the lambda; later calls return the same table. The item
  // commands are moved in after the definition rows.
  static const qel::cli::CommandTable<GxAdminIo> table = [] {
    const qel::cli::Option passwordFile{"--password-file", "FILE"};
    std::vector<GxAdminCommand> rows = {
        {"create-server", "NAME PATH|CONNECTION", "new server: an SQLite file or a PostgreSQL database", 2, 2,
         &createServer, {},
         "The server file is made with mode 0600; PATH may be relative to the servers\nfile's folder.\n"
         "CONNECTION (postgresql://USER@HOST:PORT/DB[?passfile=FILE]) names a PostgreSQL\n"
         "database, made when missing; its password comes from PGPASSWORD or a pass file\n"
         "that only its owner may read, never from the connection string.\n"},
        {"add-user", "SERVER USER", "new user", 2, 2, &addUser, {passwordFile}, kPasswordDetails},
        {"set-password", "SERVER USER", "new password for a user", 2, 2, &setPassword, {passwordFile},
         kPasswordDetails},
        {"add-group", "SERVER GROUP", "new group", 2, 2, &addGroup},
        {"add-member", "SERVER GROUP USER", "USER joins GROUP", 3, 3, &addMember},
        {"define-item-type", "SERVER NAME [--class N] ATTR... [--child COMPONENT ATTR...]...", "new item type", 2,
         qel::cli::kAnyNumber, &defineItemType, {},
         "ATTR is name:string:LENGTH or name:integer, optionally followed by :notnull.\n"
         "--class 1 (item, the default) or 2 (document).\n"},
        {"add-mime-type", "SERVER MIME SUFFIXES", "new MIME type", 3, 3, &addMimeType, {},
         "For instance: add-mime-type DEMO application/pdf pdf\n"},
        {"init-qel", "SERVER", "define what the integration needs", 1, 1, &initQel,
         {passwordFile},
         "Defines QELconfig, user qeladmin (an administrator), QELDocument, QELMail and the\n"
         "common MIME types. Run again, it sets qeladmin's password anew.\n" +
             std::string(kPasswordDetails)},
        {"list", "WHAT [SERVER [ITEMTYPE]]", "print definitions", 1, 3, &list, {},
         "  list servers\n"
         "  list users|groups|item-types|mime-types SERVER\n"
         "  list items SERVER ITEMTYPE\n"},
    };
    for (GxAdminCommand& row : gxAdminItemCommands()) rows.push_back(std::move(row));
    return qel::cli::CommandTable<GxAdminIo>(
        {"gxadmin", "[--servers FILE]",
         "Each command is one transaction. Passwords are never arguments: gxadmin asks for\n"
         "them on the terminal (a new one twice), else reads the first line of standard\n"
         "input, or the first line of --password-file FILE (mode 0600).\n"
         "The servers file is --servers FILE, else $GXSERVERS, else\n"
         "$QELROOT/gxservers.conf.\n"},
        std::move(rows));
  }();
  return table;
}

// A password given as an argument: refused before anything is done, with
// the ways that keep it off the process list and the shell history.
bool refusesPasswordArgument(const std::vector<std::string>& words, std::ostream& err) {
  // Only commands that offer --password-file are checked; an unknown command is left to dispatch
  // to report.
  const GxAdminCommand* row = commands().find(words[0]);
  if (row == nullptr) return false;
  bool takesPassword = false;
  // An option named --password-file is what marks a command as one that reads a password.
  for (const auto& o : row->options) takesPassword |= o.name == "--password-file";
  if (!takesPassword) return false;
  size_t positional = 0;
  // Counts positional words. A "--password-file FILE" pair and a "--password-file=FILE" word are
  // not positional, and a help flag anywhere skips the check.
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i] == "--help" || words[i] == "-h") return false;
    // Also skips the FILE word that follows, so it is not counted as positional.
    if (words[i] == "--password-file") ++i;
    else if (words[i].rfind("--password-file=", 0) != 0) ++positional;
  }
  // A word beyond the command's maximum is taken to be a password. For example, "add-user DEMO bob
  // secret" has three positional words against a maximum of two, so it is refused.
  if (positional <= row->maxArgs) return false;
  const std::string cmd = "gxadmin " + row->name + " " + row->args;
  err << "gxadmin: " << row->name << " takes no password argument: every user of this machine can read\n"
      << "a command line (process list), and the shell keeps it in its history. Nothing was done.\n"
      << "Leave the password off and give it\n"
      << "  at the prompt:               " << cmd << "   (on a terminal)\n"
      << "  on standard input:           printf '%s\\n' \"$pw\" | " << cmd << "\n"
      << "  in a file only you can read: " << cmd << " --password-file FILE   (chmod 600 FILE)\n";
  return true;
}

}  // namespace

// --servers is recognised only as the very first word, and it and its FILE are removed before the
// command is looked up.
int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  GxAdminIo io{"", {std::cin, STDIN_FILENO}, std::cout};
  if (!words.empty() && words[0] == "--servers") {
    if (words.size() < 2) {
      std::cerr << "gxadmin: --servers needs FILE\n(gxadmin --help lists the commands)\n";
      return qel::cli::kExitUsage;
    }
    io.servers = words[1];
    words.erase(words.begin(), words.begin() + 2);
  }
  // Runs before the environment is changed and before any command, so a refused call writes
  // nothing and exits with the usage code.
  if (!words.empty() && refusesPasswordArgument(words, std::cerr)) return qel::cli::kExitUsage;
  // --servers is this run's GXSERVERS, for every part of the connector.
  qel::SettingsOverlay settings(qel::Env::Current());
  std::optional<qel::ScopedEnv> scope;
  if (!io.servers.empty()) {
    settings.set("GXSERVERS", io.servers);
    scope.emplace(&settings);
  }
  // Kept outside try so each error message can name the command; it is empty when no words remain.
  const std::string cmd = words.empty() ? "" : words[0];
  try {
    return commands().dispatch(words, io, std::cout, std::cerr);
  } catch (const GxException& e) {
    std::cerr << "gxadmin: " << cmd << ": " << e.description();
    // Extra texts of the exception, from index 1 on, are appended in parentheses after the
    // description.
    for (long t = 1; t < e.textCount(); ++t) std::cerr << " (" << e.text(t) << ")";
    std::cerr << " [exception id " << e.exceptionId() << "]";
    // Both server lookup errors point to the servers file actually in effect, which may come from
    // --servers, GXSERVERS or the default.
    if (e.exceptionId() == GX_EXC_UNKNOWN_SERVER || e.exceptionId() == GX_EXC_SERVERS_FILE)
      std::cerr << "\n(the servers file is " << qel::Env::Current()->serversFile()
                << "; check --servers FILE or GXSERVERS, and gxadmin list servers)";
    std::cerr << "\n";
    return qel::cli::kExitFailed;
  } catch (const std::exception& e) {
    // Any other standard exception, such as a UsageError that dispatch lets through, gets the same
    // one-line report and the failure exit code.
    std::cerr << "gxadmin: " << cmd << ": " << e.what() << "\n";
    return qel::cli::kExitFailed;
  }
}
