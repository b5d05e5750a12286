#include "hostapp/host_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "platform/win32/dynload.h"
#include "shared/env/env.h"
#include "utilities/links_summary.h"

namespace {

const char kUsage[] =
    "usage: qelhost [--servers FILE] COMMAND ARGS...\n"
    "\n"
    "  set-config SERVER USER RECORD_FILE  store the configuration record (Key=Value lines)\n"
    "  show-config SERVER USER             print it (passwords only as set or empty)\n"
    "  session SERVER USER [--admin]       log USER on to the records server and show what\n"
    "                                      the session sees (--admin: as its administrator)\n"
    "  audit SERVER USER ACTION ID...      write an audit entry for each record (action 3)\n"
    "  xref SERVER USER ID TARGET...       add the targets as cross-references of record ID\n"
    "  unregister SERVER USER ID           delete record ID with its links, as the records\n"
    "                                      server's administrator\n"
    "  perms SERVER USER COMPONENT         list the groups' permissions on a component\n"
    "  links SERVER USER ID...             print the summary of the records' versions,\n"
    "                                      superseding and supporting records\n"
    "  show-records SERVER USER ID...      show the records in a page (opened with the desktop's\n"
    "                                      opener; its path is printed)\n"
    "  profile SERVER USER [TYPE]          run the record profile dialog alone and print what\n"
    "                                      it gives (TYPE: definition to propose)\n"
    "  prompt-mode                         ask how an e-mail is filed (the filing-mode prompt)\n"
    "  --help                              this text\n"
    "\n"
    "USER's password is the first line of standard input. The servers file is\n"
    "--servers FILE, else $GXSERVERS, else $QELROOT/gxservers.conf.\n";

struct Failure {
  int status;
  std::string text;
};

Failure usage(const std::string& text) { return {2, text}; }

std::string readPassword(std::istream& in) {
  std::string line;
  if (!std::getline(in, line)) throw Failure{1, "no password on the first line of standard input"};
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A datastore connected as the host's user; disconnected on destruction.
class Connection {
 public:
  Connection(const std::string& server, const std::string& user, const std::string& password) {
    GxString errorText;
    if (DVXlogon(&datastore_, server.c_str(), user.c_str(), password.c_str(), errorText) != 0)
      throw Failure{1, "cannot log on to " + server + " as " + user + ": " + errorText.c_str()};
  }
  ~Connection() { DVXlogoff(&datastore_); }
  GxDatastoreDVX* get() { return &datastore_; }

 private:
  GxDatastoreDVX datastore_;
};

bool parseInt32(const std::string& text, int32_t& value) {
  if (text.empty()) return false;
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
  if (!doc.load_string(list.GetString())) return names;
  for (pugi::xml_node item : doc.document_element().children("Item"))
    names[item.attribute(idAttr).as_llong()] = item.attribute(nameAttr).value();
  return names;
}

std::string nameOf(const std::map<long, std::string>& names, long id) {
  auto it = names.find(id);
  return it == names.end() ? "(unknown to the server)" : it->second;
}

int setConfig(const std::vector<std::string>& a, std::istream& in, std::ostream& out) {
  if (a.size() != 4) throw usage("set-config needs SERVER USER RECORD_FILE");
  std::ifstream file(a[3]);
  if (!file) throw Failure{1, "cannot read " + a[3]};
  TaVNcfgInfo_t info;
  const std::string bad = ParseConfigRecord(file, info);
  if (!bad.empty()) throw Failure{1, a[3] + ": " + bad};
  Connection c(a[1], a[2], readPassword(in));
  if (SetTaVNcfgInfo(c.get(), info) != 0) {
    if (!GxAccessControlDVX(c.get()).isAdministrator())
      throw Failure{1, "storing the configuration record failed: " + a[2] +
                           " is not a content-management administrator (only administrators such as "
                           "qeladmin may write it)"};
    throw Failure{1, "storing the configuration record failed"};
  }
  out << "configuration record stored on " << a[1] << "\n";
  return 0;
}

int showConfig(const std::vector<std::string>& a, std::istream& in, std::ostream& out) {
  if (a.size() != 3) throw usage("show-config needs SERVER USER");
  Connection c(a[1], a[2], readPassword(in));
  TaVNcfgInfo_t i;
  if (GetTaVNcfgInfo(c.get(), i) != 0) throw Failure{1, "no readable configuration record on " + a[1]};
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
  HLNinterfaces& hln = *session.m_pHLN;
  char line[256];
  out << "records server   " << cfg.ZulSURL << " (" << hln.getEngineVersion().GetString() << ")\n";
  std::snprintf(line, sizeof line, "user id          %ld\n", hln.getuserid());
  out << line;

  TaVNcfgInfo2_t defs;
  if (GetTaVNcfgInfo2(session, defs) != 0)
    throw Failure{1, "reading the five definitions failed"};
  const auto definitions =
      namesById(hln.getComponentDefinitionList(), "FlPlnCmpntDefID", "FlPlnCmpntDefNm");
  const auto views = namesById(hln.getFilePlanViewList(true), "FlPlnViewID", "FlPlnViewNm");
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

int session(const std::vector<std::string>& a, std::istream& in, std::ostream& out) {
  const bool admin = a.size() == 4 && a[3] == "--admin";
  if (a.size() != 3 && !admin) throw usage("session needs SERVER USER [--admin]");
  Connection c(a[1], a[2], readPassword(in));
  TaVNcfgInfo_t cfg;
  if (GetTaVNcfgInfo(c.get(), cfg) != 0) throw Failure{1, "no readable configuration record on " + a[1]};

  QELsession s;
  const int rc = admin ? TaVNAdminLogon(c.get(), s) : TaVNlogon(c.get(), s);
  if (rc != 0) throw Failure{1, "records-server logon failed (QELTRACE=1 shows why)"};
  out << "logged on        " << (admin ? std::string("administrator")
                                         : std::string(cfg.LibSer.c_str()) + "::@%@::" + a[2])
      << "\n";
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
    if (!parseId(a[i], id)) throw usage("not an id: " + a[i]);
    ids.push_back(id);
  }
  return ids;
}

// Logs the user of `a[1]`/`a[2]` on to the records server, runs `work` with
// the session and logs off, also when `work` fails.
template <class Work>
int withSession(const std::vector<std::string>& a, std::istream& in, Work work) {
  Connection c(a[1], a[2], readPassword(in));
  QELsession s;
  if (TaVNlogon(c.get(), s) != 0)
    throw Failure{1, "records-server logon failed (QELTRACE=1 shows why)"};
  Failure failed{0, ""};
  int status = 0;
  try {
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

int audit(const std::vector<std::string>& a, std::istream& in, std::ostream& out) {
  if (a.size() < 5) throw usage("audit needs SERVER USER ACTION ID...");
  long action = 0;
  if (!parseId(a[3], action)) throw usage("not an action code: " + a[3]);
  std::vector<long> ids = idsFrom(a, 4);
  return withSession(a, in, [&](GxDatastoreDVX*, QELsession& s) {
    if (TaVNaudit(s, static_cast<int>(ids.size()), ids.data(), static_cast<int>(action)) != 0)
      throw Failure{1, "audit failed (entries before the failing record stay written)"};
    out << "audit entries written for " << ids.size() << " record(s)\n";
    return 0;
  });
}

int xref(const std::vector<std::string>& a, std::istream& in, std::ostream& out) {
  if (a.size() < 5) throw usage("xref needs SERVER USER ID TARGET...");
  std::vector<long> ids = idsFrom(a, 3);
  const long record = ids.front();
  std::vector<long> targets(ids.begin() + 1, ids.end());
  return withSession(a, in, [&](GxDatastoreDVX*, QELsession& s) {
    if (TaVNxReference(s, record, static_cast<int>(targets.size()), targets.data()) != 0)
      throw Failure{1, "adding the cross-references failed"};
    out << targets.size() << " cross-reference(s) added to record " << record << "\n";
    return 0;
  });
}

int unregister(const std::vector<std::string>& a, std::istream& in, std::ostream& out) {
  if (a.size() != 4) throw usage("unregister needs SERVER USER ID");
  const long id = idsFrom(a, 3).front();
  Connection c(a[1], a[2], readPassword(in));
  if (TaVNforceUnregister(c.get(), id) != 0)
    throw Failure{1, "record " + a[3] + " could not be deleted"};
  out << "record " << id << " deleted\n";
  return 0;
}

int perms(const std::vector<std::string>& a, std::istream& in, std::ostream& out) {
  if (a.size() != 4) throw usage("perms needs SERVER USER COMPONENT");
  const long component = idsFrom(a, 3).front();
  return withSession(a, in, [&](GxDatastoreDVX* ds, QELsession& s) {
    int count = 0;
    TaVNperm_t* list = nullptr;
    if (TaVNgetPermList(ds, s, component, count, list) != 0)
      throw Failure{1, "reading the permissions of component " + a[3] + " failed"};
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
int links(const std::vector<std::string>& a, std::istream& in, std::ostream& out) {
  if (a.size() < 4) throw usage("links needs SERVER USER ID...");
  std::vector<long> ids = idsFrom(a, 3);
  return withSession(a, in, [&](GxDatastoreDVX*, QELsession& s) {
    HLNhelper helper(s.m_pHLN);
    std::vector<RecordLinks> records(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      if (collectRecordLinks(helper, ids[i], records[i], "TaVNshowLinksInfo") != 0)
        throw Failure{1, catalogText(3913)};
    }
    const std::string summary = linksSummary(records);
    out << (summary.empty() ? "(no versions, superseding or supporting records)" : summary) << "\n";
    return 0;
  });
}

// The pages the desktop's opener is asked to show during a run, passed on
// to the opener of the env below.
class OpenedPages : public qel::EnvWrapper {
 public:
  OpenedPages() : EnvWrapper(qel::Env::Current()), scope_(this) {}
  int openWithDesktop(const std::string& path) override {
    pages.push_back(path);
    return target()->openWithDesktop(path);
  }
  std::vector<std::string> pages;

 private:
  qel::ScopedEnv scope_;
};

// TaVNshowRecords as a host calls it, with the page's path for a terminal user.
int showRecords(const std::vector<std::string>& a, std::istream& in, std::ostream& out) {
  if (a.size() < 4) throw usage("show-records needs SERVER USER ID...");
  std::vector<long> ids = idsFrom(a, 3);
  Connection c(a[1], a[2], readPassword(in));
  OpenedPages opened;
  if (TaVNshowRecords(c.get(), static_cast<int>(ids.size()), ids.data()) != 0)
    throw Failure{1, "no readable configuration record on " + a[1]};
  // TaVNshowRecords answers 0 whatever the display did; the page tells.
  if (opened.pages.empty()) throw Failure{1, "the record display failed (QELTRACE=1 shows why)"};
  out << "page " << opened.pages.back() << "\n";
  return 0;
}

// The record profile dialog on its own, as the declaration shows it.
int profile(const std::vector<std::string>& a, std::istream& in, std::ostream& out) {
  if (a.size() != 3 && a.size() != 4) throw usage("profile needs SERVER USER [TYPE]");
  long type = 0;
  if (a.size() == 4 && (!parseId(a[3], type) || type < 0)) throw usage("not a definition id: " + a[3]);
  return withSession(a, in, [&](GxDatastoreDVX* ds, QELsession& s) {
    TaVNcfgInfo_t cfg;
    if (GetTaVNcfgInfo(ds, cfg) != 0) throw Failure{1, "no readable configuration record on " + a[1]};
    TaVNcfgInfo2_t defs;
    if (type == 0 && GetTaVNcfgInfo2(s, defs) == 0) type = defs.NXDocumentID;
    long parent = 0;
    _bstr_t attributes, links;
    const long rc = ZuL_ShowFPCProfile(cfg.ZulHost.c_str(), s.m_pHLN, nullptr, nullptr, 0, 0, &type, &parent,
                                       attributes, links);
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

}  // namespace

std::string ParseConfigRecord(std::istream& text, TaVNcfgInfo_t& info) {
  std::map<std::string, GxString*> strings = {
      {"LibSer", &info.LibSer},   {"ZulHost", &info.ZulHost}, {"ZulDB", &info.ZulDB},
      {"ZulPwd", &info.ZulPwd},   {"ZulURL", &info.ZulURL},   {"ZulSURL", &info.ZulSURL},
      {"HostPW", &info.HostPW},   {"Outlook", &info.Outlook}, {"QELPwd", &info.QELPwd},
  };
  std::map<std::string, int32_t*> numbers = {{"ZulORB", &info.ZulORB}, {"HostID", &info.HostID}};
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
      if (!parseInt32(value, *i->second)) return where + ": " + key + " is not a number";
    } else {
      return where + ": unknown key " + key;
    }
  }
  return "";
}

namespace {

// Loads the filing-mode prompt by its file name and calls it as a mail host does.
int promptMode(const std::vector<std::string>& a, std::ostream& out) {
  if (a.size() != 1) throw usage("prompt-mode takes no arguments");
  HMODULE library = LoadLibraryA("TaVNmailMod08.dll");
  if (!library) throw Failure{1, "cannot load TaVNmailMod08.dll"};
  auto prompt = reinterpret_cast<int (*)(void*)>(GetProcAddress(library, "TaVNModePrompt"));
  if (!prompt) {
    FreeLibrary(library);
    throw Failure{1, "TaVNmailMod08.dll exports no TaVNModePrompt"};
  }
  unsigned char context[512] = {};  // the host's record; the mode lands at offset 176
  const int result = prompt(context);
  FreeLibrary(library);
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

}  // namespace

int RunQelhost(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
               std::ostream& err) {
  try {
    std::vector<std::string> a = args;
    // --servers is this run's GXSERVERS and nobody else's: an overlay that
    // ends with the run, so that two systems can share one process.
    qel::SettingsOverlay settings(qel::Env::Current());
    std::optional<qel::ScopedEnv> scope;
    if (a.size() >= 2 && a[0] == "--servers") {
      settings.set("GXSERVERS", a[1]);
      scope.emplace(&settings);
      a.erase(a.begin(), a.begin() + 2);
    }
    if (a.size() == 1 && a[0] == "--help") {
      out << kUsage;
      return 0;
    }
    if (a.empty()) throw usage("no command");
    if (a[0] == "set-config") return setConfig(a, in, out);
    if (a[0] == "show-config") return showConfig(a, in, out);
    if (a[0] == "session") return session(a, in, out);
    if (a[0] == "audit") return audit(a, in, out);
    if (a[0] == "xref") return xref(a, in, out);
    if (a[0] == "unregister") return unregister(a, in, out);
    if (a[0] == "perms") return perms(a, in, out);
    if (a[0] == "links") return links(a, in, out);
    if (a[0] == "show-records") return showRecords(a, in, out);
    if (a[0] == "profile") return profile(a, in, out);
    if (a[0] == "prompt-mode") return promptMode(a, out);
    throw usage("unknown command " + a[0]);
  } catch (const Failure& f) {
    err << "qelhost: " << f.text << "\n";
    if (f.status == 2) err << kUsage;
    return f.status;
  } catch (const char* text) {
    err << "qelhost: records server: " << text << "\n";
    return 1;
  } catch (GxException& e) {
    err << "qelhost: content-management failure " << e.exceptionId() << "\n";
    return 1;
  } catch (const std::exception& e) {
    err << "qelhost: " << e.what() << "\n";
    return 1;
  } catch (...) {
    err << "qelhost: unexpected failure\n";
    return 1;
  }
}
