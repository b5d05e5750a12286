// No exception leaves an export: a failure that is not a connector exception
// (a std::runtime_error, memory running out, a thrown message text), raised
// at every counted connector call of each export in turn, ends in the
// export's documented failure status. The records-server facade's own
// failures (thrown texts) do the same for the session exports.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hlnclient/HLNinterfaces.h"
#include "platform/gx/gx_fault_injection.h"
#include "platform/trace/TaVNtraceCapture.h"
#include "utilities/QELUtilities.h"
#include "utilities/caches.h"
#include "utilities/export_guard.h"
#include "utilities/testing/gx_test_server.h"

namespace {

GxAttrSpecDVX textAttr(const std::string& name) {
  GxAttrSpecDVX a;
  a.name = name;
  a.maxLength = 1000;
  return a;
}

TaVNcfgInfo_t sampleRecord() {
  TaVNcfgInfo_t r;
  r.LibSer = "LIB";
  r.ZulHost = "records.invalid";
  r.ZulDB = "RMDB";
  r.ZulPwd = "zp";
  r.ZulURL = "http://127.0.0.1:1/client";
  r.ZulSURL = "http://127.0.0.1:1/";  // nothing listens: a facade never logs in
  r.HostID = 3;
  r.HostPW = "hp";
  r.Outlook = "QELMail";
  r.QELPwd = GxTestServer::kQelAdminPw;
  return r;
}

const GxFaultInjection::Kind kKinds[] = {GxFaultInjection::kRuntimeError,
                                         GxFaultInjection::kBadAlloc,
                                         GxFaultInjection::kCString};
const char* kindName(GxFaultInjection::Kind k) {
  switch (k) {
    case GxFaultInjection::kRuntimeError: return "runtime_error";
    case GxFaultInjection::kBadAlloc: return "bad_alloc";
    case GxFaultInjection::kCString: return "C string";
    default: return "GxException";
  }
}

class ExportGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    attrPairCache().Reset();
    cfgInfoCache().Reset();
    GxItemTypeSpecDVX spec;
    spec.name = "Declarable";
    spec.classification = 2;
    for (const char* a : {"Title", "eRecord", "eRecordID"}) spec.attributes.push_back(textAttr(a));
    server_.admin().defineItemType(spec);
    ds_ = server_.connectAdmin();
    file_ = server_.writeFile("note.txt", "text");
    TaVNcfgInfo_t record = sampleRecord();
    ASSERT_EQ(0, SetTaVNcfgInfo(ds_.get(), record));
  }
  void TearDown() override {
    attrPairCache().Reset();
    cfgInfoCache().Reset();
  }

  // A stored, declared item of "Declarable" holding record ids 7 and 9.
  std::unique_ptr<GxDDO> declaredItem() {
    std::unique_ptr<GxDDO> item(ds_->createDDO(GxString("Declarable"), 1));
    item->setData(item->dataId(GxString("eRecord")), GxAny("yes"));
    item->setData(item->dataId(GxString("eRecordID")), GxAny("2::7:9:"));
    item->add();
    return item;
  }

  GxTestServer server_{"GUARDED"};
  std::unique_ptr<GxDatastoreDVX> ds_;
  std::string file_;
};

// One export under test. `arrange` runs unarmed and answers the call to make
// armed (the export alone); `failed`, unarmed again, says whether its status
// is the documented failure and checks what the failure left behind.
struct Row {
  const char* name;
  std::function<std::function<int()>()> arrange;
  std::function<bool(int)> failed;
};

TEST_F(ExportGuardTest, NonConnectorExceptionAtEveryCallGivesTheFailureStatus) {
  auto minusOne = [](int rc) { return rc == -1; };
  const GxString itemType("Declarable");
  std::unique_ptr<GxDatastoreDVX> ds;
  std::unique_ptr<GxDDO> item;
  GxString text;
  GxString* list = nullptr;
  int count = -5;
  QELsession session;
  auto release = [&] {
    delete[] list;
    list = nullptr;
  };
  const std::vector<Row> rows = {
      {"DVXlogon",
       [&] {
         ds = std::make_unique<GxDatastoreDVX>();
         text = "";
         return std::function<int()>([&] {
           return DVXlogon(ds.get(), server_.name().c_str(), "alice", GxTestServer::kAlicePw, text);
         });
       },
       // A failure always comes with a reason for the user.
       [&](int rc) { return rc == -1 && !text.isEmpty(); }},
      {"DVXlogoff",
       [&] {
         ds = server_.connectAdmin();
         return std::function<int()>([&] { return DVXlogoff(ds.get()); });
       },
       minusOne},
      {"GetDVXservers",
       [&] {
         release();
         return std::function<int()>([&] { return GetDVXservers(list); });
       },
       [&](int rc) {
         release();
         return rc == 0;
       }},
      {"GetDVXgroup4user",
       [&] {
         release();
         return std::function<int()>([&] { return GetDVXgroup4user(ds_.get(), "alice", list); });
       },
       // 0: the look-up failed; 1: reading the groups failed part way.
       [&](int rc) {
         release();
         return rc == 0 || rc == 1;
       }},
      {"PrintDDO",
       [&] {
         item = declaredItem();
         return std::function<int()>([&] {
           TraceCapture cap;
           ::testing::internal::CaptureStdout();
           PrintDDO(item.get());
           ::testing::internal::GetCapturedStdout();
           return cap.count(1, "QELUtilities", "PrintDDO", "caught a critical error!") == 0 ? 0 : -1;
         });
       },
       minusOne},
      {"TaVNCreateNXItem",
       [&] {
         return std::function<int()>([&] {
           GxDDO* created = nullptr;
           const int rc = TaVNCreateNXItem(ds_.get(), "Declarable", file_.c_str(), "Title=t", created);
           item.reset(created);
           return rc;
         });
       },
       [&](int rc) { return rc == -1 && (item == nullptr || !item->isStored()); }},
      {"TaVNDeleteNXItem",
       [&] {
         text = declaredItem()->getItemId();
         return std::function<int()>([&] { return TaVNDeleteNXItem(ds_.get(), text); });
       },
       [&](int rc) {
         if (rc != -1) return false;
         std::unique_ptr<GxDDO> still(ds_->createDDOFromPid(text));
         return still->isStored();
       }},
      {"DVXcheckInAll",
       [&] {
         item = declaredItem();
         ds_->checkOut(item.get());
         return std::function<int()>([&] { return DVXcheckInAll(ds_.get(), 1, item.get()); });
       },
       minusOne},
      {"GetTaVNattrNamesByItemType",
       [&] {
         attrPairCache().Reset();
         return std::function<int()>([&] {
           GxString rec, recId;
           return GetTaVNattrNamesByItemType(ds_.get(), "Declarable", rec, recId);
         });
       },
       minusOne},
      {"IsDeclarableItemType",
       [&] {
         attrPairCache().Reset();
         return std::function<int()>([&] { return IsDeclarableItemType(ds_.get(), "Declarable"); });
       },
       minusOne},
      {"AddRecordID",
       [&] {
         item = declaredItem();
         return std::function<int()>([&] { return AddRecordID(item.get(), 11); });
       },
       minusOne},
      {"RemoveRecordID",
       [&] {
         item = declaredItem();
         return std::function<int()>([&] { return RemoveRecordID(item.get(), 7); });
       },
       minusOne},
      {"MarkDDOnotDeclared",
       [&] {
         item = declaredItem();
         return std::function<int()>([&] { return MarkDDOnotDeclared(item.get()); });
       },
       minusOne},
      {"GetItemId4eId",
       [&] {
         // One matching item, whatever the number of rounds.
         if (!item || !item->isStored()) item = declaredItem();
         release();
         count = -5;
         return std::function<int()>([&] { return GetItemId4eId(ds_.get(), 7, itemType, count, list); });
       },
       // A failure hands out nothing.
       [&](int rc) {
         const bool handedOut = list != nullptr;
         release();
         return rc == -1 && count == 0 && !handedOut;
       }},
      {"GetTaVNcfgInfo",
       [&] {
         cfgInfoCache().Reset();
         return std::function<int()>([&] {
           TaVNcfgInfo_t info;
           return GetTaVNcfgInfo(ds_.get(), info);
         });
       },
       minusOne},
      {"SetTaVNcfgInfo",
       [&] {
         return std::function<int()>([&] {
           TaVNcfgInfo_t info = sampleRecord();
           info.ZulDB = "CHANGED";
           return SetTaVNcfgInfo(ds_.get(), info);
         });
       },
       // A failure keeps the stored record and leaves no transaction open.
       [&](int rc) {
         cfgInfoCache().Reset();
         TaVNcfgInfo_t stored;
         const bool kept = !ds_->inTransaction() && GetTaVNcfgInfo(ds_.get(), stored) == 0 &&
                           stored.ZulDB == "RMDB";
         TaVNcfgInfo_t info = sampleRecord();
         SetTaVNcfgInfo(ds_.get(), info);
         return rc == -1 && kept;
       }},
      {"CleanTaVNcfgInfo",
       [&] { return std::function<int()>([&] { return CleanTaVNcfgInfo(ds_.get()); }); },
       [&](int rc) {
         TaVNcfgInfo_t info = sampleRecord();
         if (rc == 0) SetTaVNcfgInfo(ds_.get(), info);
         return rc == -1;
       }},
      // The logons reach the connector through the configuration record and
      // the group list; the facade then finds no server, so they fail anyway.
      {"TaVNlogon",
       [&] {
         cfgInfoCache().Reset();
         ds = server_.connect("alice", GxTestServer::kAlicePw);
         return std::function<int()>([&] { return TaVNlogon(ds.get(), session); });
       },
       [&](int rc) { return rc == -1 && session.m_pHLN == nullptr; }},
      {"TaVNAdminLogon",
       [&] {
         cfgInfoCache().Reset();
         return std::function<int()>([&] { return TaVNAdminLogon(ds_.get(), session); });
       },
       [&](int rc) { return rc == -1 && session.m_pHLN == nullptr; }},
  };

  for (const Row& row : rows) {
    for (GxFaultInjection::Kind kind : kKinds) {
      long n = 1;
      for (;; ++n) {
        SCOPED_TRACE(std::string(row.name) + ", " + kindName(kind) + " at call " +
                     std::to_string(n));
        const std::function<int()> call = row.arrange();
        int rc = 0;
        bool fired = false;
        try {
          GxFaultInjection fault(GxFaultOp::kAny, n, kind);
          rc = call();
          fired = fault.fired();
        } catch (...) {
          ADD_FAILURE() << "an exception left the export";
          break;
        }
        if (!fired) {
          row.failed(rc);  // releases what the call handed out
          break;
        }
        EXPECT_TRUE(row.failed(rc)) << "status " << rc;
      }
      EXPECT_GT(n, 1) << row.name << ": no counted call was made to fail";
    }
  }
}

// The same exports without a fault: each succeeds (0, or the count it
// answers), so the failures above are the fault's doing.
TEST_F(ExportGuardTest, WithoutAFaultTheExportsSucceed) {
  GxString text;
  GxDatastoreDVX ds;
  EXPECT_EQ(0, DVXlogon(&ds, server_.name().c_str(), "alice", GxTestServer::kAlicePw, text));
  EXPECT_EQ(0, DVXlogoff(&ds));
  GxString* groups = nullptr;
  EXPECT_EQ(3, GetDVXgroup4user(ds_.get(), "alice", groups));
  delete[] groups;
  auto item = declaredItem();
  EXPECT_EQ(0, AddRecordID(item.get(), 11));
  EXPECT_EQ(0, RemoveRecordID(item.get(), 7));
  TaVNcfgInfo_t info;
  EXPECT_EQ(0, GetTaVNcfgInfo(ds_.get(), info));
  EXPECT_EQ("RMDB", info.ZulDB.str());
  EXPECT_EQ(0, CleanTaVNcfgInfo(ds_.get()));
}

// The facade fails by throwing message texts; a facade that was never
// initialised throws one at every call. Each session export ends in its
// documented status with its own failure line.
TEST(ExportGuardFacade, ThrownTextsGiveTheDocumentedStatus) {
  struct FacadeRow {
    const char* function;
    std::function<int(QELsession&)> call;
    int want;
    const char* line;  // level 1 under the function, or null for none
  };
  TaVNcfgInfo2_t info2;
  info2.NXDocumentID = 5;
  const FacadeRow rows[] = {
      {"GetTaVNcfgInfo2", [&](QELsession& s) { return GetTaVNcfgInfo2(s, info2); }, -1,
       "Failed to Get Value from HLN"},
      {"SetTaVNcfgInfo2", [&](QELsession& s) { return SetTaVNcfgInfo2(s, info2); }, -1,
       "Failed to Set Value in HLN"},
      // Every read fails: no key is held, so nothing needs deleting.
      {"CleanTaVNcfgInfo2", [](QELsession& s) { return CleanTaVNcfgInfo2(s); }, 0, nullptr},
      // Logged off whatever the server says.
      {"TaVNlogoff", [](QELsession& s) { return TaVNlogoff(s); }, 0, "Failed to logoff HLN"},
  };
  for (const FacadeRow& row : rows) {
    SCOPED_TRACE(row.function);
    QELsession session;
    session.m_pHLN = new HLNinterfaces();
    TraceCapture cap;
    int rc = 99;
    EXPECT_NO_THROW(rc = row.call(session));
    EXPECT_EQ(row.want, rc);
    if (row.line != nullptr) {
      EXPECT_EQ(1u, cap.count(1, "QELUtilities", row.function, row.line)) << cap.dump();
    }
    EXPECT_EQ(0u, cap.count("caught a critical error!")) << "a thrown text is an expected failure";
    if (session.m_pHLN != nullptr) {
      EXPECT_EQ(0, TaVNlogoff(session));
    }
    EXPECT_EQ(nullptr, session.m_pHLN);
  }
}

// The helpers themselves: which exceptions each reports how.
TEST(ExportGuardHelpers, EachPolicyReportsItsWay) {
  struct HelperRow {
    const char* why;
    std::function<void()> thrower;
    bool connector;  // a GxException: dumped by both policies
  };
  const HelperRow rows[] = {
      {"connector exception", [] { throw GxException(GX_EXC_STORAGE, "boom"); }, true},
      {"std::runtime_error", [] { throw std::runtime_error("boom"); }, false},
      {"std::bad_alloc", [] { throw std::bad_alloc(); }, false},
      {"thrown text", [] { throw "boom"; }, false},
      {"thrown int", [] { throw 7; }, false},
  };
  for (const HelperRow& row : rows) {
    SCOPED_TRACE(row.why);
    {
      TraceCapture cap;
      const GxException* seen = reinterpret_cast<const GxException*>(1);
      const int rc = qelutil::guardConnector(
          {"F"}, -1,
          [&] {
            row.thrower();
            return 0;
          },
          [&](const GxException* e) { seen = e; });
      EXPECT_EQ(-1, rc);
      EXPECT_EQ(row.connector, seen != nullptr);
      EXPECT_EQ(row.connector ? 1u : 0u, cap.count(1, "QELUtilities", "F", "Caught GxException!"));
      EXPECT_EQ(row.connector ? 0u : 1u,
                cap.count(1, "QELUtilities", "F", "caught a critical error!"));
    }
    {
      TraceCapture cap;
      const int rc = qelutil::guardAll({"F"}, -2, "Failed here", [&] {
        row.thrower();
        return 0;
      });
      EXPECT_EQ(-2, rc);
      EXPECT_EQ(row.connector ? 1u : 0u, cap.count(1, "QELUtilities", "F", "Caught GxException!"));
      EXPECT_EQ(1u, cap.count(1, "QELUtilities", "F", "Failed here"));
      EXPECT_EQ(0u, cap.count("caught a critical error!"));
    }
  }
  // Anonymous dumps go out under "QEL" and "...".
  TraceCapture cap;
  EXPECT_EQ(nullptr, qelutil::guardConnector({"F", true}, static_cast<GxDDO*>(nullptr), []() -> GxDDO* {
              throw GxException(GX_EXC_STORAGE);
            }));
  EXPECT_EQ(1u, cap.count(1, "QEL", "...", "Caught GxException!")) << cap.dump();
  // A body that succeeds gives its own result and no line.
  TraceCapture quiet;
  EXPECT_EQ(5, qelutil::guardAll({"F"}, -1, "Failed here", [] { return 5; }));
  EXPECT_EQ(0u, quiet.size());
}

}  // namespace
