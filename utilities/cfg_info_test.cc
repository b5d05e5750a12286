// The system configuration record on a real server, and its cache.
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "utilities/QELUtilities.h"
#include "platform/trace/TaVNtraceCapture.h"
#include "utilities/caches.h"
#include "utilities/cfg_info.h"
#include "platform/win32/debug_output.h"
#include "utilities/testing/gx_test_server.h"
#include "platform/gx/gx_fault_injection.h"
#include "shared/env/env.h"
#include "shared/sql/testing.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The tag is appended to LibSer and ZulHost only, so two samples differ in those two members. The
// other values carry '#', '=', a space and a negative number to show they survive a round trip.
TaVNcfgInfo_t sample(const char* tag = "") {
  TaVNcfgInfo_t r;
  r.LibSer = GxString("LIBSRV") + tag;
  r.ZulHost = GxString("records.example") + tag;
  r.ZulDB = "RMDB";
  r.ZulPwd = "zul#pw";
  r.ZulURL = "http://records.example/client";
  r.ZulSURL = "http://records.example/";
  r.ZulORB = 1570;
  r.HostID = -12;
  r.HostPW = "host=pw";
  r.Outlook = "QELMail";
  r.QELPwd = "qel pw";
  return r;
}

// Flattens all eleven members to strings, so a single comparison checks the whole record and a
// mismatch names the differing field.
std::vector<std::string> fields(const TaVNcfgInfo_t& r) {
  return {r.LibSer.str(), r.ZulHost.str(), r.ZulDB.str(), r.ZulPwd.str(),
          r.ZulURL.str(), r.ZulSURL.str(), std::to_string(r.ZulORB), std::to_string(r.HostID),
          r.HostPW.str(), r.Outlook.str(), r.QELPwd.str()};
}

// Eleven well-formed "key#@#value" texts in the stored order, with indices 0 LibSer, 3 HostID, 5
// Outlook and 10 QELPwd. Bad records are built by replacing one entry.
const std::vector<std::string> kGoodChildren = {
    "LibSer#@#L", "ZulHost#@#H", "ZulDB#@#D", "HostID#@#3", "HostPW#@#hp", "Outlook#@#QELMail",
    "ZulPwd#@#zp", "ZulURL#@#u", "ZulSURL#@#su", "ZulORB#@#99", "QELPwd#@#qp"};

class CfgInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfgInfoCache().Reset();  // the cache outlives each test's server
    // Each test gets a fresh admin connection to its own server.
    ds_ = server_.connectAdmin();
  }
  void TearDown() override { cfgInfoCache().Reset(); }

  // Stores a root item whose children hold exactly `texts`, bypassing the
  // library, to make bad records.
  void storeRaw(const std::vector<std::string>& texts) {
    std::unique_ptr<GxDDO> root(ds_->createDDO(GxString("QELconfig"), 1));
    root->setData(root->dataId(GxString("QELkey")), GxAny("SystemConfig"));
    gxCollection* children = root->getData(root->dataId(GxString("QELvalue")));
    for (const auto& t : texts) {
      GxDDO* child = ds_->createChildDDO(GxString("QELconfig"), GxString("QELvalue"));
      child->setData(child->dataId(GxString("QELvalue")), GxAny(t.c_str()));
      children->addElement(GxAny(static_cast<gxDataObjectBase*>(child)));
    }
    // Only this call stores anything; the children are stored with the root through its QELvalue
    // collection.
    root->add();
  }
  // Counts the SystemConfig roots, so a test can check that a replacement leaves exactly one and
  // that a refused write keeps both.
  long rootCount() {
    GxNVPair opts[3];
    opts[0].setName("MAX_RESULTS");
    opts[0].setValue(GxAny("0"));
    opts[1].setName("RETRIEVE_OPTION");
    opts[1].setValue(GxAny(2050L));
    opts[2].setName("End");
    std::unique_ptr<gxCollection> c(
        ds_->query(GxString("/QELconfig[@QELkey=\"SystemConfig\"]"), 7, opts).asCollection());
    return c->count();
  }
  // Returns the children's texts in the order the query yields them, which the order checks below
  // compare against.
  std::vector<std::string> storedChildren() {
    std::unique_ptr<gxCollection> c(
        ds_->query(GxString("/QELconfig[@QELkey=\"SystemConfig\"]/QELvalue"), 7, nullptr).asCollection());
    std::vector<std::string> out;
    for (long i = 0; i < c->count(); ++i) {
      auto* d = dynamic_cast<GxDDO*>(c->elementAt(i).asObject());
      out.push_back(d->getData(d->dataId(GxString("QELvalue"))).asString().str());
    }
    return out;
  }

  // The server name is in mixed case, while the cache entries are looked up under "QELMIXED".
  GxTestServer server_{"QelMixed"};
  std::unique_ptr<GxDatastoreDVX> ds_;
};

// The stored order, with HostID fourth and ZulPwd seventh, differs from the order in which
// sample() assigns the members.
TEST_F(CfgInfoTest, SetWithNoRecordStoresElevenChildrenInOrder) {
  TaVNcfgInfo_t in = sample();
  ASSERT_EQ(0, SetTaVNcfgInfo(ds_.get(), in));
  EXPECT_EQ(1, rootCount());
  EXPECT_THAT(storedChildren(),
              ElementsAre("LibSer#@#LIBSRV", "ZulHost#@#records.example", "ZulDB#@#RMDB",
                          "HostID#@#-12", "HostPW#@#host=pw", "Outlook#@#QELMail",
                          "ZulPwd#@#zul#pw", "ZulURL#@#http://records.example/client",
                          "ZulSURL#@#http://records.example/", "ZulORB#@#1570", "QELPwd#@#qel pw"));
  // Read back from the server, not the cache.
  cfgInfoCache().Reset();
  TaVNcfgInfo_t out;
  // An empty capture shows the read came from the server and did not report a cached copy.
  DebugOutputCapture cap;
  ASSERT_EQ(0, GetTaVNcfgInfo(ds_.get(), out));
  EXPECT_THAT(cap.texts(), IsEmpty());
  EXPECT_EQ(fields(in), fields(out));
}

// A second Set replaces the record rather than adding to it: one root with 11 children, not 22.
TEST_F(CfgInfoTest, SetWithOneRecordReplacesIt) {
  TaVNcfgInfo_t first = sample("1"), second = sample("2");
  ASSERT_EQ(0, SetTaVNcfgInfo(ds_.get(), first));
  ASSERT_EQ(0, SetTaVNcfgInfo(ds_.get(), second));
  EXPECT_EQ(1, rootCount());
  EXPECT_EQ(11u, storedChildren().size());
  cfgInfoCache().Reset();
  TaVNcfgInfo_t out;
  ASSERT_EQ(0, GetTaVNcfgInfo(ds_.get(), out));
  EXPECT_EQ(fields(second), fields(out));
}

// With two roots Set refuses to choose one. It returns -1, leaves no transaction open, keeps both
// roots and caches nothing.
TEST_F(CfgInfoTest, SetWithTwoRecordsChangesNothing) {
  storeRaw(kGoodChildren);
  storeRaw(kGoodChildren);
  TaVNcfgInfo_t in = sample();
  DebugOutputCapture cap;
  EXPECT_EQ(-1, SetTaVNcfgInfo(ds_.get(), in));
  EXPECT_THAT(cap.texts(), ElementsAre("ERROR [SetTaVNcfgInfo]: More than one record found.\n"));
  EXPECT_FALSE(ds_->inTransaction());
  EXPECT_EQ(2, rootCount());
  EXPECT_EQ(nullptr, cfgInfoCache().Get("QELMIXED", nullptr));
}

// Building the new record fails (a value too long for the attribute): the
// stored record must survive.
TEST_F(CfgInfoTest, SetFailureKeepsTheStoredRecord) {
  TaVNcfgInfo_t good = sample();
  ASSERT_EQ(0, SetTaVNcfgInfo(ds_.get(), good));
  TaVNcfgInfo_t bad = sample();
  // 5000 characters, too long for the attribute, so building the new record fails.
  bad.ZulURL = GxString(std::string(5000, 'u'));
  TraceCapture trace;
  EXPECT_EQ(-1, SetTaVNcfgInfo(ds_.get(), bad));
  // The exception is traced exactly once at level 1.
  EXPECT_EQ(1u, trace.count(1, "QEL", "...", "Caught GxException!"));
  EXPECT_EQ(1, rootCount());
  cfgInfoCache().Reset();
  TaVNcfgInfo_t out;
  ASSERT_EQ(0, GetTaVNcfgInfo(ds_.get(), out));
  EXPECT_EQ(fields(good), fields(out));
}

// Set inside the caller's transaction leaves it open, so the caller's rollback also removes the
// new record.
TEST_F(CfgInfoTest, SetInsideCallersTransactionJoinsIt) {
  ds_->startTransaction();
  TaVNcfgInfo_t in = sample();
  ASSERT_EQ(0, SetTaVNcfgInfo(ds_.get(), in));
  EXPECT_TRUE(ds_->inTransaction());
  ds_->rollback();
  EXPECT_EQ(0, rootCount());
}

TEST_F(CfgInfoTest, CleanWithZeroOneTwoRecords) {
  const char* kMsg = "ERROR [CleanTaVNcfgInfo]: None or more than one record found.\n";
  {
    DebugOutputCapture cap;
    // With no record at all, Clean fails with the same message it gives for two records.
    EXPECT_EQ(-1, CleanTaVNcfgInfo(ds_.get()));
    EXPECT_THAT(cap.texts(), ElementsAre(kMsg));
  }
  TaVNcfgInfo_t in = sample();
  ASSERT_EQ(0, SetTaVNcfgInfo(ds_.get(), in));
  ASSERT_NE(nullptr, cfgInfoCache().Get("QELMIXED", nullptr));
  EXPECT_EQ(0, CleanTaVNcfgInfo(ds_.get()));
  EXPECT_EQ(0, rootCount());
  // Clean empties every cache entry, not only this server's.
  EXPECT_EQ(0, cfgInfoCache().count()) << "the whole cache is emptied";
  TaVNcfgInfo_t out;
  // After a Clean, Get finds no record and fails.
  EXPECT_EQ(-1, GetTaVNcfgInfo(ds_.get(), out));

  storeRaw(kGoodChildren);
  storeRaw(kGoodChildren);
  DebugOutputCapture cap;
  EXPECT_EQ(-1, CleanTaVNcfgInfo(ds_.get()));
  EXPECT_THAT(cap.texts(), ElementsAre(kMsg));
  EXPECT_EQ(2, rootCount());
  // A null datastore fails before any message is written.
  EXPECT_EQ(-1, CleanTaVNcfgInfo(nullptr));
}

TEST_F(CfgInfoTest, GetRejectsBadRecords) {
  struct Row { std::vector<std::string> children; std::vector<std::string> messages; const char* why; };
  std::vector<std::string> ten(kGoodChildren.begin(), kGoodChildren.end() - 1);
  std::vector<std::string> outlookTwice = kGoodChildren;
  outlookTwice[10] = "Outlook#@#Again";
  std::vector<std::string> proxy = kGoodChildren;
  proxy[3] = "Proxy#@#x";  // after LibSer(1), ZulHost(2), ZulDB(3)
  std::vector<std::string> noSep = kGoodChildren;
  noSep[5] = "Outlook=QELMail";
  std::vector<std::string> emptyKey = kGoodChildren;
  emptyKey[0] = "#@#L";
  // Duplicates whose ordinals add up to 66 all the same: LibSer(1) and
  // HostID(4) missing, ZulHost(2) and ZulDB(3) twice.
  std::vector<std::string> compensated = kGoodChildren;
  compensated[0] = "ZulHost#@#H2";
  compensated[3] = "ZulDB#@#D2";
  // The ordinals 1 to 11, in kGoodChildren order, add up to 66. Outlook twice with QELPwd missing
  // gives 66 - 11 + 6 = 61. Reading stops at Proxy after LibSer, ZulHost and ZulDB, giving 1 + 2 +
  // 3 = 6.
  const Row rows[] = {
      {{}, {"ERROR [GetTaVNcfgInfo]: No record found.\n"}, "no record"},
      {ten, {"ERROR [GetTaVNcfgInfo]: Incorrect number of data entry.\n"}, "ten children"},
      {outlookTwice, {"ERROR [GetTaVNcfgInfo]: Incorrect checksum 61.\n"}, "Outlook twice, QELPwd missing"},
      {proxy, {"ERROR [GetTaVNcfgInfo]: Invalid Key - Proxy\n", "ERROR [GetTaVNcfgInfo]: Incorrect checksum 6.\n"},
       "unknown key stops reading"},
      {noSep, {"ERROR [GetTaVNcfgInfo]: Cannot decode data - Outlook=QELMail\n"}, "no separator"},
      {emptyKey, {"ERROR [GetTaVNcfgInfo]: Cannot decode data - #@#L\n"}, "empty key"},
      {compensated, {"ERROR [GetTaVNcfgInfo]: Incorrect checksum 66.\n"}, "duplicates cannot pass as complete"},
  };
  for (const Row& r : rows) {
    // Each row starts on an empty server: the previous row's single root is cleaned first, and the
    // first row has nothing to clean.
    if (rootCount() == 1) {
      ASSERT_EQ(0, CleanTaVNcfgInfo(ds_.get()));
    }
    if (!r.children.empty()) storeRaw(r.children);
    TaVNcfgInfo_t out;
    DebugOutputCapture cap;
    EXPECT_EQ(-1, GetTaVNcfgInfo(ds_.get(), out)) << r.why;
    EXPECT_THAT(cap.texts(), ElementsAreArray(r.messages)) << r.why;
    // A rejected record is never cached.
    EXPECT_EQ(0, cfgInfoCache().count()) << r.why;
  }
}

// Get assigns members as it reads them: LibSer and ZulDB, read before Proxy, keep the stored
// values, while HostPW, after Proxy, keeps the caller's value.
TEST_F(CfgInfoTest, MembersReadBeforeAFailureStayAssigned) {
  std::vector<std::string> children = kGoodChildren;
  children[3] = "Proxy#@#x";
  storeRaw(children);
  TaVNcfgInfo_t out;
  out.HostPW = "caller's";
  EXPECT_EQ(-1, GetTaVNcfgInfo(ds_.get(), out));
  EXPECT_EQ("L", out.LibSer.str());
  EXPECT_EQ("D", out.ZulDB.str());
  EXPECT_EQ("caller's", out.HostPW.str());
}

// The reversed record is still accepted because the checksum is a sum and does not depend on
// order; "3" and "99" convert to the integer members.
TEST_F(CfgInfoTest, ReadOrderDoesNotMatterAndIntegersConvert) {
  std::vector<std::string> reversed(kGoodChildren.rbegin(), kGoodChildren.rend());
  storeRaw(reversed);
  TaVNcfgInfo_t out;
  ASSERT_EQ(0, GetTaVNcfgInfo(ds_.get(), out));
  EXPECT_EQ(3, out.HostID);
  EXPECT_EQ(99, out.ZulORB);
  EXPECT_EQ("QELMail", out.Outlook.str());
}

// The second connection names the server in lower case, yet it hits the entry stored under the
// upper-cased name.
TEST_F(CfgInfoTest, SecondReadComesFromCacheUnderUpperCasedName) {
  storeRaw(kGoodChildren);
  TaVNcfgInfo_t first;
  {
    DebugOutputCapture cap;
    ASSERT_EQ(0, GetTaVNcfgInfo(ds_.get(), first));
    EXPECT_THAT(cap.texts(), IsEmpty());
  }
  ASSERT_NE(nullptr, cfgInfoCache().Get("QELMIXED", nullptr));
  // Another connection, logged on with the name in other letters.
  auto other = server_.connect("qeladmin", GxTestServer::kQelAdminPw, "qelmixed");
  DebugOutputCapture cap;
  TaVNcfgInfo_t second;
  ASSERT_EQ(0, GetTaVNcfgInfo(other.get(), second));
  EXPECT_THAT(cap.texts(), ElementsAre("INFO [GetTaVNcfgInfo]: got cached copy\n"));
  EXPECT_EQ(fields(first), fields(second));
}

// Set fills the cache, so the Get right after it reports a cached copy.
TEST_F(CfgInfoTest, SetFillsTheCache) {
  TaVNcfgInfo_t in = sample();
  ASSERT_EQ(0, SetTaVNcfgInfo(ds_.get(), in));
  DebugOutputCapture cap;
  TaVNcfgInfo_t out;
  ASSERT_EQ(0, GetTaVNcfgInfo(ds_.get(), out));
  EXPECT_THAT(cap.texts(), ElementsAre("INFO [GetTaVNcfgInfo]: got cached copy\n"));
  EXPECT_EQ(fields(in), fields(out));
}

// Three Sets on three other servers fill the cache's three places, which evicts the entry for the
// first server; its next Get writes no message because it reads from the server.
TEST_F(CfgInfoTest, CacheHoldsThreeServers) {
  const char* names[] = {"SRVB", "SRVC", "SRVD"};
  for (const char* n : names) server_.addServer(n);
  storeRaw(kGoodChildren);
  TaVNcfgInfo_t out;
  ASSERT_EQ(0, GetTaVNcfgInfo(ds_.get(), out));
  for (const char* n : names) {
    auto ds = server_.connect("qeladmin", GxTestServer::kQelAdminPw, n);
    TaVNcfgInfo_t r = sample(n);
    ASSERT_EQ(0, SetTaVNcfgInfo(ds.get(), r)) << n;
  }
  EXPECT_EQ(nullptr, cfgInfoCache().Get("QELMIXED", nullptr)) << "oldest evicted";
  DebugOutputCapture cap;
  ASSERT_EQ(0, GetTaVNcfgInfo(ds_.get(), out));
  EXPECT_THAT(cap.texts(), IsEmpty()) << "read from the server again";
}

// A failure anywhere inside the replacement (the look-up, the delete of the
// old record, the add of the new one, the commit) rolls the whole of it
// back: the old record stays, the datastore is out of its transaction and
// another connection can write at once.
class CfgInfoFaultTest : public CfgInfoTest {
 protected:
  // The old record is written through Set, so every fault test starts with it both stored and
  // cached.
  void SetUp() override {
    CfgInfoTest::SetUp();
    old_ = sample("old");
    ASSERT_EQ(0, SetTaVNcfgInfo(ds_.get(), old_));
  }
  void expectOldRecordAndNoLock(const std::string& why) {
    EXPECT_FALSE(ds_->inTransaction()) << why;
    EXPECT_EQ(1, rootCount()) << why;
    EXPECT_EQ(11u, storedChildren().size()) << why;
    // The cache is emptied so the check reads the stored record rather than the cached copy.
    cfgInfoCache().Reset();
    TaVNcfgInfo_t out;
    ASSERT_EQ(0, GetTaVNcfgInfo(ds_.get(), out)) << why;
    EXPECT_EQ(fields(old_), fields(out)) << why;
    // A held write lock would make this wait out the busy timeout and fail.
    auto other = server_.connectAdmin();
    EXPECT_NO_THROW({
      other->startTransaction();
      other->commit();
    }) << why;
  }
  TaVNcfgInfo_t old_;
};

TEST_F(CfgInfoFaultTest, FailingStepInsideTheReplacementKeepsTheOldRecord) {
  const struct { GxFaultOp op; const char* why; } rows[] = {
      {GxFaultOp::kStartTransaction, "the transaction cannot start"},
      {GxFaultOp::kQuery, "the look-up inside the transaction"},
      {GxFaultOp::kDel, "the delete of the old record"},
      {GxFaultOp::kAdd, "the add of the new record, after the delete"},
      {GxFaultOp::kCommit, "the commit"},
  };
  // A failing row leaves the old record in place, so each row starts from the same state.
  for (const auto& r : rows) {
    TaVNcfgInfo_t fresh = sample("new");
    TraceCapture trace;
    DebugOutputCapture debug;
    {
      GxFaultInjection fault(r.op, 1);
      EXPECT_EQ(-1, SetTaVNcfgInfo(ds_.get(), fresh)) << r.why;
      EXPECT_TRUE(fault.fired()) << r.why;
    }
    // Each failure is traced exactly once as an exception, and nothing is written to the debug
    // output.
    EXPECT_EQ(1u, trace.count(1, "QEL", "...", "Caught GxException!")) << r.why << trace.dump();
    EXPECT_THAT(debug.texts(), IsEmpty()) << r.why;
    expectOldRecordAndNoLock(r.why);
  }
}

// Every SQL statement of the replacement failing in turn, the COMMIT
// included.
TEST_F(CfgInfoFaultTest, EveryFailingStatementKeepsTheOldRecord) {
  long failures = 0;
  // n grows until a run where no statement fails; that run must succeed, and its record is checked
  // after the loop.
  for (long n = 1;; ++n) {
    TaVNcfgInfo_t fresh = sample("new");
    int rc = 0;
    bool fired = false;
    {
      qel::sql::testing::FailNthStatement fail(n);
      qel::ScopedEnv use(&fail);
      rc = SetTaVNcfgInfo(ds_.get(), fresh);
      fired = fail.fired();
    }
    if (!fired) {
      EXPECT_EQ(0, rc) << "statement " << n;
      break;
    }
    ++failures;
    EXPECT_EQ(-1, rc) << "statement " << n;
    expectOldRecordAndNoLock("statement " + std::to_string(n));
  }
  // More than ten failing runs shows the failure loop actually ran.
  EXPECT_GT(failures, 10) << "the replacement runs many statements";
  cfgInfoCache().Reset();
  TaVNcfgInfo_t out;
  ASSERT_EQ(0, GetTaVNcfgInfo(ds_.get(), out));
  EXPECT_EQ(fields(sample("new")), fields(out));
}

// Each injected fault leaves the record intact, and a last Clean without a fault then removes it.
TEST_F(CfgInfoFaultTest, FailingCleanKeepsTheRecord) {
  for (GxFaultOp op : {GxFaultOp::kQuery, GxFaultOp::kDel, GxFaultOp::kCommit}) {
    {
      GxFaultInjection fault(op, 1);
      EXPECT_EQ(-1, CleanTaVNcfgInfo(ds_.get())) << gxFaultOpName(op);
      EXPECT_TRUE(fault.fired());
    }
    expectOldRecordAndNoLock(gxFaultOpName(op));
  }
  EXPECT_EQ(0, CleanTaVNcfgInfo(ds_.get()));
  EXPECT_EQ(0, rootCount());
}

// A null datastore makes Get and Set return -1 and makes CreateTaVNcfgDDO return null.
TEST_F(CfgInfoTest, NullDatastore) {
  TaVNcfgInfo_t r;
  EXPECT_EQ(-1, GetTaVNcfgInfo(nullptr, r));
  EXPECT_EQ(-1, SetTaVNcfgInfo(nullptr, r));
  EXPECT_EQ(nullptr, CreateTaVNcfgDDO(nullptr, r));
}

}  // namespace
