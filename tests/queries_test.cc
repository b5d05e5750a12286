// Records queries and the small workflows (HLNhelper, audit, forced
// unregistration, cross-reference, permission list, linked-record summary)
// against the real records server on the "queries.xml" seed and an embedded
// content-management server.
//
// Seed ids: records 201 <- 202 <- 203 (versions, 203 newest); 211 superseded
// by 212 and 213; 221 supported by 222 and 223; 231 <-> 232 (a version
// cycle); 251 with a cross-reference to 252; 261, 262 without links; 271 to
// 273 for the qelhost commands. Folders
// 101 and 102 under the root 100 (permissions DVXPUBLC 0x5B, RECMGR 0xFF,
// AUDITOR 0x0A), linked both ways in view 5; folder 103 with permissions of
// its own (AUDITOR 0x8C, DVXPUBLC 0x0A, RECMGR 0xFF), 104 below it without.
// Hosts 1 QELLIB, 2 OTHERLIB, 3 THIRDLIB.
#include <climits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hlnclient/HLNhelper.h"
#include "hlnclient/HLNinterfaces.h"
#include "hostapp/host_commands.h"
#include "platform/resource/QELResource.h"
#include "platform/trace/TaVNtraceCapture.h"
#include "platform/ui/testing/box_recorder.h"
#include "recordsserver/test_client.h"
#include "shared/env/env.h"
#include "tests/testing/qel_system_test.h"
#include "utilities/QELUtilities.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// View ids passed as the view argument of canAddHereOrBelow and getSourceList; kFolderLinksView is
// view 5, the one that links folders 101 and 102 to each other.
constexpr long kPlanView = 1, kCrossRefView = 4, kFolderLinksView = 5;
// Component definition ids: kDocument is what newRecord creates and what the placement tests ask
// about, and kFilePlan is a definition the placement tests expect no folder to accept.
constexpr long kDocument = 20, kFilePlan = 10;

// Copies an array handed back by the helper into a vector so gmock matchers can compare it. A null
// array gives an empty vector whatever count says, e.g. (nullptr, 3) gives {}.
std::vector<long> idsOf(const long* ids, int count) {
  return ids == nullptr ? std::vector<long>{} : std::vector<long>(ids, ids + count);
}

// A records-server session of a content-management user, logged off at the
// end of the scope.
struct Session {
  // Connects first, then logs on into `session`. A failed logon becomes a non-fatal test failure
  // instead of an exception, so the test body still runs and its later failures show the cause.
  Session(QelTestSystem& system, const std::string& user, const std::string& password)
      : ds(system.connect(user, password)) {
    if (TaVNlogon(ds.get(), session) != 0) ADD_FAILURE() << "logon of " << user << " failed";
  }
  // Logs off only when the logon left a facade in the session, so a session whose logon failed is
  // not logged off.
  ~Session() {
    if (session.m_pHLN != nullptr) TaVNlogoff(session);
  }
  HLNinterfaces* hln() { return session.m_pHLN; }
  // The connection this session logged on with. Members are destroyed only after the destructor
  // body has logged off, so the connection is still alive during the logoff.
  std::unique_ptr<GxDatastoreDVX> ds;
  QELsession session;
};

// Exit status and the captured output and error streams of one in-process qelhost run.
struct Outcome {
  int status;
  std::string out, err;
};

class QueriesE2e : public QelSystemTest {
 protected:
  // The system and its seed are started once for the whole suite, so audit entries,
  // cross-references and deletions made by one test are still there for later tests.
  static void SetUpTestSuite() { startSystem("queries.xml"); }

  // The server's audit listing of `component`, read as its administrator.
  static std::vector<std::map<std::string, std::string>> auditEntries(long component) {
    // Uses its own SOAP client and administrator login, separate from any Session in the test. It
    // logs that login out before returning, so each call leaves no server session behind.
    hollin_test::SoapClient client(sys().recordsServer().port());
    hollin_test::Login admin =
        hollin_test::loginAccount(client, "administrator", QelTestSystem::kZulPwd);
    auto entries = hollin_test::items(
        hollin_test::callAs(client, admin, "ToolsController", "getAuditEntryList",
                            {std::to_string(component)})
            .result);
    hollin_test::callAs(client, admin, "ClientController", "logout", {});
    return entries;
  }

  // A new record under folder 101, made by the administrator.
  static long newRecord(HLNinterfaces& admin, const std::string& key) {
    // XtRecID carries `key` and RecHsID is 1, the seed's host QELLIB. The server returns the id of
    // the new component, which becomes the function's result.
    const std::string doc =
        "<List><Item FlPlnCmpntAttrDefColNm=\"XtRecID\">" + key +
        "</Item><Item FlPlnCmpntAttrDefColNm=\"RecHsID\">1</Item></List>";
    return admin.addFilePlanComponent(kDocument, _bstr_t(doc), 101);
  }

  // The password is fed on standard input with a trailing newline, as an interactive prompt would
  // read it.
  static Outcome qelhost(const std::vector<std::string>& args, const std::string& password) {
    std::istringstream in(password + "\n");
    std::ostringstream out, err;
    const int status = RunQelhost(args, in, out, err);
    return {status, out.str(), err.str()};
  }
};

// ---------------------------------------------------------------------------
// HLNhelper

TEST_F(QueriesE2e, VersionChainIsOldestFirstFromAnyMember) {
  Session bob(sys(), "bob", QelTestSystem::kBobPw);
  HLNhelper helper(bob.hln());
  // Whichever member is asked, whether the oldest, the middle or the newest, the same oldest-first
  // chain must come back.
  for (long asked : {201L, 202L, 203L}) {
    int count = 0;
    long* ids = nullptr;
    ASSERT_EQ(0, helper.getAllVersions(asked, count, ids)) << asked;
    // The helper hands over an array that the caller must free. Owning it here frees it even when
    // an expectation below fails.
    std::unique_ptr<long[]> owned(ids);
    EXPECT_THAT(idsOf(ids, count), ElementsAre(201, 202, 203)) << asked;
  }
  int count = 0;
  long* ids = nullptr;
  // A record without versions gives a chain holding only itself.
  ASSERT_EQ(0, helper.getAllVersions(261, count, ids));
  std::unique_ptr<long[]> owned(ids);
  EXPECT_THAT(idsOf(ids, count), ElementsAre(261));
}

// Regression: the version walk looped for ever on the cycle the server
// accepts.
TEST_F(QueriesE2e, VersionCycleOnTheServerEndsWithEachRecordOnce) {
  Session bob(sys(), "bob", QelTestSystem::kBobPw);
  HLNhelper helper(bob.hln());
  TraceCapture cap;
  int count = 0;
  long* ids = nullptr;
  ASSERT_EQ(0, helper.getAllVersions(231, count, ids));
  std::unique_ptr<long[]> owned(ids);
  // The walk stops at the first repeated record, so each id appears once. The repeat is reported
  // as a level-1 trace, not as an error return.
  EXPECT_THAT(idsOf(ids, count), ElementsAre(232, 231));
  EXPECT_TRUE(cap.contains(1, "QELHLNhelper", "HLNhelper::getAllVersions",
                           "Record 231 is met again in the version chain of record 231"))
      << cap.dump();
}

TEST_F(QueriesE2e, TwoSupersedersGiveTheFirstWithATrace) {
  Session bob(sys(), "bob", QelTestSystem::kBobPw);
  HLNhelper helper(bob.hln());
  TraceCapture cap;
  // 211 has two superseders. The first one, 212, is returned, and the ambiguity shows only in the
  // trace.
  EXPECT_EQ(212, helper.getSupersededBy(211));
  EXPECT_TRUE(cap.contains(1, "QELHLNhelper", "HLNhelper::getSupersededBy",
                           "Record 211 has been superseded by more than one record"));
  // -1 means "not superseded". This holds both for a record that supersedes others and for one
  // outside any supersession.
  EXPECT_EQ(-1, helper.getSupersededBy(212));
  EXPECT_EQ(-1, helper.getSupersededBy(201));

  int count = 0;
  long* ids = nullptr;
  // Supporting records come back in the order 222, 223.
  ASSERT_EQ(0, helper.getSupportingRecords(221, count, ids));
  std::unique_ptr<long[]> owned(ids);
  EXPECT_THAT(idsOf(ids, count), ElementsAre(222, 223));
}

TEST_F(QueriesE2e, HostNamesOfTheSeededHosts) {
  Session bob(sys(), "bob", QelTestSystem::kBobPw);
  HLNhelper helper(bob.hln());
  EXPECT_STREQ("QELLIB", helper.getHostNameById(1).GetString());
  EXPECT_STREQ("OTHERLIB", helper.getHostNameById(2).GetString());
  EXPECT_STREQ("THIRDLIB", helper.getHostNameById(3).GetString());
  // The capture starts after the three known hosts, so only the failing lookup can produce the
  // expected trace.
  TraceCapture cap;
  // An unknown host id gives an empty name rather than a failing return.
  EXPECT_STREQ("", helper.getHostNameById(99).GetString());
  EXPECT_TRUE(cap.contains(1, "QELHLNhelper", "HLNhelper::getHostNameById",
                           "Failed to get host information"));
}

TEST_F(QueriesE2e, PermissionEntriesOfAFolderAndOfTheFolderBelowWithoutAny) {
  Session bob(sys(), "bob", QelTestSystem::kBobPw);
  HLNhelper helper(bob.hln());
  // 104 has no entries of its own, so it must report exactly the three entries it inherits from
  // 103.
  for (long component : {103L, 104L}) {
    SCOPED_TRACE(component);
    int count = 0;
    QELperm_t* list = nullptr;
    ASSERT_EQ(0, helper.getPermissionList(component, 1, count, list));
    std::unique_ptr<QELperm_t[]> owned(list);
    ASSERT_EQ(3, count);
    // Ordered by group name; 0x8C, 0x0A, 0xFF.
    EXPECT_STREQ("AUDITOR", list[0].groupName.GetString());
    EXPECT_EQ(2, list[0].groupType);
    EXPECT_EQ(7, list[0].policyId);
    // 0x8C is 0x80|0x08|0x04, so AUDITOR has all three flags set. DVXPUBLC's 0x0A is 0x08|0x02, so
    // it has only action08. RECMGR's 0xFF sets every flag.
    EXPECT_TRUE(list[0].action08 && list[0].action80 && list[0].action04);
    EXPECT_STREQ("DVXPUBLC", list[1].groupName.GetString());
    EXPECT_TRUE(list[1].action08);
    EXPECT_FALSE(list[1].action80 || list[1].action04);
    EXPECT_STREQ("RECMGR", list[2].groupName.GetString());
    EXPECT_TRUE(list[2].action08 && list[2].action80 && list[2].action04);
  }
}

class PlacementE2e : public QueriesE2e {
 protected:
  // Installs QELFILTER=1 for the fixture's lifetime. overlay is declared first, so it is built
  // before scoped takes its address and destroyed after scoped.
  PlacementE2e() : overlay(qel::Env::Current()), scoped(&overlay) {
    overlay.set("QELFILTER", std::string("1"));
  }
  qel::SettingsOverlay overlay;
  qel::ScopedEnv scoped;
};

TEST_F(PlacementE2e, UsersMayPlaceWhereTheirGroupsHoldThePlaceBit) {
  Session bob(sys(), "bob", QelTestSystem::kBobPw);
  Session carol(sys(), "carol", QelTestSystem::kCarolPw);
  HLNhelper asBob(bob.hln()), asCarol(carol.hln());
  // Bob's only group is DVXPUBLC, so his answer depends on the folder alone: yes at the root, no
  // at 103. Carol is also in RECMGR (0xFF), so she may place both at 103 and at 104 below it.
  EXPECT_TRUE(asBob.canAddHereOrBelow(100, kDocument, kPlanView));
  EXPECT_FALSE(asBob.canAddHereOrBelow(103, kDocument, kPlanView))
      << "DVXPUBLC holds 0x0A at 103 and 104 inherits it";
  EXPECT_TRUE(asCarol.canAddHereOrBelow(103, kDocument, kPlanView));
  EXPECT_TRUE(asCarol.canAddHereOrBelow(104, kDocument, kPlanView));
}

TEST_F(PlacementE2e, CachedAnswersDoNotLeakAcrossDefinitionsOrViews) {
  Session bob(sys(), "bob", QelTestSystem::kBobPw);
  HLNhelper helper(bob.hln());
  EXPECT_TRUE(helper.canAddHereOrBelow(101, kDocument, kPlanView));
  // The second identical question is answered from the helper's cache and must match the first.
  EXPECT_TRUE(helper.canAddHereOrBelow(101, kDocument, kPlanView)) << "from the cache";
  // A different definition must be worked out afresh. After that question, the document question
  // must again give its own answer.
  EXPECT_FALSE(helper.canAddHereOrBelow(101, kFilePlan, kPlanView))
      << "no folder holds a file plan: the allowance for documents must not answer";
  EXPECT_TRUE(helper.canAddHereOrBelow(101, kDocument, kPlanView)) << "asked again after the reset";
  EXPECT_FALSE(helper.canAddHereOrBelow(101, kDocument, kFolderLinksView))
      << "view 5 places nothing: the hierarchy's answer must not carry over";
}

// Regression: the cycle between folders 101 and 102 in view 5 made the
// recursion overflow the stack.
TEST_F(PlacementE2e, CycleInAViewEnds) {
  Session bob(sys(), "bob", QelTestSystem::kBobPw);
  HLNhelper helper(bob.hln());
  TraceCapture cap;
  // View 5 leads from 101 to 102 and back again. The walk stops at the repeat, traces it and
  // answers false instead of recursing without end.
  EXPECT_FALSE(helper.canAddHereOrBelow(101, kDocument, kFolderLinksView));
  EXPECT_TRUE(cap.contains(1, "QELHLNhelper", "HLNhelper::canAddHereOrBelow",
                           "Component 101 is met again below component 101 in view 5"))
      << cap.dump();
}

// ---------------------------------------------------------------------------
// Workflows

TEST_F(QueriesE2e, AuditEntriesAppearInTheServersListing) {
  Session bob(sys(), "bob", QelTestSystem::kBobPw);
  // Counts are read before acting, because the suite shares one server and other audits of these
  // records may already exist.
  const size_t before201 = auditEntries(201).size(), before202 = auditEntries(202).size();
  long ids[] = {201, 202};
  // Each audited record must gain exactly one entry. That entry is the newest one, and its user
  // name is the host-qualified user key.
  ASSERT_EQ(0, TaVNaudit(bob.session, 2, ids, 3));
  for (long id : ids) {
    auto entries = auditEntries(id);
    ASSERT_EQ((id == 201 ? before201 : before202) + 1, entries.size()) << id;
    EXPECT_EQ("64", entries.back()["AudEvtCd"]);
    EXPECT_EQ(std::string(QELLoadString(1300).GetString()), entries.back()["AudTxt"]);
    EXPECT_EQ("QELLIB::@%@::bob", entries.back()["UsrNm"]);
  }

  // An unknown record in the middle: the first entry stays, the third is
  // not written.
  const size_t before203 = auditEntries(203).size();
  const size_t before201again = auditEntries(201).size();
  long mixed[] = {203, 999999, 201};
  TraceCapture cap;
  EXPECT_EQ(-1, TaVNaudit(bob.session, 3, mixed, 3));
  EXPECT_EQ(before203 + 1, auditEntries(203).size());
  EXPECT_EQ(before201again, auditEntries(201).size());
  EXPECT_TRUE(cap.contains(1, "QELUtilities", "TaVNaudit",
                           "Failed to create audit entry for record 999999"));
}

TEST_F(QueriesE2e, CrossReferenceOfFortyRecordsInOneCall) {
  // An administrator session over bob's connection creates the forty targets. It is logged off
  // before bob's own session starts.
  auto adminDs = sys().connect("bob", QelTestSystem::kBobPw);
  QELsession admin;
  ASSERT_EQ(0, TaVNAdminLogon(adminDs.get(), admin));
  std::vector<long> targets;
  for (int i = 0; i < 40; ++i) targets.push_back(newRecord(*admin.m_pHLN, "xref-" + std::to_string(i)));
  TaVNlogoff(admin);

  Session bob(sys(), "bob", QelTestSystem::kBobPw);
  // All forty targets go in one call, and the supporting list must then hold them in the order
  // they were given.
  ASSERT_EQ(0, TaVNxReference(bob.session, 262, 40, targets.data()));
  HLNhelper helper(bob.hln());
  int count = 0;
  long* ids = nullptr;
  ASSERT_EQ(0, helper.getSupportingRecords(262, count, ids));
  std::unique_ptr<long[]> owned(ids);
  EXPECT_EQ(targets, idsOf(ids, count));

  // All or nothing: one unknown target refuses the whole list.
  std::vector<long> bad = {targets[0], 999999};
  EXPECT_EQ(-1, TaVNxReference(bob.session, 261, 2, bad.data()));
  // count is reused here. A value of 0 after the refused call shows that not even the first, valid
  // target was linked.
  ASSERT_EQ(0, helper.getSupportingRecords(261, count, ids));
  EXPECT_EQ(0, count);
}

TEST_F(QueriesE2e, ForcedUnregistrationDeletesARecordWithItsLinks) {
  Session bob(sys(), "bob", QelTestSystem::kBobPw);
  HLNhelper helper(bob.hln());
  int count = 0;
  long* ids = nullptr;
  // The array is freed at once, because only the count is needed to confirm the seeded link.
  ASSERT_EQ(0, helper.getSupportingRecords(251, count, ids));
  delete[] ids;
  ASSERT_EQ(1, count) << "the seed links 251 to 252";

  // Unregistration takes the datastore, not bob's session, and it must leave that session logged
  // in.
  ASSERT_EQ(0, TaVNforceUnregister(bob.ds.get(), 251));
  // A lookup of a deleted id throws a C string naming the id. Reaching ADD_FAILURE means the
  // lookup did not throw.
  try {
    bob.hln()->getFilePlanComponentById(251);
    ADD_FAILURE() << "251 still exists";
  } catch (const char* text) {
    EXPECT_THAT(text, HasSubstr("251"));
  }
  EXPECT_NO_THROW(bob.hln()->getFilePlanComponentById(252)) << "the target stays";
  EXPECT_THAT(std::string(bob.hln()->getSourceList(kCrossRefView, 252, 0, 0).GetString()),
              Not(HasSubstr("251")));
  EXPECT_TRUE(bob.hln()->IsLoggedIn()) << "the working session is untouched";

  EXPECT_EQ(-1, TaVNforceUnregister(bob.ds.get(), 251)) << "gone already";
}

TEST_F(QueriesE2e, PermListMatchesTheHelpersEntries) {
  Session bob(sys(), "bob", QelTestSystem::kBobPw);
  // Starting from -1 shows that the successful call wrote the count.
  int count = -1;
  TaVNperm_t* list = nullptr;
  // 104 inherits 103's entries, so the result matches the helper's list. TaVNperm_t names are
  // std::string and are read with c_str().
  ASSERT_EQ(0, TaVNgetPermList(bob.ds.get(), bob.session, 104, count, list));
  std::unique_ptr<TaVNperm_t[]> owned(list);
  ASSERT_EQ(3, count);
  EXPECT_STREQ("AUDITOR", list[0].groupName.c_str());
  EXPECT_TRUE(list[0].action08 && list[0].action80 && list[0].action04);
  EXPECT_STREQ("DVXPUBLC", list[1].groupName.c_str());
  EXPECT_EQ(5, list[1].policyId);

  TraceCapture cap;
  // On failure the count keeps its earlier value of 4, so callers must check the return and not
  // rely on count.
  int untouched = 4;
  EXPECT_EQ(-1, TaVNgetPermList(bob.ds.get(), bob.session, 999999, untouched, list));
  EXPECT_EQ(4, untouched);
  EXPECT_TRUE(cap.contains(1, "QELUtilities", "TaVNgetPermList", "Failed to get type ID"));
}

TEST_F(QueriesE2e, LinksSummaryOfTheSeededChains) {
  Session bob(sys(), "bob", QelTestSystem::kBobPw);
  // Collects the boxes shown while it lives. One box must hold the summary for all five records.
  qelui::testing::BoxRecorder ui;
  long ids[] = {202, 261, 211, 221, 231};
  ASSERT_EQ(0, TaVNshowLinksInfo(bob.session, 5, ids));
  ASSERT_EQ(ui.boxes().size(), 1u);
  const std::string shown = ui.boxes()[0].text;

  // qelhost links must print exactly the box text, followed by one newline.
  const Outcome printed = qelhost({"links", QelTestSystem::kLibSer, "bob", "202", "261", "211",
                                   "221", "231"},
                                  QelTestSystem::kBobPw);
  ASSERT_EQ(0, printed.status) << printed.err;
  EXPECT_EQ(shown + "\n", printed.out) << "qelhost prints what the box shows";

  // Four parts (261 has no links), each headed by its record.
  size_t parts = 1;
  // Parts are separated by blank lines, so parts equal separators plus one: three "\n\n"
  // separators give the four parts for 202, 211, 221 and 231. The search restarts two characters
  // on, past the separator just found.
  for (size_t p = shown.find("\n\n"); p != std::string::npos; p = shown.find("\n\n", p + 2)) ++parts;
  EXPECT_EQ(4u, parts) << shown;
  EXPECT_THAT(shown, HasSubstr(" 201\n"));
  // The asked records 202 and 231 appear followed by " *", while 201 from 202's chain appears
  // without the mark.
  EXPECT_THAT(shown, HasSubstr(" 202 *\n"));
  EXPECT_THAT(shown, HasSubstr(" 222, 223."));
  EXPECT_THAT(shown, HasSubstr(" 231 *"));
}

// ---------------------------------------------------------------------------
// qelhost

TEST_F(QueriesE2e, QelhostCommands) {
  const std::string lib = QelTestSystem::kLibSer;
  const std::string pw = QelTestSystem::kCarolPw;

  // Status is 0 on success, 1 when the operation fails and 2 for bad arguments, as the checks
  // below show.
  Outcome r = qelhost({"audit", lib, "carol", "3", "271", "272"}, pw);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("audit entries written for 2 record(s)\n", r.out);
  EXPECT_EQ("QELLIB::@%@::carol", auditEntries(272).back()["UsrNm"]);
  // This call is well-formed but refused by the operation, so it gives status 1 and not a usage
  // error.
  r = qelhost({"audit", lib, "carol", "2", "271"}, pw);
  EXPECT_EQ(1, r.status);
  EXPECT_THAT(r.err, HasSubstr("audit failed"));

  r = qelhost({"perms", lib, "carol", "103"}, pw);
  EXPECT_EQ(0, r.status) << r.err;
  // Rows are fixed-width columns: group, type, policy and three yes/no flags.
  EXPECT_THAT(r.out, HasSubstr("AUDITOR          2    7      yes        yes           yes\n"));
  EXPECT_THAT(r.out, HasSubstr("DVXPUBLC         1    5      yes        no            no\n"));

  r = qelhost({"xref", lib, "carol", "271", "272"}, pw);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("1 cross-reference(s) added to record 271\n", r.out);
  r = qelhost({"links", lib, "carol", "271"}, pw);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_THAT(r.out, HasSubstr(": 272.\n"));
  r = qelhost({"links", lib, "carol", "273"}, pw);
  EXPECT_EQ("(no versions, superseding or supporting records)\n", r.out);

  r = qelhost({"unregister", lib, "carol", "271"}, pw);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("record 271 deleted\n", r.out);
  // A second unregister of a deleted record fails with status 1, just as TaVNforceUnregister
  // returns -1 for it.
  r = qelhost({"unregister", lib, "carol", "271"}, pw);
  EXPECT_EQ(1, r.status);

  // Each case has a missing, extra or non-numeric argument, or an eleven-digit id. Every one must
  // give status 2 and the usage text.
  const std::vector<std::vector<std::string>> usage = {
      {"audit", lib, "carol", "3"},      {"audit", lib, "carol", "three", "1"},
      {"xref", lib, "carol", "1"},       {"xref", lib, "carol", "1", "x"},
      {"unregister", lib, "carol"},      {"perms", lib, "carol", "1", "2"},
      {"links", lib, "carol"},           {"links", lib, "carol", "99999999999"},
  };
  for (const auto& args : usage) {
    r = qelhost(args, pw);
    EXPECT_EQ(2, r.status) << args[0] << " " << r.err;
    EXPECT_THAT(r.err, HasSubstr("usage: qelhost"));
  }
}

}  // namespace
