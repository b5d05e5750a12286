/*
 * Implements the qelhost command line, whose commands each run a handler picked from the command
 * table. Most handlers log on to the content-management datastore as USER through Connection,
 * taking the password from HostIo. Many then open a records-server session with withSession, which
 * logs off even when the work fails. Failures travel as thrown Failure values, records-server
 * const char* messages or GxExceptions, and RunQelhost turns each of them into one line on
 * standard error and an exit status. Env wrappers that are alive during a command intercept the
 * desktop opener and the profile dialog. The file command records its progress in an fsynced
 * journal so that a stopped run can resume.
 */
#include "hostapp/host_commands.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include <pugixml.hpp>

#include "hlnclient/HLNhelper.h"
#include "hlnclient/HLNinterfaces.h"
#include "platform/gx/gx_access_control_dvx.h"
#include "platform/qelgui/QELGui.h"
#include "platform/resource/QELResource.h"
#include "platform/ui/winuser.h"
#include "platform/win32/dynload.h"
#include "shared/cli/command_table.h"
#include "shared/cli/password_prompt.h"
#include "shared/env/env.h"
#include "utilities/links_summary.h"

namespace {

using qel::cli::Invocation;
using qel::cli::UsageError;

// Thrown to end a command: RunQelhost prints the text after "qelhost: " and returns the status.
// withSession and session catch it only to log off first, then throw it again.
struct Failure {
  int status;
  std::string text;
};

// Where a command reads its password and writes its results.
struct HostIo {
  // Where askPassword reads from, built in RunQelhost from the input stream and its descriptor.
  qel::cli::PasswordInput passwords;
  // Results meant for scripts, such as "record ID" and the tab-separated lines of the file
  // command.
  std::ostream& out;
  std::ostream& err;  // progress and summaries

  // USER's password on SERVER: asked for on a terminal, else the first line
  // of standard input.
  std::string password(const std::string& server, const std::string& user) {
    // A PasswordError becomes a status-1 Failure with its own message, so a missing password ends
    // the command like any other failure.
    try {
      return qel::cli::askPassword(passwords, "Password for " + user + " on " + server + ": ");
    } catch (const qel::cli::PasswordError& e) {
      throw Failure{1, e.what()};
    }
  }
};

// Why DVXlogon refused, with what to check.
std::string logonHint(const GxString& errorText, const std::string& server, const std::string& user) {
  const std::string text = errorText.c_str();
  // The connector's text is compared exactly with two catalog strings, and each match gets the
  // hint for that refusal. Any other text, including reworded catalog texts, falls through to the
  // trace hint.
  if (text == static_cast<const char*>(QELLoadString(2005)))
    return " (check the user name " + user + " and the password typed for it)";
  if (text == static_cast<const char*>(QELLoadString(2003)))
    return " (no server " + server + " in the servers file " + qel::Env::Current()->serversFile() +
           "; check --servers FILE or GXSERVERS)";
  return " (QELTRACE=1 shows the connector's report)";
}

// A datastore connected as the host's user; disconnected on destruction.
class Connection {
 public:
  // The password is asked for first, so a missing password fails before any logon attempt. A
  // nonzero DVXlogon throws from the constructor, so that object's destructor and its DVXlogoff
  // never run.
  Connection(HostIo& io, const std::string& server, const std::string& user) {
    const std::string password = io.password(server, user);
    GxString errorText;
    if (DVXlogon(&datastore_, server.c_str(), user.c_str(), password.c_str(), errorText) != 0)
      throw Failure{1, "cannot log on to " + server + " as " + user + ": " + errorText.c_str() +
                           logonHint(errorText, server, user)};
  }
  // Each handler holds its Connection on the stack, so logoff happens on every way out, thrown
  // Failures included.
  ~Connection() { DVXlogoff(&datastore_); }
  GxDatastoreDVX* get() { return &datastore_; }

 private:
  GxDatastoreDVX datastore_;
};

// The configuration record, read as the connected user.
TaVNcfgInfo_t configRecord(Connection& c, const std::string& server) {
  TaVNcfgInfo_t cfg;
  // Any nonzero answer becomes a Failure that tells how an administrator stores the record, so
  // later steps never see an unread record.
  if (GetTaVNcfgInfo(c.get(), cfg) != 0)
    throw Failure{1, "no readable configuration record on " + server + " (qeladmin stores one with qelhost set-config " +
                         server + " qeladmin RECORD_FILE)"};
  return cfg;
}

// Why a records-server logon failed: the server cannot be reached at the
// record's URL (with the cause), or it refused the logon. Asked again here
// because the library reports only that it failed.
Failure recordsLogonFailure(const TaVNcfgInfo_t& cfg, const std::string& server, bool admin) {
  const std::string url = cfg.ZulSURL.c_str();
  // An empty ZulSURL is reported without trying to connect.
  if (url.empty())
    return {1, "records-server logon failed: the configuration record on " + server +
                   " names no records server (ZulSURL is empty)"};
  // A fresh HLNinterfaces is initialized against the URL only as a reachability probe. A const
  // char* thrown by initialize carries the cause; any other exception gives the URL alone.
  try {
    HLNinterfaces probe;
    probe.initialize(CString(url.c_str()));
  } catch (const char* text) {
    return {1, "records-server logon failed: cannot reach the records server at " + url + ": " +
                   (text ? text : "no reason given") + " (check ZulSURL in the configuration record on " + server +
                   " and that the records server runs)"};
  } catch (...) {
    return {1, "records-server logon failed: cannot reach the records server at " + url};
  }
  // Once the probe has succeeded the server is reachable, so the failure is read as a refused
  // logon. The admin flag chooses which record fields the message points at.
  if (admin)
    return {1, "records-server logon failed: the records server at " + url +
                   " refused its administrator (check ZulPwd and ZulDB in the configuration record on " + server + ")"};
  return {1, "records-server logon failed: the records server at " + url + " refused host " +
                 std::to_string(cfg.HostID) + " (check HostID, HostPW and ZulDB in the configuration record on " +
                 server + " against the host registered there)"};
}

// Accepts only a whole decimal string within the int32 range: "12" gives 12, while "", "12x" or
// "3000000000" return false and leave value unchanged. strtoll skips leading whitespace, so " 5"
// is accepted.
bool parseInt32(const std::string& text, int32_t& value) {
  if (text.empty()) return false;
  // Cleared because strtoll sets errno only on overflow, and a stale value would reject a valid
  // number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

// Id -> name of the entries of a <List> answer.
std::map<long, std::string> namesById(const CString& list, const char* idAttr,
                                      const char* nameAttr) {
  std::map<long, std::string> names;
  pugi::xml_document doc;
  // A list that does not parse gives an empty map, so every id then prints as unknown.
  if (!doc.load_string(list.GetString())) return names;
  for (pugi::xml_node item : doc.document_element().children("Item"))
    names[item.attribute(idAttr).as_llong()] = item.attribute(nameAttr).value();
  return names;
}

std::string nameOf(const std::map<long, std::string>& names, long id) {
  auto it = names.find(id);
  return it == names.end() ? "(unknown to the server)" : it->second;
}

int setConfig(const Invocation& inv, HostIo& io) {
  const std::string& server = inv.args[0];
  const std::string& user = inv.args[1];
  const std::string& path = inv.args[2];
  // The record file is parsed before logging on, so a bad file fails without a password prompt.
  std::ifstream file(path);
  if (!file) throw Failure{1, "cannot read the record file " + path + ": " + std::strerror(errno)};
  TaVNcfgInfo_t info;
  // Returns the first problem with its line number, or an empty string. Keys absent from the file
  // leave info's fields as constructed.
  const std::string bad = ParseConfigRecord(file, info);
  if (!bad.empty()) throw Failure{1, path + ": " + bad};
  Connection c(io, server, user);
  if (SetTaVNcfgInfo(c.get(), info) != 0) {
    // After a failed store, the administrator check only chooses the message; both branches throw.
    if (!GxAccessControlDVX(c.get()).isAdministrator())
      throw Failure{1, "storing the configuration record failed: " + user +
                           " is not a content-management administrator (only administrators such as "
                           "qeladmin may write it)"};
    throw Failure{1, "storing the configuration record on " + server + " failed (QELTRACE=1 shows the connector's report)"};
  }
  io.out << "configuration record stored on " << server << "\n";
  return 0;
}

int showConfig(const Invocation& inv, HostIo& io) {
  Connection c(io, inv.args[0], inv.args[1]);
  const TaVNcfgInfo_t i = configRecord(c, inv.args[0]);
  std::ostream& out = io.out;
  // Keeps the three password fields out of the output: only whether each is empty is shown.
  auto secret = [](const GxString& s) { return s.length() == 0 ? "(empty)" : "(set)"; };
  out << "LibSer   " << i.LibSer << "\n"
      << "ZulHost  " << i.ZulHost << "\n"
      << "ZulDB    " << i.ZulDB << "\n"
      << "ZulPwd   " << secret(i.ZulPwd) << "\n"
      << "ZulURL   " << i.ZulURL << "\n"
      << "ZulSURL  " << i.ZulSURL << "\n"
      << "ZulORB   " << i.ZulORB << "\n"
      << "HostID   " << i.HostID << "\n"
      << "HostPW   " << secret(i.HostPW) << "\n"
      << "Outlook  " << i.Outlook << "\n"
      << "QELPwd   " << secret(i.QELPwd) << "\n";
  return 0;
}

// What the session sees; `session` is logged on.
void describeSession(QELsession& session, const TaVNcfgInfo_t& cfg, std::ostream& out) {
  // Works through the session's facade. A records-server failure arrives as a thrown const char*,
  // which session catches so that it can log off first.
  HLNinterfaces& hln = *session.m_pHLN;
  char line[256];
  out << "records server   " << cfg.ZulSURL << " (" << hln.getEngineVersion().GetString() << ")\n";
  std::snprintf(line, sizeof line, "user id          %ld\n", hln.getuserid());
  out << line;

  TaVNcfgInfo2_t defs;
  // Supplies the five definition ids. Their names come from two lists: the first two ids from the
  // component definitions, the other three from the file-plan views.
  if (GetTaVNcfgInfo2(session, defs) != 0)
    throw Failure{1, "reading the five definitions failed"};
  const auto definitions =
      namesById(hln.getComponentDefinitionList(), "FlPlnCmpntDefID", "FlPlnCmpntDefNm");
  const auto views = namesById(hln.getFilePlanViewList(true), "FlPlnViewID", "FlPlnViewNm");
  // Each row refers to the map it is looked up in; the maps outlive the loop below.
  const struct {
    const char* key;
    int32_t id;
    const std::map<long, std::string>& names;
  } rows[] = {
      {"NXDocumentID", defs.NXDocumentID, definitions},
      {"NXEmailID", defs.NXEmailID, definitions},
      {"NXSprsdViewID", defs.NXSprsdViewID, views},
      {"NXVersionViewID", defs.NXVersionViewID, views},
      {"NXCrsRefViewID", defs.NXCrsRefViewID, views},
  };
  for (const auto& r : rows) {
    // %-4d pads the id to four columns, and an id missing from its list prints "(unknown to the
    // server)".
    std::snprintf(line, sizeof line, "%-16s %-4d %s\n", r.key, static_cast<int>(r.id),
                  nameOf(r.names, r.id).c_str());
    out << line;
  }

  const long mask = hln.getUserActionMask();
  // Bit 0x10 is what a declaration asks for.
  std::snprintf(line, sizeof line, "action mask      0x%02lX (%s)\n", mask,
                (mask & 0x10) != 0 ? "may declare records" : "may not declare records");
  out << line;
}

int session(const Invocation& inv, HostIo& io) {
  const bool admin = inv.has("--admin");
  const std::string& server = inv.args[0];
  Connection c(io, server, inv.args[1]);
  const TaVNcfgInfo_t cfg = configRecord(c, server);
  std::ostream& out = io.out;

  QELsession s;
  // --admin logs on with TaVNAdminLogon instead of through the host, and the same flag chooses the
  // wording of recordsLogonFailure.
  const int rc = admin ? TaVNAdminLogon(c.get(), s) : TaVNlogon(c.get(), s);
  if (rc != 0) throw recordsLogonFailure(cfg, server, admin);
  // A host logon shows the record's LibSer, the separator "::@%@::" and the user: LibSer LIB and
  // user ann give "LIB::@%@::ann".
  out << "logged on        " << (admin ? std::string("administrator")
                                         : std::string(cfg.LibSer.c_str()) + "::@%@::" + inv.args[1])
      << "\n";
  // Failures are held rather than thrown so that TaVNlogoff runs before the command ends; status 0
  // means nothing failed.
  Failure failed{0, ""};
  try {
    describeSession(s, cfg, out);
  } catch (const char* text) {
    failed = Failure{1, std::string("records server: ") + text};
  } catch (const Failure& f) {
    failed = f;
  }
  TaVNlogoff(s);
  if (failed.status != 0) throw failed;
  out << "logged off\n";
  return 0;
}

// The same check as parseInt32, but it stores into a long; values outside the int32 range are
// refused even where long is wider.
bool parseId(const std::string& text, long& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<long>(v);
  return true;
}

// The record or component ids of a command line, from `first` on.
std::vector<long> idsFrom(const std::vector<std::string>& a, size_t first) {
  std::vector<long> ids;
  for (size_t i = first; i < a.size(); ++i) {
    long id = 0;
    if (!parseId(a[i], id)) throw UsageError("not an id: " + a[i]);
    ids.push_back(id);
  }
  return ids;
}

// Logs the user of SERVER USER (the first two arguments) on to the records
// server, runs `work` with the session and logs off, also when `work` fails.
template <class Work>
int withSession(const Invocation& inv, HostIo& io, Work work) {
  Connection c(io, inv.args[0], inv.args[1]);
  QELsession s;
  // On a failed logon the configuration record is read again to build the reason. When it cannot
  // be read, configRecord is called only to throw its own Failure.
  if (TaVNlogon(c.get(), s) != 0) {
    TaVNcfgInfo_t cfg;
    if (GetTaVNcfgInfo(c.get(), cfg) != 0) configRecord(c, inv.args[0]);  // throws its failure
    throw recordsLogonFailure(cfg, inv.args[0], false);
  }
  Failure failed{0, ""};
  int status = 0;
  try {
    // work gets the datastore and the session, and its return value becomes the command's exit
    // status.
    status = work(c.get(), s);
  } catch (const char* text) {
    failed = Failure{1, std::string("records server: ") + text};
  } catch (const Failure& f) {
    failed = f;
  }
  TaVNlogoff(s);
  if (failed.status != 0) throw failed;
  return status;
}

int audit(const Invocation& inv, HostIo& io) {
  long action = 0;
  // The action is parsed like an id, so it must fit int32 before the int cast.
  if (!parseId(inv.args[2], action)) throw UsageError("not an action code: " + inv.args[2]);
  std::vector<long> ids = idsFrom(inv.args, 3);
  std::ostream& out = io.out;
  return withSession(inv, io, [&](GxDatastoreDVX*, QELsession& s) {
    // All ids go in one call. A nonzero answer throws, and as its text says, entries before the
    // failing record stay written.
    if (TaVNaudit(s, static_cast<int>(ids.size()), ids.data(), static_cast<int>(action)) != 0)
      throw Failure{1, "audit failed (entries before the failing record stay written; check that the records "
                       "server knows every id; QELTRACE=1 shows the server's answer)"};
    out << "audit entries written for " << ids.size() << " record(s)\n";
    return 0;
  });
}

int xref(const Invocation& inv, HostIo& io) {
  std::vector<long> ids = idsFrom(inv.args, 2);
  // The first id is the record and the rest are its targets. The table's minimum of four arguments
  // gives at least one target.
  const long record = ids.front();
  std::vector<long> targets(ids.begin() + 1, ids.end());
  std::ostream& out = io.out;
  return withSession(inv, io, [&](GxDatastoreDVX*, QELsession& s) {
    if (TaVNxReference(s, record, static_cast<int>(targets.size()), targets.data()) != 0)
      throw Failure{1, "adding the cross-references failed (check that the records server knows record " +
                           std::to_string(record) + " and every target; QELTRACE=1 shows the server's answer)"};
    out << targets.size() << " cross-reference(s) added to record " << record << "\n";
    return 0;
  });
}

int unregister(const Invocation& inv, HostIo& io) {
  // Needs only the datastore connection: no records-server session is opened.
  const long id = idsFrom(inv.args, 2).front();
  Connection c(io, inv.args[0], inv.args[1]);
  if (TaVNforceUnregister(c.get(), id) != 0)
    throw Failure{1, "record " + inv.args[2] +
                         " could not be deleted (check that the records server knows it and that the configuration "
                         "record's ZulPwd is its administrator's password; QELTRACE=1 shows the server's answer)"};
  io.out << "record " << id << " deleted\n";
  return 0;
}

int perms(const Invocation& inv, HostIo& io) {
  const long component = idsFrom(inv.args, 2).front();
  std::ostream& out = io.out;
  return withSession(inv, io, [&](GxDatastoreDVX* ds, QELsession& s) {
    int count = 0;
    TaVNperm_t* list = nullptr;
    if (TaVNgetPermList(ds, s, component, count, list) != 0)
      throw Failure{1, "reading the permissions of component " + inv.args[2] +
                           " failed (check that the records server knows it; QELTRACE=1 shows the server's answer)"};
    // owned takes the list so that it is freed with delete[] when the lambda returns or throws.
    std::unique_ptr<TaVNperm_t[]> owned(count > 0 ? list : nullptr);
    out << "group            type policy read(0x08) control(0x80) edit(0x04)\n";
    for (int i = 0; i < count; ++i) {
      char line[512];
      std::snprintf(line, sizeof line, "%-16s %-4d %-6d %-10s %-13s %s\n",
                    owned[i].groupName.c_str(), owned[i].groupType, owned[i].policyId,
                    owned[i].action08 ? "yes" : "no", owned[i].action80 ? "yes" : "no",
                    owned[i].action04 ? "yes" : "no");
      out << line;
    }
    return 0;
  });
}

// The text TaVNshowLinksInfo shows in its message box, built by the same code.
int links(const Invocation& inv, HostIo& io) {
  std::vector<long> ids = idsFrom(inv.args, 2);
  std::ostream& out = io.out;
  return withSession(inv, io, [&](GxDatastoreDVX*, QELsession& s) {
    // Gives collectRecordLinks access to the session's facade.
    HLNhelper helper(s.m_pHLN);
    std::vector<RecordLinks> records(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      // Fills one RecordLinks per id. The first nonzero result stops the command with catalog text
      // 3913, and nothing is printed.
      if (collectRecordLinks(helper, ids[i], records[i], "TaVNshowLinksInfo") != 0)
        throw Failure{1, catalogText(3913)};
    }
    const std::string summary = linksSummary(records);
    // An empty summary prints a fixed line instead.
    out << (summary.empty() ? "(no versions, superseding or supporting records)" : summary) << "\n";
    return 0;
  });
}

// The pages the desktop's opener is asked to show during a run, passed on
// to the opener of the env below.
class OpenedPages : public qel::EnvWrapper {
 public:
  // Wraps the current env and installs itself through scope_ for its lifetime, so openWithDesktop
  // calls made meanwhile are recorded and still passed on.
  OpenedPages() : EnvWrapper(qel::Env::Current()), scope_(this) {}
  int openWithDesktop(const std::string& path) override {
    pages.push_back(path);
    // The page is recorded before it is passed on, so even a failing opener leaves its path to
    // print.
    return target()->openWithDesktop(path);
  }
  std::vector<std::string> pages;

 private:
  qel::ScopedEnv scope_;
};

// TaVNshowRecords as a host calls it, with the page's path for a terminal user.
int showRecords(const Invocation& inv, HostIo& io) {
  std::vector<long> ids = idsFrom(inv.args, 2);
  Connection c(io, inv.args[0], inv.args[1]);
  // Must exist before TaVNshowRecords so that the page it opens is seen; it restores the previous
  // env when it goes out of scope.
  OpenedPages opened;
  if (TaVNshowRecords(c.get(), static_cast<int>(ids.size()), ids.data()) != 0)
    throw Failure{1, "no readable configuration record on " + inv.args[0]};
  // TaVNshowRecords answers 0 whatever the display did; the page tells.
  if (opened.pages.empty())
    throw Failure{1, "the record display failed (check the records server's URL ZulURL and the host's "
                     "password HostPW of the configuration record; QELTRACE=1 shows why)"};
  // When several pages were opened, the last one is printed.
  io.out << "page " << opened.pages.back() << "\n";
  return 0;
}

// The record profile dialog on its own, as the declaration shows it.
int profile(const Invocation& inv, HostIo& io) {
  long type = 0;
  // TYPE is optional, and a negative or unparsable TYPE is a usage error. Without TYPE, or with 0,
  // the definition NXDocumentID is proposed.
  if (inv.args.size() == 3 && (!parseId(inv.args[2], type) || type < 0))
    throw UsageError("not a definition id: " + inv.args[2]);
  std::ostream& out = io.out;
  return withSession(inv, io, [&](GxDatastoreDVX* ds, QELsession& s) {
    TaVNcfgInfo_t cfg;
    if (GetTaVNcfgInfo(ds, cfg) != 0) throw Failure{1, "no readable configuration record on " + inv.args[0]};
    TaVNcfgInfo2_t defs;
    // The default applies only when the second record can be read; otherwise type stays 0 and no
    // definition is proposed.
    if (type == 0 && GetTaVNcfgInfo2(s, defs) == 0) type = defs.NXDocumentID;
    long parent = 0;
    _bstr_t attributes, links;
    const long rc = ZuL_ShowFPCProfile(cfg.ZulHost.c_str(), s.m_pHLN, nullptr, nullptr, 0, 0, &type, &parent,
                                       attributes, links);
    // 1 is the dialog's cancel answer and ends with status 0; any other nonzero result is a
    // failure.
    if (rc == 1) {
      out << "cancelled\n";
      return 0;
    }
    if (rc != 0) throw Failure{1, "the profile dialog failed (QELTRACE=1 shows why)"};
    out << "record type " << type << "\nfolder " << parent << "\nattributes " << attributes.str() << "\nlinks "
        << links.str() << "\n";
    return 0;
  });
}

// ---------------------------------------------------------------------------
// Declaration: the record profile from a file, declare, file

// The record profile as a profile file gives it (--profile FILE), answered
// in place of QELGui's dialog for a run that has no user:
//   type N            record type (file-plan component definition id);
//                     absent: the type the declaration proposes
//   location N        parent file-plan component (required)
//   attr COLUMN TEXT  a value typed into the profile (system columns are
//                     the declaration's: XtRecID, RecHsID)
//   link VIEW ID      a link of the new record to record ID in view VIEW
// '#' starts a comment line.
struct ProfileFile {
  // 0 means the file gave no type.
  long type = 0;
  long location = 0;
  // Kept in file order. A column may appear more than once, and each value is applied in turn.
  std::vector<std::pair<std::string, std::string>> attrs;
  std::vector<std::pair<long, long>> links;
};

ProfileFile readProfileFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw Failure{1, "cannot read the profile file " + path + ": " + std::strerror(errno)};
  ProfileFile p;
  bool haveLocation = false;
  std::string line;
  // n counts every physical line, comments included, so messages point at the file's own line.
  for (int n = 1; std::getline(in, line); ++n) {
    // Removing a trailing '\r' lets files with CRLF line ends parse.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string key;
    // Blank lines and lines whose first word starts with '#' are skipped.
    if (!(words >> key) || key[0] == '#') continue;
    const std::string where = path + " line " + std::to_string(n) + ": ";
    // Reads the next word as an id-range number; a missing or bad word names the key in the
    // Failure.
    auto number = [&](long& v) {
      std::string w;
      if (!(words >> w) || !parseId(w, v)) throw Failure{1, where + key + " needs a number"};
    };
    if (key == "type") {
      number(p.type);
    } else if (key == "location") {
      number(p.location);
      haveLocation = true;
    } else if (key == "attr") {
      std::string column, value;
      if (!(words >> column)) throw Failure{1, where + "attr needs COLUMN TEXT"};
      // TEXT is the rest of the line after the column, with leading blanks dropped, so it may hold
      // spaces; an empty TEXT is accepted.
      std::getline(words >> std::ws, value);
      p.attrs.emplace_back(column, value);
    } else if (key == "link") {
      long view = 0, id = 0;
      number(view);
      number(id);
      p.links.emplace_back(view, id);
    } else {
      throw Failure{1, where + "unknown key " + key + " (type, location, attr, link)"};
    }
  }
  // A type and a location may each repeat, and the last one wins. Only location is required,
  // because without a type the declaration's proposal stands.
  if (!haveLocation) throw Failure{1, path + ": no location (the parent file-plan component)"};
  return p;
}

// Answers the profile dialog from a profile file: builds the attribute
// document from the chosen definition's columns, lets the declaration's
// callback fill it (as the dialog does when a type is chosen), then types
// the file's values.
class ProfileFromFile : public qel::EnvWrapper {
 public:
  // current() points at this object while it lives, because answer is handed out as a plain
  // function pointer and has no other way to reach profile_.
  explicit ProfileFromFile(ProfileFile profile)
      : EnvWrapper(qel::Env::Current()), profile_(std::move(profile)), scope_(this) {
    current() = this;
  }
  ~ProfileFromFile() override { current() = nullptr; }
  OutsideFunction outsideFunction(const std::string& library, const std::string& name) override {
    // Only the profile dialog of QELGui.dll is replaced; every other lookup goes to the wrapped
    // env.
    if (library == "QELGui.dll" && name == "ZuL_ShowFPCProfile") return reinterpret_cast<OutsideFunction>(&answer);
    return EnvWrapper::outsideFunction(library, name);
  }
  // Why the last answer failed ("" when it did not).
  const std::string& problem() const { return problem_; }

 private:
  // One slot for the whole process, so only one ProfileFromFile may be alive at a time.
  static ProfileFromFile*& current() {
    static ProfileFromFile* p = nullptr;
    return p;
  }
  // Has the dialog's signature. It returns 0 with the record type, parent, attributes and links
  // set, or 2 with problem_ set, and every exception is caught inside.
  static long answer(const char* zulHost, HLNinterfaces* facade, HWND, long (*callback)(const char*, HLNinterfaces*, _bstr_t&),
                     long, long, long* recordType, long* parentId, _bstr_t& attributes, _bstr_t& links) {
    ProfileFromFile& self = *current();
    self.problem_.clear();
    try {
      const ProfileFile& p = self.profile_;
      // A type from the file replaces the proposed one; without one the proposal is kept, and 0
      // either way fails.
      if (p.type != 0) *recordType = p.type;
      if (*recordType == 0) {
        self.problem_ = "no record type: the profile file has no type and none is proposed";
        return 2;
      }
      pugi::xml_document definition;
      definition.load_string(facade->getComponentDefinitionById(*recordType).GetString());
      pugi::xml_document doc;
      pugi::xml_node list = doc.append_child("List");
      std::map<std::string, bool> systemColumn;
      // Columns come from the definition's children, and those without FlPlnCmpntAttrDefColNm are
      // skipped.
      for (pugi::xml_node column : definition.document_element().children()) {
        const std::string name = column.attribute("FlPlnCmpntAttrDefColNm").value();
        if (name.empty()) continue;
        list.append_child("Item").append_attribute("FlPlnCmpntAttrDefColNm") = name.c_str();
        // Columns with a nonzero FlPlnCmpntAttrDefSys are marked as system columns, and the file
        // may not type those.
        systemColumn[name] = column.attribute("FlPlnCmpntAttrDefSys").as_int() != 0;
      }
      std::ostringstream text;
      doc.save(text, "", pugi::format_raw | pugi::format_no_declaration);
      attributes = text.str();
      // The callback fills the generated List as the dialog would once a type is chosen. Its
      // return value is not checked, only whether the result parses.
      callback(zulHost, facade, attributes);

      pugi::xml_document filled;
      if (!filled.load_string(static_cast<const char*>(attributes))) {
        self.problem_ = "the attribute document could not be read";
        return 2;
      }
      // Each attr must name a non-system column of the definition, and the first that does not
      // ends the answer. For example, XtRecID marked as system on type 12 gives "record type 12
      // has no column XtRecID that may be typed".
      for (const auto& [column, value] : p.attrs) {
        auto it = systemColumn.find(column);
        if (it == systemColumn.end() || it->second) {
          self.problem_ = "record type " + std::to_string(*recordType) + " has no column " + column +
                          (it != systemColumn.end() ? " that may be typed" : "");
          return 2;
        }
        // Every Item of that column in the filled document gets the value.
        for (pugi::xml_node e : filled.document_element().children())
          if (column == e.attribute("FlPlnCmpntAttrDefColNm").value()) e.text().set(value.c_str());
      }
      std::ostringstream out;
      filled.save(out, "", pugi::format_raw | pugi::format_no_declaration);
      attributes = out.str();

      pugi::xml_document linkDoc;
      pugi::xml_node linkList = linkDoc.append_child("List");
      // Each link becomes an Item with the view id and the target component id.
      for (const auto& [view, target] : p.links) {
        pugi::xml_node e = linkList.append_child("Item");
        e.append_attribute("FlPlnViewID") = static_cast<long long>(view);
        e.append_attribute("FlPlnCmpntID") = static_cast<long long>(target);
      }
      std::ostringstream linkText;
      linkDoc.save(linkText, "", pugi::format_raw | pugi::format_no_declaration);
      links = linkText.str();
      *parentId = p.location;
      return 0;
    } catch (const char* t) {
      self.problem_ = std::string("records server: ") + (t ? t : "");
    } catch (...) {
      self.problem_ = "the profile could not be answered";
    }
    return 2;
  }

  ProfileFile profile_;
  std::string problem_;
  qel::ScopedEnv scope_;
};

// Why TaVNdeclare returned `rc`, with what to check.
std::string declareFailure(int rc, long recordId, const ProfileFromFile* profile) {
  // -2 is the cancel result. A positive recordId means the record exists and only its links
  // failed. Otherwise the profile's problem, when there is one, is added to the message.
  if (rc == -2) return "the declaration was cancelled in the record profile";
  if (recordId > 0)
    return "record " + std::to_string(recordId) + " was declared, but its links could not be created (check the link "
           "targets and views; QELTRACE=1 shows the server's answer)";
  std::string why = "the declaration failed";
  if (profile != nullptr && !profile->problem().empty()) why += ": profile: " + profile->problem();
  return why + " (nothing was changed; the message box said why, QELTRACE=1 shows the trace)";
}

int declareItems(const Invocation& inv, HostIo& io) {
  long type = 0;
  // --type must parse as an id. Without it, 0 is passed and the record type is left to
  // TaVNdeclare.
  if (inv.has("--type") && !parseId(inv.option("--type"), type)) throw UsageError("not a record type: " + inv.option("--type"));
  std::optional<ProfileFromFile> profile;
  // The profile file is read and its answer installed before logon, so a bad file fails before the
  // password prompt.
  if (inv.has("--profile")) profile.emplace(readProfileFile(inv.option("--profile")));
  return withSession(inv, io, [&](GxDatastoreDVX* ds, QELsession& s) {
    std::vector<GxDDO> items;
    for (size_t i = 2; i < inv.args.size(); ++i) {
      try {
        // Each PID is opened as the connected user. An unreadable one stops the command before
        // anything is declared.
        std::unique_ptr<GxDDO> item(ds->createDDOFromPid(GxString(inv.args[i].c_str())));
        items.push_back(*item);
      } catch (GxException& e) {
        throw Failure{1, "no item " + inv.args[i] + " readable by " + inv.args[1] + " (" + e.description() + ")"};
      }
    }
    long recordId = -1;
    const int rc = TaVNdeclare(ds, s, static_cast<int>(items.size()), items.data(), static_cast<int>(type), nullptr,
                               recordId);
    if (rc != 0) {
      // The record id is printed even on failure when the record was created, so a script can
      // still find it.
      if (recordId > 0) io.out << "record " << recordId << "\n";
      throw Failure{1, declareFailure(rc, recordId, profile ? &*profile : nullptr)};
    }
    io.out << "record " << recordId << "\n";
    return 0;
  });
}

// Batch filing. The journal keeps, per file, "created PATH PID" before its
// declaration and "declared PATH PID RECORD" after it (tab-separated,
// appended and synced line by line), so a run that is stopped or killed
// resumes without filing a file twice: a declared file is skipped, a created
// one is declared as the item it already is (or only noted when it already
// carries a record id).
std::atomic<bool> g_stopFiling{false};
// Only sets the flag. The loop checks it before each file, so the current file always finishes.
extern "C" void stopFiling(int) { g_stopFiling = true; }

struct JournalEntry {
  std::string state, pid;
  long recordId = 0;
};

// A missing journal gives an empty map. Lines with fewer than three fields or another first word
// are ignored, and a later line for the same path replaces an earlier one, so created followed by
// declared leaves declared.
std::map<std::string, JournalEntry> readJournal(const std::string& path) {
  std::map<std::string, JournalEntry> entries;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string x; std::getline(ss, x, '\t');) f.push_back(x);
    if (f.size() >= 3 && (f[0] == "created" || f[0] == "declared"))
      entries[f[1]] = JournalEntry{f[0], f[2], f.size() >= 4 ? std::atol(f[3].c_str()) : 0};
  }
  return entries;
}

class Journal {
 public:
  // O_APPEND keeps earlier runs' lines, and mode 0600 applies only when the file is created.
  explicit Journal(const std::string& path) : path_(path) {
    fd_ = qel::Env::Current()->openFile(path, O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd_ < 0) throw Failure{1, "cannot open the journal " + path + ": " + std::strerror(errno)};
  }
  ~Journal() { ::close(fd_); }
  // Each line goes out in one write and is fsynced before returning, so the next filing step
  // starts only after it is on disk. A short write or a failed sync throws.
  void write(const std::string& line) {
    const std::string l = line + "\n";
    if (::write(fd_, l.data(), l.size()) != static_cast<ssize_t>(l.size()) || ::fsync(fd_) != 0)
      throw Failure{1, "cannot write the journal " + path_ + ": " + std::strerror(errno)};
  }

 private:
  std::string path_;
  int fd_ = -1;
};

std::vector<std::string> filesToFile(const Invocation& inv) {
  // Positional paths start after SERVER and USER.
  std::vector<std::string> paths(inv.args.begin() + 2, inv.args.end());
  if (inv.has("--list")) {
    std::ifstream list(inv.option("--list"));
    if (!list) throw Failure{1, "cannot read the list " + inv.option("--list") + ": " + std::strerror(errno)};
    // --list adds one path per line, skipping empty lines and '#' lines; a line is taken as
    // written, spaces included.
    for (std::string line; std::getline(list, line);)
      if (!line.empty() && line[0] != '#') paths.push_back(line);
  }
  std::vector<std::string> files;
  for (const std::string& p : paths) {
    std::error_code ec;
    // A folder contributes its regular files, but not its subfolders or names starting with '.'.
    // They are sorted by path so that every run meets them in the same order.
    if (std::filesystem::is_directory(p, ec)) {
      std::vector<std::string> inFolder;
      for (const auto& e : std::filesystem::directory_iterator(p, ec))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.') inFolder.push_back(e.path().string());
      std::sort(inFolder.begin(), inFolder.end());
      files.insert(files.end(), inFolder.begin(), inFolder.end());
    } else if (std::filesystem::is_regular_file(p, ec)) {
      files.push_back(p);
    } else {
      throw Failure{1, "no file or folder " + p};
    }
  }
  // Paths are made absolute and normalized so that journal keys match: "a/../b.txt" and "./b.txt"
  // give the same key.
  for (std::string& f : files) f = std::filesystem::absolute(f).lexically_normal().string();
  if (files.empty()) throw UsageError("no files to file (give files, folders or --list FILE)");
  return files;
}

bool isMailFile(const std::string& path) {
  std::string suffix = std::filesystem::path(path).extension().string();
  // The suffix is compared in lower case, so report.MSG and a.Eml both count as mail.
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return suffix == ".msg" || suffix == ".eml";
}

int fileItems(const Invocation& inv, HostIo& io) {
  const std::vector<std::string> files = filesToFile(inv);
  const std::string journalPath = inv.has("--journal") ? inv.option("--journal") : "qelhost-file.journal";
  // The journal is read before it is opened for appending below.
  std::map<std::string, JournalEntry> done = readJournal(journalPath);
  std::optional<ProfileFromFile> profile;
  // Kept alive for the whole run, so every TaVNdeclare below gets the file's answer.
  if (inv.has("--profile")) profile.emplace(readProfileFile(inv.option("--profile")));
  Journal journal(journalPath);
  const bool bar = qel::Env::Current()->isTerminal(STDERR_FILENO);

  return withSession(inv, io, [&](GxDatastoreDVX* ds, QELsession& s) {
    TaVNcfgInfo_t cfg;
    // Both records only feed defaults here: the Outlook item type and NXEmailID.
    GetTaVNcfgInfo(ds, cfg);
    TaVNcfgInfo2_t defs;
    GetTaVNcfgInfo2(s, defs);
    // The mail item type is --mail-type, else the record's Outlook when set, else QELMail.
    const std::string mailType = inv.has("--mail-type") ? inv.option("--mail-type")
                                 : cfg.Outlook.length() > 0 ? std::string(cfg.Outlook.c_str()) : "QELMail";
    const std::string docType = inv.has("--doc-type") ? inv.option("--doc-type") : "QELDocument";

    // Reset so that a stop left over from an earlier run in the same process does not end this
    // one.
    g_stopFiling = false;
    struct sigaction stop {}, oldInt{}, oldTerm{};
    stop.sa_handler = stopFiling;
    sigaction(SIGINT, &stop, &oldInt);
    sigaction(SIGTERM, &stop, &oldTerm);
    // Puts back the previous SIGINT and SIGTERM handlers when the lambda ends, also by an
    // exception.
    struct Restore {
      struct sigaction i, t;
      ~Restore() {
        sigaction(SIGINT, &i, nullptr);
        sigaction(SIGTERM, &t, nullptr);
      }
    } restore{oldInt, oldTerm};

    size_t declared = 0, skipped = 0, failed = 0, index = 0;
    for (const std::string& path : files) {
      if (g_stopFiling) break;
      ++index;
      if (bar) {
        // filled counts finished files. With 30 columns and 40 files, the 21st file shows 30*20/40
        // = 15 '#' marks.
        const size_t width = 30, filled = width * (index - 1) / files.size();
        io.err << "\r[" << std::string(filled, '#') << std::string(width - filled, '.') << "] " << index - 1 << "/"
                  << files.size() << " " << std::filesystem::path(path).filename().string().substr(0, 30)
                  << "\033[K" << std::flush;
      }
      auto it = done.find(path);
      // A path the journal marks as declared is only reported, not touched.
      if (it != done.end() && it->second.state == "declared") {
        io.out << "skipped\t" << path << "\t" << it->second.pid << "\t" << it->second.recordId << "\n";
        ++skipped;
        continue;
      }
      const bool mail = isMailFile(path);
      // --type applies to all files; otherwise the suffix picks the mail or document item type.
      const std::string itemType = inv.has("--type") ? inv.option("--type") : mail ? mailType : docType;
      std::unique_ptr<GxDDO> item;
      std::string pid;
      std::string failure;
      // created means an earlier run made the item but may have stopped before or after declaring
      // it, so its PID is reopened to find out.
      if (it != done.end() && it->second.state == "created") {
        // Created by a run that stopped: declared already, or not yet.
        try {
          item.reset(ds->createDDOFromPid(GxString(it->second.pid.c_str())));
          pid = it->second.pid;
          int count = 0;
          long* ids = nullptr;
          // When both calls return 0, the last record id is journaled as the record without
          // declaring again: ids {41, 57} give 57.
          if (IsDeclaredDDO(item.get()) == 0 && GetRecordID(item.get(), count, ids) == 0) {
            const long recordId = ids[count - 1];
            delete[] ids;
            journal.write("declared\t" + path + "\t" + pid + "\t" + std::to_string(recordId));
            io.out << "declared\t" << path << "\t" << pid << "\t" << recordId << "\n";
            ++declared;
            continue;
          }
        } catch (GxException& e) {
          // An item that cannot be read is created anew below, with a new PID and a new created
          // line.
          item.reset();  // gone: created again below
        }
      }
      if (!item) {
        const std::string title = std::filesystem::path(path).filename().string();
        // Title, Subject and FlPlnCmpntTtl all get the file name, passed as Name=Value pairs
        // joined by '|'.
        const std::string attrs = "Title=" + title + "|Subject=" + title + "|FlPlnCmpntTtl=" + title + "|eRecord=no";
        GxDDO* created = nullptr;
        const int rc = TaVNCreateNXItem(ds, itemType.c_str(), path.c_str(), attrs.c_str(), created);
        item.reset(created);
        if (rc != 0) {
          failure = "the item could not be created as " + itemType + " (check the item type and the file)";
        } else {
          pid = item->getPidString().c_str();
          // created is journaled before declaring, so a stop between the two steps resumes from
          // this item.
          journal.write("created\t" + path + "\t" + pid);
        }
      }
      if (failure.empty()) {
        long recordId = -1;
        // A mail file gets the NXEmailID record type only when no --type was given and the id is
        // positive; otherwise 0 is passed.
        const long recordType = !inv.has("--type") && mail && defs.NXEmailID > 0 ? defs.NXEmailID : 0;
        const int rc = TaVNdeclare(ds, s, 1, item.get(), static_cast<int>(recordType), nullptr, recordId);
        // A positive recordId with a nonzero rc counts as declared, because the record exists even
        // though its links failed. Journaling it keeps a rerun from declaring it twice.
        if (rc == 0 || recordId > 0) {
          journal.write("declared\t" + path + "\t" + pid + "\t" + std::to_string(recordId));
          io.out << "declared\t" << path << "\t" << pid << "\t" << recordId << "\n";
          ++declared;
          continue;
        }
        failure = declareFailure(rc, recordId, profile ? &*profile : nullptr);
      }
      io.out << "failed\t" << path << "\t" << failure << "\n";
      ++failed;
    }
    io.out.flush();
    // Files left over after a stop are neither declared, skipped nor failed.
    const size_t notReached = files.size() - declared - skipped - failed;
    if (bar) io.err << "\r\033[K";
    io.err << "filed: " << declared << " declared, " << skipped << " filed before, " << failed << " failed";
    if (notReached > 0) io.err << ", " << notReached << " not reached (stopped; run again to go on)";
    io.err << "\n";
    // A stop gives 130. Otherwise the status is 1 when any file failed.
    if (notReached > 0) return 130;
    return failed > 0 ? 1 : 0;
  });
}
}  // namespace

// Reads Key=Value lines into info and returns the first problem as "line N: ...", or an empty
// string. Keys are case-sensitive and the value is everything after the first '=', so "ZulPwd=a=b"
// stores "a=b". Values stored before an error stay in info.
std::string ParseConfigRecord(std::istream& text, TaVNcfgInfo_t& info) {
  std::map<std::string, GxString*> strings = {
      {"LibSer", &info.LibSer},   {"ZulHost", &info.ZulHost}, {"ZulDB", &info.ZulDB},
      {"ZulPwd", &info.ZulPwd},   {"ZulURL", &info.ZulURL},   {"ZulSURL", &info.ZulSURL},
      {"HostPW", &info.HostPW},   {"Outlook", &info.Outlook}, {"QELPwd", &info.QELPwd},
  };
  std::map<std::string, int32_t*> numbers = {{"ZulORB", &info.ZulORB}, {"HostID", &info.HostID}};
  // A key given twice is an error even with the same value.
  std::map<std::string, bool> seen;
  std::string line;
  for (int n = 1; std::getline(text, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    const std::string where = "line " + std::to_string(n);
    if (eq == std::string::npos) return where + ": expected Key=Value";
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (seen[key]) return where + ": " + key + " given twice";
    seen[key] = true;
    if (auto s = strings.find(key); s != strings.end()) {
      *s->second = value;
    } else if (auto i = numbers.find(key); i != numbers.end()) {
      // Number keys accept only what parseInt32 accepts.
      if (!parseInt32(value, *i->second)) return where + ": " + key + " is not a number";
    } else {
      return where + ": unknown key " + key;
    }
  }
  return "";
}

namespace {

// Loads the filing-mode prompt by its file name and calls it as a mail host does.
int promptMode(const Invocation&, HostIo& io) {
  std::ostream& out = io.out;
  // Loaded by file name through the win32 layer on each run, and freed before the result is read.
  HMODULE library = LoadLibraryA("TaVNmailMod08.dll");
  if (!library)
    throw Failure{1, "cannot load TaVNmailMod08.dll (libTaVNmailMod08.so: check that it is installed with qelhost)"};
  // Cast to the signature the host calls. A missing export frees the library before failing.
  auto prompt = reinterpret_cast<int (*)(void*)>(GetProcAddress(library, "TaVNModePrompt"));
  if (!prompt) {
    FreeLibrary(library);
    throw Failure{1, "TaVNmailMod08.dll exports no TaVNModePrompt"};
  }
  unsigned char context[512] = {};  // the host's record; the mode lands at offset 176
  const int result = prompt(context);
  FreeLibrary(library);
  // -2 counts as cancel with status 0; any other nonzero result is a failure that shows the
  // number.
  if (result == -2) {
    out << "cancelled\n";
    return 0;
  }
  if (result != 0) throw Failure{1, "the filing-mode prompt failed (" + std::to_string(result) + ")"};
  int32_t mode = 0;
  std::memcpy(&mode, context + 176, sizeof mode);
  out << "mode " << mode << "\n";
  return 0;
}

// The commands. A new command is one row here plus its handler above:
// {name, positional arguments, one-line help, least and most positional
// arguments, handler, options, further lines for COMMAND --help}.
const qel::cli::CommandTable<HostIo>& commands() {
  // Built once on first use. The first part is the program's name, usage and general help, and the
  // second is the command rows in help order.
  static const qel::cli::CommandTable<HostIo> table{
      {"qelhost", "[--servers FILE]",
       "USER's password is asked for on the terminal (\"Password for USER on SERVER: \",\n"
       "not shown as it is typed); when standard input is not a terminal, its first\n"
       "line is the password. It is never an argument.\n"
       "The servers file is --servers FILE, else $GXSERVERS, else\n"
       "$QELROOT/gxservers.conf. QELTRACE=3 shows the library's trace on standard error.\n"},
      {
          {"set-config", "SERVER USER RECORD_FILE", "store the configuration record", 3, 3,
           &setConfig, {},
           "RECORD_FILE holds Key=Value lines with the keys LibSer, ZulHost, ZulDB, ZulPwd, ZulURL,\n"
           "ZulSURL, ZulORB, HostID, HostPW, Outlook and QELPwd; '#' starts a comment line; keys left\n"
           "out stay empty or 0. Keep it mode 0600. Only content-management administrators such as\n"
           "qeladmin may store the record.\n"},
          {"show-config", "SERVER USER", "print it (passwords only as set or empty)", 2, 2,
           &showConfig, {}, "The three passwords of the record show only as (set) or (empty).\n"},
          {"session", "SERVER USER", "log USER on to the records server", 2, 2,
           &session, {{"--admin", ""}},
           "Prints the records server's URL and version, the session's user id, the five definitions\n"
           "with their names and the user's action mask, then logs off. --admin logs on as the records\n"
           "server's administrator (ZulPwd of the record) instead of through this host.\n"},
          {"audit", "SERVER USER ACTION ID...", "write an audit entry for each record", 4,
           qel::cli::kAnyNumber, &audit, {}, "Through USER's records-server session; action 3 is the one audited.\n"},
          {"xref", "SERVER USER ID TARGET...", "add TARGETs as cross-references of ID", 4,
           qel::cli::kAnyNumber, &xref},
          {"unregister", "SERVER USER ID", "delete record ID with its links",
           3, 3, &unregister, {}, "As the records server's administrator (ZulPwd of the configuration record).\n"},
          {"perms", "SERVER USER COMPONENT", "list the groups' permissions on it", 3, 3, &perms},
          {"links", "SERVER USER ID...", "print versions, superseding, supporting", 3,
           qel::cli::kAnyNumber, &links, {},
           "The summary that the host's links display shows in its message box.\n"},
          {"show-records", "SERVER USER ID...", "show the records in a page", 3, qel::cli::kAnyNumber,
           &showRecords, {},
           "The record display page of libQELGui, opened with the desktop's opener; its path is\n"
           "printed (\"page PATH\") so that it can be opened elsewhere too.\n"},
          {"profile", "SERVER USER [TYPE]", "run the record profile dialog alone", 2, 3, &profile, {},
           "Shows the record profile dialog (on the terminal, or as QELUI says) through USER's session,\n"
           "proposing definition TYPE (default NXDocumentID), and prints the record type, folder,\n"
           "attribute document and links document chosen, or \"cancelled\". Nothing is filed.\n"},
          {"declare", "SERVER USER PID...", "declare the items as one record", 3, qel::cli::kAnyNumber,
           &declareItems, {{"--type", "N"}, {"--profile", "FILE"}},
           "Prints \"record ID\". The record profile is QELGui's dialog (QELUI=script:FILE answers it\n"
           "from a script, else the user in the terminal), or with --profile FILE the profile file:\n"
           "lines 'type N', 'location N', 'attr COLUMN TEXT', 'link VIEW ID'. --type proposes a\n"
           "record type (default: NXDocumentID).\n"},
          {"file", "SERVER USER PATH...", "create an item from each file and declare it", 2,
           qel::cli::kAnyNumber, &fileItems,
           {{"--list", "FILE"}, {"--type", "ITEMTYPE"}, {"--doc-type", "ITEMTYPE"}, {"--mail-type", "ITEMTYPE"},
            {"--profile", "FILE"}, {"--journal", "FILE"}},
           "PATH: files or folders (their files, not hidden ones); --list FILE adds one path per line.\n"
           "Item type: --type for all, else by suffix: .msg and .eml as the mail item type (Outlook of\n"
           "the configuration record, or --mail-type), the rest as QELDocument (or --doc-type).\n"
           "One line per file on standard output: declared PATH PID RECORD, skipped PATH PID RECORD\n"
           "(filed by an earlier run) or failed PATH REASON, tab-separated; a progress bar and the\n"
           "summary on standard error. Ctrl-C stops after the current file (exit 130); the journal\n"
           "(--journal FILE, default qelhost-file.journal) lets a new run go on without filing a file\n"
           "twice. The profile as for declare.\n"},
          {"prompt-mode", "", "ask how an e-mail is filed", 0, 0, &promptMode, {},
           "Shows the dialog on the terminal (or as QELUI says) and prints \"mode N\" or \"cancelled\".\n"},
      }};
  return table;
}

}  // namespace

std::string QelhostHelp() { return qel::cli::programHelp(commands().program(), commands().docs()); }

int RunQelhost(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
               int inFd) {
  try {
    std::vector<std::string> words = args;
    // --servers is this run's GXSERVERS and nobody else's: an overlay that
    // ends with the run, so that two systems can share one process.
    qel::SettingsOverlay settings(qel::Env::Current());
    std::optional<qel::ScopedEnv> scope;
    // --servers is recognized only as the first word, before the command name.
    if (!words.empty() && words[0] == "--servers") {
      if (words.size() < 2) {
        err << "qelhost: --servers needs FILE\n" << QelhostHelp();
        return qel::cli::kExitUsage;
      }
      settings.set("GXSERVERS", words[1]);
      // The overlay becomes the current env only when --servers was given. scope is declared after
      // settings, so it ends first.
      scope.emplace(&settings);
      words.erase(words.begin(), words.begin() + 2);
    }
    // The password input is built from the same stream and descriptor the run was given.
    HostIo io{{in, inFd}, out, err};
    return commands().dispatch(words, io, out, err);
  } catch (const Failure& f) {
    err << "qelhost: " << f.text << "\n";
    return f.status;
  } catch (const char* text) {
    err << "qelhost: records server: " << (text ? text : "failed without a reason") << "\n";
    return 1;
  } catch (GxException& e) {
    err << "qelhost: content-management failure " << e.exceptionId() << ": " << e.description() << "\n";
    return 1;
  } catch (const std::exception& e) {
    err << "qelhost: " << e.what() << "\n";
    return 1;
  } catch (...) {
    err << "qelhost: unexpected failure\n";
    return 1;
  }
}
