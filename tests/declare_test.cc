// TaVNdeclare end to end: the real records server and an embedded
// content-management store, the profile dialog answered by a stand-in. Every
// failure of the workflow is provoked (connector faults, HTTP faults, a
// re-evaluation failing on item N, the dialog cancelling or failing) and
// both servers are checked afterwards: either the declaration is complete,
// or items, record ids, access control and records are as before.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hlnclient/HLNinterfaces.h"
#include "platform/gx/gx_fault_injection.h"
#include "platform/gx/gx_store_admin_dvx.h"
#include "platform/resource/QELResource.h"
#include "platform/soap/testing/http_faults.h"
#include "platform/trace/TaVNtraceCapture.h"
#include "platform/ui/testing/box_recorder.h"
#include "tests/testing/qel_system_test.h"
#include "utilities/testing/fake_profile.h"

namespace {

using qelsoap_testing::HttpFault;
using qelsoap_testing::HttpFaultEnv;
using qelutil_testing::FakeProfileDialog;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// expectDeclared looks for a component of definition 20 under parent 101, which is these two
// values.
constexpr long kDocumentType = 20;  // default seed: Document, NXDocumentID
constexpr long kFolder = 101;       // Correspondence
// View ids used in link entries. recordsState prints links as "l<view>:<source>><target>".
constexpr long kSupersedeView = 2, kVersionView = 3, kCrossRefView = 4;

// The profile dialog's attribute template: a title plus empty XtRecID, RecHsID and DocAuthor
// entries. The main test reads XtRecID and RecHsID back from the registered record.
const char* kDocumentTemplate =
    "<List><Item FlPlnCmpntAttrDefColNm=\"FlPlnCmpntTtl\">Declared in a test</Item>"
    "<Item FlPlnCmpntAttrDefColNm=\"XtRecID\"/><Item FlPlnCmpntAttrDefColNm=\"RecHsID\"/>"
    "<Item FlPlnCmpntAttrDefColNm=\"DocAuthor\"/></List>";

// Copies a loaded resource string, so message-box texts can be compared with it.
std::string text(unsigned id) { return static_cast<const char*>(QELLoadString(id)); }

std::string linkEntry(long view, long target) {
  // For example, linkEntry(4, 12) gives <Item FlPlnViewID="4" FlPlnCmpntID="12"/>.
  return "<Item FlPlnViewID=\"" + std::to_string(view) + "\" FlPlnCmpntID=\"" + std::to_string(target) + "\"/>";
}

// Asks for a failure at the n-th re-evaluation of a declaration.
class ReEvaluateFault : public qel::EnvWrapper {
 public:
  // Members start in declaration order, so seen_ is 0 before scope_ makes this wrapper current.
  // Destroying it restores the environment that was current before.
  explicit ReEvaluateFault(long nth) : EnvWrapper(qel::Env::Current()), nth_(nth), scope_(this) {}
  bool failHere(const char* point) override {
    // Counts only the "TaVNdeclare.ReEvaluate" point. With nth 2, the first call passes, the
    // second fails and a third passes again; every other point goes to the wrapped environment.
    if (std::string(point) == "TaVNdeclare.ReEvaluate") return ++seen_ == nth_;
    return EnvWrapper::failHere(point);
  }
  long seen() const { return seen_; }

 private:
  long nth_, seen_ = 0;
  qel::ScopedEnv scope_;
};

class DeclareE2e : public QelSystemTest {
 protected:
  static void SetUpTestSuite() {
    // The base setup runs first, so the system exists before the group is added.
    QelSystemTest::SetUpTestSuite();
    // The seed's root permissions name this group: re-evaluation gives it
    // entries on the items, so it must exist on the content server too.
    sys().contentServer().admin().addGroup("AUDITOR");
  }

  void SetUp() override {
    // Every test starts with alice connected and logged on. The ASSERT stops a test whose logon
    // failed.
    alice = sys().connect("alice", QelTestSystem::kAlicePw);
    ASSERT_EQ(0, TaVNlogon(alice.get(), session));
  }
  void TearDown() override {
    // Logs off only while the session still holds a facade, so tests that log off and on again end
    // cleanly.
    if (session.m_pHLN) TaVNlogoff(session);
    QelSystemTest::TearDown();
  }

  // New QELDocuments stored by alice, as a host hands them over.
  std::vector<GxDDO> newItems(int n, const char* idList = nullptr) {
    // Each item is titled "item i" with eRecord "no". With idList, eRecord is "yes" and eRecordID
    // holds the list; each item is added before its copy goes into the vector.
    std::vector<GxDDO> items;
    for (int i = 0; i < n; ++i) {
      std::unique_ptr<GxDDO> d(alice->createDDO("QELDocument", 1));
      d->setData(d->dataId("Title"), GxAny(("item " + std::to_string(i)).c_str()));
      d->setData(d->dataId("eRecord"), GxAny("no"));
      if (idList != nullptr) {
        d->setData(d->dataId("eRecord"), GxAny("yes"));
        d->setData(d->dataId("eRecordID"), GxAny(idList));
      }
      d->add();
      items.push_back(*d);
    }
    return items;
  }

  // What the content server holds about the items: check-outs, record
  // attributes, access-control entries.
  std::string contentState(std::vector<GxDDO>& items) {
    // Reads through the admin connection, so the snapshot does not depend on alice's rights. The
    // text is compared before and after a declaration.
    GxStoreAdminDVX admin(sys().contentServer().serversFile(), QelTestSystem::kLibSer);
    std::ostringstream s;
    for (const auto& c : admin.listCheckOuts()) s << "checked out " << c.itemId << " by " << c.user << "; ";
    for (GxDDO& item : items) {
      const long id = std::stol(item.getItemId().str());
      std::unique_ptr<GxDDO> stored(sys().contentServer().connectAdmin()->createDDOFromPid(item.getPidString()));
      for (const char* a : {"eRecord", "eRecordID"}) {
        const GxAny v = stored->getData(stored->dataId(a));
        // A null attribute prints as "(null)", so a missing value differs from an empty one.
        s << id << "." << a << "=" << (v.isNull() ? "(null)" : static_cast<GxString>(v).c_str()) << " ";
      }
      s << "acl:";
      for (const auto& e : admin.itemEntries(id)) s << e.kind << ":" << e.principal << "=" << e.rights << ",";
      s << "; ";
    }
    return s.str();
  }

  // What the records server holds: components, links, supersessions.
  static std::string recordsState() {
    sqlite3* db = nullptr;
    std::string out;
    // Opens read-only with a five-second busy timeout, since the server may be writing. Each row
    // becomes one space-ended token, e.g. "c12:20:101:- " for an unsuperseded component, or
    // "l4:12>5 " for a link. If the open fails, the result is empty.
    if (sqlite3_open_v2(sys().recordsDbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 5000);
      for (const char* q : {"SELECT 'c' || id || ':' || definition_id || ':' || parent_id || ':' ||"
                            " IFNULL(superseded,'-') FROM component ORDER BY id",
                            "SELECT 'l' || view_id || ':' || source_id || '>' || target_id FROM link"
                            " ORDER BY view_id, source_id, target_id"}) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, q, -1, &st, nullptr) == SQLITE_OK)
          while (sqlite3_step(st) == SQLITE_ROW) out += reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) + std::string(" ");
        sqlite3_finalize(st);
      }
    }
    sqlite3_close(db);
    return out;
  }
  static long lastComponent() {
    std::string s = recordsState();
    long last = 0;
    // The first token is found at a bare 'c', later ones after " c". For example, "c7:… c9:…"
    // gives 9; with no components, the result is 0.
    for (size_t p = s.find('c'); p != std::string::npos; p = s.find(" c", p + 1))
      last = std::max(last, std::atol(s.c_str() + p + (s[p] == 'c' ? 1 : 2)));
    return last;
  }

  struct Result {
    int rc = 0;
    // -7 is a sentinel: TaVNdeclare takes recordId by reference, and failure tests check that it
    // stays -7.
    long recordId = -7;
    std::vector<std::string> boxes;
  };
  Result declare(std::vector<GxDDO>& items, long type = 0, TaVNHostCallback host = nullptr) {
    // The recorder lives only for this call and captures each box's text in the order shown.
    qelui::testing::BoxRecorder recorder;
    Result r;
    r.rc = TaVNdeclare(alice.get(), session, static_cast<int>(items.size()), items.data(),
                       static_cast<int>(type), host, r.recordId);
    for (const auto& b : recorder.boxes()) r.boxes.push_back(b.text);
    return r;
  }

  // Asserts the complete declaration of `items` as record `id`.
  void expectDeclared(std::vector<GxDDO>& items, long id, const std::string& why) {
    // A complete declaration means no check-outs, eRecord "yes", eRecordID "1::<id>:", some
    // access-control entries on each item, and a component of type 20 under folder 101.
    GxStoreAdminDVX admin(sys().contentServer().serversFile(), QelTestSystem::kLibSer);
    EXPECT_THAT(admin.listCheckOuts(), IsEmpty()) << why;
    for (GxDDO& item : items) {
      std::unique_ptr<GxDDO> stored(sys().contentServer().connectAdmin()->createDDOFromPid(item.getPidString()));
      EXPECT_EQ("yes", std::string(static_cast<GxString>(stored->getData(stored->dataId("eRecord"))).c_str())) << why;
      EXPECT_EQ("1::" + std::to_string(id) + ":",
                std::string(static_cast<GxString>(stored->getData(stored->dataId("eRecordID"))).c_str()))
          << why;
      EXPECT_FALSE(admin.itemEntries(std::stol(item.getItemId().str())).empty()) << why;
    }
    EXPECT_NE(std::string::npos, recordsState().find("c" + std::to_string(id) + ":20:101:")) << why;
  }

  std::unique_ptr<GxDatastoreDVX> alice;
  QELsession session;
};

// ---------------------------------------------------------------------------
// The main road

TEST_F(DeclareE2e, DeclaresTwoItemsAsOneRecordWithTheirAccessControl) {
  auto items = newItems(2);
  // completing(…) answers the dialog with folder 101, the document template and an empty link
  // list.
  FakeProfileDialog dialog(FakeProfileDialog::completing(0, kFolder, kDocumentTemplate, "<List/>"));
  TraceCapture cap;
  const Result r = declare(items);
  ASSERT_EQ(0, r.rc);
  EXPECT_THAT(r.boxes, IsEmpty());
  expectDeclared(items, r.recordId, "two items");
  ASSERT_EQ(1u, dialog.calls().size());
  EXPECT_EQ(kDocumentType, dialog.calls()[0].proposedType) << "NXDocumentID proposed";
  EXPECT_EQ(session.m_pHLN, dialog.calls()[0].facade);
  EXPECT_EQ("127.0.0.1", dialog.calls()[0].zulHost);
  // The full sequence of TaVNdeclare trace texts, in order, for a declaration with no fault.
  EXPECT_EQ(std::vector<std::string>({"Begins", "Going to check HLN permission", "Going to get config info",
                                      "Use default document record type Id 20", "Going to logon as QELADMIN",
                                      "Going to prepare ddos", "Going to show profile",
                                      "Going to register new record with HLN", "Going to update NX",
                                      "Updating QEL atrributes transaction started",
                                      "Updating QEL atrributes transaction committed", "Going to update ACL",
                                      "Updating ACL transaction started", "Updating ACL transaction committed",
                                      "Going to process link relationship", "Ends"}),
            cap.texts("QELUtilities", "TaVNdeclare"));

  // The record carries the key of two items of one type and this host.
  HLNinterfaces& hln = *session.m_pHLN;
  EXPECT_EQ("QELLIB::@%@::::@%@::QELDocument",
            std::string(hln.getFilePlanComponentField(r.recordId, _bstr_t("XtRecID"), false).GetString()));
  EXPECT_EQ("1", std::string(hln.getFilePlanComponentField(r.recordId, _bstr_t("RecHsID"), false).GetString()));
  // Alice (DVXPUBLC: read) may now only read the item; RECMGR controls it.
  GxStoreAdminDVX admin(sys().contentServer().serversFile(), QelTestSystem::kLibSer);
  const auto entries = admin.itemEntries(std::stol(items[0].getItemId().str()));
  // After declaration, the item must carry an everyone-may-read entry.
  EXPECT_NE(entries.end(), std::find(entries.begin(), entries.end(), GxAclEntryDVX{GX_ACL_EVERYONE, "", GX_RIGHT_READ}));
  std::unique_ptr<GxDDO> mine(alice->createDDOFromPid(items[0].getPidString()));
  // Starts with id 0, so an update that does not throw fails the check against 23.
  GxException refused(0);
  try {
    mine->update();
  } catch (GxException& e) {
    refused = e;
  }
  EXPECT_EQ(23, refused.exceptionId()) << "alice may no longer edit the declared item";
}

// ---------------------------------------------------------------------------
// The failure table: one row per cause, both servers checked afterwards.

TEST_F(DeclareE2e, EveryFailureLeavesBothServersAsBeforeWithItsBoxes) {
  struct Row {
    const char* why;
    // Type-erased owner of whatever fault the row installs; destroying it removes the fault.
    std::function<std::unique_ptr<void, void (*)(void*)>()> arm;  // what to break
    FakeProfileDialog::Handler dialog;
    int count;
    const char* idList;  // the items' record ids before
    int rc;
    std::vector<std::string> boxes;
    const char* traceLine;  // a level-1 or -2 line expected ("" none)
  };
  // An empty owner with a no-op deleter, for rows that break nothing.
  auto none = [] { return std::unique_ptr<void, void (*)(void*)>(nullptr, [](void*) {}); };
  // Installs a GxFaultInjection that throws on the n-th call of `op`, GX_EXC_STORAGE unless an id
  // is given. For example, gxFault(kCheckOut, 2, 12) fails the second check-out with id 12.
  auto gxFault = [](GxFaultOp op, long n, short id = GX_EXC_STORAGE) {
    return [=] {
      return std::unique_ptr<void, void (*)(void*)>(new GxFaultInjection(op, n, GxFaultInjection::kGxException, id),
                                                   [](void* p) { delete static_cast<GxFaultInjection*>(p); });
    };
  };
  auto reEvaluateFault = [](long n) {
    return [=] {
      return std::unique_ptr<void, void (*)(void*)>(new ReEvaluateFault(n),
                                                   [](void* p) { delete static_cast<ReEvaluateFault*>(p); });
    };
  };
  const auto ok = FakeProfileDialog::completing(0, kFolder, kDocumentTemplate, "<List/>");
  const std::vector<Row> rows = {
      {"item 2 of 3 cannot be prepared", gxFault(GxFaultOp::kCreateDDOFromPid, 2), ok, 3, nullptr, -1, {text(3084)},
       "Unable to create ddos"},
      {"item 1 cannot be retrieved", gxFault(GxFaultOp::kRetrieve, 1), ok, 1, nullptr, -1, {text(3084)},
       "Unable to create ddos"},
      {"check-out of the only item fails", gxFault(GxFaultOp::kCheckOut, 1, 12), ok, 1, nullptr, -1, {text(2007)}, ""},
      // The first item, checked out already, is checked in again.
      {"check-out of item 2 of 2 fails", gxFault(GxFaultOp::kCheckOut, 2, 12), ok, 2, nullptr, -1, {text(2008)}, ""},
      {"user cancels", none, FakeProfileDialog::ending(1), 2, nullptr, -2, {}, ""},
      {"dialog fails", none, FakeProfileDialog::ending(5), 2, nullptr, -1, {text(2012)}, ""},
      {"record key cannot be placed", none,
       FakeProfileDialog::completing(0, kFolder, "<List><Item FlPlnCmpntAttrDefColNm=\"XtRecID\"/></List>", "", false),
       1, nullptr, -1, {text(2012)}, ""},
      // The server refuses: a top-level place is the administrator's.
      {"registration refused", none, FakeProfileDialog::completing(0, 0, kDocumentTemplate, ""), 1, nullptr, -1,
       {text(2015)}, ""},
      // Item 2's id list is unreadable: item 1's change is never stored.
      {"AddRecordID fails on item 2 of 3", none, ok, 3, "garbage", -1, {text(2016)}, ""},
      {"AddRecordID cannot set the attribute", gxFault(GxFaultOp::kSetData, 1), ok, 2, nullptr, -1, {text(2016)}, ""},
      {"update of item 2 throws", gxFault(GxFaultOp::kUpdate, 2), ok, 2, nullptr, -1, {text(2016)},
       "TaVNforceUnregister successful"},
      {"record-id transaction does not start", gxFault(GxFaultOp::kStartTransaction, 1), ok, 2, nullptr, -1,
       {text(2016)}, "TaVNforceUnregister successful"},
      {"record-id transaction does not commit", gxFault(GxFaultOp::kCommit, 1), ok, 2, nullptr, -1, {text(2016)},
       "TaVNforceUnregister successful"},
      {"ReEvaluate fails on item 2 of 2", reEvaluateFault(2), ok, 2, nullptr, -1, {text(3053)},
       "Unable to update ACL, rc=3"},
      {"ReEvaluate fails on item 1 of 1", reEvaluateFault(1), ok, 1, nullptr, -1, {text(3053)},
       "Unable to update ACL, rc=3"},
      {"ACL transaction does not start", gxFault(GxFaultOp::kStartTransaction, 2), ok, 2, nullptr, -1, {text(3053)},
       "Unable to update ACL, rc=-1"},
      {"ACL transaction does not commit", gxFault(GxFaultOp::kCommit, 2), ok, 2, nullptr, -1, {text(3053)},
       "Unable to update ACL, rc=-1"},
  };
  // Every row makes fresh items, so one row's leftovers never enter the next row's snapshot.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    auto items = newItems(row.count);
    if (row.idList) {
      // Only the second item carries the unreadable list.
      GxStoreAdminDVX admin(sys().contentServer().serversFile(), QelTestSystem::kLibSer);
      // The unreadable list is written through the admin connection. retrieve() then reloads the
      // local copy so the declaration sees it.
      admin.setAttributes(std::stol(items[1].getItemId().str()), {{"eRecordID", std::string(row.idList)}});
      items[1].retrieve();
    }
    const std::string contentBefore = contentState(items), recordsBefore = recordsState();
    FakeProfileDialog dialog(row.dialog);
    TraceCapture cap;
    Result r;
    {
      // `armed` goes out of scope right after the call, so the fault is gone before the
      // after-snapshots are read.
      auto armed = row.arm();
      r = declare(items);
    }
    EXPECT_EQ(row.rc, r.rc);
    EXPECT_EQ(-7, r.recordId) << "the out record id is untouched";
    EXPECT_EQ(row.boxes, r.boxes);
    EXPECT_EQ(contentBefore, contentState(items));
    EXPECT_EQ(recordsBefore, recordsState());
    // An empty traceLine means the row expects no particular line.
    if (*row.traceLine) {
      const auto lines = cap.texts("QELUtilities", "TaVNdeclare");
      EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), row.traceLine)) << cap.dump();
    }
  }
}

// A user who leaves a box open must hold nothing: at every box the items
// are checked in and another connection can write to the store at once.
class HoldCheckingRecorder : public qelui::testing::BoxRecorder {
 public:
  explicit HoldCheckingRecorder(GxTestServer& server) : server_(server) {}
  // At each box: adds up the check-outs still held, then times an add by bob. A wait over two
  // seconds counts as the store being locked.
  qelui::Action nextBoxAction(const qelui::MessageBoxState& box) override {
    GxStoreAdminDVX admin(server_.serversFile(), QelTestSystem::kLibSer);
    checkOutsAtBoxes += admin.listCheckOuts().size();
    // A write of its own; with a declaration's transaction open it would
    // wait for the store's lock.
    auto other = server_.connect("bob", GxTestServer::kBobPw);
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<GxDDO> d(other->createDDO("QELDocument", 1));
    d->add();
    writeWaitedLong |= std::chrono::steady_clock::now() - start > std::chrono::seconds(2);
    return BoxRecorder::nextBoxAction(box);
  }
  size_t checkOutsAtBoxes = 0;
  bool writeWaitedLong = false;

 private:
  GxTestServer& server_;
};

TEST_F(DeclareE2e, BoxesAreShownOnlyOnceNothingIsHeld) {
  FakeProfileDialog dialog(FakeProfileDialog::completing(0, kFolder, kDocumentTemplate, ""));
  // Run 0 fails the second update; run 1 fails the second re-evaluation. Each expects exactly one
  // box, shown with nothing held.
  for (int failing : {0, 1}) {
    auto items = newItems(2);
    HoldCheckingRecorder recorder(sys().contentServer());
    long id = -7;
    if (failing == 0) {
      // The update of item 2 fails inside the record-id transaction.
      GxFaultInjection update(GxFaultOp::kUpdate, 2);
      EXPECT_EQ(-1, TaVNdeclare(alice.get(), session, 2, items.data(), 0, nullptr, id));
    } else {
      // Re-evaluation fails inside the access-control transaction.
      ReEvaluateFault reEvaluate(2);
      EXPECT_EQ(-1, TaVNdeclare(alice.get(), session, 2, items.data(), 0, nullptr, id));
    }
    EXPECT_EQ(1u, recorder.boxes().size()) << failing;
    EXPECT_EQ(0u, recorder.checkOutsAtBoxes) << failing;
    EXPECT_FALSE(recorder.writeWaitedLong) << failing;
  }
}

TEST_F(DeclareE2e, RefusalsBeforeAnyChangeTouchNeitherServer) {
  auto items = newItems(1);
  FakeProfileDialog dialog(FakeProfileDialog::completing(0, kFolder, kDocumentTemplate, ""));
  QELsession loggedOff;
  // An HttpFaultEnv made with no fault only counts requests, which shows these refusals reach no
  // server.
  HttpFaultEnv counting(qel::Env::Current());
  qel::ScopedEnv scope(&counting);
  struct {
    const char* why;
    int count;
    bool nullItems;
    QELsession* s;
    const char* trace;
  } rows[] = {
      {"count 0", 0, false, &session, "Invalid input"},
      {"null items", 1, true, &session, "Invalid input"},
      {"logged off", 1, false, &loggedOff, "NULL QELsession"},
  };
  const std::string before = contentState(items) + recordsState();
  for (const auto& r : rows) {
    qelui::testing::BoxRecorder boxes;
    TraceCapture cap;
    long id = -7;
    EXPECT_EQ(-1, TaVNdeclare(alice.get(), *r.s, r.count, r.nullItems ? nullptr : items.data(), 0, nullptr, id))
        << r.why;
    // Each refusal traces exactly "Begins" and then its reason.
    EXPECT_EQ(std::vector<std::string>({"Begins", r.trace}), cap.texts("QELUtilities", "TaVNdeclare")) << r.why;
    EXPECT_THAT(boxes.boxes(), IsEmpty()) << r.why;
  }
  EXPECT_EQ(0u, counting.requestCount());
  EXPECT_TRUE(dialog.calls().empty());
  EXPECT_EQ(before, contentState(items) + recordsState());
}

TEST_F(DeclareE2e, PermissionAndConfigurationFailuresStopBeforeTheContentServer) {
  auto items = newItems(1);
  FakeProfileDialog dialog(FakeProfileDialog::completing(0, kFolder, kDocumentTemplate, ""));
  const std::string before = contentState(items) + recordsState();
  {  // The mask query fails (first request).
    // failing(1) fails the very first HTTP request, the permission-mask query.
    HttpFaultEnv fault(qel::Env::Current(), HttpFault::failing(1));
    qel::ScopedEnv scope(&fault);
    TraceCapture cap;
    const Result r = declare(items);
    EXPECT_EQ(-1, r.rc);
    EXPECT_EQ(std::vector<std::string>{text(2013)}, r.boxes);
    EXPECT_TRUE(cap.contains(1, "QELUtilities", "TaVNdeclare", "getUserActionMask() failed"));
  }
  {  // A user without the declare right: logged on while qeladmin could not
     // read the groups, so the session has none (mask 0).
    TaVNlogoff(session);
    // With a wrong QELPwd, the logon's group lookup fails, so the session starts with a mask of 0.
    TaVNcfgInfo_t bad = sys().config();
    bad.QELPwd = "wrong";
    sys().storeConfig(bad);
    ASSERT_EQ(0, TaVNlogon(alice.get(), session));
    TraceCapture cap;
    const Result r = declare(items);
    EXPECT_EQ(-1, r.rc);
    EXPECT_EQ(std::vector<std::string>{text(2014)}, r.boxes);
    EXPECT_FALSE(cap.contains(3, "QELUtilities", "TaVNdeclare", "Going to logon as QELADMIN"));
    // With the groups back but a wrong QELPwd: qeladmin cannot log on.
    sys().restoreConfig();
    TaVNlogoff(session);
    ASSERT_EQ(0, TaVNlogon(alice.get(), session));
    sys().storeConfig(bad);
    const Result r2 = declare(items);
    EXPECT_EQ(-1, r2.rc);
    EXPECT_EQ(std::vector<std::string>{text(3084)}, r2.boxes);
    sys().restoreConfig();
  }
  {  // The caller's server has no configuration record.
    // A second server where alice exists but that has no configuration record. The call uses its
    // datastore with the same session.
    sys().contentServer().addServer("OTHER").addUser("alice", QelTestSystem::kAlicePw);
    auto other = sys().contentServer().connect("alice", QelTestSystem::kAlicePw, "OTHER");
    qelui::testing::BoxRecorder boxes;
    long id = -7;
    EXPECT_EQ(-1, TaVNdeclare(other.get(), session, 1, items.data(), 0, nullptr, id));
    ASSERT_EQ(1u, boxes.boxes().size());
    EXPECT_EQ(text(2006), boxes.boxes()[0].text);
  }
  EXPECT_EQ(before, contentState(items) + recordsState());
  EXPECT_TRUE(dialog.calls().empty());
}

TEST_F(DeclareE2e, DefaultRecordTypeComesFromNXDocumentIDOrStaysZero) {
  // ending(1) cancels every dialog (rc -2), so each declaration only records the proposed type.
  FakeProfileDialog dialog(FakeProfileDialog::ending(1));
  auto items = newItems(1);
  {
    TraceCapture cap;
    EXPECT_EQ(-2, declare(items, 21).rc);
    EXPECT_EQ(21, dialog.calls().back().proposedType) << "a given type is proposed as it is";
    EXPECT_FALSE(cap.contains(2, "QELUtilities", "TaVNdeclare", "Use default document record type Id 20"));
  }
  QELsession admin;
  // NXDocumentID is set to 0 through an admin session and written back to its old value
  // afterwards.
  ASSERT_EQ(0, TaVNAdminLogon(alice.get(), admin));
  TaVNcfgInfo2_t defs;
  ASSERT_EQ(0, GetTaVNcfgInfo2(admin, defs));
  TaVNcfgInfo2_t zero = defs;
  zero.NXDocumentID = 0;
  ASSERT_EQ(0, SetTaVNcfgInfo2(admin, zero));
  {
    TraceCapture cap;
    EXPECT_EQ(-2, declare(items).rc);
    EXPECT_EQ(0, dialog.calls().back().proposedType);
    EXPECT_TRUE(cap.contains(2, "QELUtilities", "TaVNdeclare", "No default document record type Id defined"));
  }
  ASSERT_EQ(0, SetTaVNcfgInfo2(admin, defs));
  TaVNlogoff(admin);
  {  // The definitions cannot be read (the request after the mask query).
    // failing(2) fails the second request, the definitions read after the mask query.
    HttpFaultEnv fault(qel::Env::Current(), HttpFault::failing(2));
    qel::ScopedEnv scope(&fault);
    TraceCapture cap;
    EXPECT_EQ(-2, declare(items).rc);
    EXPECT_EQ(0, dialog.calls().back().proposedType);
    EXPECT_TRUE(cap.contains(1, "QELUtilities", "TaVNdeclare", "Cannot get config info2"));
  }
}

TEST_F(DeclareE2e, RemovalFailureAfterAFailedAccessControlStepIsReported) {
  auto items = newItems(2);
  FakeProfileDialog dialog(FakeProfileDialog::completing(0, kFolder, kDocumentTemplate, ""));
  const std::string recordsBefore = recordsState();
  Result r;
  {
    // Both faults stay installed for the whole declaration, and are removed when the block ends.
    ReEvaluateFault reEvaluate(2);
    // Updates 1 and 2 store the record id; update 3 would take it off item 1.
    GxFaultInjection update(GxFaultOp::kUpdate, 3);
    r = declare(items);
    EXPECT_TRUE(update.fired());
  }
  EXPECT_EQ(-1, r.rc);
  EXPECT_EQ(std::vector<std::string>({text(3053), text(2018)}), r.boxes);
  EXPECT_EQ(recordsBefore, recordsState()) << "the record is gone";
  // Item 1 keeps the id of a record that no longer exists (gxadmin
  // unknown-records finds it); item 2 lost it; both are checked in.
  GxStoreAdminDVX admin(sys().contentServer().serversFile(), QelTestSystem::kLibSer);
  EXPECT_THAT(admin.listCheckOuts(), IsEmpty());
  const auto ids = admin.attributeValues("QELDocument", "eRecordID");
  // Looks the item up in the attribute listing, giving "(null)" when it has no value.
  auto valueOf = [&](GxDDO& item) {
    for (const auto& [id, v] : ids)
      if (id == std::stol(item.getItemId().str())) return v;
    return std::string("(null)");
  };
  // The removed record's id is expected to be one above the highest component still stored.
  EXPECT_EQ("1::" + std::to_string(lastComponent() + 1) + ":", valueOf(items[0]));
  EXPECT_EQ("(null)", valueOf(items[1]));
}

TEST_F(DeclareE2e, UnregistrationThatFailsTooIsToldInTheSameBox) {
  // AddRecordID fails on item 2; the deletion's own administrator login is
  // then refused because the records server's administrator password in
  // the configuration record was changed after the session began.
  auto items = newItems(2);
  // Only item 2 gets an unreadable id list, so AddRecordID fails on it.
  GxStoreAdminDVX(sys().contentServer().serversFile(), QelTestSystem::kLibSer)
      .setAttributes(std::stol(items[1].getItemId().str()), {{"eRecordID", std::string("garbage")}});
  items[1].retrieve();
  FakeProfileDialog dialog(FakeProfileDialog::completing(0, kFolder, kDocumentTemplate, ""));
  // The wrong records-server password is stored after the session began, so only the deletion's
  // own administrator login is refused.
  TaVNcfgInfo_t bad = sys().config();
  bad.ZulPwd = "not-the-password";
  sys().storeConfig(bad);
  const Result r = declare(items);
  sys().restoreConfig();
  EXPECT_EQ(-1, r.rc);
  // Both texts arrive in a single box, joined by a newline.
  EXPECT_EQ(std::vector<std::string>{text(2016) + "\n" + text(2017)}, r.boxes);
  // The record stays on the records server, as the box says.
  EXPECT_NE(std::string::npos, recordsState().find("c" + std::to_string(lastComponent()) + ":20:101:"));
  EXPECT_THAT(GxStoreAdminDVX(sys().contentServer().serversFile(), QelTestSystem::kLibSer).listCheckOuts(), IsEmpty());
}

TEST_F(DeclareE2e, CheckInFailureAfterSuccessLeavesTheDeclarationStanding) {
  auto items = newItems(1);
  FakeProfileDialog dialog(FakeProfileDialog::completing(0, kFolder, kDocumentTemplate, ""));
  Result r;
  TraceCapture cap;
  {
    // Fails the first check-in, which comes after the declaration itself succeeded.
    GxFaultInjection checkIn(GxFaultOp::kCheckIn, 1);
    r = declare(items);
    EXPECT_TRUE(checkIn.fired());
  }
  EXPECT_EQ(0, r.rc);
  EXPECT_THAT(r.boxes, IsEmpty());
  EXPECT_TRUE(cap.contains(1, "QELUtilities", "TaVNdeclare",
                           "Unable to check in the declared items, record id=" + std::to_string(r.recordId)));
  GxStoreAdminDVX admin(sys().contentServer().serversFile(), QelTestSystem::kLibSer);
  // The one item is still checked out by qeladmin. It is released so expectDeclared, which needs
  // no check-outs, can pass.
  ASSERT_EQ(1u, admin.listCheckOuts().size());
  EXPECT_EQ("qeladmin", admin.listCheckOuts()[0].user);
  admin.releaseCheckOut(std::stol(items[0].getItemId().str()));
  expectDeclared(items, r.recordId, "stands");
}

// A host callback that starts a second declaration while the first runs.
struct Nested {
  // Static state, because the host callback is a plain function pointer with no context of its
  // own.
  static inline GxDatastoreDVX* datastore = nullptr;
  static inline QELsession* session = nullptr;
  static inline GxDDO* items = nullptr;
  static inline int rc = 0;
  // Ignores its argument and returns 1, having run a nested declaration on the `other` items.
  static int WINAPI callback(_bstr_t&) {
    long id = -7;
    rc = TaVNdeclare(datastore, *session, 1, items, 0, nullptr, id);
    return 1;
  }
};

TEST_F(DeclareE2e, ASecondDeclarationWhileOneRunsIsRefusedTouchingNothing) {
  auto items = newItems(1);
  auto other = newItems(1);
  Nested::datastore = alice.get();
  Nested::session = &session;
  Nested::items = other.data();
  FakeProfileDialog dialog(FakeProfileDialog::completing(0, kFolder, kDocumentTemplate, ""));
  const std::string otherBefore = contentState(other);
  TraceCapture cap;
  // The outer declaration calls the host callback while it runs, which starts the nested attempt.
  const Result r = declare(items, 0, &Nested::callback);
  EXPECT_EQ(-1, Nested::rc);
  EXPECT_EQ(1u, dialog.calls().size()) << "the nested call showed no dialog";
  EXPECT_TRUE(cap.contains(1, "QELUtilities", "TaVNdeclare", "Another declaration is running in this process"));
  EXPECT_EQ(otherBefore, contentState(other));
  ASSERT_EQ(0, r.rc) << "the first declaration goes on";
  expectDeclared(items, r.recordId, "outer");
  // Once it is over, the next one runs.
  long id = -7;
  // With the outer run finished, the same items declare normally.
  EXPECT_EQ(0, TaVNdeclare(alice.get(), session, 1, other.data(), 0, nullptr, id));
}

// ---------------------------------------------------------------------------
// Links

TEST_F(DeclareE2e, LinksGoToAddTargetAndSupersessionsToSupercede) {
  // Three records to link to, declared first.
  FakeProfileDialog dialog(FakeProfileDialog::completing(0, kFolder, kDocumentTemplate, ""));
  // The three older records give every row link targets that exist.
  std::vector<long> older;
  for (int i = 0; i < 3; ++i) {
    auto one = newItems(1);
    const Result r = declare(one);
    ASSERT_EQ(0, r.rc);
    older.push_back(r.recordId);
  }
  struct {
    const char* why;
    std::string links;
    int rc;
    std::vector<std::string> boxes;
    std::vector<std::string> expectLinks;  // "view:target" from the new record
    std::vector<long> superseded;
    const char* trace;
  } rows[] = {
      {"three links, one supersedes",
       "<List>" + linkEntry(kCrossRefView, older[0]) + linkEntry(kSupersedeView, older[1]) +
           linkEntry(kVersionView, older[2]) + "</List>",
       0, {}, {"2:" + std::to_string(older[1]), "3:" + std::to_string(older[2]), "4:" + std::to_string(older[0])},
       {older[1]}, ""},
      {"no supersession", "<List>" + linkEntry(kCrossRefView, older[2]) + "</List>", 0, {},
       {"4:" + std::to_string(older[2])}, {}, ""},
      {"empty list", "<List/>", 0, {}, {}, {}, ""},
      {"no text", "", 0, {}, {}, {}, ""},
      {"not well-formed", "<List><Item", -1, {text(2019)}, {}, {}, "Unable to load links xml"},
      {"entry without view", "<List><Item FlPlnCmpntID=\"5\"/></List>", -1, {text(2019)}, {}, {},
       "Failed to process links xml"},
      {"unknown target", "<List>" + linkEntry(kCrossRefView, 99999) + "</List>", -1, {text(2019)}, {}, {}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    // Each row declares a fresh item with its own link list.
    auto items = newItems(1);
    dialog.setHandler(FakeProfileDialog::completing(0, kFolder, kDocumentTemplate, row.links));
    TraceCapture cap;
    const Result r = declare(items);
    EXPECT_EQ(row.rc, r.rc);
    EXPECT_EQ(row.boxes, r.boxes);
    // Links are handled after registration, so even rows that fail on links have a record id.
    ASSERT_GT(r.recordId, 0) << "declared before the links";
    expectDeclared(items, r.recordId, row.why);
    std::vector<std::string> links;
    const std::string state = recordsState();
    // Matches link tokens whose source is the new record. For example, with id 15, "l4:15>9 "
    // gives "4:9"; the order follows the query's view ordering.
    const std::string from = ":" + std::to_string(r.recordId) + ">";
    for (size_t p = state.find(from); p != std::string::npos; p = state.find(from, p + 1)) {
      const size_t start = state.rfind(" l", p) == std::string::npos ? 0 : state.rfind(" l", p) + 2;
      const std::string view = state.substr(start, p - start);
      const size_t end = state.find(' ', p);
      links.push_back(view + ":" + state.substr(p + from.size(), end - p - from.size()));
    }
    EXPECT_EQ(row.expectLinks, links);
    for (long s : row.superseded) {
      // A superseded record must no longer show "-" in its superseded column.
      EXPECT_EQ(std::string::npos, state.find("c" + std::to_string(s) + ":20:101:- ")) << "superseded " << s;
    }
    if (*row.trace) {
      EXPECT_TRUE(cap.contains(1, "QELUtilities", "TaVNdeclare", row.trace)) << cap.dump();
    }
  }
}

TEST_F(DeclareE2e, SupercedeFailureIsTheLastBox) {
  FakeProfileDialog dialog(FakeProfileDialog::completing(0, kFolder, kDocumentTemplate, ""));
  std::vector<long> targets;
  for (int i = 0; i < 2; ++i) {
    auto one = newItems(1);
    const Result r = declare(one);
    ASSERT_EQ(0, r.rc);
    targets.push_back(r.recordId);
  }
  auto supersedes = [&](long target) {
    dialog.setHandler(FakeProfileDialog::completing(0, kFolder, kDocumentTemplate,
                                                    "<List>" + linkEntry(kSupersedeView, target) + "</List>"));
  };
  // Counted once; the same declaration again makes the same requests, the
  // last being supercede.
  size_t requests = 0;
  {
    auto items = newItems(1);
    supersedes(targets[0]);
    HttpFaultEnv counting(qel::Env::Current());
    qel::ScopedEnv scope(&counting);
    ASSERT_EQ(0, declare(items).rc);
    requests = counting.requestCount();
  }
  auto items = newItems(1);
  supersedes(targets[1]);
  // failing(requests) fails the last request of an identical run.
  HttpFaultEnv fault(qel::Env::Current(), HttpFault::failing(static_cast<long>(requests)));
  qel::ScopedEnv scope(&fault);
  const Result r = declare(items);
  EXPECT_TRUE(fault.fired());
  EXPECT_EQ(-1, r.rc);
  EXPECT_EQ(std::vector<std::string>{text(2020)}, r.boxes);
  // The record is complete even though the supersession failed.
  expectDeclared(items, r.recordId, "supercede failed");
  EXPECT_NE(std::string::npos, recordsState().find("c" + std::to_string(targets[1]) + ":20:101:- "))
      << "not superseded";
}

// ---------------------------------------------------------------------------
// Every fault, at every step

// After a declaration that met a fault: either it is complete (the record
// id set, both servers show it; only a link may have failed) or both servers
// are as before and the user was told once.
void checkCompleteOrUndone(const std::string& what, int rc, long recordId,
                           const std::vector<std::string>& boxes, const std::string& before,
                           const std::string& after) {
  SCOPED_TRACE(what);
  // A changed recordId means registration happened: rc 0, or -1 with a box. Otherwise rc is -1,
  // both servers are unchanged, and exactly one box was shown.
  if (recordId != -7) {
    EXPECT_TRUE(rc == 0 || (rc == -1 && !boxes.empty()));
  } else {
    EXPECT_EQ(-1, rc);
    EXPECT_EQ(before, after);
    EXPECT_EQ(1u, boxes.size()) << "one box for one failure";
  }
}

TEST_F(DeclareE2e, AConnectorFaultAtEveryStepEndsCompleteOrUndone) {
  FakeProfileDialog dialog(FakeProfileDialog::completing(0, kFolder, kDocumentTemplate, "<List/>"));
  long n = 1;
  // n counts up from 1, failing the n-th connector call of any kind. The loop ends at the first n
  // that never fires, and that run must succeed.
  for (;; ++n) {
    auto items = newItems(2);
    const std::string before = contentState(items) + recordsState();
    Result r;
    bool fired = false;
    {
      GxFaultInjection fault(GxFaultOp::kAny, n);
      r = declare(items);
      fired = fault.fired();
    }
    if (!fired) {
      EXPECT_EQ(0, r.rc);
      break;
    }
    const std::string what = "connector fault at call " + std::to_string(n);
    if (r.recordId != -7) {
      // A failed check-in after success leaves the item checked out.
      GxStoreAdminDVX admin(sys().contentServer().serversFile(), QelTestSystem::kLibSer);
      // Check-outs left by a failed check-in are released first, since expectDeclared needs none.
      for (const auto& c : admin.listCheckOuts()) admin.releaseCheckOut(c.itemId);
      expectDeclared(items, r.recordId, what);
    }
    checkCompleteOrUndone(what, r.rc, r.recordId, r.boxes, before, contentState(items) + recordsState());
  }
  // More than 20 connector calls must have been swept.
  EXPECT_GT(n, 20) << "the sweep reached the later steps";
}

TEST_F(DeclareE2e, AnHttpFaultAtEveryRequestEndsCompleteOrUndone) {
  auto target = newItems(1);
  FakeProfileDialog dialog(FakeProfileDialog::completing(0, kFolder, kDocumentTemplate, ""));
  const Result old = declare(target);
  ASSERT_EQ(0, old.rc);
  // Links with a supersession, so that every request kind is made.
  dialog.setHandler(FakeProfileDialog::completing(
      0, kFolder, kDocumentTemplate, "<List>" + linkEntry(kCrossRefView, old.recordId) + "</List>"));
  long n = 1;
  for (;; ++n) {
    auto items = newItems(2);
    const std::string before = contentState(items) + recordsState();
    // The fault is made outside the scope, so fired() can still be read after the scope ends.
    HttpFaultEnv fault(qel::Env::Current(), HttpFault::failing(n));
    Result r;
    {
      qel::ScopedEnv scope(&fault);
      r = declare(items);
    }
    if (!fault.fired()) {
      EXPECT_EQ(0, r.rc);
      break;
    }
    const std::string what = "HTTP fault at request " + std::to_string(n);
    // If registration happened, the declaration must be complete whatever request failed.
    if (r.recordId != -7) expectDeclared(items, r.recordId, what);
    checkCompleteOrUndone(what, r.rc, r.recordId, r.boxes, before, contentState(items) + recordsState());
  }
  // More than eight requests must have been swept.
  EXPECT_GT(n, 8) << "the sweep reached the later requests";
}

}  // namespace
