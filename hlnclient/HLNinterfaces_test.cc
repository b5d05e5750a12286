// The facade's state machine, traces and forwarding, through a fake SOAP client.
#include "hlnclient/HLNinterfaces.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include "platform/trace/TaVNtraceCapture.h"
#include "hlnclient/testing/fake_soap_client.h"
#include "shared/wire/operation_table.h"

namespace {

using hln_testing::FakeSoap;
using hln_testing::RecordedCall;
using hln_testing::Reply;
using ::testing::ElementsAre;
using hollin_wire::ArgType;
using hollin_wire::ResultType;

const char kBase[] = "http://rs:9/wsdl/com/halvor/gre/engine/ejb/facade/";

// Runs f and returns the const char* it throws, or "" when it throws nothing; exceptions of any
// other type escape and fail the test.
template <class F>
std::string thrown(F&& f) {
  try {
    f();
  } catch (const char* text) {
    return text;
  }
  return "";
}

// Every test gets a fresh FakeSoap, which records the clients built and the calls sent, and a
// fresh TraceCapture.
class FacadeTest : public ::testing::Test {
 protected:
  FacadeTest() {
    // Handles are named after the operation that returned them.
    fake.respond = [](const RecordedCall& c) {
      Reply r;
      r.text = c.op.find("AsString") != std::string::npos ? "h:" + c.op : "";
      if (c.op == "integrationLogin" || c.op == "integrationHostLogin" ||
          c.op == "integrationHostLoginByName")
        r.text = "KEY1";
      return r;
    };
  }

  // Leaves ten live clients: the login manager, the ClientController and eight controllers.
  void login(HLNinterfaces& f) {
    f.initialize(CString("http://rs:9"));
    f.integrationLogin("u", "p", "db", "g", "en");
  }

  FakeSoap fake;
  TraceCapture cap;
};

// An empty URL falls back to localhost:18080, and a trailing slash is not doubled before "wsdl/".
TEST_F(FacadeTest, InitializeUrlTable) {
  struct Case { const char* url; const char* wsdl; } cases[] = {
      {"", "http://localhost:18080/wsdl/com/halvor/gre/engine/ejb/facade/LoginManagerEJBService.wsdl"},
      {"http://rs:9", "http://rs:9/wsdl/com/halvor/gre/engine/ejb/facade/LoginManagerEJBService.wsdl"},
      {"http://rs:9/", "http://rs:9/wsdl/com/halvor/gre/engine/ejb/facade/LoginManagerEJBService.wsdl"},
      {"https://rs/base/", "https://rs/base/wsdl/com/halvor/gre/engine/ejb/facade/LoginManagerEJBService.wsdl"},
  };
  for (const auto& c : cases) {
    cap.clear();
    HLNinterfaces f;
    EXPECT_FALSE(f.IsInitialized());
    f.initialize(CString(c.url));
    EXPECT_TRUE(f.IsInitialized());
    EXPECT_FALSE(f.IsLoggedIn());
    // The last client built is this facade's login manager.
    EXPECT_EQ(fake.clients.back().wsdl, c.wsdl);
    EXPECT_THAT(cap.lines("QELHLN"),
                ElementsAre(TraceLine{2, "QELHLN", "initialize", std::string("wsdl = ") + c.wsdl}));
  }
}

// Each member is tried in three states; an empty expected text means the call is allowed in that
// state, so that case is skipped. E.g. getHostList on an initialised facade throws "HLNinterfaces
// has not been logged in".
TEST_F(FacadeTest, StateChecksThrowTheirTextAndTraceOnce) {
  struct Case {
    const char* member;
    std::function<void(HLNinterfaces&)> call;
    const char* uninitialised;
    const char* initialised;
    const char* loggedIn;
  } cases[] = {
      {"getDataSourceList", [](HLNinterfaces& f) { f.getDataSourceList(); },
       "HLNinterfaces has not been initialized", "", ""},
      {"getHostList", [](HLNinterfaces& f) { f.getHostList(); },
       "HLNinterfaces has not been logged in", "HLNinterfaces has not been logged in", ""},
      {"integrationLogin", [](HLNinterfaces& f) { f.integrationLogin("a", "b", "c", "d", "e"); },
       "HLNinterfaces has not been initialized", "", "HLNinterfaces has been logged in already"},
      {"integrationHostLogin", [](HLNinterfaces& f) { f.integrationHostLogin("a", 1, "c", "d", "e", "f"); },
       "HLNinterfaces has not been initialized", "", "HLNinterfaces has been logged in already"},
      {"loginWithClientKey", [](HLNinterfaces& f) { f.loginWithClientKey(CString("K")); },
       "HLNinterfaces has not been initialized", "", "HLNinterfaces has been logged in already"},
      {"addFilePlanComponent", [](HLNinterfaces& f) { f.addFilePlanComponent(1, "x", 2); },
       "HLNinterfaces has not been logged in", "HLNinterfaces has not been logged in", ""},
  };
  for (const auto& c : cases) {
    // State 0 is a fresh facade, 1 initialised, 2 logged in.
    for (int state = 0; state < 3; ++state) {
      HLNinterfaces f;
      if (state >= 1) f.initialize(CString("http://rs:9"));
      if (state == 2) f.integrationLogin("u", "p", "db", "g", "en");
      const char* expect = state == 0 ? c.uninitialised : state == 1 ? c.initialised : c.loggedIn;
      if (!*expect) continue;
      cap.clear();
      size_t callsBefore = fake.calls.size();
      EXPECT_EQ(thrown([&] { c.call(f); }), expect) << c.member << " in state " << state;
      EXPECT_THAT(cap.lines("QELHLN"), ElementsAre(TraceLine{1, "QELHLN", c.member,
                                                             std::string("exception = ") + expect}))
          << c.member << " in state " << state;
      // The state check fires before any SOAP call is sent.
      EXPECT_EQ(fake.calls.size(), callsBefore) << "nothing sent";
    }
  }
}

// Unlike the members above, logout throws its state text without writing a trace line.
TEST_F(FacadeTest, LogoutWhileNotLoggedInThrowsWithoutTrace) {
  HLNinterfaces f;
  EXPECT_EQ(thrown([&] { f.logout(); }), "HLNinterfaces has not been logged in");
  f.initialize(CString("http://rs:9"));
  cap.clear();
  EXPECT_EQ(thrown([&] { f.logout(); }), "HLNinterfaces has not been logged in");
  EXPECT_EQ(cap.size(), 0u) << cap.dump();
}

// After integrationLogin the eight handles are fetched in alphabetical order of their controllers.
TEST_F(FacadeTest, LoginBuildsEveryControllerWithItsHandle) {
  HLNinterfaces f;
  f.initialize(CString("http://rs:9"));
  EXPECT_EQ(f.integrationLogin("u", "p", "db", "g", "en").str(), "KEY1");
  EXPECT_TRUE(f.IsLoggedIn());
  EXPECT_THAT(fake.ops(),
              ElementsAre("integrationLogin", "getComponentDesignControllerAsString",
                          "getConfigurationControllerAsString", "getDefinitionControllerAsString",
                          "getFilePlanComponentControllerAsString",
                          "getFilePlanDesignControllerAsString",
                          "getLifeCycleDesignControllerAsString", "getToolsControllerAsString",
                          "getUserControllerAsString"));
  // Ten is the login manager, the ClientController and eight controllers; index 0 is the login
  // manager, so the loop starts at 1.
  ASSERT_EQ(fake.clients.size(), 10u);
  std::vector<std::pair<std::string, std::string>> built;
  for (size_t i = 1; i < fake.clients.size(); ++i)
    built.emplace_back(fake.clients[i].wsdl.substr(sizeof kBase - 1), *fake.clients[i].headerText);
  EXPECT_THAT(built,
              ElementsAre(std::make_pair("ClientControllerEJBService.wsdl", "KEY1"),
                          std::make_pair("ComponentDesignControllerEJBService.wsdl",
                                         "h:getComponentDesignControllerAsString"),
                          std::make_pair("ConfigurationControllerEJBService.wsdl",
                                         "h:getConfigurationControllerAsString"),
                          std::make_pair("DefinitionControllerEJBService.wsdl",
                                         "h:getDefinitionControllerAsString"),
                          std::make_pair("FilePlanComponentControllerEJBService.wsdl",
                                         "h:getFilePlanComponentControllerAsString"),
                          std::make_pair("FilePlanDesignControllerEJBService.wsdl",
                                         "h:getFilePlanDesignControllerAsString"),
                          std::make_pair("LifeCycleDesignControllerEJBService.wsdl",
                                         "h:getLifeCycleDesignControllerAsString"),
                          std::make_pair("ToolsControllerEJBService.wsdl",
                                         "h:getToolsControllerAsString"),
                          std::make_pair("UserControllerEJBService.wsdl",
                                         "h:getUserControllerAsString")));
}

// The Description text of the failing handle fetch is what gets thrown. The two trace lines show
// the failure passing through loginWithClientKey before integrationLogin, and the facade stays
// initialised, so the retry succeeds.
TEST_F(FacadeTest, FailedLoginIsTracedTwiceAndCanBeRetried) {
  HLNinterfaces f;
  f.initialize(CString("http://rs:9"));
  Reply r;
  r.hr = DISP_E_EXCEPTION;
  r.description = "<Description>bad handle</Description>";
  fake.replies["getToolsControllerAsString"] = r;
  cap.clear();
  EXPECT_EQ(thrown([&] { f.integrationLogin("u", "p", "db", "g", "en"); }), "bad handle");
  EXPECT_FALSE(f.IsLoggedIn());
  EXPECT_THAT(cap.lines("QELHLN"),
              ElementsAre(TraceLine{1, "QELHLN", "loginWithClientKey", "exception = bad handle"},
                          TraceLine{1, "QELHLN", "integrationLogin", "exception = bad handle"}));
  fake.replies.clear();
  EXPECT_EQ(f.integrationLogin("u", "p", "db", "g", "en").str(), "KEY1");
  EXPECT_TRUE(f.IsLoggedIn());
}

// Client ids are 1-based: the first login makes ids 1 to 10, and the second makes 11
// (ClientController), 12 (ComponentDesign) and 13 (Configuration), which getHostList must use.
TEST_F(FacadeTest, LogoutThenLoginBuildsNewProxiesFromTheNewKey) {
  HLNinterfaces f;
  login(f);
  EXPECT_EQ(fake.liveClients(), 10);
  f.logout();
  EXPECT_FALSE(f.IsLoggedIn());
  EXPECT_TRUE(f.IsInitialized());
  EXPECT_EQ(fake.ops().back(), "logout");
  // Logout releases nine proxies and keeps the login manager, so a new login needs no new
  // initialize.
  EXPECT_EQ(fake.liveClients(), 1) << "only the login manager remains";
  fake.respond = [](const RecordedCall& c) {
    Reply r;
    r.text = c.op == "integrationHostLogin" ? "KEY2" : "h2";
    return r;
  };
  EXPECT_EQ(f.integrationHostLogin("uk", 5, "pw", "db", "g", "en").str(), "KEY2");
  // clients[10] is the first client built by the second login, the ClientController, whose header
  // is the new key.
  EXPECT_EQ(fake.clients[10].headerText, std::optional<std::string>("KEY2"));
  EXPECT_EQ(fake.liveClients(), 10);
  cap.clear();
  fake.calls.clear();
  f.getHostList();
  EXPECT_EQ(fake.calls.at(0).client, 13) << "the new configuration controller";
}

// A logout the server rejects changes no state: the session, all ten proxies and the trace stay as
// they were.
TEST_F(FacadeTest, FailedLogoutKeepsTheSessionAndIsNotTraced) {
  HLNinterfaces f;
  login(f);
  Reply r;
  r.hr = DISP_E_EXCEPTION;
  r.description = "down";
  fake.replies["logout"] = r;
  cap.clear();
  EXPECT_EQ(thrown([&] { f.logout(); }), "down");
  EXPECT_TRUE(f.IsLoggedIn());
  EXPECT_EQ(cap.size(), 0u);
  EXPECT_EQ(fake.liveClients(), 10);
}

// The destructor sends no logout; it only releases the ten proxies.
TEST_F(FacadeTest, DestroyingALoggedInFacadeSendsNothingAndReleasesAll) {
  {
    HLNinterfaces f;
    login(f);
    fake.calls.clear();
  }
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(fake.liveClients(), 0);
}

// The source is destroyed first, so the only thing still holding the proxies is the two copies.
TEST_F(FacadeTest, CopiesShareProxiesAndReleaseThemOnce) {
  auto source = std::make_unique<HLNinterfaces>();
  login(*source);
  HLNinterfaces copy(*source);
  HLNinterfaces assigned;
  assigned = *source;
  source.reset();
  EXPECT_EQ(fake.liveClients(), 10) << "copies keep the proxies alive";
  EXPECT_TRUE(copy.IsLoggedIn());
  fake.replies["getHostList"] = Reply{S_OK, std::nullopt, Reply::kString, "hosts", 0, false};
  EXPECT_EQ(copy.getHostList().str(), "hosts");
  EXPECT_EQ(assigned.getHostList().str(), "hosts");
  // The copy's logout is sent, yet all ten proxies stay alive, since assigned still shares them.
  copy.logout();
  EXPECT_TRUE(assigned.IsLoggedIn()) << "the other copy keeps its own state";
  EXPECT_EQ(fake.liveClients(), 10);
}

// The constructor does not throw; it writes three trace lines, the WSDL, then the failure under
// initialize and again under HLNinterfaces, and leaves the facade uninitialised.
TEST_F(FacadeTest, UrlConstructorSwallowsAndTracesFailure) {
  fake.initHr = E_FAIL;
  HLNinterfaces f(CString("http://rs:9"));
  EXPECT_FALSE(f.IsInitialized());
  EXPECT_THAT(cap.lines("QELHLN"),
              ElementsAre(TraceLine{2, "QELHLN", "initialize", std::string("wsdl = ") + kBase +
                                                                   "LoginManagerEJBService.wsdl"},
                          TraceLine{1, "QELHLN", "initialize", "exception = Unable to initialize SOAPClient object"},
                          TraceLine{1, "QELHLN", "HLNinterfaces", "exception = Unable to initialize SOAPClient object"}));
  fake.initHr = S_OK;
  HLNinterfaces ok(CString("http://rs:9"));
  EXPECT_TRUE(ok.IsInitialized());
}

// A failed re-initialize throws, but later calls still go to client 1, the first login manager.
TEST_F(FacadeTest, FailedReinitializeKeepsTheOldLoginManager) {
  HLNinterfaces f;
  f.initialize(CString("http://rs:9"));
  fake.createHr = E_FAIL;
  EXPECT_EQ(thrown([&] { f.initialize(CString("http://other:1")); }), "Unable to create SOAPClient object");
  EXPECT_TRUE(f.IsInitialized());
  fake.createHr = S_OK;
  fake.calls.clear();
  f.getEngineVersion();
  EXPECT_EQ(fake.calls.at(0).client, 1);
}

// Each argument is traced at level 2 in parameter order, and the long reply 4711 is returned
// unchanged.
TEST_F(FacadeTest, AddFilePlanComponentTracesItsArguments) {
  HLNinterfaces f;
  login(f);
  fake.replies["addFilePlanComponent"] = Reply{S_OK, std::nullopt, Reply::kLong, "", 4711, false};
  cap.clear();
  EXPECT_EQ(f.addFilePlanComponent(12, "<fp a=\"1\"/>", 34), 4711);
  EXPECT_THAT(cap.lines("QELHLN"),
              ElementsAre(TraceLine{2, "QELHLN", "addFilePlanComponent", "definitionId = 12"},
                          TraceLine{2, "QELHLN", "addFilePlanComponent", "filePlanXml = <fp a=\"1\"/>"},
                          TraceLine{2, "QELHLN", "addFilePlanComponent", "parentFilePlanCompID = 34"}));
}

// Only the text between the Description tags is thrown and traced; the leading "x" is dropped.
TEST_F(FacadeTest, ServerFaultIsTracedUnderTheMemberAndThrownOn) {
  HLNinterfaces f;
  login(f);
  fake.replies["getHostByID"] = Reply{DISP_E_EXCEPTION, std::string("x<Description>No host 3</Description>"),
                                      Reply::kString, "", 0, false};
  cap.clear();
  EXPECT_EQ(thrown([&] { f.getHostByID(3); }), "No host 3");
  EXPECT_THAT(cap.lines("QELHLN"), ElementsAre(TraceLine{1, "QELHLN", "getHostByID", "exception = No host 3"}));
}

// What a facade member returns, in the table's terms.
template <class R>
ResultType resultTypeOf();
// Only void, CString and long have a mapping; a member with any other return type would leave the
// primary template undefined and fail to link.
template <>
ResultType resultTypeOf<void>() { return ResultType::kNone; }
template <>
ResultType resultTypeOf<CString>() { return ResultType::kString; }
template <>
ResultType resultTypeOf<long>() { return ResultType::kLong; }

// How each argument type of the table travels from the proxies.
VARTYPE wireVt(ArgType type) {
  // kInt and kLong differ on the wire (VT_INT against VT_I4), matching HLNArg::Int and
  // HLNArg::Long.
  switch (type) {
    case ArgType::kString: return VT_BSTR;
    case ArgType::kInt: return VT_INT;
    case ArgType::kLong: return VT_I4;
    case ArgType::kBool: return VT_BOOL;
    case ArgType::kDate: return VT_DATE;
  }
  // Reached only by a value outside the enum's named cases.
  return VT_EMPTY;
}

// Calls a facade member whose name is the SOAP operation it must send, and
// reports its return type.
#define FORWARD(state, member, ...)                        \
  Forward {                                                \
    Forward::state, #member, [&](HLNinterfaces& x) {       \
      using R = decltype(x.member(__VA_ARGS__));           \
      x.member(__VA_ARGS__);                               \
      return resultTypeOf<R>();                            \
    }                                                      \
  }

// state is the least state the member needs, member doubles as the operation name expected on the
// wire, and call returns the member's result type.
struct Forward {
  enum State { kInitialized, kLoggedIn } state;
  const char* member;
  std::function<ResultType(HLNinterfaces&)> call;
};

// Every member that forwards a server operation sends the operation of its
// name to the table's controller, with the table's argument count and wire
// types, and returns the table's result type.
TEST_F(FacadeTest, ForwardingFollowsTheOperationTable) {
  _bstr_t s("s"), t("t");
  const Forward forwards[] = {
      FORWARD(kInitialized, getDataSourceList),
      FORWARD(kInitialized, getEngineVersion),
      FORWARD(kInitialized, integrationLogin, s, s, s, s, s),
      FORWARD(kInitialized, integrationHostLogin, s, 1, s, s, s, s),
      FORWARD(kInitialized, integrationHostLoginByName, s, s, s, s, s, s),
      FORWARD(kLoggedIn, logout),
      FORWARD(kLoggedIn, getHostList),
      FORWARD(kLoggedIn, getHostByID, 1),
      FORWARD(kLoggedIn, getEngineConfigValueList),
      FORWARD(kLoggedIn, getEngineConfigValue, s, 0),
      FORWARD(kLoggedIn, setEngineConfigValue, s, 0, t),
      FORWARD(kLoggedIn, deleteEngineConfigValue, s, 0),
      FORWARD(kLoggedIn, getUserConfigValue, 1, s),
      FORWARD(kLoggedIn, getNextBarCode),
      FORWARD(kLoggedIn, addFilePlanComponent, 1, s, 2),
      FORWARD(kLoggedIn, deleteFilePlanComponent, 1, 2),
      FORWARD(kLoggedIn, addTarget, 1, s),
      FORWARD(kLoggedIn, getTargetList, 1, 2, 3, 4),
      FORWARD(kLoggedIn, getSourceList, 1, 2, 3, 4),
      FORWARD(kLoggedIn, getFilePlanComponentField, 1, s, true),
      FORWARD(kLoggedIn, getPermissionList, 1, 2, 3),
      FORWARD(kLoggedIn, supercede, s, 45000.5),
      FORWARD(kLoggedIn, getFilePlanComponentPrimaryViewId, 1),
      FORWARD(kLoggedIn, getEffectiveUserPermissionsList, 1),
      FORWARD(kLoggedIn, getFullPathById, 1, 2),
      FORWARD(kLoggedIn, getFilePlanComponentById, 1),
      FORWARD(kLoggedIn, getFilePlanComponentStructure, 1),
      FORWARD(kLoggedIn, getAutoClassifyString, s, t),
      FORWARD(kLoggedIn, getFilePlanComponentsWithChangedPermissions, 1, 2, 3),
      FORWARD(kLoggedIn, getRelationshipDefinitionList),
      FORWARD(kLoggedIn, getRelationshipDefinitionListByFPViewID, 1),
      FORWARD(kLoggedIn, getFilePlanViewList, false),
      FORWARD(kLoggedIn, getFilePlanViewByID, 1),
      FORWARD(kLoggedIn, addAuditEntry, 1, 2, s),
      FORWARD(kLoggedIn, getUserActionMask),
      FORWARD(kLoggedIn, getuserid),
      FORWARD(kLoggedIn, getDisposalAuthorityList),
      FORWARD(kLoggedIn, getLifeCycleManagementCodeList, 1, 2),
      FORWARD(kLoggedIn, getLifeCyclePhaseDefinitionList, 1, 2),
      FORWARD(kLoggedIn, getPickListEntryListForUser, 1, 2),
      FORWARD(kLoggedIn, getPickListEntryList, 1, 2, 3),
      FORWARD(kLoggedIn, getProfileListForUserGroup, 1, 2),
      FORWARD(kLoggedIn, getDefaultListForUserGroup, 1, 2),
      FORWARD(kLoggedIn, getDefaultImageById, 1),
      FORWARD(kLoggedIn, getProfileImageById, 1),
      FORWARD(kLoggedIn, getComponentDefinitionList),
      FORWARD(kLoggedIn, getComponentDefinitionById, 1),
  };
  // The table entries some member reached, used at the end to list the unreached ones.
  std::set<const hollin_wire::Operation*> forwarded;
  for (const Forward& fw : forwards) {
    // A fresh facade per member keeps each member's recorded calls apart.
    HLNinterfaces f;
    f.initialize(CString("http://rs:9"));
    if (fw.state == Forward::kLoggedIn) f.integrationLogin("u", "p", "db", "g", "en");
    fake.calls.clear();
    // The operation sent is checked against the table entry found by controller and name.
    ResultType returned = fw.call(f);
    // A login also fetches the eight handles: its own call comes first.
    const bool login = std::strncmp(fw.member, "integration", 11) == 0;
    // 9 is the login call plus the eight handle fetches.
    ASSERT_EQ(fake.calls.size(), login ? 9u : 1u) << fw.member;
    const RecordedCall& call = fake.calls[0];
    EXPECT_EQ(call.op, fw.member) << "the operation sent";
    // Client ids are 1-based, hence the - 1.
    const std::string wsdl = fake.clients[call.client - 1].wsdl;
    ASSERT_EQ(wsdl.rfind(kBase, 0), 0u) << fw.member;
    // Strips kBase and "EJBService.wsdl", e.g. "…/ConfigurationControllerEJBService.wsdl" gives
    // "ConfigurationController".
    const std::string controller = wsdl.substr(sizeof kBase - 1, wsdl.size() - (sizeof kBase - 1) -
                                                                     std::strlen("EJBService.wsdl"));
    // A member sending its operation to the wrong controller finds no entry and fails here.
    const hollin_wire::Operation* op = hollin_wire::findOperation(controller, call.op);
    ASSERT_NE(op, nullptr) << call.op << " is no operation of " << controller;
    forwarded.insert(op);
    std::vector<VARTYPE> sent, expected;
    for (const auto& a : call.args) sent.push_back(a.vt);
    for (ArgType type : op->args) expected.push_back(wireVt(type));
    EXPECT_EQ(sent, expected) << fw.member << ": argument count and wire types";
    // A result is asked for exactly when the table gives the operation a result type.
    EXPECT_EQ(call.resultWanted, op->result != ResultType::kNone) << fw.member;
    EXPECT_EQ(returned, op->result) << fw.member << ": the member's return type";
  }
  // What the facade offers no member for: the handles are fetched by the
  // login (LoginBuildsEveryControllerWithItsHandle), the audit trail is read
  // only by tests.
  std::vector<std::string> notForwarded;
  // Walks the table in its own order, which fixes the order of the expected list.
  for (const hollin_wire::Operation& op : hollin_wire::operationTable())
    if (!forwarded.count(&op)) notForwarded.push_back(std::string(op.controller) + "." + op.name);
  EXPECT_THAT(notForwarded,
              ElementsAre("ClientController.getConfigurationControllerAsString",
                          "ClientController.getComponentDesignControllerAsString",
                          "ClientController.getDefinitionControllerAsString",
                          "ClientController.getFilePlanComponentControllerAsString",
                          "ClientController.getFilePlanDesignControllerAsString",
                          "ClientController.getLifeCycleDesignControllerAsString",
                          "ClientController.getToolsControllerAsString",
                          "ClientController.getUserControllerAsString",
                          "ToolsController.getAuditEntryList"));
}

#undef FORWARD

// Checks values at the edges: a null BSTR, a negative long, true and false, a fractional date, and
// both ends of the 32-bit range, which pass HLNArg::Long's check.
TEST_F(FacadeTest, ArgumentValuesAndOrder) {
  HLNinterfaces f;
  login(f);
  _bstr_t key("NXDocumentID");
  _bstr_t none;
  fake.calls.clear();
  f.getEngineConfigValue(key, 0);
  f.setEngineConfigValue(none, -7, "v");
  f.getFilePlanComponentField(99, "field", true);
  f.getFilePlanViewList(false);
  f.supercede("<x/>", 45658.75);
  f.getTargetList(-1, 2147483647L, -2147483647 - 1, 4);
  ASSERT_EQ(fake.calls.size(), 6u);
  const auto& a0 = fake.calls[0].args;
  // Pointer equality proves the argument points at the caller's own string.
  EXPECT_EQ(a0[0].bstr, static_cast<BSTR>(key)) << "the caller's BSTR is borrowed, not copied";
  EXPECT_EQ(a0[0].text, std::optional<std::string>("NXDocumentID"));
  EXPECT_EQ(a0[1].integer, 0);
  const auto& a1 = fake.calls[1].args;
  EXPECT_EQ(a1[0].vt, VT_BSTR);
  EXPECT_EQ(a1[0].bstr, nullptr) << "a _bstr_t without string travels as a null BSTR";
  EXPECT_EQ(a1[1].integer, -7);
  EXPECT_EQ(a1[2].text, std::optional<std::string>("v"));
  EXPECT_EQ(fake.calls[2].args[0].integer, 99);
  EXPECT_EQ(fake.calls[2].args[2].integer, VARIANT_TRUE) << "true is -1";
  EXPECT_EQ(fake.calls[3].args[0].integer, VARIANT_FALSE);
  EXPECT_EQ(fake.calls[4].args[1].real, 45658.75);
  const auto& a5 = fake.calls[5].args;
  EXPECT_EQ(a5[0].integer, -1);
  EXPECT_EQ(a5[1].integer, 2147483647);
  // Written as -2147483647LL - 1 because the literal 2147483648 is not an int before negation.
  EXPECT_EQ(a5[2].integer, -2147483647LL - 1);
  EXPECT_EQ(a5[3].integer, 4);
  EXPECT_FALSE(fake.calls[4].resultWanted) << "supercede has no result";
  EXPECT_TRUE(fake.calls[0].resultWanted);
}

// getDataSourceList needs only initialize; the empty URL selects the localhost default.
TEST_F(FacadeTest, DataSourceListWorksBeforeLogin) {
  HLNinterfaces f;
  f.initialize(CString(""));
  fake.replies["getDataSourceList"] = Reply{S_OK, std::nullopt, Reply::kString, "<List/>", 0, false};
  EXPECT_EQ(f.getDataSourceList().str(), "<List/>");
}

}  // namespace
