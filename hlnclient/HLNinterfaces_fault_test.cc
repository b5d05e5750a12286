// The facade when the records server's HTTP requests fail: every request of
// initialize + login + one call is made to fail in turn through the
// environment's transport, and the facade must report it as its callers
// expect (not initialised, the login's or the call's thrown text).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hlnclient/HLNinterfaces.h"
#include "hlnclient/testing/mini_records_server.h"
#include "platform/soap/soap_client.h"
#include "platform/soap/testing/http_faults.h"
#include "platform/trace/TaVNtraceCapture.h"
#include "shared/env/env.h"

namespace {

using hln_testing::MiniRecordsServer;
using qelsoap_testing::HttpFault;
using qelsoap_testing::HttpFaultEnv;
using qelsoap_testing::HttpRequestSeen;

// What one run of the sequence came to.
struct Outcome {
  bool initialized = false;
  bool loggedIn = false;
  bool called = false;
  std::string loginError, callError;  // thrown texts
  size_t afterInit = 0, afterLogin = 0, afterCall = 0;  // requests sent by then
  bool initFailureTraced = false;
};

class FacadeFaults : public ::testing::Test {
 protected:
  ~FacadeFaults() override { qelsoapCloseConnections(); }

  // initialize, integrationLogin, getHostList; each step only when the one
  // before succeeded. `coldCache`: every WSDL is fetched again.
  Outcome run(HttpFaultEnv& env, bool coldCache = true) {
    if (coldCache) qelsoapFlushWsdlCache();
    qel::ScopedEnv scope(&env);
    Outcome r;
    TraceCapture cap;
    {
      HLNinterfaces f{CString(server.url())};
      r.initialized = f.IsInitialized();
      r.initFailureTraced = cap.contains(1, "QELHLN", "HLNinterfaces",
                                         "exception = Unable to initialize SOAPClient object");
      r.afterInit = env.requestCount();
      if (r.initialized) {
        try {
          f.integrationLogin("administrator", "pw", "db", "", "en");
        } catch (const char* text) {
          r.loginError = text;
        }
        r.loggedIn = f.IsLoggedIn();
      }
      r.afterLogin = env.requestCount();
      if (r.loggedIn) {
        try {
          EXPECT_EQ(f.getHostList().str(), "<List/>");
          r.called = true;
        } catch (const char* text) {
          r.callError = text;
        }
      }
      r.afterCall = env.requestCount();
    }
    qelsoapCloseConnections();
    return r;
  }

  MiniRecordsServer server;
};

const char* const kControllers[] = {
    "ComponentDesignController", "ConfigurationController", "DefinitionController",
    "FilePlanComponentController", "FilePlanDesignController", "LifeCycleDesignController",
    "ToolsController", "UserController"};

TEST_F(FacadeFaults, CountsTheRequestsOfASessionAndTheWsdlCacheSavesTheFetches) {
  HttpFaultEnv counting(qel::Env::Current());
  Outcome cold = run(counting);
  ASSERT_TRUE(cold.called) << cold.loginError << cold.callError;
  const std::vector<HttpRequestSeen> seen = counting.requests();
  // initialize: the login manager's WSDL. Login: the login, the client
  // controller's WSDL, then per controller its handle and its WSDL. The call.
  std::vector<std::pair<bool, std::string>> want = {
      {false, "LoginManagerEJBService.wsdl"}, {true, "services/LoginManagerEJBService"},
      {false, "ClientControllerEJBService.wsdl"}};
  for (const char* c : kControllers) {
    want.push_back({true, "services/ClientControllerEJBService"});
    want.push_back({false, std::string(c) + "EJBService.wsdl"});
  }
  want.push_back({true, "services/ConfigurationControllerEJBService"});  // getHostList
  ASSERT_EQ(seen.size(), want.size());
  EXPECT_EQ(cold.afterInit, 1u);
  EXPECT_EQ(cold.afterLogin, want.size() - 1);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(seen[i].post, want[i].first) << i << " " << seen[i].url;
    EXPECT_NE(seen[i].url.find(want[i].second), std::string::npos) << i << " " << seen[i].url;
  }

  HttpFaultEnv warm(qel::Env::Current());
  Outcome again = run(warm, false);
  ASSERT_TRUE(again.called);
  EXPECT_EQ(warm.requestCount(), 1u + 8u + 1u) << "login, eight handles, the call; no WSDL";
  for (const HttpRequestSeen& s : warm.requests()) EXPECT_TRUE(s.post) << s.url;
}

TEST_F(FacadeFaults, EveryFailedRequestIsReportedWhereItHappened) {
  HttpFaultEnv counting(qel::Env::Current());
  const Outcome clean = run(counting);
  ASSERT_TRUE(clean.called);
  const std::vector<HttpRequestSeen> seen = counting.requests();

  const struct {
    const char* why;
    HttpFault (*fault)(long n);
    std::string postText;  // the thrown text when a SOAP call's request fails
  } kinds[] = {
      {"no answer", [](long n) { return HttpFault::failing(n); }, "Connection failure: injected"},
      {"status 503", [](long n) { return HttpFault::answering(n, 503, "busy"); },
       "HTTP status 503 from "},
  };
  for (const auto& kind : kinds) {
    for (long n = 1; n <= static_cast<long>(seen.size()); ++n) {
      HttpFaultEnv env(qel::Env::Current(), kind.fault(n));
      const Outcome r = run(env);
      const HttpRequestSeen& failed = seen[static_cast<size_t>(n - 1)];
      SCOPED_TRACE(std::string(kind.why) + ", request " + std::to_string(n) + " " + failed.url);
      EXPECT_TRUE(env.fired());
      EXPECT_EQ(env.requestCount(), static_cast<size_t>(n)) << "nothing is sent after a failure";
      // A failed WSDL fetch makes the proxy's client unusable; a failed SOAP
      // call throws what went wrong.
      const std::string text =
          failed.post ? kind.postText : std::string("Unable to initialize SOAPClient object");
      if (static_cast<size_t>(n) <= clean.afterInit) {
        EXPECT_FALSE(r.initialized);
        EXPECT_TRUE(r.initFailureTraced);
      } else if (static_cast<size_t>(n) <= clean.afterLogin) {
        EXPECT_TRUE(r.initialized);
        EXPECT_FALSE(r.loggedIn);
        EXPECT_EQ(r.loginError.substr(0, text.size()), text) << r.loginError;
      } else {
        EXPECT_TRUE(r.loggedIn);
        EXPECT_FALSE(r.called);
        EXPECT_EQ(r.callError.substr(0, text.size()), text) << r.callError;
      }
    }
  }
}

}  // namespace
