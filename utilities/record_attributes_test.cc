// Record attribute names, declared state, record-id lists on items, the
// search by record id, the installation path.
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "utilities/QELUtilities.h"
#include "platform/trace/TaVNtraceCapture.h"
#include "utilities/caches.h"
#include "platform/win32/debug_output.h"
#include "utilities/testing/gx_test_server.h"
#include "platform/gx/gx_fault_injection.h"
#include "shared/env/env.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Builds a text attribute spec of the given maximum length. define() passes 4000 instead of the
// default 254.
GxAttrSpecDVX text(const std::string& name, long len = 254) {
  GxAttrSpecDVX a;
  a.name = name;
  a.maxLength = len;
  return a;
}

class RecordAttributesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    attrPairCache().Reset();  // the cache outlives each test's server
    ds_ = server_.connectAdmin();
  }
  // The cache is reset again after each test, so the next suite also starts with an empty cache.
  void TearDown() override { attrPairCache().Reset(); }

  // Defines an item type on the embedded server with classification 2. Each named attribute
  // becomes a 4000-character text attribute.
  void define(const std::string& name, const std::vector<std::string>& attrs) {
    GxItemTypeSpecDVX spec;
    spec.name = name;
    spec.classification = 2;
    for (const auto& a : attrs) spec.attributes.push_back(text(a, 4000));
    server_.admin().defineItemType(spec);
  }
  std::unique_ptr<GxDDO> newItem(const char* type) {
    return std::unique_ptr<GxDDO>(ds_->createDDO(GxString(type), 1));
  }
  // A null value is shown as "<null>", so expectations can tell it from an empty string.
  static std::string attr(GxDDO* item, const char* name) {
    GxAny v = item->getData(item->dataId(GxString(name)));
    return v.isNull() ? "<null>" : v.asString().str();
  }
  // A null `value` stores a default-constructed GxAny. Rows use this for an attribute that exists
  // but has no value.
  static void set(GxDDO* item, const char* name, const char* value) {
    item->setData(item->dataId(GxString(name)), value ? GxAny(value) : GxAny());
  }

  GxTestServer server_;
  std::unique_ptr<GxDatastoreDVX> ds_;
};

// Rows append the numbered variant "(1)" to "(4)" and a newline to this prefix.
const char kDup[] = "ERROR [GetTaVNattrByDDO]: Duplicated or mismatched TaVN attribute.";

// Each row defines its own item type. The row checks the return code, the names on success, and
// that the debug output holds exactly the row's message, or nothing when the message is empty. The
// two IsDeclarable calls must give the same code. Prefixes must match exactly ("Doc" against
// "Docs"), and the order of the names picks the numbered duplicate message. The last row's names
// are taken as neither attribute, so it gives -3 with no message.
TEST_F(RecordAttributesTest, AttributeNameRules) {
  struct Row {
    const char* type;
    std::vector<std::string> attrs;
    int rc;
    const char* rec;
    const char* recId;
    std::string message;  // "" = none
  };
  const Row rows[] = {
      {"Plain", {"Title", "eRecord", "eRecordID"}, 0, "eRecord", "eRecordID", ""},
      {"Pref", {"Doc.eRecord", "Title", "Doc.eRecordID"}, 0, "Doc.eRecord", "Doc.eRecordID", ""},
      {"OnlyRec", {"eRecord"}, -1, nullptr, nullptr, "ERROR [GetTaVNattrByDDO]: Un-matched TaVN attribute.\n"},
      {"OnlyPrefId", {"Doc.eRecordID"}, -1, nullptr, nullptr, "ERROR [GetTaVNattrByDDO]: Un-matched TaVN attribute.\n"},
      {"Neither", {"Title"}, -3, nullptr, nullptr, ""},
      {"MisPref", {"Doc.eRecord", "Mail.eRecordID"}, -1, nullptr, nullptr, "ERROR [GetTaVNattrByDDO]: Mis-matched TaVN attribute.\n"},
      {"NearPref", {"Doc.eRecord", "Docs.eRecordID"}, -1, nullptr, nullptr, "ERROR [GetTaVNattrByDDO]: Mis-matched TaVN attribute.\n"},
      {"NearPrefIdFirst", {"Docs.eRecordID", "Doc.eRecord"}, -1, nullptr, nullptr, "ERROR [GetTaVNattrByDDO]: Mis-matched TaVN attribute.\n"},
      {"PrefBeforePlain", {"Doc.eRecord", "eRecord", "eRecordID"}, -1, nullptr, nullptr, std::string(kDup) + "(1)\n"},
      {"PrefIdBeforePlainId", {"Doc.eRecordID", "eRecordID"}, -1, nullptr, nullptr, std::string(kDup) + "(2)\n"},
      {"PlainBeforePref", {"eRecord", "eRecordID", "Doc.eRecord"}, -1, nullptr, nullptr, std::string(kDup) + "(3)\n"},
      {"TwoPref", {"A.eRecord", "B.eRecord"}, -1, nullptr, nullptr, std::string(kDup) + "(3)\n"},
      {"PlainBeforePrefId", {"eRecordID", "Doc.eRecordID"}, -1, nullptr, nullptr, std::string(kDup) + "(4)\n"},
      {"NotAtEnd", {"X.eRecordY.eRecord", "eRecordIDs"}, -3, nullptr, nullptr, ""},
  };
  for (const Row& r : rows) {
    define(r.type, r.attrs);
    auto item = newItem(r.type);
    // Collects the texts sent to OutputDebugStringA while it is in scope.
    DebugOutputCapture cap;
    // The outputs start as "x"; they are compared only on success, where the look-up overwrites
    // them.
    GxString rec("x"), recId("x");
    EXPECT_EQ(r.rc, GetTaVNattrNamesByDDO(item.get(), rec, recId)) << r.type;
    if (r.rc == 0) {
      EXPECT_EQ(r.rec, rec.str()) << r.type;
      EXPECT_EQ(r.recId, recId.str()) << r.type;
    }
    if (r.message.empty())
      EXPECT_THAT(cap.texts(), IsEmpty()) << r.type;
    else
      EXPECT_THAT(cap.texts(), ElementsAre(r.message)) << r.type;
    EXPECT_EQ(r.rc, IsDeclarableDDO(item.get())) << r.type;
    EXPECT_EQ(r.rc, IsDeclarableItemType(ds_.get(), r.type)) << r.type;
  }
}

TEST_F(RecordAttributesTest, SecondLookUpAnswersFromCache) {
  auto item = newItem("QELMail");
  GxString rec, recId;
  {
    DebugOutputCapture cap;
    ASSERT_EQ(0, GetTaVNattrNamesByDDO(item.get(), rec, recId));
    EXPECT_THAT(cap.texts(), IsEmpty());
  }
  DebugOutputCapture cap;
  GxString rec2, recId2;
  ASSERT_EQ(0, GetTaVNattrNamesByDDO(item.get(), rec2, recId2));
  EXPECT_EQ("Mail.eRecord", rec2.str());
  EXPECT_EQ("Mail.eRecordID", recId2.str());
  ASSERT_EQ(0, GetTaVNattrNamesByItemType(ds_.get(), "QELMail", rec2, recId2));
  EXPECT_THAT(cap.texts(), ElementsAre("INFO [GetTaVNattrByDDO]: got cached copy\n",
                                       "INFO [GetTaVNattrByItemType]: got cached copy\n"));
  // Failed look-ups are not cached.
  define("OnlyRec", {"eRecord"});
  // Running the failing look-up twice shows the error message both times, which a cached result
  // would not print.
  for (int i = 0; i < 2; ++i) {
    DebugOutputCapture again;
    EXPECT_EQ(-1, GetTaVNattrNamesByItemType(ds_.get(), "OnlyRec", rec, recId));
    EXPECT_THAT(again.texts(), ElementsAre("ERROR [GetTaVNattrByDDO]: Un-matched TaVN attribute.\n"));
  }
}

// Each entry point returns -1 for a null argument. An unknown item type makes createDDO throw,
// which the guard traces once as "Caught GxException!". An item bound to no datastore fails with
// -1.
TEST_F(RecordAttributesTest, NullsAndUnknownItemType) {
  GxString rec, recId;
  EXPECT_EQ(-1, GetTaVNattrNamesByDDO(nullptr, rec, recId));
  EXPECT_EQ(-1, GetTaVNattrNamesByItemType(nullptr, "QELDocument", rec, recId));
  EXPECT_EQ(-1, IsDeclarableDDO(nullptr));
  EXPECT_EQ(-1, IsDeclarableItemType(nullptr, "QELDocument"));
  EXPECT_EQ(-1, IsDeclaredDDO(nullptr));
  TraceCapture cap;
  EXPECT_EQ(-1, IsDeclarableItemType(ds_.get(), "NoSuchType"));
  EXPECT_EQ(1u, cap.count(1, "QEL", "...", "Caught GxException!"));
  GxDDO unbound;
  EXPECT_EQ(-1, GetTaVNattrNamesByDDO(&unbound, rec, recId));
}

// Only the exact text "yes" counts as declared; "Yes", "no" and null give -3. The prefixed QELMail
// attribute works the same way. An undeclarable item gives -3 here, not -1.
TEST_F(RecordAttributesTest, IsDeclaredComparesExactly) {
  struct Row { const char* type; const char* recAttr; const char* value; int rc; };
  const Row rows[] = {
      {"QELDocument", "eRecord", "yes", 0},
      {"QELDocument", "eRecord", "Yes", -3},
      {"QELDocument", "eRecord", "no", -3},
      {"QELDocument", "eRecord", nullptr, -3},
      {"QELMail", "Mail.eRecord", "yes", 0},
  };
  for (const Row& r : rows) {
    auto item = newItem(r.type);
    set(item.get(), r.recAttr, r.value);
    EXPECT_EQ(r.rc, IsDeclaredDDO(item.get())) << r.type << " " << (r.value ? r.value : "null");
  }
  define("Neither", {"Title"});
  auto item = newItem("Neither");
  EXPECT_EQ(-3, IsDeclaredDDO(item.get()));
}

// A sequence of changes to one item's list, each row after the previous one.
TEST_F(RecordAttributesTest, AddAndRemoveSequences) {
  // op is '+' for AddRecordID and '-' for RemoveRecordID. list and rec are the expected id-list
  // and record-attribute texts after the step.
  struct Step { char op; long id; int rc; const char* list; const char* rec; };
  // The rows cover duplicates, removal of the first occurrence, removal of a missing id (list
  // kept, -1), removal of the last id (null list, "no"), removal from an empty list (-1), and then
  // a fresh list with a negative id and 2147483647.
  const Step steps[] = {
      {'+', 7, 0, "1::7:", "yes"},
      {'+', 9, 0, "2::7:9:", "yes"},
      {'+', 7, 0, "3::7:9:7:", "yes"},
      {'-', 9, 0, "2::7:7:", "yes"},
      {'-', 7, 0, "1::7:", "yes"},
      {'-', 5, -1, "1::7:", "yes"},
      {'-', 7, 0, "<null>", "no"},
      {'-', 7, -1, "<null>", "no"},
      {'+', -3, 0, "1::-3:", "yes"},
      {'+', 2147483647L, 0, "2::-3:2147483647:", "yes"},
      {'-', 11, -1, "2::-3:2147483647:", "yes"},
      {'-', -3, 0, "1::2147483647:", "yes"},
  };
  // Both types run the same steps, so the plain and the prefixed attribute names are both
  // exercised.
  for (const char* type : {"QELDocument", "QELMail"}) {
    const bool mail = std::string(type) == "QELMail";
    const char* rec = mail ? "Mail.eRecord" : "eRecord";
    const char* recId = mail ? "Mail.eRecordID" : "eRecordID";
    auto item = newItem(type);
    int n = 0;
    for (const Step& s : steps) {
      const int rc = s.op == '+' ? AddRecordID(item.get(), s.id) : RemoveRecordID(item.get(), s.id);
      EXPECT_EQ(s.rc, rc) << type << " step " << n;
      EXPECT_EQ(s.list, attr(item.get(), recId)) << type << " step " << n;
      EXPECT_EQ(s.rec, attr(item.get(), rec)) << type << " step " << n;
      ++n;
    }
  }
}

TEST_F(RecordAttributesTest, UnreadableListMarksItemNotDeclared) {
  // The text "garbage" cannot be decoded. Both adding and removing give -1, set "no" and null the
  // list.
  for (char op : {'+', '-'}) {
    auto item = newItem("QELDocument");
    set(item.get(), "eRecord", "yes");
    set(item.get(), "eRecordID", "garbage");
    EXPECT_EQ(-1, op == '+' ? AddRecordID(item.get(), 4) : RemoveRecordID(item.get(), 4)) << op;
    EXPECT_EQ("no", attr(item.get(), "eRecord")) << op;
    EXPECT_EQ("<null>", attr(item.get(), "eRecordID")) << op;
  }
  // "0::" is not a list either.
  auto item = newItem("QELDocument");
  set(item.get(), "eRecordID", "0::");
  EXPECT_EQ(-1, RemoveRecordID(item.get(), 4));
  EXPECT_EQ("no", attr(item.get(), "eRecord"));
}

// An item type with neither attribute makes all four record-id functions give -1, and so do null
// items.
TEST_F(RecordAttributesTest, RecordIdFunctionsOnUndeclarableItems) {
  define("Neither", {"Title"});
  auto item = newItem("Neither");
  int count = 5;
  long* ids = nullptr;
  EXPECT_EQ(-1, GetRecordID(item.get(), count, ids));
  EXPECT_EQ(-1, AddRecordID(item.get(), 1));
  EXPECT_EQ(-1, RemoveRecordID(item.get(), 1));
  EXPECT_EQ(-1, MarkDDOnotDeclared(item.get()));
  EXPECT_EQ(-1, GetRecordID(nullptr, count, ids));
  EXPECT_EQ(-1, AddRecordID(nullptr, 1));
  EXPECT_EQ(-1, RemoveRecordID(nullptr, 1));
  EXPECT_EQ(-1, MarkDDOnotDeclared(nullptr));
}

// A null id list gives -1. The decoded array belongs to the caller and is freed with delete[]. A
// malformed list such as "1::oops:" gives -1 and resets count to 0 and ids to null.
TEST_F(RecordAttributesTest, GetRecordIdReadsTheList) {
  auto item = newItem("QELDocument");
  int count = 0;
  long* ids = nullptr;
  EXPECT_EQ(-1, GetRecordID(item.get(), count, ids));  // no value
  AddRecordID(item.get(), 10);
  AddRecordID(item.get(), 20);
  ASSERT_EQ(0, GetRecordID(item.get(), count, ids));
  EXPECT_THAT(std::vector<long>(ids, ids + count), ElementsAre(10, 20));
  delete[] ids;
  set(item.get(), "eRecordID", "1::oops:");
  ids = nullptr;
  EXPECT_EQ(-1, GetRecordID(item.get(), count, ids));
  EXPECT_EQ(0, count);
  EXPECT_EQ(nullptr, ids);
}

TEST_F(RecordAttributesTest, MarkNotDeclared) {
  auto item = newItem("QELMail");
  AddRecordID(item.get(), 3);
  EXPECT_EQ(0, MarkDDOnotDeclared(item.get()));
  EXPECT_EQ("no", attr(item.get(), "Mail.eRecord"));
  EXPECT_EQ("<null>", attr(item.get(), "Mail.eRecordID"));
}

// Stored lists cover 42 as the first entry (d1), as the only entry (d2) and as a digit run inside
// 420 and 142, which must not match. The QELMail item is never found because only the plain
// eRecordID is searched. The Plain type is found through "***" and by its own name.
TEST_F(RecordAttributesTest, ItemIdsByRecordIdThroughRealQueries) {
  define("Plain", {"Title", "eRecord", "eRecordID"});
  auto store = [&](const char* type, const char* idAttr, const char* list) {
    auto item = newItem(type);
    set(item.get(), idAttr, list);
    item->add();
    return item->getItemId().str();
  };
  const std::string d1 = store("QELDocument", "eRecordID", "2::42:7:");
  const std::string d2 = store("QELDocument", "eRecordID", "1::42:");
  store("QELDocument", "eRecordID", "1::420:");
  store("QELDocument", "eRecordID", "1::142:");
  store("QELMail", "Mail.eRecordID", "1::42:");  // prefixed: not searched
  const std::string p1 = store("Plain", "eRecordID", "3::1:2:42:");

  struct Row { long id; const char* type; int rc; std::vector<std::string> ids; };
  const Row rows[] = {
      {42, "QELDocument", 0, {d1, d2}},
      {42, "***", 0, {d1, d2, p1}},
      {7, "***", 0, {d1}},
      {2, "Plain", 0, {p1}},
      {5, "***", -1, {}},
      {4, "QELDocument", -1, {}},
  };
  for (const Row& r : rows) {
    int count = 99;
    // The 0x1 value marks an array never written. Each call must replace it, and failure rows must
    // leave null.
    GxString* ids = reinterpret_cast<GxString*>(0x1);
    EXPECT_EQ(r.rc, GetItemId4eId(ds_.get(), r.id, GxString(r.type), count, ids)) << r.id << r.type;
    EXPECT_EQ(static_cast<int>(r.ids.size()), count) << r.id << r.type;
    std::vector<std::string> got;
    for (int i = 0; i < count; ++i) got.push_back(ids[i].str());
    EXPECT_THAT(got, ElementsAreArray(r.ids)) << r.id << r.type;
    if (r.rc != 0) {
      EXPECT_EQ(nullptr, ids);
    }
    // Failure rows leave a null array with count 0, so only arrays from found items are freed.
    delete[] (count > 0 ? ids : nullptr);
  }
}

// A null datastore still resets both outputs. QELMail has no plain eRecordID, so its query throws,
// the guard traces it once, and the outputs are reset by the failure handler.
TEST_F(RecordAttributesTest, ItemIdsByRecordIdFailures) {
  int count = 3;
  GxString* ids = reinterpret_cast<GxString*>(0x1);
  EXPECT_EQ(-1, GetItemId4eId(nullptr, 1, GxString("***"), count, ids));
  EXPECT_EQ(0, count);
  EXPECT_EQ(nullptr, ids);
  // The query always names the plain "eRecordID": an item type without it
  // is a connector failure.
  TraceCapture cap;
  count = 3;
  EXPECT_EQ(-1, GetItemId4eId(ds_.get(), 1, GxString("QELMail"), count, ids));
  EXPECT_EQ(0, count);
  EXPECT_EQ(nullptr, ids);
  EXPECT_EQ(1u, cap.count(1, "QEL", "...", "Caught GxException!"));
}

TEST(GetTaVNpath, FromQELROOT) {
  // While `scope` lives, values set on `settings` are what GetTaVNpath reads for QELROOT, and
  // nullopt makes it unset.
  qel::SettingsOverlay settings(qel::Env::Current());
  qel::ScopedEnv scope(&settings);
  struct Row { const char* value; int rc; const char* path; };
  const Row rows[] = {
      {"/opt/qel", 0, "/opt/qel/"},
      {"/opt/qel/", 0, "/opt/qel/"},
      {"ab", 0, "ab/"},
      {"x", -1, "/"},
      {"", -1, "/"},
      {nullptr, -1, "/"},
  };
  for (const Row& r : rows) {
    settings.set("QELROOT", r.value ? std::optional<std::string>(r.value) : std::nullopt);
    // The path starts as "stale" to show that "/" is written even when the call fails.
    GxString path("stale");
    EXPECT_EQ(r.rc, GetTaVNpath(path)) << (r.value ? r.value : "unset");
    EXPECT_EQ(r.path, path.str()) << (r.value ? r.value : "unset");
  }
}

// Every counted connector call of a search with three results is made to
// fail in turn: the query, and each iterator step and item-id read after the
// id array was handed out. Each gives -1, count 0 and a null output, with one
// anonymous dump; the sanitizer build checks that the released array, the
// results and the iterator do not leak.
TEST_F(RecordAttributesTest, FailureAfterItemIdArrayHandedOut) {
  std::vector<std::string> want;
  // Three stored items whose lists all contain 42, so the search has three results.
  for (const char* list : {"1::42:", "2::7:42:", "1::42:"}) {
    auto item = newItem("QELDocument");
    set(item.get(), "eRecordID", list);
    item->add();
    want.push_back(item->getItemId().str());
  }
  // n is the connector call made to fail. The loop raises it until no fault fires, then checks a
  // full success and stops.
  long n = 1;
  for (;; ++n) {
    SCOPED_TRACE("failing call " + std::to_string(n));
    int count = 99;
    GxString* ids = reinterpret_cast<GxString*>(0x1);
    TraceCapture cap;
    DebugOutputCapture dbg;
    int rc;
    bool fired;
    {
      // The fault is scoped, so it is removed before the checks run and before the success round.
      GxFaultInjection fault(GxFaultOp::kAny, n, GxFaultInjection::kGxException,
                             GX_EXC_NO_SUCH_ITEM);
      rc = GetItemId4eId(ds_.get(), 42, GxString("QELDocument"), count, ids);
      fired = fault.fired();
    }
    // No path writes to the debug output; failures appear only as trace lines.
    EXPECT_THAT(dbg.texts(), IsEmpty());
    if (!fired) {
      ASSERT_EQ(0, rc);
      ASSERT_EQ(3, count);
      EXPECT_EQ(want, (std::vector<std::string>{ids[0].str(), ids[1].str(), ids[2].str()}));
      EXPECT_EQ(0u, cap.size()) << cap.dump();
      delete[] ids;
      break;
    }
    EXPECT_EQ(-1, rc);
    EXPECT_EQ(0, count);
    EXPECT_EQ(nullptr, ids);
    // Calls: 1 query, then per result a step (even) and an item-id read (odd).
    const char* op = n == 1 ? "GxDatastoreDVX::query"
                     : n % 2 == 0 ? "gxIterator::next"
                                  : "GxDDO::getItemId";
    // A line of 46 dashes frames each dump of a caught exception.
    const std::string rule(46, '-');
    auto L = [](const std::string& t) { return TraceLine{1, "QEL", "...", t}; };
    EXPECT_THAT(cap.lines(),
                ElementsAre(L(rule), L("Caught GxException!"), L("      Error ID: 9"),
                            L("  Exception ID: 9"),
                            L(std::string("    Error Text: injected fault: ") + op), L(rule)));
  }
  // Call 1 is the query and calls 2 to 7 are three step and item-id pairs. So n reaches 8 only
  // when each of the first seven calls was failed once.
  EXPECT_EQ(8, n);  // the query and 3 x (step, item id) were each made to fail
}

}  // namespace
