// QELconfig's dialogs, scripted, against the real records server and an
// embedded content-management server.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "configtool/records_connection.h"
#include "platform/gx/gx_fault_injection.h"
#include "platform/resource/QELResource.h"
#include "platform/soap/soap_client.h"
#include "platform/trace/TaVNtraceCapture.h"
#include "platform/win32/debug_output.h"
#include "tests/configtool_test_support.h"

namespace configtool_test {
namespace {

using ::testing::HasSubstr;

// Module handle passed to every scripted dialog below, so the script matches dialogs by module and
// resource id.
const std::string M = programModule();

// Fixture for the configuration tool tests. Its helpers read and write the configuration record
// through a fresh qeladmin connection and build unreachable URLs.
class ConfigTool : public ConfigToolE2e {
 protected:
  // The configuration record as the content-management server holds it.
  static TaVNcfgInfo_t storedConfig() {
    auto ds = sys().connect("qeladmin", kAdminPw);
    TaVNcfgInfo_t info;
    // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    // On failure the info is returned as GetTaVNcfgInfo left it.
    EXPECT_EQ(GetTaVNcfgInfo(ds.get(), info), 0);
    return info;
  }
  // Stores `info` as the configuration record (as qeladmin with this suite's password).
  static void storeConfig(TaVNcfgInfo_t info) {
    auto ds = sys().connect("qeladmin", kAdminPw);
    // ASSERT in this void helper only leaves the helper; the calling test continues.
    ASSERT_EQ(SetTaVNcfgInfo(ds.get(), info), 0);
  }
  // A loopback URL on a port from UnusedLoopbackPort, used wherever the tests need a records
  // server that cannot be reached.
  static std::string unusedUrl() { return "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/"; }
};

bool hasLine(const TraceCapture& cap, int level, const char* function, const std::string& text) {
  // Every trace line the tool writes is matched under the fixed component name QELConfig, plus
  // level, function and text.
  return cap.contains(level, "QELConfig", function, text);
}

// ---------------------------------------------------------------------------
// Logon

TEST_F(ConfigTool, LogonWithStoredConfigurationRegistersThenLogoffAndExit) {
  qelui::ScriptBackend s;
  // The main dialog's script. It logs on from the menu and checks that all five section buttons
  // become enabled and the Logon/Logoff menu items swap. It then logs off, checks the reverse, and
  // exits.
  s.dialog(M, IDD_MAIN)
      .menu(IDM_LOGON)
      .expectText(IDC_STATUS, " Logged on.")
      .expectEnabled(IDC_REGISTRATION)
      .expectEnabled(IDC_DEFINITIONS)
      .expectEnabled(IDC_HOST_APP)
      .expectEnabled(IDC_NX_INFO)
      .expectEnabled(IDC_RESET)
      .expectMenu(IDM_LOGON, false)
      .expectMenu(IDM_LOGOFF, true)
      .menu(IDM_LOGOFF)
      .expectText(IDC_STATUS, " Logged off.")
      .expectEnabled(IDC_REGISTRATION, false)
      .expectEnabled(IDC_DEFINITIONS, false)
      .expectEnabled(IDC_HOST_APP, false)
      .expectEnabled(IDC_NX_INFO, false)
      .expectEnabled(IDC_RESET, false)
      .expectMenu(IDM_LOGON, true)
      .expectMenu(IDM_LOGOFF, false)
      .menu(IDM_EXIT);
  // The logon dialog comes up with qeladmin filled in and the one configured server listed; only
  // the password is typed.
  s.dialog(M, IDD_LOGON)
      .expectTitle("Logon")
      .expectText(IDC_LOGON_USER, "qeladmin")
      .expectItems(IDC_LOGON_SERVER, {QelTestSystem::kLibSer})
      .expectText(IDC_LOGON_SERVER, QelTestSystem::kLibSer)
      .type(IDC_LOGON_PASSWORD, kAdminPw)
      .enter();
  // The server's logout count is taken before the run, so waitForLogouts can wait for exactly one
  // more.
  const int logouts = logoutsOnServer();
  // Created before runProgram so it collects the trace lines written during the run.
  TraceCapture cap;
  EXPECT_EQ(runProgram(s), 0);
  EXPECT_TRUE(hasLine(cap, 3, "MainDlgProc", "we are registered, so enable HLN, NX info and reset buttons."));
  EXPECT_TRUE(hasLine(cap, 3, "LoginDlgProc", "GetTaVNcfgInfo() returned 0"));
  EXPECT_TRUE(hasLine(cap, 3, "LoginDlgProc",
                      "Host name and host ID are valid, so update the QEL admin password if needed."));
  // Logoff ended the records-server session instead of leaving it to expire.
  EXPECT_EQ(waitForLogouts(logouts + 1), logouts + 1);
  // The logon put the password into the store and into the record.
  EXPECT_EQ(hostsFile(), std::string("QELLIB|1|") + kAdminPw);
  EXPECT_EQ(storedConfig().QELPwd, kAdminPw);
}

TEST_F(ConfigTool, FailedLogonShowsWhyAndASecondAttemptWorks) {
  qelui::ScriptBackend s;
  // Three logons in a row: the first is refused, the second is escaped ("Logon cancelled."), the
  // third succeeds. The close box then ends the program.
  s.dialog(M, IDD_MAIN)
      .menu(IDM_LOGON)
      .expectText(IDC_STATUS, " Logon failed.")
      .expectMenu(IDM_LOGON, true)
      .expectEnabled(IDC_REGISTRATION, false)
      .menu(IDM_LOGON)
      .expectText(IDC_STATUS, " Logon cancelled.")
      .menu(IDM_LOGON)
      .expectText(IDC_STATUS, " Logged on.")
      .closeBox();
  // Queues a logon dialog with a wrong password; the error box queued next is the refusal shown
  // after it.
  logonBlock(s, "wrong-password");
  s.box()
      .expectCaption("Logon")
      .expectBoxText("The user id or password was refused.")
      .expectFlags(kErrorBoxFlags)
      .answer(IDOK);
  s.dialog(M, IDD_LOGON).escape();
  // The third logon uses the suite's correct password.
  logonBlock(s);
  TraceCapture cap;
  EXPECT_EQ(runProgram(s), 0);
  EXPECT_TRUE(hasLine(cap, 1, "LoginDlgProc",
                      "DVXlogon returned a specified error! 'The user id or password was refused.'"));
  EXPECT_TRUE(hasLine(cap, 3, "MainDlgProc", "LoginDlgProc() returned an error!"));
  // The close box logged off first.
  EXPECT_TRUE(hasLine(cap, 3, "MainDlgProc", "we are still logged on to NX."));
  EXPECT_TRUE(hasLine(cap, 3, "MainDlgProc", "DVXlogoff() was successful, reset qeladmin user."));
}

TEST_F(ConfigTool, LogonWithoutAContentServerFails) {
  // Points the server list at a file under root_ named for having no servers, so the logon
  // dialog's server list is empty.
  settings_.set("GXSERVERS", root_ + "/no-servers.conf");
  qelui::ScriptBackend s;
  s.dialog(M, IDD_LOGON).expectItems(IDC_LOGON_SERVER, {}).type(IDC_LOGON_PASSWORD, kAdminPw).enter();
  s.box().expectCaption("Logon").expectFlags(kErrorBoxFlags).answer(IDOK);
  // Installs the script only for this scope. runDialog runs the one dialog instead of the whole
  // program.
  qelui::ScopedBackend backend(&s);
  EXPECT_EQ(runDialog(IDD_LOGON, LoginDlgProc), -1);
  // finish() returns the steps that were never consumed; an empty result means the script ran to
  // its end.
  EXPECT_TRUE(s.finish().empty());
  // A failed logon leaves both global flags at 0.
  EXPECT_EQ(g_bLoggedOn, 0);
  EXPECT_EQ(g_bRegistered, 0);
}

TEST_F(ConfigTool, LogonWithoutARecordsServerIsNotRegistered) {
  TaVNcfgInfo_t info = sys().config();
  // With the stored records-server URL unreachable, the logon still succeeds. Only Registration is
  // enabled, so the URL can be corrected there.
  info.ZulSURL = unusedUrl().c_str();
  storeConfig(info);
  qelui::ScriptBackend s;
  s.dialog(M, IDD_MAIN)
      .menu(IDM_LOGON)
      .expectText(IDC_STATUS, " Logged on.")
      .expectEnabled(IDC_REGISTRATION)
      .expectEnabled(IDC_DEFINITIONS, false)
      .expectEnabled(IDC_HOST_APP, false)
      .expectEnabled(IDC_NX_INFO, false)
      .expectEnabled(IDC_RESET, false)
      .menu(IDM_EXIT);
  logonBlock(s);
  TraceCapture cap;
  EXPECT_EQ(runProgram(s), 0);
  EXPECT_TRUE(hasLine(cap, 3, "LoginDlgProc", "exception was thrown while trying to get HLN connection"));
  EXPECT_TRUE(
      hasLine(cap, 3, "LoginDlgProc", "error string = The records server could not be reached at this URL."));
}

// ---------------------------------------------------------------------------
// Registration

TEST_F(ConfigTool, RegistrationTellsAliasesApartByLetterCase) {
  logOn();
  ASSERT_EQ(g_bRegistered, 1);
  // The old connection pointer is kept to prove that saving made a new connection.
  HLNinterfaces* before = pHLNConn;
  const int logouts = logoutsOnServer();
  qelui::ScriptBackend s;
  // The records server offers two aliases that differ only in letter case. Index 0 selects
  // "HOLLINDS", replacing the stored "HollinDS".
  s.dialog(M, IDD_REGISTRATION)
      .expectTitle("Hollin Server - Settings")
      .expectText(IDC_REG_SERVER_URL, sys().recordsServer().url())
      .expectText(IDC_REG_PORT, "0")
      .expectItems(IDC_REG_DATABASE, {"HOLLINDS", "HollinDS"})
      .expectText(IDC_REG_DATABASE, "HollinDS")
      .selectIndex(IDC_REG_DATABASE, 0)
      .expectText(IDC_REG_DATABASE, "HOLLINDS")
      .enter();
  {
    qelui::ScopedBackend backend(&s);
    // As these tests use it, runDialog returns 1 after Enter saved and 0 after Escape.
    EXPECT_EQ(runDialog(IDD_REGISTRATION, eRRegDlgProc), 1);
    EXPECT_TRUE(s.finish().empty()) << ::testing::PrintToString(s.failures());
  }
  EXPECT_EQ(g_cfgInfo.ZulDB, "HOLLINDS");
  EXPECT_EQ(storedConfig().ZulDB, "HOLLINDS");
  EXPECT_EQ(g_bRegistered, 1);
  ASSERT_NE(pHLNConn, nullptr);
  EXPECT_NE(pHLNConn, before);
  EXPECT_TRUE(pHLNConn->IsLoggedIn());
  // The replaced connection was logged out, not left to expire.
  EXPECT_EQ(waitForLogouts(logouts + 1), logouts + 1);

  // Stored in the other letter case: shown, but not offered by the server.
  g_cfgInfo.ZulDB = "hollinds";
  qelui::ScriptBackend again;
  again.dialog(M, IDD_REGISTRATION)
      .expectItems(IDC_REG_DATABASE, {"HOLLINDS", "HollinDS", "hollinds"})
      .expectText(IDC_REG_DATABASE, "hollinds")
      .enter()
      .escape();
  again.box()
      .expectCaption("Hollin Server")
      .expectBoxText("The records server does not offer this database.")
      .expectFlags(kErrorBoxFlags);
  qelui::ScopedBackend backend(&again);
  EXPECT_EQ(runDialog(IDD_REGISTRATION, eRRegDlgProc), 0);
  EXPECT_TRUE(again.finish().empty()) << ::testing::PrintToString(again.failures());
  EXPECT_EQ(storedConfig().ZulDB, "HOLLINDS");
}

TEST_F(ConfigTool, RefusedAdministratorLoginKeepsTheTypedValues) {
  logOn();
  HLNinterfaces* before = pHLNConn;
  qelui::ScriptBackend s;
  // A wrong administrator password. After the refusal box, every typed field keeps its text; the
  // 16 asterisks are one per character of "not-the-password".
  s.dialog(M, IDD_REGISTRATION)
      .type(IDC_REG_HOST, "records.example")
      .type(IDC_REG_CLIENT_URL, "http://client.example/")
      .type(IDC_REG_PASSWORD, "not-the-password")
      .enter()
      .expectText(IDC_REG_HOST, "records.example")
      .expectText(IDC_REG_CLIENT_URL, "http://client.example/")
      .expectText(IDC_REG_PASSWORD, std::string(16, '*'))
      .expectText(IDC_REG_DATABASE, "HollinDS")
      .escape();
  s.box()
      .expectCaption("Hollin Server")
      .expectBoxText("The records server refused the administrator logon.")
      .expectFlags(kErrorBoxFlags);
  qelui::ScopedBackend backend(&s);
  TraceCapture cap;
  EXPECT_EQ(runDialog(IDD_REGISTRATION, eRRegDlgProc), 0);
  EXPECT_TRUE(s.finish().empty()) << ::testing::PrintToString(s.failures());
  // After Escape the existing connection, its login, the in-memory host and the stored password
  // are all unchanged.
  EXPECT_EQ(pHLNConn, before);
  EXPECT_TRUE(pHLNConn->IsLoggedIn());
  EXPECT_EQ(g_bRegistered, 1);
  EXPECT_EQ(g_cfgInfo.ZulHost, "127.0.0.1");
  EXPECT_EQ(storedConfig().ZulPwd, QelTestSystem::kZulPwd);
  EXPECT_TRUE(hasLine(cap, 1, "GetHLNConnection", "exception thrown while trying to log in to HLN"));
}

TEST_F(ConfigTool, LongUrlIsStoredWholeAndAnOversizedPortIsRefused) {
  logOn();
  // 24 dot segments: the server sees the same path; far beyond 49 characters.
  std::string longUrl = sys().recordsServer().url();
  // Each "x/../" adds five characters, so the URL grows by 120 while still naming the same path on
  // the server.
  for (int i = 0; i < 24; ++i) longUrl += "x/../";
  qelui::ScriptBackend s;
  s.dialog(M, IDD_REGISTRATION)
      .type(IDC_REG_SERVER_URL, longUrl)
      .type(IDC_REG_PORT, "99999999999")  // leaving the URL looks the aliases up there
      .expectItems(IDC_REG_DATABASE, {"HOLLINDS", "HollinDS"})
      .enter()
      .expectFocus(IDC_REG_PORT)
      .key(qelui::Key::Backspace)
      .enter();
  s.box().expectCaption("Hollin Server").expectBoxText(QELLoadString(3028).str()).expectFlags(kErrorBoxFlags);
  qelui::ScopedBackend backend(&s);
  EXPECT_EQ(runDialog(IDD_REGISTRATION, eRRegDlgProc), 1);
  EXPECT_TRUE(s.finish().empty()) << ::testing::PrintToString(s.failures());
  // The whole long URL is kept in memory and in the stored record.
  EXPECT_EQ(g_cfgInfo.ZulSURL, longUrl.c_str());
  EXPECT_EQ(storedConfig().ZulSURL, longUrl.c_str());
  EXPECT_EQ(storedConfig().ZulORB, 0) << "an empty port stores 0";
  EXPECT_EQ(g_bRegistered, 1);
}

TEST_F(ConfigTool, LeavingTheUrlOfNoServerOffersOnlyTheStoredAlias) {
  logOn();
  qelui::ScriptBackend s;
  // Leaving the URL box for an unreachable server lists only the stored alias. Returning to the
  // real server's URL lists both aliases again.
  s.dialog(M, IDD_REGISTRATION)
      .type(IDC_REG_SERVER_URL, unusedUrl())
      .focus(IDC_REG_CLIENT_URL)
      .expectItems(IDC_REG_DATABASE, {"HollinDS"})
      .type(IDC_REG_SERVER_URL, sys().recordsServer().url())
      .focus(IDC_REG_CLIENT_URL)
      .expectItems(IDC_REG_DATABASE, {"HOLLINDS", "HollinDS"})
      .escape();
  qelui::ScopedBackend backend(&s);
  EXPECT_EQ(runDialog(IDD_REGISTRATION, eRRegDlgProc), 0);
  EXPECT_TRUE(s.finish().empty()) << ::testing::PrintToString(s.failures());
}

TEST_F(ConfigTool, ShortLookupGivesUpOnASilentServer) {
  // A listening socket nobody answers on: connections are taken, no reply comes.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // Zeroing the address leaves port 0, so bind takes a free port and getsockname reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // With a backlog, the kernel completes incoming connections even though accept is never called,
  // so the client connects but gets no reply.
  ASSERT_EQ(::listen(fd, 8), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
  // The timeout message is written to debug output, not to the trace.
  DebugOutputCapture debug;
  {
    // Lowers the lookup limit to 300 ms for this scope, matching the "Timed out after 300 ms" text
    // checked below.
    ShortLookupScope scope(300);
    // Constructing the interface with the URL makes the lookup; when it times out, the object
    // stays uninitialized.
    HLNinterfaces silent{CString(url)};
    EXPECT_FALSE(silent.IsInitialized());
  }
  ::close(fd);
  EXPECT_THAT(debug.joined(), HasSubstr("Timed out after 300 ms"));
}

// ---------------------------------------------------------------------------
// Definitions

TEST_F(ConfigTool, DefinitionsShowAndSaveTheFiveValues) {
  logOn();
  qelui::ScriptBackend s;
  // The five seeded engine values are shown. Typing replaces a box's text, and the cross-reference
  // box drops the letter in "4a5".
  s.dialog(M, IDD_DEFINITIONS)
      .expectTitle("Hollin Definitions - Settings")
      .expectText(IDC_DEF_DOCUMENT, "20")
      .expectText(IDC_DEF_EMAIL, "21")
      .expectText(IDC_DEF_SUPERSEDES, "2")
      .expectText(IDC_DEF_CROSSREF, "4")
      .expectText(IDC_DEF_VERSIONS, "3")
      .type(IDC_DEF_DOCUMENT, "30")
      .type(IDC_DEF_CROSSREF, "4a5")  // digits only
      .expectText(IDC_DEF_CROSSREF, "45")
      .enter();
  qelui::ScopedBackend backend(&s);
  EXPECT_EQ(runDialog(IDD_DEFINITIONS, eRInfoDlgProc), 1);
  EXPECT_TRUE(s.finish().empty()) << ::testing::PrintToString(s.failures());
  // engineValue reads the values back from the server. The untouched e-mail value stays 21, and
  // the global document id follows the saved one.
  EXPECT_EQ(engineValue("NXDocumentID"), "30");
  EXPECT_EQ(engineValue("NXCrsRefViewID"), "45");
  EXPECT_EQ(engineValue("NXEmailID"), "21");
  EXPECT_EQ(g_strNXDocId, "30");
}

TEST_F(ConfigTool, RefusedDefinitionWriteEndsTheSectionAsFailed) {
  // Refuses only the write of NXSprsdViewID. The five values are written in the order checked
  // below, so the first two land and the rest do not.
  RequestFaultEnv refuse(qel::Env::Current(), {"setEngineConfigValue", "NXSprsdViewID"});
  qel::ScopedEnv scope(&refuse);
  qelui::ScriptBackend s;
  s.dialog(M, IDD_MAIN)
      .menu(IDM_LOGON)
      .click(IDC_DEFINITIONS)
      .expectText(IDC_STATUS, " Hollin Definitions: failed.")
      .menu(IDM_EXIT);
  logonBlock(s);
  s.dialog(M, IDD_DEFINITIONS)
      .type(IDC_DEF_DOCUMENT, "31")
      .type(IDC_DEF_EMAIL, "32")
      .type(IDC_DEF_SUPERSEDES, "33")
      .type(IDC_DEF_CROSSREF, "34")
      .type(IDC_DEF_VERSIONS, "35")
      .enter();
  TraceCapture cap;
  EXPECT_EQ(runProgram(s), 0);
  // failed() counts refused requests; exactly one was refused.
  EXPECT_EQ(refuse.failed(), 1);
  EXPECT_TRUE(hasLine(cap, 1, "eRInfoDlgProc", "exception thrown while trying to set engine config values"));
  EXPECT_TRUE(hasLine(cap, 1, "MainDlgProc", "eRInfoDlgProc() returned an error!"));
  // The writes before the refused one stay; none after it was made.
  EXPECT_EQ(engineValue("NXDocumentID"), "31");
  EXPECT_EQ(engineValue("NXEmailID"), "32");
  EXPECT_EQ(engineValue("NXSprsdViewID"), "2");
  EXPECT_EQ(engineValue("NXCrsRefViewID"), "4");
  EXPECT_EQ(engineValue("NXVersionViewID"), "3");
}

// ---------------------------------------------------------------------------
// Content-management information

TEST_F(ConfigTool, EmailItemTypeIsChosenAmongDeclarableDocumentTypes) {
  logOn();
  // Each case sets the stored item type, what the combo box must show, what to choose, and what
  // must end up stored.
  struct Case {
    const char* why;
    const char* stored;
    const char* shown;   // "" = no selection
    const char* choose;  // "" = keep
    const char* saved;
  } cases[] = {
      {"the stored type is selected; another one is chosen", "QELMail", "QELMail", "Archive", "Archive"},
      {"a stored prefix selects the full name, in any letter case", "qeldoc", "QELDocument", "", "QELDocument"},
      {"a type the server no longer has leaves no selection", "Gone", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The dialog starts from the in-memory configuration, so each case sets it directly.
    g_cfgInfo.Outlook = c.stored;
    qelui::ScriptBackend s;
    auto& d = s.dialog(M, IDD_NX_INFO)
                  .expectTitle("Dovrel - Settings")
                  .expectText(IDC_NX_SERVER, QelTestSystem::kLibSer)
                  .expectItems(IDC_NX_ITEM_TYPE, {"Archive", "QELDocument", "QELMail"})
                  .expectText(IDC_NX_ITEM_TYPE, c.shown);
    if (*c.choose) d.select(IDC_NX_ITEM_TYPE, c.choose);
    d.enter();
    qelui::ScopedBackend backend(&s);
    TraceCapture cap;
    EXPECT_EQ(runDialog(IDD_NX_INFO, NXInfoDlgProc), 1);
    EXPECT_TRUE(s.finish().empty()) << ::testing::PrintToString(s.failures());
    EXPECT_EQ(storedConfig().Outlook, c.saved);
    // The "cannot find" trace line is written exactly in the case where nothing is selected.
    EXPECT_EQ(hasLine(cap, 3, "NXInfoDlgProc", "cannot find Outlook item type from server!"), *c.shown == '\0');
  }
}

TEST_F(ConfigTool, ConnectorFailureWhileListingItemTypesIsShown) {
  logOn();
  qelui::ScriptBackend s;
  // The box comes while the dialog starts, before it shows.
  s.box().expectCaption("Dovrel").expectFlags(kErrorBoxFlags);
  s.dialog(M, IDD_NX_INFO).expectItems(IDC_NX_ITEM_TYPE, {}).escape();
  qelui::ScopedBackend backend(&s);
  TraceCapture cap;
  {
    // Makes the next entity listing fail once, for as long as the dialog runs.
    GxFaultInjection fault(GxFaultOp::kListEntities, 1);
    EXPECT_EQ(runDialog(IDD_NX_INFO, NXInfoDlgProc), 0);
  }
  EXPECT_TRUE(s.finish().empty()) << ::testing::PrintToString(s.failures());
  bool shown = false;
  for (const std::string& t : cap.texts("QELConfig", "GetDVXItemTypes")) {
    // rfind at position 0 tests whether a trace text starts with the prefix. The last such text
    // must also carry the Error ID and Message lines.
    if (t.rfind("GxException = The content-management server reported an error.\nDescription: ", 0) == 0)
      shown = t.find("\nError ID: ") != std::string::npos && t.find("\nMessage: ") != std::string::npos;
  }
  EXPECT_TRUE(shown) << cap.dump();
}

// ---------------------------------------------------------------------------
// Host application

TEST_F(ConfigTool, HostIdLookedUpOnLeavingTheBoxOrAtEnterMovesThePasswordEntry) {
  // Two passes, one leaving the id box and one pressing Enter in it. Each restores the record,
  // empties the password store, resets tool state and logs on again, and that logon writes
  // "QELLIB|1|" plus the admin password.
  for (const bool byEnter : {false, true}) {
    SCOPED_TRACE(byEnter ? "Enter in the id box" : "the id box left");
    storeConfig(sys().config());
    writeHostsFile("");
    resetToolState();
    logOn();
    ASSERT_EQ(hostsFile(), std::string("QELLIB|1|") + kAdminPw);
    qelui::ScriptBackend s;
    auto& d = s.dialog(M, IDD_HOST_APP)
                  .expectTitle("Hollin Host Application - Settings")
                  .expectText(IDC_HOST_NAME, "QELLIB")
                  .expectText(IDC_HOST_ID, "1")
                  .type(IDC_HOST_ID, "2");
    if (!byEnter) d.focus(IDC_HOST_PASSWORD).expectText(IDC_HOST_NAME, "OTHERLIB");
    d.type(IDC_HOST_PASSWORD, "host2-pw").enter();
    qelui::ScopedBackend backend(&s);
    EXPECT_EQ(runDialog(IDD_HOST_APP, HostAppDlgProc), 1);
    EXPECT_TRUE(s.finish().empty()) << ::testing::PrintToString(s.failures());
    const TaVNcfgInfo_t stored = storedConfig();
    EXPECT_EQ(stored.LibSer, "OTHERLIB");
    EXPECT_EQ(stored.HostID, 2);
    EXPECT_EQ(stored.HostPW, "host2-pw");
    // The store's line is replaced with the new name and id but keeps the admin password, not the
    // typed host password.
    EXPECT_EQ(hostsFile(), std::string("OTHERLIB|2|") + kAdminPw);
  }
}

TEST_F(ConfigTool, UnknownHostIdIsRefusedAndTheAcceptedOneRestored) {
  logOn();
  const std::string hosts = hostsFile();
  for (const bool byEnter : {false, true}) {
    SCOPED_TRACE(byEnter ? "Enter" : "focus change");
    qelui::ScriptBackend s;
    // Id 77 is unknown. Both ways of committing it show the error box, restore id 1 and its name,
    // and put focus back on the id box.
    auto& d = s.dialog(M, IDD_HOST_APP).type(IDC_HOST_ID, "77");
    if (byEnter) {
      d.enter();
    } else {
      d.focus(IDC_HOST_PASSWORD);
    }
    d.expectText(IDC_HOST_ID, "1").expectText(IDC_HOST_NAME, "QELLIB").expectFocus(IDC_HOST_ID).escape();
    s.box()
        .expectCaption("Hollin Host Application")
        .expectBoxText("The host ID must be greater than 0.")
        .expectFlags(kErrorBoxFlags);
    qelui::ScopedBackend backend(&s);
    TraceCapture cap;
    EXPECT_EQ(runDialog(IDD_HOST_APP, HostAppDlgProc), 0);
    EXPECT_TRUE(s.finish().empty()) << ::testing::PrintToString(s.failures());
    EXPECT_TRUE(hasLine(cap, 1, "HostAppDlgProc", "no new host name found!"));
  }
  // After both refused passes, the stored id and the password store are unchanged.
  EXPECT_EQ(storedConfig().HostID, 1);
  EXPECT_EQ(hostsFile(), hosts);
}

TEST_F(ConfigTool, HostIdBoxTakesFourDigitsAndAnEmptyIdStoresZero) {
  logOn();
  const std::string hosts = hostsFile();
  qelui::ScriptBackend s;
  // The id box keeps at most four characters, so the fifth digit is dropped. End and four
  // Backspaces then empty it, and an empty id is stored as 0.
  s.dialog(M, IDD_HOST_APP)
      .type(IDC_HOST_ID, "12345")
      .expectText(IDC_HOST_ID, "1234")
      .key(qelui::Key::End)
      .key(qelui::Key::Backspace)
      .key(qelui::Key::Backspace)
      .key(qelui::Key::Backspace)
      .key(qelui::Key::Backspace)
      .enter();
  qelui::ScopedBackend backend(&s);
  EXPECT_EQ(runDialog(IDD_HOST_APP, HostAppDlgProc), 1);
  EXPECT_TRUE(s.finish().empty()) << ::testing::PrintToString(s.failures());
  EXPECT_EQ(storedConfig().HostID, 0);
  EXPECT_EQ(hostsFile(), hosts) << "the password file is not touched";
}

// ---------------------------------------------------------------------------
// Reset, logoff, close

TEST_F(ConfigTool, ResetConfirmedClearsBothServersAndLeavesOnlyRegistration) {
  qelui::ScriptBackend s;
  s.dialog(M, IDD_MAIN)
      .menu(IDM_LOGON)
      .click(IDC_RESET)
      .expectText(IDC_STATUS, " Reset All Configurations: completed.")
      .expectEnabled(IDC_REGISTRATION)
      .expectEnabled(IDC_DEFINITIONS, false)
      .expectEnabled(IDC_HOST_APP, false)
      .expectEnabled(IDC_NX_INFO, false)
      .expectEnabled(IDC_RESET, false)
      .menu(IDM_EXIT);
  logonBlock(s);
  // The confirmation box, with the text of resource string 3026 and Yes/No buttons, is answered
  // Yes.
  s.box()
      .expectCaption("QEL Configuration Tool")
      .expectBoxText(QELLoadString(3026).str())
      .expectFlags(MB_YESNO)
      .answer(IDYES);
  EXPECT_EQ(runProgram(s), 0);
  for (const char* key : {"NXDocumentID", "NXEmailID", "NXSprsdViewID", "NXCrsRefViewID", "NXVersionViewID"})
    EXPECT_EQ(engineValue(key), "<fault>") << key;
  auto ds = sys().connect("qeladmin", kAdminPw);
  TaVNcfgInfo_t info;
  // GetTaVNcfgInfo returns -1 once the configuration item is deleted.
  EXPECT_EQ(GetTaVNcfgInfo(ds.get(), info), -1) << "the configuration item is gone";
}

TEST_F(ConfigTool, ResetRefusedChangesNothing) {
  qelui::ScriptBackend s;
  s.dialog(M, IDD_MAIN)
      .menu(IDM_LOGON)
      .click(IDC_RESET)
      .expectText(IDC_STATUS, " Logged on.")
      .expectEnabled(IDC_RESET)
      .menu(IDM_EXIT);
  logonBlock(s);
  // Answering No keeps the "Logged on." status and the reset button enabled.
  s.box().expectFlags(MB_YESNO).answer(IDNO);
  EXPECT_EQ(runProgram(s), 0);
  EXPECT_EQ(engineValue("NXDocumentID"), "20");
  EXPECT_EQ(storedConfig().ZulDB, QelTestSystem::kZulDB);
}

TEST_F(ConfigTool, ResetFailingPartWayStillEndsNotRegistered) {
  // The second key's deletion is refused, and so is the configuration item's.
  RequestFaultEnv refuse(qel::Env::Current(), {"deleteEngineConfigValue", "NXEmailID"});
  qel::ScopedEnv scope(&refuse);
  std::optional<GxFaultInjection> fault;
  ArmingScript s;
  // The query fault is armed only when the confirmation box appears, so the logon's own queries
  // run normally.
  s.onBox = [&] { fault.emplace(GxFaultOp::kQuery, 1); };
  s.dialog(M, IDD_MAIN)
      .menu(IDM_LOGON)
      .click(IDC_RESET)
      .expectText(IDC_STATUS, " Reset All Configurations: completed.")
      .expectEnabled(IDC_DEFINITIONS, false)
      .expectEnabled(IDC_RESET, false)
      .menu(IDM_EXIT);
  logonBlock(s);
  s.box().answer(IDYES);
  // Two error boxes follow the confirmation, one for the key deletions and one for the
  // configuration item.
  for (int i = 0; i < 2; ++i) {
    s.box()
        .expectCaption("Reset All Configurations")
        .expectBoxText("The configuration could not be reset completely.")
        .expectFlags(kErrorBoxFlags);
  }
  TraceCapture cap;
  EXPECT_EQ(runProgram(s), 0);
  // Disarms the query fault before the record is read back below.
  fault.reset();
  EXPECT_EQ(refuse.failed(), 1);
  EXPECT_TRUE(hasLine(cap, 3, "MainDlgProc", "exception thrown while trying to delete keys"));
  EXPECT_TRUE(hasLine(cap, 1, "MainDlgProc", "CleanTaVNcfgInfo() failed!"));
  // The first key was deleted; the refused second key and all later keys remain.
  EXPECT_EQ(engineValue("NXDocumentID"), "<fault>");
  EXPECT_EQ(engineValue("NXEmailID"), "21") << "the refused key and those after it stay";
  EXPECT_EQ(engineValue("NXVersionViewID"), "3");
  EXPECT_EQ(storedConfig().ZulDB, QelTestSystem::kZulDB) << "the configuration item stays";
}

TEST_F(ConfigTool, ResetWithoutAConnectionShowsTheFailure) {
  logOn();
  // Leaves the global connection present but not logged in.
  dropHLNConnection(pHLNConn);  // as after a session that could not be kept
  // Run the main dialog's reset on this state: enable it as a logon would.
  qelui::ScriptBackend s;
  s.dialog(M, IDD_MAIN).click(IDC_RESET).expectText(IDC_STATUS, " Reset All Configurations: completed.").closeBox();
  s.box().answer(IDYES);
  s.box().expectBoxText("The configuration could not be reset completely.");
  struct EnableReset {
    // Runs MainDlgProc and then enables the reset button at WM_INITDIALOG, standing in for the
    // logon this script skips.
    static INT_PTR proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
      const INT_PTR r = MainDlgProc(dialog, message, wParam, lParam);
      if (message == WM_INITDIALOG) EnableWindow(GetDlgItem(dialog, IDC_RESET), TRUE);
      return r;
    }
  };
  qelui::ScopedBackend backend(&s);
  TraceCapture cap;
  EXPECT_EQ(runDialog(IDD_MAIN, EnableReset::proc), 0);
  EXPECT_TRUE(s.finish().empty()) << ::testing::PrintToString(s.failures());
  // The key deletions fail on the connection that is not logged in, while the configuration item
  // is still deleted. One error box results.
  EXPECT_TRUE(hasLine(cap, 3, "MainDlgProc", "error string = HLNinterfaces has not been logged in"));
  EXPECT_TRUE(hasLine(cap, 3, "MainDlgProc", "CleanTaVNcfgInfo() was successful."));
}

TEST_F(ConfigTool, CloseLogsTheRecordsSessionOut) {
  qelui::ScriptBackend s;
  s.dialog(M, IDD_MAIN).menu(IDM_LOGON).closeBox();
  logonBlock(s);
  const int logouts = logoutsOnServer();
  EXPECT_EQ(runProgram(s), 0);
  // Closing the main dialog ends the records session with exactly one logout.
  EXPECT_EQ(waitForLogouts(logouts + 1), logouts + 1);
}

// ---------------------------------------------------------------------------
// The long-lived session

TEST_F(ConfigTool, ExpiredRecordsSessionLogsInAgainOnce) {
  const std::string dir = root_ + "/short-idle";
  std::filesystem::create_directories(dir);
  HollinServerOptions options;
  options.dbPath = dir + "/hollin.db";
  options.logPath = dir + "/hollin.log";
  // A separate records server started with --session-idle 1. The 2200 ms sleeps below are meant to
  // run past that idle limit.
  options.extraArgs = {"--session-idle", "1"};
  HollinServerProcess server(options);
  logOn();
  // Points the in-memory configuration at this server and replaces the global connection with one
  // logged in there.
  g_cfgInfo.ZulSURL = server.url().c_str();
  g_cfgInfo.HostID = 0;
  dropHLNConnection(pHLNConn);
  pHLNConn = GetHLNConnection(server.url(), QelTestSystem::kZulDB, QelTestSystem::kZulPwd);
  ASSERT_TRUE(pHLNConn != nullptr && pHLNConn->IsLoggedIn());

  std::this_thread::sleep_for(std::chrono::milliseconds(2200));  // past the server's idle limit
  qelui::ScriptBackend s;
  s.dialog(M, IDD_DEFINITIONS).expectText(IDC_DEF_DOCUMENT, "20").expectText(IDC_DEF_VERSIONS, "3").escape();
  s.dialog(M, IDD_HOST_APP).type(IDC_HOST_ID, "1").focus(IDC_HOST_PASSWORD).expectText(IDC_HOST_NAME, "QELLIB").escape();
  qelui::ScopedBackend backend(&s);
  TraceCapture cap;
  // Opening the definitions after the idle period logs in again once, and the values still show.
  EXPECT_EQ(runDialog(IDD_DEFINITIONS, eRInfoDlgProc), 0);
  EXPECT_EQ(cap.count(2, "QELConfig", "reconnectAfterExpiry", "records-server session expired; logging in again."),
            1u);
  // The second wait expires the new session too, so the host lookup logs in again, bringing the
  // count to two.
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  EXPECT_EQ(runDialog(IDD_HOST_APP, HostAppDlgProc), 0);
  EXPECT_TRUE(s.finish().empty()) << ::testing::PrintToString(s.failures());
  EXPECT_EQ(cap.count(2, "QELConfig", "reconnectAfterExpiry", "records-server session expired; logging in again."),
            2u);
  // Drops the connection and closes SOAP connections before the server object goes out of scope.
  dropHLNConnection(pHLNConn);
  qelsoapCloseConnections();
}

}  // namespace
}  // namespace configtool_test
