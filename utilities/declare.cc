// Declaration of content-management items as one record.
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "hlnclient/HLNinterfaces.h"
#include "platform/qelsss/GxQelSecurity.h"
#include "platform/resource/QELResource.h"
#include "platform/trace/TaVNtrace.h"
#include "platform/ui/winuser.h"
#include "platform/xml/QELXml.h"
#include "shared/env/env.h"
#include "utilities/QELUtilities.h"
#include "utilities/profile.h"

namespace {

constexpr const char* kModule = "QELUtilities";
constexpr const char* kFunction = "TaVNdeclare";
constexpr long kDeclareRight = 0x10;

// A test may make the access-control step fail on a chosen item here.
constexpr const char* kReEvaluateFaultPoint = "TaVNdeclare.ReEvaluate";

// The module-level profile state allows one declaration per process.
std::atomic<bool> g_declaring{false};

#define TRACE(level, ...) TaVNOutputTrace(level, kModule, kFunction, __VA_ARGS__)

std::string text(unsigned id) { return static_cast<const char*>(QELLoadString(id)); }

// The message boxes of one call. They are shown when the call ends, after
// everything it held (transactions, check-outs, the administrator
// connection) is given back: a box left open must hold nothing that other
// hosts wait for.
class PendingBoxes {
 public:
  ~PendingBoxes() {
    for (const std::string& t : texts_) {
      try {
        MessageBoxA(nullptr, t.c_str(), nullptr, MB_OK | MB_ICONERROR);
      } catch (...) {
      }
    }
  }
  void add(unsigned id) { texts_.push_back(text(id)); }
  void addText(std::string t) { texts_.push_back(std::move(t)); }

 private:
  std::vector<std::string> texts_;
};

// Reports the exception being handled: a connector failure is dumped (under
// this function's names when `named`), anything else traced.
void reportCurrent(bool named) {
  try {
    throw;
  } catch (GxException& e) {
    OutputDebugGxException(&e, named ? kModule : nullptr, named ? kFunction : nullptr);
  } catch (const char* t) {
    TRACE(1, "exception = %s", t ? t : "(null)");
  } catch (const std::exception& e) {
    TRACE(1, "exception = %s", e.what());
  } catch (...) {
    TRACE(1, "caught a critical error!");
  }
}

// The administrator connection of the last successful declaration, kept for
// the next one: its logon checks a salted password hash, more than half of
// the time of a one-item declaration. Reused only for the same servers file,
// server and QELPwd, when connected and outside a transaction; touched only
// by the one running declaration (g_declaring).
struct KeptAdmin {
  std::unique_ptr<GxDatastoreDVX> datastore;
  std::string serversFile, server, password;
};
KeptAdmin g_kept;

std::unique_ptr<GxDatastoreDVX> takeKeptAdmin(const std::string& server, const std::string& password) {
  std::unique_ptr<GxDatastoreDVX> ds = std::move(g_kept.datastore);
  const bool same = ds && g_kept.serversFile == qel::Env::Current()->serversFile() && g_kept.server == server &&
                    g_kept.password == password;
  if (same && ds->isConnected() && !ds->inTransaction()) return ds;
  return nullptr;  // a stale one is disconnected by its destructor
}

void keepAdmin(std::unique_ptr<GxDatastoreDVX> ds, const std::string& server, const std::string& password) {
  if (!ds || !ds->isConnected() || ds->inTransaction()) return;
  g_kept = KeptAdmin{std::move(ds), qel::Env::Current()->serversFile(), server, password};
}

// What the call owns: the administrator connection and the prepared items.
struct Work {
  std::unique_ptr<GxDatastoreDVX> admin;
  std::unique_ptr<GxDDO[]> items;
  int count = 0;
  int checkedOut = 0;  // items[0 .. checkedOut-1] are checked out

  ~Work() { release(); }
  // Items first: they are bound to the connection.
  void release() {
    items.reset();
    admin.reset();
    checkedOut = 0;
  }
  // Checks in every checked-out item, going on after a failure (dumped).
  // Returns whether all were checked in.
  bool checkInAll() {
    bool all = true;
    for (int i = 0; i < checkedOut; ++i) {
      try {
        admin->checkIn(&items[i]);
      } catch (...) {
        reportCurrent(true);
        all = false;
      }
    }
    checkedOut = 0;
    return all;
  }
  void rollbackIfOpen() {
    try {
      if (admin->inTransaction()) {
        admin->rollback();
      }
    } catch (...) {
      reportCurrent(true);
    }
  }
};

// Deletes the registered record again and reports the outcome as the
// declaration's compensation does.
void unregister(Work& w, long recordId, PendingBoxes& boxes) {
  if (TaVNforceUnregister(w.admin.get(), recordId) != 0) {
    TRACE(1, "TaVNforceUnregister failed, record id=%ld", recordId);
    boxes.add(2017);
  } else {
    TRACE(3, "TaVNforceUnregister successful");
  }
}

// The local date and time now as an OLE automation date: days since
// 1899-12-30, the time of day as the fraction.
double oleDateNow() {
  const std::time_t now =
      std::chrono::system_clock::to_time_t(qel::Env::Current()->wallNow());
  std::tm local{};
  localtime_r(&now, &local);
  // Whole days between the two civil dates, whatever the zone.
  auto days = [](int y, int m, int d) {  // days since 1970-01-01 of a civil date
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int>(doe) - 719468;
  };
  const int d = days(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) - days(1899, 12, 30);
  return d + (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
}

// The links chosen in the dialog. Returns 0, or -1 after a
// failure (boxes added).
int processLinks(QELsession& session, long recordId, const _bstr_t& links, PendingBoxes& boxes) {
  TRACE(3, "Going to process link relationship");
  TaVNcfgInfo2_t defs;
  if (GetTaVNcfgInfo2(session, defs) == -1) TRACE(1, "Unable to get TaVNcfgInfo2");

  // A dialog that offers no links may hand back no text at all.
  if (links.length() == 0) {
    TRACE(3, "Ends");
    return 0;
  }
  IXMLDOMDocument2Ptr doc;
  if (!loadXMLstring(doc, links)) {
    TRACE(1, "Unable to load links xml");
    boxes.add(2019);
    return -1;
  }
  long entries = 0, supersessions = 0;
  try {
    if (pugi::xml_node list = doc->first_child()) {
      for (pugi::xml_node e = list.first_child(); e;) {
        const pugi::xml_node next = e.next_sibling();
        ++entries;
        const pugi::xml_attribute view = e.attribute("FlPlnViewID");
        if (!view) throw "an entry has no FlPlnViewID";
        if (std::atol(view.value()) == defs.NXSprsdViewID)
          ++supersessions;
        else
          list.remove_child(e);
        e = next;
      }
    }
  } catch (...) {
    TRACE(1, "Failed to process links xml");
    boxes.add(2019);
    return -1;
  }

  int result = 0;
  if (entries >= 1) {
    try {
      session.m_pHLN->addTarget(recordId, links);
    } catch (...) {
      boxes.add(2019);
      result = -1;
    }
  }
  if (supersessions >= 1) {
    try {
      session.m_pHLN->supercede(_bstr_t(nodeXml(*doc)), oleDateNow());
    } catch (...) {
      boxes.add(2020);
      result = -1;
    }
  }
  TRACE(3, "Ends");
  return result;
}

int declare(GxDatastoreDVX* datastore, QELsession& session, int count, GxDDO* items,
            int recordTypeIn, TaVNHostCallback hostCallback, long& recordIdOut,
            PendingBoxes& boxes) {
  if (count < 1 || items == nullptr) {
    TRACE(1, "Invalid input");
    return -1;
  }
  if (session.m_pHLN == nullptr) {
    TRACE(1, "NULL QELsession");
    return -1;
  }
  HLNinterfaces* hln = session.m_pHLN;

  TRACE(3, "Going to check HLN permission");
  long mask = 0;
  try {
    mask = hln->getUserActionMask();
  } catch (...) {
    TRACE(1, "getUserActionMask() failed");
    boxes.add(2013);
    return -1;
  }
  if ((mask & kDeclareRight) == 0) {
    boxes.add(2014);
    return -1;
  }

  TRACE(3, "Going to get config info");
  TaVNcfgInfo_t cfg;
  if (GetTaVNcfgInfo(datastore, cfg) != 0) {
    boxes.add(2006);
    return -1;
  }

  long recordType = recordTypeIn;
  if (recordType == 0) {
    TaVNcfgInfo2_t defs;
    if (GetTaVNcfgInfo2(session, defs) != 0) {
      TRACE(1, "Cannot get config info2");
    } else if (defs.NXDocumentID >= 1) {
      recordType = defs.NXDocumentID;
      TRACE(2, "Use default document record type Id %ld", recordType);
    } else {
      TRACE(2, "No default document record type Id defined");
    }
  }

  TRACE(3, "Going to logon as QELADMIN");
  Work w;
  std::string server;
  {
    GxString errorText;
    try {
      server = datastore->getDatastoreName().c_str();
    } catch (GxException& e) {
      errorText = e.description();
    }
    w.admin = takeKeptAdmin(server, cfg.QELPwd.c_str());
    if (!w.admin) w.admin = std::make_unique<GxDatastoreDVX>();
    if (server.empty() || (!w.admin->isConnected() && DVXlogon(w.admin.get(), server.c_str(), "qeladmin",
                                                                 cfg.QELPwd.c_str(), errorText) != 0)) {
      TRACE(1, "Unable to logon as qeladmin: %s", errorText.c_str());
      w.admin.reset();
      boxes.add(3084);
      return -1;
    }
  }

  TRACE(3, "Going to prepare ddos");
  try {
    w.items.reset(new GxDDO[count]);
    w.count = count;
    for (int i = 0; i < count; ++i) {
      const GxString pid = items[i].getPidString();
      std::unique_ptr<GxDDO> item(w.admin->createDDOFromPid(pid));
      item->retrieve();
      w.items[i] = *item;
    }
  } catch (...) {
    w.release();
    TRACE(1, "Unable to create ddos");
    boxes.add(3084);
    return -1;
  }

  for (int i = 0; i < count; ++i) {
    try {
      w.admin->checkOut(&w.items[i]);
      w.checkedOut = i + 1;
    } catch (...) {
      reportCurrent(false);
      // Those checked out before the failing one are given back.
      w.checkInAll();
      boxes.add(count == 1 ? 2007 : 2008);
      return -1;
    }
  }

  TRACE(3, "Going to show profile");
  long parentId = 0;
  _bstr_t attributes, links;
  switch (qelutil::runProfileStep(count, w.items.get(), &cfg, hostCallback, hln, recordType,
                                  parentId, attributes, links)) {
    case qelutil::ProfileOutcome::kCompleted:
      break;
    case qelutil::ProfileOutcome::kCancelled:
      w.checkInAll();
      return -2;
    case qelutil::ProfileOutcome::kFailed:
      w.checkInAll();
      boxes.add(2012);
      return -1;
  }

  TRACE(3, "Going to register new record with HLN");
  long recordId = 0;
  try {
    recordId = hln->addFilePlanComponent(recordType, attributes, parentId);
  } catch (...) {
    w.checkInAll();
    boxes.add(2015);
    return -1;
  }

  TRACE(3, "Going to update NX");
  for (int i = 0; i < count; ++i) {
    if (AddRecordID(&w.items[i], recordId) != 0) {
      w.checkInAll();
      if (TaVNforceUnregister(w.admin.get(), recordId) == 0)
        boxes.add(2016);
      else
        boxes.addText(text(2016) + "\n" + text(2017));
      return -1;
    }
  }
  try {
    w.admin->startTransaction();
    TRACE(3, "Updating QEL atrributes transaction started");
    for (int i = 0; i < count; ++i) w.items[i].update();
    w.admin->commit();
    TRACE(3, "Updating QEL atrributes transaction committed");
  } catch (...) {
    // Also a transaction that could not start or commit (a failed commit
    // has rolled back already).
    reportCurrent(true);
    w.rollbackIfOpen();
    TRACE(3, "Updating QEL atrributes transaction rollbacked");
    boxes.add(2016);
    unregister(w, recordId, boxes);
    w.checkInAll();
    return -1;
  }

  TRACE(3, "Going to update ACL");
  int rc = 0;
  {
    std::unique_ptr<GxQelSecurity> security;
    try {
      w.admin->startTransaction();
      TRACE(3, "Updating ACL transaction started");
      security = std::make_unique<GxQelSecurity>(w.admin.get(), hln, static_cast<long>(cfg.HostID));
      for (int i = 0; i < count && rc == 0; ++i) {
        rc = qel::Env::Current()->failHere(kReEvaluateFaultPoint)
                 ? static_cast<int>(GxQelSecurity::kConnectorFailure)
                 : security->ReEvaluate(&w.items[i], false, false);
      }
      if (rc == 0) {
        w.admin->commit();
        TRACE(3, "Updating ACL transaction committed");
      }
    } catch (...) {
      // The transaction could not start or commit: as a failed re-evaluation.
      reportCurrent(true);
      rc = -1;
    }
  }
  if (rc != 0) {
    TRACE(1, "Unable to update ACL, rc=%d", rc);
    boxes.add(3053);
    w.rollbackIfOpen();
    TRACE(3, "Updating ACL transaction rollbacked");
    unregister(w, recordId, boxes);
    // The record id was committed into every item: take it out again.
    bool removed = true;
    for (int i = 0; i < count; ++i) {
      try {
        if (RemoveRecordID(&w.items[i], recordId) == 0) {
          w.items[i].update();
          continue;
        }
      } catch (...) {
        reportCurrent(true);
      }
      TRACE(1, "Unable to remove record ID %ld", recordId);
      removed = false;
    }
    if (!removed) boxes.add(2018);
    w.checkInAll();
    return -1;
  }
  // The declaration stands from here on; items that cannot be checked in
  // stay checked out by qeladmin (released with gxadmin release).
  if (!w.checkInAll()) TRACE(1, "Unable to check in the declared items, record id=%ld", recordId);
  w.items.reset();
  keepAdmin(std::move(w.admin), server, cfg.QELPwd.c_str());
  w.release();
  recordIdOut = recordId;

  return processLinks(session, recordId, links, boxes);
}

}  // namespace

int TaVNdeclare(GxDatastoreDVX* datastore, QELsession& session, int count, GxDDO* items,
                int recordType, TaVNHostCallback hostCallback, long& recordId) {
  TRACE(3, "Begins");
  bool idle = false;
  if (!g_declaring.compare_exchange_strong(idle, true)) {
    TRACE(1, "Another declaration is running in this process");
    return -1;
  }
  struct Running {
    ~Running() { g_declaring = false; }
  } running;
  try {
    PendingBoxes boxes;
    return declare(datastore, session, count, items, recordType, hostCallback, recordId, boxes);
  } catch (...) {
    TRACE(1, "caught a critical error!");
    return -1;
  }
}
