// The records workflows (audit, forced unregistration, cross-reference,
// permission list, linked-record summary) over a facade whose SOAP client is
// a fake, with the configuration record on a real embedded
// content-management server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "hlnclient/HLNinterfaces.h"
#include "hlnclient/testing/fake_soap_client.h"
#include "platform/resource/QELResource.h"
#include "platform/trace/TaVNtraceCapture.h"
#include "utilities/QELUtilities.h"
#include "platform/ui/testing/box_recorder.h"
#include "utilities/testing/gx_test_server.h"

namespace {

using hln_testing::FakeSoap;
using hln_testing::RecordedCall;
using hln_testing::Reply;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Module name expected on the trace lines the workflows write.
constexpr const char* kModule = "QELUtilities";

TraceLine Line(int level, const char* function, const std::string& text) {
  return TraceLine{level, kModule, function, text};
}

class WorkflowTest : public ::testing::Test {
 protected:
  // The configuration record is written on the embedded server first. The fake is answered next,
  // and the facade is then logged in as host 7, so every test starts with a logged-in session.
  WorkflowTest() : content("QELWF") {
    ds = content.connectAdmin();
    TaVNcfgInfo_t info;
    info.LibSer = "QELWF";
    info.ZulDB = "db";
    info.ZulPwd = "zul-pw";
    info.ZulSURL = "http://rs:9/";
    info.HostID = 7;
    info.HostPW = "host-pw";
    info.QELPwd = GxTestServer::kQelAdminPw;
    if (SetTaVNcfgInfo(ds.get(), info) != 0) ADD_FAILURE() << "no configuration record";

    // Ops containing "AsString" get an empty reply. Logins get "KEY" and are refused only through
    // refuseLogin, because they are answered before `failing` and `failOn` are consulted. Other
    // ops are refused with DISP_E_EXCEPTION when listed or matched, and otherwise return the
    // `answer` text.
    fake.respond = [this](const RecordedCall& c) {
      Reply r;
      if (c.op.find("AsString") != std::string::npos) return r;
      if (c.op.find("Login") != std::string::npos || c.op == "integrationLogin") {
        r.text = "KEY";
        if (refuseLogin) r.hr = DISP_E_EXCEPTION;
        return r;
      }
      if (failing.count(c.op) || (failOn && failOn(c))) {
        r.hr = DISP_E_EXCEPTION;
        r.description = "refused";
        return r;
      }
      if (answer) r.text = answer(c);
      return r;
    };
    facade = new HLNinterfaces();
    facade->initialize(CString("http://rs:9/"));
    facade->integrationHostLogin("u", 7, "p", "db", "<List></List>", "en");
    session.m_pHLN = facade;
    // Calls from the setup login are dropped, so each test sees only its own calls.
    fake.calls.clear();
  }
  // The session holds only a pointer to the facade, which is deleted here.
  ~WorkflowTest() override { delete facade; }

  // Returns pointers into fake.calls, which stay valid only until the calls are cleared.
  std::vector<const RecordedCall*> callsOf(const std::string& op) const {
    std::vector<const RecordedCall*> out;
    for (const auto& c : fake.calls)
      if (c.op == op) out.push_back(&c);
    return out;
  }

  GxTestServer content;
  std::unique_ptr<GxDatastoreDVX> ds;
  FakeSoap fake;
  std::set<std::string> failing;
  std::function<bool(const RecordedCall&)> failOn;
  std::function<std::string(const RecordedCall&)> answer;
  bool refuseLogin = false;
  HLNinterfaces* facade = nullptr;
  QELsession session;
  // A default session with no facade; the workflows trace "NULL QELsession" for it.
  QELsession loggedOff;
  TraceCapture cap;
};

// ---------------------------------------------------------------------------
// TaVNaudit

TEST_F(WorkflowTest, AuditWritesOneEntryPerRecordWithEvent64AndText1300) {
  // Action 3 writes one addAuditEntry per record, with the record id, event 64 and the text of
  // resource 1300. It is traced as Begins and Ends at level 3.
  long ids[] = {11, 12};
  EXPECT_EQ(0, TaVNaudit(session, 2, ids, 3));
  const auto calls = callsOf("addAuditEntry");
  ASSERT_EQ(2u, calls.size());
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(ids[i], calls[i]->args[0].integer);
    EXPECT_EQ(64, calls[i]->args[1].integer);
    EXPECT_EQ(std::string(QELLoadString(1300).GetString()), calls[i]->args[2].text.value_or("<null>"));
  }
  EXPECT_THAT(cap.lines(kModule), ElementsAre(Line(3, "TaVNaudit", "Begins"), Line(3, "TaVNaudit", "Ends")));
}

TEST_F(WorkflowTest, AuditRefusalsWriteNothing) {
  // No row sends any call. A count of 0 gives -1 with only Begins traced. Action 2, a null id
  // array and a logged-off session each add a level-1 reason.
  long ids[] = {11, 12};
  const struct {
    const char* why;
    QELsession* session;
    int count;
    long* ids;
    int action;
    std::vector<TraceLine> trace;
  } rows[] = {
      {"count 0", &session, 0, ids, 3, {Line(3, "TaVNaudit", "Begins")}},
      {"action 2", &session, 2, ids, 2,
       {Line(3, "TaVNaudit", "Begins"), Line(1, "TaVNaudit", "Invalid audit action")}},
      // Regression: a positive count with no ids was read through a null pointer.
      {"null ids", &session, 2, nullptr, 3,
       {Line(3, "TaVNaudit", "Begins"), Line(1, "TaVNaudit", "Invalid input")}},
      {"logged off", &loggedOff, 2, ids, 3,
       {Line(3, "TaVNaudit", "Begins"), Line(1, "TaVNaudit", "NULL QELsession")}},
  };
  for (const auto& r : rows) {
    cap.clear();
    EXPECT_EQ(-1, TaVNaudit(*r.session, r.count, r.ids, r.action)) << r.why;
    EXPECT_EQ(r.trace, cap.lines(kModule)) << r.why;
    EXPECT_THAT(fake.calls, IsEmpty()) << r.why;
  }
}

TEST_F(WorkflowTest, AuditStopsAtTheFirstFailureAndKeepsWhatWasWritten) {
  // The entry for 22 is refused: 21 stays written, 23 is never sent, and the failure is traced
  // with the record id.
  failOn = [](const RecordedCall& c) { return c.op == "addAuditEntry" && c.args[0].integer == 22; };
  long ids[] = {21, 22, 23};
  EXPECT_EQ(-1, TaVNaudit(session, 3, ids, 3));
  const auto calls = callsOf("addAuditEntry");
  ASSERT_EQ(2u, calls.size()) << "the third is not attempted";
  EXPECT_EQ(21, calls[0]->args[0].integer);
  EXPECT_TRUE(cap.contains(1, kModule, "TaVNaudit", "Failed to create audit entry for record 22"));
}

// ---------------------------------------------------------------------------
// TaVNforceUnregister

TEST_F(WorkflowTest, ForceUnregisterDeletesThroughItsOwnAdministratorLogin) {
  // The workflow reads the configuration record itself. It logs in as "administrator" with ZulPwd
  // "zul-pw", database "db" and an empty fourth argument, deletes component 345 with 3 as the
  // second argument, and logs out, while the working session stays logged in.
  EXPECT_EQ(0, TaVNforceUnregister(ds.get(), 345));
  std::vector<std::string> ops;
  for (const auto& c : fake.calls)
    if (c.op.find("AsString") == std::string::npos) ops.push_back(c.op);
  EXPECT_THAT(ops, ElementsAre("integrationLogin", "deleteFilePlanComponent", "logout"));
  const RecordedCall& login = *callsOf("integrationLogin").at(0);
  EXPECT_EQ("administrator", login.args[0].text.value_or(""));
  EXPECT_EQ("zul-pw", login.args[1].text.value_or(""));
  EXPECT_EQ("db", login.args[2].text.value_or(""));
  EXPECT_EQ("", login.args[3].text.value_or("<null>"));
  const RecordedCall& del = *callsOf("deleteFilePlanComponent").at(0);
  EXPECT_EQ(345, del.args[0].integer);
  EXPECT_EQ(3, del.args[1].integer);
  EXPECT_TRUE(session.m_pHLN->IsLoggedIn()) << "the working session is not touched";
}

// Regression: a refused deletion left the administrator logged in on the
// server until the session expired.
TEST_F(WorkflowTest, ForceUnregisterLogsOutAlsoWhenTheDeleteFails) {
  // A refused deletion still sends one logout and writes no module trace line. A refused logout
  // gives -1 and is sent once. A refused login sends neither a deletion nor a logout.
  failing = {"deleteFilePlanComponent"};
  EXPECT_EQ(-1, TaVNforceUnregister(ds.get(), 345));
  EXPECT_EQ(1u, callsOf("logout").size());
  EXPECT_THAT(cap.lines(kModule), IsEmpty()) << cap.dump();

  fake.calls.clear();
  failing = {"logout"};
  EXPECT_EQ(-1, TaVNforceUnregister(ds.get(), 345));
  EXPECT_EQ(1u, callsOf("logout").size()) << "a refused logout is not sent twice";

  fake.calls.clear();
  failing.clear();
  refuseLogin = true;
  EXPECT_EQ(-1, TaVNforceUnregister(ds.get(), 345));
  EXPECT_THAT(callsOf("logout"), IsEmpty()) << "nothing to log out of";
  EXPECT_THAT(callsOf("deleteFilePlanComponent"), IsEmpty());
}

TEST_F(WorkflowTest, ForceUnregisterWithoutConfigurationRecordFails) {
  // A datastore with no server connection makes GetTaVNcfgInfo fail before any SOAP call.
  GxDatastoreDVX unconnected;
  EXPECT_EQ(-1, TaVNforceUnregister(&unconnected, 1));
  EXPECT_THAT(cap.lines(kModule, "TaVNforceUnregister"),
              ElementsAre(Line(1, "TaVNforceUnregister", "Failed at GetTaVNcfgInfo")));
  EXPECT_THAT(fake.calls, IsEmpty());
}

// ---------------------------------------------------------------------------
// TaVNxReference

TEST_F(WorkflowTest, CrossReferenceSendsOneDocumentOfTheTargets) {
  // The view id comes from getEngineConfigValue("NXCrsRefViewID"). A single addTarget sends source
  // 100 and a List document with one Item per target, in order, each carrying that view id. The id
  // is also traced at level 2.
  answer = [](const RecordedCall& c) { return c.op == "getEngineConfigValue" ? "12" : ""; };
  long targets[] = {7, 8};
  EXPECT_EQ(0, TaVNxReference(session, 100, 2, targets));
  const auto calls = callsOf("addTarget");
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(100, calls[0]->args[0].integer);
  EXPECT_EQ(
      "<List>\n<Item FlPlnCmpntID=\"7\" FlPlnViewID=\"12\"/>\n"
      "<Item FlPlnCmpntID=\"8\" FlPlnViewID=\"12\"/>\n</List>",
      calls[0]->args[1].text.value_or("<null>"));
  EXPECT_EQ("NXCrsRefViewID", callsOf("getEngineConfigValue").at(0)->args[0].text.value_or(""));
  EXPECT_THAT(cap.lines(kModule),
              ElementsAre(Line(3, "TaVNxReference", "Begins"),
                          Line(2, "TaVNxReference", "Cross-Reference View ID is 12"),
                          Line(3, "TaVNxReference", "Ends")));
}

// Regression: the document was built in 1024 bytes, which 18 targets with
// ten-digit ids overflowed.
TEST_F(WorkflowTest, CrossReferenceOfFortyLongIdsGoesInOneCall) {
  // Forty ten-digit ids make a document of over 2000 bytes. It is parsed with pugixml to check
  // each id, in order, and the view id.
  answer = [](const RecordedCall& c) { return c.op == "getEngineConfigValue" ? "2000000000" : ""; };
  std::vector<long> targets;
  for (long i = 0; i < 40; ++i) targets.push_back(2000000000 + i);
  EXPECT_EQ(0, TaVNxReference(session, 100, 40, targets.data()));
  const auto calls = callsOf("addTarget");
  ASSERT_EQ(1u, calls.size());
  const std::string doc = calls[0]->args[1].text.value_or("");
  EXPECT_GT(doc.size(), 2000u);
  pugi::xml_document parsed;
  ASSERT_TRUE(parsed.load_string(doc.c_str()));
  std::vector<long> sent;
  for (pugi::xml_node item : parsed.document_element().children()) {
    sent.push_back(item.attribute("FlPlnCmpntID").as_llong());
    EXPECT_STREQ("2000000000", item.attribute("FlPlnViewID").value());
  }
  EXPECT_EQ(targets, sent);
}

TEST_F(WorkflowTest, CrossReferenceFailures) {
  long targets[] = {7};
  const struct {
    const char* why;
    QELsession* session;
    int count;
    long* targets;
    // A null viewText puts getEngineConfigValue on the refused list. Otherwise its text is the
    // configuration value answered.
    const char* viewText;  // nullptr: the read fails
    bool addFails;
    const char* trace;
  } rows[] = {
      {"count 0", &session, 0, targets, "4", false, "Invalid input"},
      {"no targets", &session, 1, nullptr, "4", false, "Invalid input"},
      {"logged off", &loggedOff, 1, targets, "4", false, "NULL QELsession"},
      {"view id unreadable", &session, 1, targets, nullptr, false, "Unable to get NXCrsRefViewID"},
      {"view id without digits", &session, 1, targets, "none", false, "Invalid NXCrsRefViewID"},
      {"view id 0", &session, 1, targets, "0", false, "Invalid NXCrsRefViewID"},
      {"view id negative", &session, 1, targets, "-4", false, "Invalid NXCrsRefViewID"},
      {"server refuses the links", &session, 1, targets, "4", true, "Failed to invoke HLN call"},
  };
  // Each row gives -1 and a level-1 trace with the row's reason. Only the last row sends
  // addTarget, which the server refuses. View ids without digits, 0 and negative values are
  // refused before any link is sent.
  for (const auto& r : rows) {
    cap.clear();
    fake.calls.clear();
    failing.clear();
    if (r.viewText == nullptr) failing.insert("getEngineConfigValue");
    if (r.addFails) failing.insert("addTarget");
    const std::string view = r.viewText ? r.viewText : "";
    answer = [&](const RecordedCall&) { return view; };
    EXPECT_EQ(-1, TaVNxReference(*r.session, 100, r.count, r.targets)) << r.why;
    EXPECT_TRUE(cap.contains(1, kModule, "TaVNxReference", r.trace)) << r.why << "\n" << cap.dump();
    EXPECT_EQ(r.addFails ? 1u : 0u, callsOf("addTarget").size()) << r.why;
  }
}

// ---------------------------------------------------------------------------
// TaVNgetPermList

std::string permItem(const char* name, const char* type, const char* policy, const char* mask) {
  std::string s = "<Item";
  if (name) s += std::string(" UsrGrpNm=\"") + name + "\"";
  if (type) s += std::string(" UsrGrpTyp=\"") + type + "\"";
  if (policy) s += std::string(" AccCtrlPlcyID=\"") + policy + "\"";
  if (mask) s += std::string(" FlPlnCmpntActnMsk=\"") + mask + "\"";
  return s + "/>";
}

// The component definition id, 20, from getFilePlanComponentField("FlPlnCmpntDefID"), is passed to
// getPermissionList with component 345 and HostID 7. The three flags follow bits 0x08, 0x80 and
// 0x04 of the decimal mask. For example, 140 is 128 + 8 + 4, so all three are set; 8 sets only
// action08; 0 and "abc" set none, and the type "x" reads as 0.
TEST_F(WorkflowTest, PermListReadsGroupsAndTheThreeBitsForTheConfiguredHost) {
  answer = [](const RecordedCall& c) -> std::string {
    if (c.op == "getFilePlanComponentField") return "20";
    if (c.op == "getPermissionList")
      return "<List>" + permItem("RECMGR", "1", "2", "140") + permItem("READERS", "2", "3", "8") +
             permItem("NONE", "1", "4", "0") + permItem("ODD", "x", "5", "abc") + "</List>";
    return "";
  };
  int count = 0;  // an output: its value on entry does not matter
  TaVNperm_t* list = nullptr;
  ASSERT_EQ(0, TaVNgetPermList(ds.get(), session, 345, count, list));
  // The list is an array allocated with new[], and the caller frees it.
  std::unique_ptr<TaVNperm_t[]> owned(list);
  ASSERT_EQ(4, count);
  const struct {
    const char* name;
    int type, policy;
    bool a08, a80, a04;
  } want[] = {{"RECMGR", 1, 2, true, true, true},
              {"READERS", 2, 3, true, false, false},
              {"NONE", 1, 4, false, false, false},
              {"ODD", 0, 5, false, false, false}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(want[i].name, list[i].groupName.c_str());
    EXPECT_EQ(want[i].type, list[i].groupType);
    EXPECT_EQ(want[i].policy, list[i].policyId);
    EXPECT_EQ(want[i].a08, list[i].action08) << want[i].name;
    EXPECT_EQ(want[i].a80, list[i].action80) << want[i].name;
    EXPECT_EQ(want[i].a04, list[i].action04) << want[i].name;
  }
  const RecordedCall& call = *callsOf("getPermissionList").at(0);
  EXPECT_EQ(345, call.args[0].integer);
  EXPECT_EQ(7, call.args[1].integer) << "HostID of the configuration record";
  EXPECT_EQ(20, call.args[2].integer);
  EXPECT_EQ("FlPlnCmpntDefID", callsOf("getFilePlanComponentField").at(0)->args[1].text.value_or(""));
}

TEST_F(WorkflowTest, PermListOfAnEmptyAnswerLeavesTheListAlone) {
  // An empty List gives 0 with count 0 and leaves the list pointer as it was, so no array is
  // handed out.
  answer = [](const RecordedCall& c) -> std::string {
    return c.op == "getPermissionList" ? "<List/>" : "not a number";
  };
  int count = 5;
  TaVNperm_t* list = reinterpret_cast<TaVNperm_t*>(0x10);
  EXPECT_EQ(0, TaVNgetPermList(ds.get(), session, 345, count, list));
  EXPECT_EQ(0, count);
  EXPECT_EQ(reinterpret_cast<TaVNperm_t*>(0x10), list);
  EXPECT_EQ(0, callsOf("getPermissionList").at(0)->args[2].integer)
      << "a definition without digits goes on as 0";
}

TEST_F(WorkflowTest, PermListFailuresLeaveCountAndListUntouched) {
  const std::string good = permItem("A", "1", "1", "8");
  const struct {
    const char* why;
    QELsession* session;
    bool connected;
    const char* failingOp;
    std::string answer;
    const char* trace;
  } rows[] = {
      {"logged off", &loggedOff, true, "", "", "NULL QELsession"},
      {"no configuration record", &session, false, "", "", "Failed to get TaVNconfig"},
      {"definition refused", &session, true, "getFilePlanComponentField", "", "Failed to get type ID"},
      {"list refused", &session, true, "getPermissionList", "", "Failed to get permission list xml"},
      {"not XML", &session, true, "", "<List>", "Failed to load xml string"},
      // An entry without a mask, after a good one: the partial array is freed.
      {"entry lacking an attribute", &session, true, "",
       "<List>" + good + permItem("B", "1", "1", nullptr) + "</List>", "Incomplete permission entry 2"},
      {"entry lacking its name", &session, true, "",
       "<List>" + permItem(nullptr, "1", "1", "8") + "</List>", "Incomplete permission entry 1"},
  };
  GxDatastoreDVX unconnected;
  for (const auto& r : rows) {
    cap.clear();
    fake.calls.clear();
    // Rows without a failing op insert "", which names no op, so nothing is refused. Other ops are
    // answered "20".
    failing = {r.failingOp};
    answer = [&](const RecordedCall& c) { return c.op == "getPermissionList" ? r.answer : "20"; };
    // Every failure leaves count at 9 and the 0x10 pointer unchanged, and traces exactly one
    // level-1 line. Entries are numbered from 1 in the "Incomplete permission entry" message.
    int count = 9;
    TaVNperm_t* list = reinterpret_cast<TaVNperm_t*>(0x10);
    EXPECT_EQ(-1, TaVNgetPermList(r.connected ? ds.get() : &unconnected, *r.session, 345, count, list))
        << r.why;
    EXPECT_EQ(9, count) << r.why;
    EXPECT_EQ(reinterpret_cast<TaVNperm_t*>(0x10), list) << r.why;
    EXPECT_THAT(cap.lines(kModule, "TaVNgetPermList"), ElementsAre(Line(1, "TaVNgetPermList", r.trace)))
        << r.why;
  }
}

// ---------------------------------------------------------------------------
// TaVNshowLinksInfo

class LinksInfoTest : public WorkflowTest {
 protected:
  LinksInfoTest() {
    // Views: 2 supersede, 3 versions, 4 cross-reference; newer and
    // superseding records are sources.
    answer = [this](const RecordedCall& c) -> std::string {
      // The two named keys get views 2 and 3. Any other key, such as the cross-reference key, gets
      // 4.
      if (c.op == "getEngineConfigValue") {
        const std::string key = c.args[0].text.value_or("");
        return key == "NXSprsdViewID" ? "2" : key == "NXVersionViewID" ? "3" : "4";
      }
      // args[0] is the view and args[1] the record. getTargetList returns links whose source is
      // the record, and the other op returns links whose target is the record. Each Item names the
      // other end of the link.
      const long view = static_cast<long>(c.args[0].integer), id = static_cast<long>(c.args[1].integer);
      std::string out = "<List>";
      for (const auto& l : links) {
        const bool match = c.op == "getTargetList" ? (l.view == view && l.source == id)
                                                  : (l.view == view && l.target == id);
        if (match)
          out += "<Item FlPlnViewID=\"" + std::to_string(view) + "\" FlPlnCmpntID=\"" +
                 std::to_string(c.op == "getTargetList" ? l.target : l.source) + "\"/>";
      }
      return out + "</List>";
    };
  }
  struct Link {
    long view, source, target;
  };
  std::vector<Link> links;
  // Records each message box the workflow shows, with its text and type.
  qelui::testing::BoxRecorder ui;
};

TEST_F(LinksInfoTest, ShowsOneInformationBoxWithThePartsOfLinkedRecords) {
  // Record 5 has version link 5 to 4. Record 9 has cross-references to 8 and 10 and is superseded
  // by 12. Record 6 has none and is left out of the text. The expected text puts each record's
  // block after a blank line; 5's version list ends with 5 marked " *", and 9's block gives its
  // superseding record and its cross-reference count and ids "8, 10".
  links = {{3, 5, 4}, {4, 9, 8}, {4, 9, 10}, {2, 12, 9}};
  long ids[] = {5, 6, 9};  // 6 has no links
  EXPECT_EQ(0, TaVNshowLinksInfo(session, 3, ids));
  ASSERT_EQ(1u, ui.boxes().size());
  EXPECT_EQ(UINT{MB_OK | MB_ICONINFORMATION}, ui.boxes()[0].type);
  auto text = [](unsigned id) { return std::string(QELLoadString(id).GetString()); };
  auto fmt = [](const std::string& f, long a, long b) {
    char buf[256];
    std::snprintf(buf, sizeof buf, f.c_str(), a, static_cast<int>(b));
    return std::string(buf);
  };
  char superseded[256];
  std::snprintf(superseded, sizeof superseded, text(3918).c_str(), 9L, 12L);
  const std::string want = fmt(text(3914), 5, 0) + ".\n" + fmt(text(3916), 5, 2) + ":\n   [" +
                           text(3920) + " 1] " + text(3921) + " 4\n   [" + text(3920) + " 2] " +
                           text(3921) + " 5 *" + "\n\n" + fmt(text(3914), 9, 0) + ".\n" +
                           superseded + ".\n" + fmt(text(3919), 9, 2) + ": 8, 10.";
  EXPECT_EQ(want, ui.boxes()[0].text);
  EXPECT_TRUE(cap.contains(3, kModule, "TaVNshowLinksInfo", "Showing message"));
}

TEST_F(LinksInfoTest, RecordsWithoutLinksShowNoBox) {
  // With no links at all, no box is shown and only Begins and Ends are traced.
  long ids[] = {1, 2};
  EXPECT_EQ(0, TaVNshowLinksInfo(session, 2, ids));
  EXPECT_THAT(ui.boxes(), IsEmpty());
  EXPECT_THAT(cap.lines(kModule), ElementsAre(Line(3, "TaVNshowLinksInfo", "Begins"),
                                              Line(3, "TaVNshowLinksInfo", "Ends")));
}

TEST_F(LinksInfoTest, AFailedQueryShowsOnlyTheFailureMessage) {
  // When the view-4 target query for record 7 is refused, the call gives -1 and shows one error
  // box with only resource 3913, with none of record 1's information. When the configuration read
  // is refused, the first record's versions query fails in the same way.
  links = {{4, 1, 2}};
  failOn = [](const RecordedCall& c) {
    return c.op == "getTargetList" && c.args[0].integer == 4 && c.args[1].integer == 7;
  };
  long ids[] = {1, 7};
  EXPECT_EQ(-1, TaVNshowLinksInfo(session, 2, ids));
  ASSERT_EQ(1u, ui.boxes().size());
  EXPECT_EQ(std::string(QELLoadString(3913).GetString()), ui.boxes()[0].text);
  EXPECT_EQ(UINT{MB_OK | MB_ICONERROR}, ui.boxes()[0].type);
  EXPECT_TRUE(cap.contains(1, kModule, "TaVNshowLinksInfo", "getSupportingRecords() failed for record 7"));

  ui.clear();
  cap.clear();
  failing = {"getEngineConfigValue"};
  EXPECT_EQ(-1, TaVNshowLinksInfo(session, 1, ids));
  ASSERT_EQ(1u, ui.boxes().size());
  EXPECT_TRUE(cap.contains(1, kModule, "TaVNshowLinksInfo", "getAllVersions() failed for record 1"));
}

TEST_F(LinksInfoTest, RefusesBadInputAndLoggedOffSessions) {
  // A count of 0 and a null id array are refused as invalid input, and the logged-off session as
  // NULL QELsession. None of them sends a call or shows a box.
  long ids[] = {1};
  EXPECT_EQ(-1, TaVNshowLinksInfo(session, 0, ids));
  EXPECT_EQ(-1, TaVNshowLinksInfo(session, 1, nullptr));
  EXPECT_EQ(-1, TaVNshowLinksInfo(loggedOff, 1, ids));
  EXPECT_EQ(2u, cap.count(1, kModule, "TaVNshowLinksInfo", "Invalid input"));
  EXPECT_EQ(1u, cap.count(1, kModule, "TaVNshowLinksInfo", "NULL QELsession"));
  EXPECT_THAT(ui.boxes(), IsEmpty());
  EXPECT_THAT(fake.calls, IsEmpty());
}

}  // namespace
