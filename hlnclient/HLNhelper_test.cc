// HLNhelper over a facade whose SOAP client is a fake answering from a small
// in-memory model of the records server.
#include "hlnclient/HLNhelper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hlnclient/testing/fake_soap_client.h"
#include "platform/trace/TaVNtraceCapture.h"
#include "shared/env/env.h"

namespace {

using hln_testing::FakeSoap;
using hln_testing::RecordedCall;
using hln_testing::Reply;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Module name on every trace line the helper writes; the tests filter captured trace lines by it.
constexpr const char* kModule = "QELHLNhelper";
// The first three must equal the view ids in Model::config so that the helper's config look-up
// reaches the links stored under them. kPlan is never read from config; the placement tests pass
// it to canAddHereOrBelow directly.
constexpr long kSupersede = 2, kVersions = 3, kCrossRef = 4, kPlan = 1;

// Wraps the entries in one List element; with no entries the result is an empty list, which the
// helper must read as zero entries.
std::string list(const std::vector<std::string>& items) {
  std::string s = "<List>";
  for (const auto& i : items) s += i;
  return s + "</List>";
}

// Builds a link entry carrying both attributes the link look-up reads, e.g. linkItem(4, 71) gives
// an Item with FlPlnViewID 4 and FlPlnCmpntID 71.
std::string linkItem(long view, long id) {
  return "<Item FlPlnViewID=\"" + std::to_string(view) + "\" FlPlnCmpntID=\"" +
         std::to_string(id) + "\"/>";
}

// What the fake server knows. Answers the helper's operations; any text in
// `raw` replaces the computed answer of that operation.
struct Model {
  // Answers getEngineConfigValue by key; at() throws on any other key, so a look-up of an
  // unexpected setting fails the test.
  std::map<std::string, std::string> config = {{"NXSprsdViewID", "2"},
                                               {"NXVersionViewID", "3"},
                                               {"NXCrsRefViewID", "4"}};
  // Only the source-to-target direction is stored; getSourceList answers are derived from it by
  // sourcesOf.
  std::map<std::pair<long, long>, std::vector<long>> targets;  // (view, source) -> targets
  // Read with at(), so every component a placement test reaches must be listed here.
  std::map<long, long> definitionOf;                           // component -> definition
  std::map<long, std::vector<std::pair<long, long>>> relationships;  // view -> (src, tgt)
  // The action mask the permissions answer gives per definition; the placement tests allow with
  // bit 0x01 and deny with 0x00.
  std::map<long, std::map<long, long>> effective;  // component -> definition -> mask
  // Text that replaces the computed answer of the named operation.
  std::map<std::string, std::string> raw;
  // Operations named here are answered with DISP_E_EXCEPTION instead of text.
  std::set<std::string> failing;

  // Appends, so targets come back in the order they were linked; the first-of-several tests rely
  // on this.
  void link(long view, long source, long target) { targets[{view, source}].push_back(target); }

  // Scans the map in key order, so sources come back by ascending source id: 40 and 41 both
  // linking to 10 give 40 then 41.
  std::vector<long> sourcesOf(long view, long target) const {
    std::vector<long> out;
    for (const auto& [key, ts] : targets)
      for (long t : ts)
        if (key.first == view && t == target) out.push_back(key.second);
    return out;
  }

  // The order of the checks matters: login is answered before `failing` is read, so the fixture's
  // login always succeeds, and a failing operation ignores any `raw` text.
  Reply answer(const RecordedCall& c) const {
    Reply r;
    // Any operation whose name contains AsString gets a default, empty reply.
    if (c.op.find("AsString") != std::string::npos) return r;
    if (c.op == "integrationLogin") {
      r.text = "KEY";
      return r;
    }
    if (failing.count(c.op)) {
      r.hr = DISP_E_EXCEPTION;
      r.description = "refused by the server";
      return r;
    }
    if (auto it = raw.find(c.op); it != raw.end()) {
      r.text = it->second;
      return r;
    }
    // Reads argument i as a long; at() throws when the helper sent fewer arguments.
    auto num = [&](size_t i) { return static_cast<long>(c.args.at(i).integer); };
    if (c.op == "getEngineConfigValue") {
      // Dereferences the text of the first argument, so the key must be sent as text.
      r.text = config.at(*c.args.at(0).text);
    } else if (c.op == "getTargetList" || c.op == "getSourceList") {
      const long view = num(0), id = num(1);
      std::vector<long> ids;
      if (c.op == "getTargetList") {
        auto it = targets.find({view, id});
        if (it != targets.end()) ids = it->second;
      } else {
        ids = sourcesOf(view, id);
      }
      std::vector<std::string> items;
      for (long t : ids) items.push_back(linkItem(view, t));
      r.text = list(items);
    } else if (c.op == "getFilePlanComponentField") {
      // The answer is the bare definition id of the component in the first argument.
      r.text = std::to_string(definitionOf.at(num(0)));
    } else if (c.op == "getRelationshipDefinitionListByFPViewID") {
      std::vector<std::string> items;
      auto it = relationships.find(num(0));
      if (it != relationships.end())
        for (auto [s, t] : it->second)
          items.push_back("<Item FlPlnCmpntDefSrcID=\"" + std::to_string(s) +
                          "\" FlPlnCmpntDefTgtID=\"" + std::to_string(t) + "\"/>");
      r.text = list(items);
    } else if (c.op == "getEffectiveUserPermissionsList") {
      std::vector<std::string> items;
      auto it = effective.find(num(0));
      if (it != effective.end())
        for (auto [d, m] : it->second)
          items.push_back("<Item FlPlnCmpntDefID=\"" + std::to_string(d) +
                          "\" FlPlnCmpntActnMsk=\"" + std::to_string(m) + "\"/>");
      r.text = list(items);
    } else {
      // Any other operation, e.g. getPermissionList or getHostByID without `raw` text, answers an
      // empty list.
      r.text = "<List/>";
    }
    return r;
  }
};

// Routes the fake's answers to the model and logs the facade in, so each test starts with a
// logged-in facade and an empty call record.
class HelperTest : public ::testing::Test {
 protected:
  HelperTest() {
    // Captures this, so answers always reflect the model as the test changes it, even between
    // calls.
    fake.respond = [this](const RecordedCall& c) { return model.answer(c); };
    facade.initialize(CString("http://rs:9"));
    facade.integrationLogin("u", "p", "db", "", "en");
    // Drops the login calls so that ops() and sent() see only the helper's traffic.
    fake.calls.clear();
  }

  // Operations the helper sent since the last clear, login excluded.
  std::vector<std::string> ops() const { return fake.ops(); }
  // Counts calls of one operation since the last clear of fake.calls.
  size_t sent(const std::string& op) const {
    size_t n = 0;
    for (const auto& c : fake.calls) n += c.op == op;
    return n;
  }

  // A null array gives an empty vector whatever the count says.
  static std::vector<long> ids(const long* a, int n) {
    return a == nullptr ? std::vector<long>{} : std::vector<long>(a, a + n);
  }

  // Count starts at -7 so a call that leaves it untouched is visible. The array is taken into a
  // unique_ptr, following the new[] rule of the header, and is copied into the returned vector
  // before being freed.
  std::vector<long> versions(HLNhelper& h, long id, int expectRc = 0) {
    int count = -7;
    long* a = nullptr;
    EXPECT_EQ(expectRc, h.getAllVersions(id, count, a));
    std::unique_ptr<long[]> owned(a);
    return ids(a, count);
  }

  FakeSoap fake;
  Model model;
  HLNinterfaces facade;
  TraceCapture cap;
};

// ---------------------------------------------------------------------------
// Versions, supersession, supporting records

TEST_F(HelperTest, VersionChainIsOldestFirstWithTheRecordInItsPlace) {
  // Newer versions are sources: 30 -> 20 -> 10.
  model.link(kVersions, 30, 20);
  // Record 30 is newer than 20, and 20 is newer than 10.
  model.link(kVersions, 20, 10);
  HLNhelper h(&facade);
  // Asking any member of the chain gives the same oldest-first chain.
  EXPECT_THAT(versions(h, 20), ElementsAre(10, 20, 30));
  EXPECT_THAT(versions(h, 10), ElementsAre(10, 20, 30));
  EXPECT_THAT(versions(h, 30), ElementsAre(10, 20, 30));
  // Record 99 has no links, so both look-ups are empty and the chain is just 99.
  EXPECT_THAT(versions(h, 99), ElementsAre(99)) << "a record without versions is its own chain";
  EXPECT_THAT(cap.lines(kModule), IsEmpty()) << cap.dump();

  // The view id is read on every call and the look-ups go view first.
  fake.calls.clear();
  // For one call the order is: the config read, then older versions (targets), then newer versions
  // (sources).
  versions(h, 99);
  ASSERT_THAT(ops(), ElementsAre("getEngineConfigValue", "getTargetList", "getSourceList"));
  // calls[1] is getTargetList; its first argument is the view and its second the record.
  EXPECT_EQ(kVersions, fake.calls[1].args[0].integer);
  EXPECT_EQ(99, fake.calls[1].args[1].integer);
}

TEST_F(HelperTest, VersionWalkFollowsTheFirstOfSeveralAndSaysSo) {
  // Record 20 has two older versions (10, 11) and two newer ones (30, 31).
  model.link(kVersions, 20, 10);
  model.link(kVersions, 20, 11);
  model.link(kVersions, 30, 20);
  model.link(kVersions, 31, 20);
  HLNhelper h(&facade);
  // 11 and 31 are not first in their answers, so they are dropped; each drop gives one of the
  // traces below.
  EXPECT_THAT(versions(h, 20), ElementsAre(10, 20, 30));
  EXPECT_TRUE(cap.contains(1, kModule, "HLNhelper::getAllVersions",
                           "Record 20 has more than one older version"))
      << cap.dump();
  EXPECT_TRUE(cap.contains(1, kModule, "HLNhelper::getAllVersions",
                           "Record 20 has more than one newer version"))
      << cap.dump();
}

// Regression: the server accepts cyclic version links, and the walk looped
// for ever on them.
TEST_F(HelperTest, CyclicVersionChainEndsAndNamesEachRecordOnce) {
  // Each row gives links (newer to older), the record asked, the expected chain and one trace
  // text. In the ring, asking 2 walks older to 3, then 1, then meets 2 again, giving chain 1, 3,
  // 2.
  const struct {
    const char* why;
    std::vector<std::pair<long, long>> links;  // newer -> older
    long asked;
    std::vector<long> chain;
    const char* trace;
  } rows[] = {
      {"two records linked both ways", {{1, 2}, {2, 1}}, 1, {2, 1}, "Record 2 is met again in the version chain of record 1"},
      {"a ring of three", {{1, 2}, {2, 3}, {3, 1}}, 2, {1, 3, 2}, "Record 2 is met again in the version chain of record 2"},
      {"a record that is its own older version", {{5, 5}}, 5, {5}, "Record 5 is met again in the version chain of record 5"},
  };
  // Each row starts from its own links, an empty trace capture and a new helper.
  for (const auto& r : rows) {
    model.targets.clear();
    for (auto [s, t] : r.links) model.link(kVersions, s, t);
    cap.clear();
    HLNhelper h(&facade);
    EXPECT_THAT(versions(h, r.asked), ElementsAreArray(r.chain)) << r.why;
    EXPECT_TRUE(cap.contains(1, kModule, "HLNhelper::getAllVersions", r.trace))
        << r.why << "\n" << cap.dump();
  }
}

// When the view id cannot be read, all three view-based queries fail at their first step.
TEST_F(HelperTest, VersionQueryFailsWhenTheViewIdCannotBeRead) {
  model.failing.insert("getEngineConfigValue");
  HLNhelper h(&facade);
  int count = 5;
  // A non-null value that is never dereferenced, so the test can see the helper reset it to null;
  // count 5 is likewise expected back as 0.
  long* a = reinterpret_cast<long*>(8);
  EXPECT_EQ(-1, h.getAllVersions(1, count, a));
  EXPECT_EQ(0, count);
  EXPECT_EQ(nullptr, a);
  // Exactly one trace line, matching the one-line failure rule of the header.
  EXPECT_THAT(cap.lines(kModule), ElementsAre(TraceLine{1, kModule, "HLNhelper::getAllVersions",
                                                        "Failed to get versions view ID"}));
  EXPECT_EQ(-1, h.getSupersededBy(1));
  EXPECT_TRUE(cap.contains(1, kModule, "HLNhelper::getSupersededBy", "Failed to get supersede view ID"));
  EXPECT_EQ(-1, h.getSupportingRecords(1, count, a));
  EXPECT_TRUE(cap.contains(1, kModule, "HLNhelper::getSupportingRecords",
                           "Failed to get supporting view ID"));
}

TEST_F(HelperTest, SupersededByAnswersTheFirstSupersederOrMinusOne) {
  // 40 and 41 both supersede 10; 50 alone supersedes 11.
  model.link(kSupersede, 40, 10);
  model.link(kSupersede, 41, 10);
  model.link(kSupersede, 50, 11);
  HLNhelper h(&facade);
  EXPECT_EQ(50, h.getSupersededBy(11));
  // 40 has no source in view 2, so nothing supersedes it.
  EXPECT_EQ(-1, h.getSupersededBy(40)) << "nobody supersedes the newest";
  EXPECT_THAT(cap.lines(kModule), IsEmpty()) << cap.dump();
  // With two superseders the first, 40, is returned, and this is the only case that traces.
  EXPECT_EQ(40, h.getSupersededBy(10));
  EXPECT_THAT(cap.lines(kModule),
              ElementsAre(TraceLine{1, kModule, "HLNhelper::getSupersededBy",
                                    "Record 10 has been superseded by more than one record"}));

  // With the source list refused, two texts are traced in order: first the link look-up's, then
  // getSupersededBy's own.
  model.failing.insert("getSourceList");
  cap.clear();
  EXPECT_EQ(-1, h.getSupersededBy(10));
  EXPECT_THAT(cap.texts(kModule), ElementsAre("Failed to get link xml for record ID: 10",
                                              "Failed to get supersede record"));
}

// getSupportingRecords reads the targets of record 8, so replacing the getTargetList answer feeds
// each row straight into its parsing. Only entries whose FlPlnViewID is 4 count.
TEST_F(HelperTest, LinkAnswersKeepOnlyEntriesOfTheAskedView) {
  HLNhelper h(&facade);
  int count = 0;
  long* a = nullptr;
  const struct {
    const char* why;
    std::string answer;
    int rc;
    std::vector<long> ids;
    const char* trace;  // "" = none
  } rows[] = {
      {"other view first", list({linkItem(9, 70), linkItem(kCrossRef, 71)}), 0, {71}, ""},
      {"entries lacking an attribute are skipped",
       list({"<Item FlPlnCmpntID=\"5\"/>", "<Item FlPlnViewID=\"4\"/>", "<Item/>", linkItem(kCrossRef, 6)}),
       0, {6}, ""},
      {"no entry of the view", list({linkItem(9, 70)}), 0, {}, ""},
      {"empty list", "<List/>", 0, {}, ""},
      {"not XML", "<List>", -1, {}, "Failed to load xml string"},
  };
  // count and a are reused across rows; each row's array is owned and freed within its own
  // iteration.
  for (const auto& r : rows) {
    model.raw["getTargetList"] = r.answer;
    cap.clear();
    EXPECT_EQ(r.rc, h.getSupportingRecords(8, count, a)) << r.why;
    std::unique_ptr<long[]> owned(a);
    EXPECT_EQ(r.ids, ids(a, count)) << r.why;
    // The array is null exactly when there are no ids, as the header promises.
    EXPECT_EQ(r.ids.empty(), a == nullptr) << r.why;
    // An empty trace text in a row means no module lines are expected.
    if (*r.trace) {
      EXPECT_TRUE(cap.contains(1, kModule, "HLNhelper::getLinkedIdList", r.trace)) << r.why;
    } else {
      EXPECT_THAT(cap.lines(kModule), IsEmpty()) << r.why << "\n" << cap.dump();
    }
  }
}

// ---------------------------------------------------------------------------
// Permission entries and host names

TEST_F(HelperTest, PermissionEntriesCarryGroupAndTheThreeActionBits) {
  // Component 100 has definition 10; that definition goes out as the third argument of
  // getPermissionList.
  model.definitionOf[100] = 10;
  // 140 is 0x8C, which sets bits 0x80, 0x08 and 0x04, so all three flags are true. 8 sets only
  // 0x08, and 0 sets none. The unreadable numbers of NOTANUMBER are expected to read as 0, and
  // HALF lacks the mask, so it is skipped.
  model.raw["getPermissionList"] = list({
      "<Item UsrGrpNm=\"RECMGR\" UsrGrpTyp=\"1\" AccCtrlPlcyID=\"2\" FlPlnCmpntActnMsk=\"140\"/>",
      "<Item UsrGrpNm=\"READERS\" UsrGrpTyp=\"2\" AccCtrlPlcyID=\"3\" FlPlnCmpntActnMsk=\"8\"/>",
      "<Item UsrGrpNm=\"NONE\" UsrGrpTyp=\"1\" AccCtrlPlcyID=\"4\" FlPlnCmpntActnMsk=\"0\"/>",
      "<Item UsrGrpNm=\"NOTANUMBER\" UsrGrpTyp=\"x\" AccCtrlPlcyID=\"7\" FlPlnCmpntActnMsk=\"abc\"/>",
      "<Item UsrGrpNm=\"HALF\" UsrGrpTyp=\"1\" AccCtrlPlcyID=\"4\"/>",  // no mask: skipped
  });
  HLNhelper h(&facade);
  int count = 0;
  QELperm_t* p = nullptr;
  ASSERT_EQ(0, h.getPermissionList(100, 1, count, p));
  std::unique_ptr<QELperm_t[]> owned(p);
  // Four of the five entries remain once HALF is skipped.
  ASSERT_EQ(4, count);
  const struct {
    const char* name;
    int type, policy;
    bool a08, a80, a04;
  } want[] = {{"RECMGR", 1, 2, true, true, true},
              {"READERS", 2, 3, true, false, false},
              {"NONE", 1, 4, false, false, false},
              {"NOTANUMBER", 0, 7, false, false, false}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(want[i].name, p[i].groupName.GetString());
    EXPECT_EQ(want[i].type, p[i].groupType) << want[i].name;
    EXPECT_EQ(want[i].policy, p[i].policyId) << want[i].name;
    EXPECT_EQ(want[i].a08, p[i].action08) << want[i].name;
    EXPECT_EQ(want[i].a80, p[i].action80) << want[i].name;
    EXPECT_EQ(want[i].a04, p[i].action04) << want[i].name;
  }
  // The component's own definition goes with the host id.
  const RecordedCall& call = fake.calls.back();
  // The last call is the permission list; its arguments are component, host and definition, in
  // that order.
  ASSERT_EQ("getPermissionList", call.op);
  EXPECT_EQ(100, call.args[0].integer);
  EXPECT_EQ(1, call.args[1].integer);
  EXPECT_EQ(10, call.args[2].integer);
}

// Each row forces one failure, or replaces the answer, and checks the return value, the cleared
// outputs and the single trace line.
TEST_F(HelperTest, PermissionListFailuresAnswerMinusOneWithNothingAllocated) {
  model.definitionOf[100] = 10;
  const struct {
    const char* why;
    const char* failing;
    const char* answer;
    int rc;
    const char* trace;
  } rows[] = {
      {"definition look-up refused", "getFilePlanComponentField", "", -1, "Failed to get type ID"},
      {"list refused", "getPermissionList", "", -1, "Failed to get permission list xml"},
      {"not XML", "", "<List", -1, "Failed to load xml string"},
      {"no entries", "", "<List/>", 0, ""},
  };
  HLNhelper h(&facade);
  for (const auto& r : rows) {
    // Replaces the whole set, so no failure from a previous row carries over.
    model.failing = {r.failing};
    model.raw["getPermissionList"] = r.answer;
    cap.clear();
    // Count 9 and a non-null pointer show that the outputs are reset, even on the empty-list
    // success row.
    int count = 9;
    QELperm_t* p = reinterpret_cast<QELperm_t*>(8);
    EXPECT_EQ(r.rc, h.getPermissionList(100, 1, count, p)) << r.why;
    EXPECT_EQ(0, count) << r.why;
    EXPECT_EQ(nullptr, p) << r.why;
    if (*r.trace)
      EXPECT_THAT(cap.lines(kModule), ElementsAre(TraceLine{1, kModule, "HLNhelper::getPermissionList",
                                                            r.trace}))
          << r.why;
    else
      EXPECT_THAT(cap.lines(kModule), IsEmpty()) << r.why;
  }
}

// Only an entry whose column attribute is exactly RecHsNm counts, and its text is the name. The
// match is case-sensitive (rechsnm gives ""), and entries without the attribute are passed over.
TEST_F(HelperTest, HostNameIsTheTextOfTheRecHsNmColumn) {
  HLNhelper h(&facade);
  const struct {
    const char* answer;
    const char* name;
  } rows[] = {
      {"<List><Item FlPlnCmpntAttrDefColNm=\"RecHsID\">2</Item>"
       "<Item>stray</Item><Item FlPlnCmpntAttrDefColNm=\"RecHsNm\">OTHERLIB</Item></List>",
       "OTHERLIB"},
      {"<List><Item FlPlnCmpntAttrDefColNm=\"rechsnm\">lower</Item></List>", ""},
      {"<List/>", ""},
  };
  for (const auto& r : rows) {
    model.raw["getHostByID"] = r.answer;
    EXPECT_STREQ(r.name, h.getHostNameById(2).GetString()) << r.answer;
  }
  // The host id goes out as the first argument.
  EXPECT_EQ(2, fake.calls.back().args[0].integer);

  fake.calls.clear();
  cap.clear();
  // A negative id is refused before any server call and is traced.
  EXPECT_STREQ("", h.getHostNameById(-1).GetString());
  EXPECT_THAT(ops(), IsEmpty());
  EXPECT_THAT(cap.lines(kModule), ElementsAre(TraceLine{1, kModule, "HLNhelper::getHostNameById",
                                                        "Negative HostId"}));
  // A refused host look-up gives "" and its own trace line.
  model.failing.insert("getHostByID");
  EXPECT_STREQ("", h.getHostNameById(3).GetString());
  EXPECT_TRUE(cap.contains(1, kModule, "HLNhelper::getHostNameById", "Failed to get host information"));
}

// ---------------------------------------------------------------------------
// Placement

class PlacementTest : public HelperTest {
 protected:
  // QELFILTER is set before any helper is built in the test, since the rules are read at
  // construction; its being present, not its value, is what counts.
  PlacementTest() : overlay(qel::Env::Current()), scoped(&overlay) {
    overlay.set("QELFILTER", std::string(""));  // present, even empty, switches the rules on
    // Plan: 100 (def 3) holds 101 (def 13) and 102 (def 3); 102 holds 103 (def 3).
    model.definitionOf = {{100, 3}, {101, 13}, {102, 3}, {103, 3}};
    // Pairs of (source definition, target definition) in view 1: definition 3 may hold 5 and may
    // hold 3.
    model.relationships[kPlan] = {{3, 5}, {3, 3}};
    model.link(kPlan, 100, 101);
    model.link(kPlan, 100, 102);
    model.link(kPlan, 102, 103);
  }
  qel::SettingsOverlay overlay;
  qel::ScopedEnv scoped;
};

// Removing the setting turns the rules off: the result is true and no operation is sent.
TEST_F(HelperTest, PlacementRulesAreOffWithoutQELFILTER) {
  qel::SettingsOverlay overlay(qel::Env::Current());
  overlay.set("QELFILTER", std::nullopt);
  qel::ScopedEnv scoped(&overlay);
  HLNhelper h(&facade);
  EXPECT_TRUE(h.canAddHereOrBelow(100, 5, kPlan));
  EXPECT_THAT(ops(), IsEmpty());
}

// Every component allows every definition by mask, so each row's answer depends only on whether
// the exact pair of component definition and asked definition is in the relationship map.
TEST_F(PlacementTest, RelationshipPairsMatchWholeIdsOnly) {
  // Every component would allow every definition; only the map decides.
  for (long c : {100, 101}) model.effective[c] = {{5, 0xFF}, {35, 0xFF}};
  const struct {
    long component, definition;
    bool allowed;
    const char* why;
  } rows[] = {
      {100, 5, true, "3:5 is in the map"},
      {100, 35, false, "3:35 is not, though |3:5| and 35 share digits"},
      {101, 5, false, "13:5 is not, though it ends in 3:5"},
  };
  for (const auto& r : rows) {
    // With no children, only the component itself is checked; the new helper in each row starts
    // with empty caches.
    model.targets.clear();  // no children: the component alone decides
    HLNhelper h(&facade);
    EXPECT_EQ(r.allowed, h.canAddHereOrBelow(r.component, r.definition, kPlan)) << r.why;
  }
}

TEST_F(PlacementTest, CacheAnswersRepeatsAndResetsWhenTheDefinitionOrViewChanges) {
  // The relationship map allows both 3:5 and 3:7, but only definition 5 has bit 0x01 set, so only
  // definition 5 is allowed.
  model.effective[100] = {{5, 0x01}, {7, 0x00}};
  model.relationships[kPlan] = {{3, 5}, {3, 7}};
  model.relationships[9] = {{3, 5}};
  model.targets.clear();
  HLNhelper h(&facade);

  EXPECT_TRUE(h.canAddHereOrBelow(100, 5, kPlan));
  // The first call builds the map once and asks for permissions once.
  EXPECT_EQ(1u, sent("getRelationshipDefinitionListByFPViewID"));
  EXPECT_EQ(1u, sent("getEffectiveUserPermissionsList"));

  fake.calls.clear();
  EXPECT_TRUE(h.canAddHereOrBelow(100, 5, kPlan));
  EXPECT_EQ(0u, sent("getEffectiveUserPermissionsList")) << "cached";
  // The repeat is answered from the cache, with neither the permission nor the definition look-up
  // sent.
  EXPECT_EQ(0u, sent("getFilePlanComponentField")) << "cached";

  // Another definition empties the caches but keeps the map.
  fake.calls.clear();
  // Definition 7 is in the map, but its mask is 0x00, so it is refused.
  EXPECT_FALSE(h.canAddHereOrBelow(100, 7, kPlan));
  EXPECT_EQ(1u, sent("getEffectiveUserPermissionsList"));
  EXPECT_EQ(0u, sent("getRelationshipDefinitionListByFPViewID"));
  fake.calls.clear();
  EXPECT_FALSE(h.canAddHereOrBelow(100, 7, kPlan));
  EXPECT_EQ(0u, sent("getEffectiveUserPermissionsList")) << "a denial is cached too";

  // Back to definition 5: asked again, since the reset forgot it.
  fake.calls.clear();
  EXPECT_TRUE(h.canAddHereOrBelow(100, 5, kPlan));
  EXPECT_EQ(1u, sent("getEffectiveUserPermissionsList"));

  // Another view rebuilds the map.
  fake.calls.clear();
  // View 9 allows 3:5, but the new mask 0x00 refuses it; both the map and the permissions are
  // fetched again.
  model.effective[100] = {{5, 0x00}};
  EXPECT_FALSE(h.canAddHereOrBelow(100, 5, 9));
  EXPECT_EQ(1u, sent("getRelationshipDefinitionListByFPViewID"));
  EXPECT_EQ(1u, sent("getEffectiveUserPermissionsList"));
}

TEST_F(PlacementTest, BelowSearchesChildrenDepthFirst) {
  // Only 103 has a permission entry, so it is the only place definition 5 can be allowed.
  model.effective[103] = {{5, 0x01}};
  HLNhelper h(&facade);
  // 100 has no mask entry, 101's definition 13 has no pair with 5, 102 has no entry, and 103
  // allows it.
  EXPECT_TRUE(h.canAddHereOrBelow(100, 5, kPlan)) << "103 under 102 under 100 allows it";
  EXPECT_FALSE(h.canAddHereOrBelow(100, 6, kPlan)) << "nowhere allowed";
  // Lists the components whose children were asked for, in the order they were asked.
  std::vector<long> asked;
  for (const auto& c : fake.calls)
    if (c.op == "getTargetList") asked.push_back(static_cast<long>(c.args[1].integer));
  // Definition 5: 100, 101, 102, then 103 decides. Definition 6: all four.
  EXPECT_THAT(asked, ElementsAre(100, 101, 102, 100, 101, 102, 103));
}

// Regression: a cycle in the view made the recursion overflow the stack.
TEST_F(PlacementTest, CycleInTheViewEndsWithATrace) {
  // Links 103 back to 100 and to itself, which closes two cycles below 100.
  model.link(kPlan, 103, 100);
  model.link(kPlan, 103, 103);
  HLNhelper h(&facade);
  // No component allows definition 5 here, since none has a mask entry, so the whole cyclic plan
  // is searched and the answer is false.
  EXPECT_FALSE(h.canAddHereOrBelow(100, 5, kPlan));
  EXPECT_TRUE(cap.contains(1, kModule, "HLNhelper::canAddHereOrBelow",
                           "Component 100 is met again below component 100 in view 1"))
      << cap.dump();
  // Each of the four components has its children asked for exactly once, cycle or not.
  EXPECT_EQ(4u, sent("getTargetList")) << "each component's children asked once";
}

// The second entry lacks a target id; reading the map stops there, so the pair 3:5 before it
// counts and 3:7 after it never does.
TEST_F(PlacementTest, RelationshipEntryWithoutItsIdsEndsTheMapWhereItIs) {
  model.raw["getRelationshipDefinitionListByFPViewID"] =
      list({"<Item FlPlnCmpntDefSrcID=\"3\" FlPlnCmpntDefTgtID=\"5\"/>",
            "<Item FlPlnCmpntDefSrcID=\"3\"/>",
            "<Item FlPlnCmpntDefSrcID=\"3\" FlPlnCmpntDefTgtID=\"7\"/>"});
  model.effective[100] = {{5, 0x01}, {7, 0x01}};
  model.targets.clear();
  HLNhelper h(&facade);
  EXPECT_TRUE(h.canAddHereOrBelow(100, 5, kPlan));
  EXPECT_TRUE(cap.contains(1, kModule, "HLNhelper::createRelationshipMap",
                           "Failed to extract relationship"));
  // The mask allows 7, but the map has no 3:7, so the answer is false.
  EXPECT_FALSE(h.canAddHereOrBelow(100, 7, kPlan)) << "the pair after the bad entry is not read";
}

// A failure in either look-up refuses the placement, and it leaves nothing cached: once the
// failures are lifted, the same question is asked again and allowed.
TEST_F(PlacementTest, ServerFailuresCountAsNotHereAndAreNotCached) {
  model.targets.clear();
  model.effective[100] = {{5, 0x01}};
  HLNhelper h(&facade);
  model.failing = {"getEffectiveUserPermissionsList"};
  EXPECT_FALSE(h.canAddHereOrBelow(100, 5, kPlan));
  // This failure is traced at level 3, while the definition failure below is traced at level 1.
  EXPECT_TRUE(cap.contains(3, kModule, "HLNhelper::canAddHere", "Failed to get permission XML string"));
  model.failing = {"getFilePlanComponentField"};
  EXPECT_FALSE(h.canAddHereOrBelow(100, 5, kPlan));
  EXPECT_TRUE(cap.contains(1, kModule, "HLNhelper::canAddHere", "Failed to get definition ID for FPCId 100"));
  model.failing.clear();
  EXPECT_TRUE(h.canAddHereOrBelow(100, 5, kPlan)) << "a failure leaves nothing in the caches";
}

}  // namespace
