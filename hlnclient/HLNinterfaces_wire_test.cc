// The facade through the real SOAP client component, against a minimal
// records server on loopback.
#include <gtest/gtest.h>

#include "hlnclient/HLNinterfaces.h"
#include "platform/trace/TaVNtraceCapture.h"
#include "platform/soap/soap_client.h"
#include "hlnclient/testing/mini_records_server.h"
#include "platform/soap/testing/soap_test_server.h"
#include "shared/env/env.h"

namespace {

using hln_testing::MiniRecordsServer;

// Every test runs its own server, so each starts with the WSDL cache flushed and ends by closing
// connections.
class FacadeWire : public ::testing::Test {
 protected:
  FacadeWire() { qelsoapFlushWsdlCache(); }
  ~FacadeWire() override { qelsoapCloseConnections(); }
  MiniRecordsServer server;
};

// Runs one session: string, long and non-ASCII string results, a null BSTR coming back empty,
// calls without a result, a server fault that is thrown and traced, and logout.
TEST_F(FacadeWire, LoginCallsFaultAndLogout) {
  HLNinterfaces f{CString(server.url())};
  ASSERT_TRUE(f.IsInitialized());
  EXPECT_EQ(f.integrationLogin("administrator", "pw", "db", "", "en").str(),
            MiniRecordsServer::kClientKey);
  EXPECT_EQ(f.getHostList().str(), "<List/>");
  EXPECT_EQ(f.getuserid(), 7);
  EXPECT_EQ(f.getEngineConfigValue("Grüße – 東京", 0).str(), "Grüße – 東京");
  EXPECT_EQ(f.getEngineConfigValue(_bstr_t(), 0).str(), "") << "nil travels and comes back empty";
  f.supercede("<x/>", 45658.75);
  f.addAuditEntry(1, 2, "audit");
  TraceCapture cap;
  try {
    f.getHostByID(404);
    FAIL() << "expected the server's fault";
  } catch (const char* text) {
    EXPECT_STREQ(text, "No host with id 404");
  }
  EXPECT_TRUE(cap.contains(1, "QELHLN", "getHostByID", "exception = No host with id 404"));
  f.logout();
  EXPECT_FALSE(f.IsLoggedIn());

  // Every controller request carried its own handle, login manager ones none.
  for (const auto& c : server.server().calls()) {
    if (c.service == "LoginManagerEJBService") {
      EXPECT_EQ(c.sessionHandle, std::nullopt) << c.op;
    } else {
      ASSERT_TRUE(c.sessionHandle) << c.service << " " << c.op;
      // Dropping the 10 characters of "EJBService" leaves the controller name, e.g.
      // "ToolsController".
      std::string controller = c.service.substr(0, c.service.size() - 10);
      EXPECT_EQ(*c.sessionHandle, controller == "ClientController" ? MiniRecordsServer::kClientKey
                                                                  : "H-" + controller)
          << c.op;
    }
  }
  EXPECT_EQ(server.server().calls().back().op, "logout");
}

// The server refuses an empty user name; the fault text is thrown and the login manager stays
// usable.
TEST_F(FacadeWire, RefusedLoginLeavesTheFacadeInitialised) {
  HLNinterfaces f{CString(server.url())};
  try {
    f.integrationLogin("", "pw", "db", "", "en");
    FAIL();
  } catch (const char* text) {
    EXPECT_STREQ(text, "User name missing");
  }
  EXPECT_TRUE(f.IsInitialized());
  EXPECT_FALSE(f.IsLoggedIn());
}

// The server is destroyed before the facade connects, so its port refuses the connection.
TEST_F(FacadeWire, UnreachableServerLeavesTheFacadeUninitialised) {
  std::string url;
  {
    MiniRecordsServer gone;
    url = gone.url();
  }
  TraceCapture cap;
  HLNinterfaces f{CString(url)};
  EXPECT_FALSE(f.IsInitialized());
  EXPECT_TRUE(cap.contains(1, "QELHLN", "HLNinterfaces",
                           "exception = Unable to initialize SOAPClient object"))
      << cap.dump();
  // The fixed text cannot say why; the trace line before it does.
  const std::vector<std::string> why = cap.texts("QELHLN", "createClient");
  ASSERT_EQ(why.size(), 1u) << cap.dump();
  // Only the prefix is fixed; the rest of the cause comes from the client.
  EXPECT_EQ(why[0].rfind("MSSoapInit failed: Connection refused: ", 0), 0u) << why[0];
}

// A server whose certificate no trusted authority signed: the trace names
// the TLS failure, not only the fixed text.
TEST_F(FacadeWire, TlsFailureIsTracedWithItsReason) {
  // The test certificate and key come from a directory fixed at build time.
  const std::string dir = QELSOAP_TEST_TLS_DIR;
  qelsoap_testing::SoapTestServer tls(dir + "/test_cert.pem", dir + "/test_key.pem");
  qel::SettingsOverlay settings(qel::Env::Current());
  // Without QELSOAP_CAINFO no trusted authority signed the server's certificate, so the handshake
  // fails.
  settings.set("QELSOAP_CAINFO", std::nullopt);
  qel::ScopedEnv scope(&settings);
  TraceCapture cap;
  HLNinterfaces f{CString(tls.base())};
  EXPECT_FALSE(f.IsInitialized());
  const std::vector<std::string> why = cap.texts("QELHLN", "createClient");
  ASSERT_EQ(why.size(), 1u) << cap.dump();
  EXPECT_EQ(why[0].rfind("MSSoapInit failed: TLS failure: ", 0), 0u) << why[0];
  EXPECT_TRUE(cap.contains(1, "QELHLN", "initialize",
                           "exception = Unable to initialize SOAPClient object"));
  // Connections are closed while the TLS server is still in scope.
  qelsoapCloseConnections();
}

}  // namespace
