/*
 * Provides the shared fixture for the configuration program's end-to-end tests. SetUpTestSuite
 * writes an extended copy of the records server's seed to a temporary directory, starts the system
 * with it, and defines three item types on the content server. SetUp gives each test its own
 * temporary QELROOT, holding an empty owner-only password file. It also makes a settings overlay
 * current through scope_ and sets the qeladmin password; TearDown undoes these in reverse and
 * writes back the engine values the tests change. The helpers run the program's dialogs or its
 * WinMain under a script backend, and read the records server's values and request log.
 * FaultTransport and RequestFaultEnv refuse chosen HTTP requests and count them in one shared
 * counter.
 */
#include "tests/configtool_test_support.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "configtool/hosts_scramble.h"
#include "hlnclient/HLNinterfaces.h"
#include "platform/soap/http_transport.h"
#include "platform/soap/soap_client.h"
#include "platform/soap/socket_transport.h"

namespace configtool_test {

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes. When the file cannot be opened, nothing is copied and the result
// is an empty string.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// mkdtemp replaces the six X's in the string's own buffer and creates the directory. A failure
// throws, so callers never get a path that was not made.
std::string makeTempDir(const char* prefix) {
  std::string pattern = "/tmp/" + std::string(prefix) + "XXXXXX";
  if (::mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Wraps a default transport. A POST whose body contains every needle is answered 503 without
// reaching the server, and the shared counter is raised. GETs, other POSTs and closeConnections
// pass through to the inner transport.
class FaultTransport : public qel::HttpTransport {
 public:
  FaultTransport(std::vector<std::string> needles, std::shared_ptr<int> failed)
      : needles_(std::move(needles)), failed_(std::move(failed)) {}
  qel::HttpResponse get(const std::string& url, long timeoutMs) override { return inner_->get(url, timeoutMs); }
  qel::HttpResponse post(const std::string& url, const std::vector<std::string>& headers, const std::string& body,
                         long timeoutMs) override {
    bool all = true;
    // `all` stays true only if each needle is found. With an empty needle list, every POST is
    // refused.
    for (const std::string& n : needles_) all = all && body.find(n) != std::string::npos;
    if (all) {
      ++*failed_;
      return qel::HttpResponse{503, "text/plain", "injected refusal"};
    }
    return inner_->post(url, headers, body, timeoutMs);
  }
  void closeConnections() override { inner_->closeConnections(); }

 private:
  // Each FaultTransport owns its own inner default transport, created when it is constructed.
  std::unique_ptr<qel::HttpTransport> inner_ = qelsoap::newDefaultTransport();
  std::vector<std::string> needles_;
  // Shared with the RequestFaultEnv that made this transport, so failed() sums refusals over every
  // transport it handed out.
  std::shared_ptr<int> failed_;
};

}  // namespace

std::string programModule() {
  // The zeroed buffer keeps the string terminated even if nothing is written into it.
  char path[4096] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  const std::string p = path;
  // Keeps what follows the last '/'. With no '/', rfind gives npos, npos + 1 wraps to 0, and the
  // whole name is returned.
  return p.substr(p.rfind('/') + 1);
}

INT_PTR runDialog(int templateId, DLGPROC proc) {
  // Runs modally with this test program's own module, no owner window and an init parameter of 0.
  return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCE(templateId), nullptr, proc, 0);
}

qelui::Action ArmingScript::nextBoxAction(const qelui::MessageBoxState& box) {
  if (onBox) {
    // onBox is moved out and cleared before it is called, so a box shown from inside arm() does
    // not call it a second time.
    auto arm = std::move(onBox);
    onBox = nullptr;
    arm();
  }
  // The answer always comes from the script, whether or not onBox ran.
  return ScriptBackend::nextBoxAction(box);
}

std::unique_ptr<qel::HttpTransport> RequestFaultEnv::newHttpTransport() {
  // Each new transport gets its own copy of the needles but the same counter, so counts survive
  // across transports.
  return std::make_unique<FaultTransport>(needles_, failed_);
}

void ConfigToolE2e::SetUpTestSuite() {
  // The default seed with a second host and a second alias.
  seedDir_ = makeTempDir("qelcfgseed");
  std::string seed = readText(HollinServerProcess::defaultSeed());
  const std::string anchor = "<DataSource name=\"HollinDS\"/>";
  // The extra entries are placed right after this data-source element. The suite throws at once if
  // the element is missing, rather than starting on an unexpected seed.
  const size_t at = seed.find(anchor);
  if (at == std::string::npos) throw std::runtime_error("the default seed changed");
  seed.insert(at + anchor.size(),
              "\n  <DataSource name=\"HOLLINDS\"/>"
              "\n  <Host id=\"2\" name=\"OTHERLIB\" password=\"host2-pw\" description=\"Second library\"/>");
  // The temporary stream is flushed and closed at the end of this statement, before startSystem
  // reads the file.
  std::ofstream(seedDir_ + "/configtool.xml") << seed;
  startSystem(seedDir_ + "/configtool.xml");

  GxStoreAdminDVX& admin = sys().contentServer().admin();
  // Builds an attribute spec from just a name and a maximum length.
  auto text = [](const char* name, long length) {
    GxAttrSpecDVX a;
    a.name = name;
    a.maxLength = length;
    return a;
  };
  // A document type with the record attributes, one without them, and a
  // plain item type with them: only the first is offered for e-mail.
  admin.defineItemType({"Archive", 2, {text("Title", 254), text("eRecord", 8), text("eRecordID", 4000)}, {}});
  admin.defineItemType({"PlainDoc", 2, {text("Title", 254)}, {}});
  admin.defineItemType({"Folder", 1, {text("Title", 254), text("eRecord", 8), text("eRecordID", 4000)}, {}});
}

void ConfigToolE2e::TearDownTestSuite() {
  // The base teardown runs first; the error_code overload keeps a failed directory removal from
  // throwing.
  QelSystemTest::TearDownTestSuite();
  std::error_code ec;
  fs::remove_all(seedDir_, ec);
}

void ConfigToolE2e::SetUp() {
  root_ = makeTempDir("qelcfgroot");
  // The overlay is made current only from here, so QELROOT and QELLANG reach the code under test
  // only for this test.
  settings_.set("QELROOT", root_);
  settings_.set("QELLANG", "en");
  scope_.emplace(&settings_);
  std::ofstream(root_ + "/qelhosts.txt").close();
  // The password file starts empty and readable and writable only by the owner.
  fs::permissions(root_ + "/qelhosts.txt", fs::perms::owner_read | fs::perms::owner_write);
  sys().contentServer().admin().setPassword("qeladmin", kAdminPw);
  resetToolState();
}

void ConfigToolE2e::TearDown() {
  // Tool state is reset while the overlay is still current, and only then is the scope dropped.
  resetToolState();
  scope_.reset();
  // Puts back the suite's qeladmin password, since SetUp replaced it with kAdminPw.
  sys().contentServer().admin().setPassword("qeladmin", GxTestServer::kQelAdminPw);
  QelSystemTest::TearDown();
  // The seed's definitions, for the next test.
  HLNinterfaces admin{CString(sys().recordsServer().url())};
  admin.integrationLogin(_bstr_t("administrator"), _bstr_t(QelTestSystem::kZulPwd), _bstr_t(QelTestSystem::kZulDB),
                         _bstr_t(""), _bstr_t(""));
  // The engine values are written back through a fresh administrator login, so every test starts
  // from the same definitions.
  const std::pair<const char*, const char*> seed[] = {{"NXDocumentID", "20"},  {"NXEmailID", "21"},
                                                      {"NXSprsdViewID", "2"},  {"NXVersionViewID", "3"},
                                                      {"NXCrsRefViewID", "4"}};
  for (const auto& kv : seed) admin.setEngineConfigValue(_bstr_t(kv.first), 0, _bstr_t(kv.second));
  admin.logout();
  std::error_code ec;
  // The per-test root is removed last, after everything that could still read it.
  fs::remove_all(root_, ec);
}

void ConfigToolE2e::logonBlock(qelui::ScriptBackend& script, const std::string& password) {
  // Expects the user field to read qeladmin, selects server QELLIB, types the password and presses
  // Enter. kAdminPw is used when no password is given.
  script.dialog(programModule(), IDD_LOGON)
      .expectText(IDC_LOGON_USER, "qeladmin")
      .select(IDC_LOGON_SERVER, QelTestSystem::kLibSer)
      .type(IDC_LOGON_PASSWORD, password)
      .enter();
}

void ConfigToolE2e::logOn() {
  // The script is declared before the ScopedBackend, so the backend is uninstalled before the
  // script is destroyed.
  qelui::ScriptBackend script;
  logonBlock(script);
  qelui::ScopedBackend backend(&script);
  ASSERT_EQ(runDialog(IDD_LOGON, LoginDlgProc), 1);
  // finish() lists the script steps that were not met. An empty list means the dialog ran exactly
  // as scripted.
  ASSERT_TRUE(script.finish().empty());
  ASSERT_EQ(g_bLoggedOn, 1);
}

int ConfigToolE2e::runProgram(qelui::ScriptBackend& script) {
  // WinMain is called directly, with a null previous instance and command line.
  qelui::ScopedBackend backend(&script);
  const int result = WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOW);
  const std::vector<std::string> failures = script.finish();
  // EXPECT rather than ASSERT, so the program's result is still returned when the script went
  // astray.
  EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
  return result;
}

std::string ConfigToolE2e::engineValue(const std::string& key) {
  // Each call makes its own administrator login and logs out afterwards.
  HLNinterfaces admin{CString(sys().recordsServer().url())};
  admin.integrationLogin(_bstr_t("administrator"), _bstr_t(QelTestSystem::kZulPwd), _bstr_t(QelTestSystem::kZulDB),
                         _bstr_t(""), _bstr_t(""));
  std::string value;
  try {
    value = admin.getEngineConfigValue(_bstr_t(key.c_str()), 0).str();
  } catch (const char*) {
    value = "<fault>";
  }
  admin.logout();
  return value;
}

int ConfigToolE2e::logoutsOnServer() {
  // The log sits beside the records database. When it is missing, readText gives an empty string
  // and the count is 0.
  const std::string log =
      readText((fs::path(sys().recordsDbPath()).parent_path() / "hollin-server.log").string());
  int n = 0;
  // Restarting the search one character after each hit counts every occurrence of the
  // successful-logout line.
  for (size_t at = log.find("ClientController.logout 200"); at != std::string::npos;
       at = log.find("ClientController.logout 200", at + 1))
    ++n;
  return n;
}

int ConfigToolE2e::waitForLogouts(int count) {
  int seen = logoutsOnServer();
  // Polls up to 500 times at 10 ms, about five seconds. It returns the last count seen, which may
  // be below `count`.
  for (int i = 0; i < 500 && seen < count; ++i) {
    ::usleep(10000);
    seen = logoutsOnServer();
  }
  return seen;
}

std::string ConfigToolE2e::hostsFile() const {
  if (!fs::exists(root_ + "/qelhosts.txt")) return "<none>";
  return unscrambleHostsText(readText(root_ + "/qelhosts.txt"));
}

void ConfigToolE2e::writeHostsFile(const std::string& plain) const {
  // The plain text is scrambled and written in binary, replacing any earlier content.
  std::ofstream(root_ + "/qelhosts.txt", std::ios::binary) << scrambleHostsText(plain);
}

}  // namespace configtool_test
