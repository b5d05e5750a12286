// qelhost, the command-line host application, against both servers.
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hostapp/host_commands.h"
#include "shared/env/env.h"
#include "tests/testing/qel_system_test.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Outcome {
  int status;
  std::string out, err;
};

// Runs qelhost in-process without adding a --servers option; `input` is the whole of its standard
// input.
Outcome qelhost(const std::vector<std::string>& args, const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = RunQelhost(args, in, out, err);
  return {status, out.str(), err.str()};
}

// A record file is Key=Value lines: comments and blank lines are skipped, a trailing carriage
// return is dropped, an empty value is allowed and eleven keys are accepted; an empty result means
// success.
TEST(QelhostRecordFile, ParsesTheElevenKeys) {
  std::istringstream text(
      "# joins QELLIB to the records server\n"
      "LibSer=QELLIB\nZulHost=127.0.0.1\nZulDB=HollinDS\nZulPwd=a=b\n"
      "ZulURL=http://x/\nZulSURL=http://y/\r\nZulORB=-1\n\nHostID=7\nHostPW=\n"
      "Outlook=QELMail\nQELPwd=secret\n");
  TaVNcfgInfo_t i;
  ASSERT_EQ("", ParseConfigRecord(text, i));
  EXPECT_STREQ("QELLIB", i.LibSer.c_str());
  EXPECT_STREQ("a=b", i.ZulPwd.c_str());  // only the first "=" separates
  EXPECT_STREQ("http://y/", i.ZulSURL.c_str());
  EXPECT_EQ(-1, i.ZulORB);
  EXPECT_EQ(7, i.HostID);
  EXPECT_STREQ("", i.HostPW.c_str());
  EXPECT_STREQ("secret", i.QELPwd.c_str());
}

// Each error names the 1-based line and the key: unknown keys, a key given twice, and numbers that
// are empty, non-numeric, carry a trailing space or do not fit in 32 bits are all rejected.
TEST(QelhostRecordFile, RejectsWhatItCannotStore) {
  const struct {
    const char* text;
    const char* reason;
  } rows[] = {
      {"LibSer=A\nNoSuchKey=1\n", "line 2: unknown key NoSuchKey"},
      {"HostID=1\nHostID=2\n", "line 2: HostID given twice"},
      {"HostID=one\n", "line 1: HostID is not a number"},
      {"HostID=\n", "line 1: HostID is not a number"},
      {"ZulORB=4294967296\n", "line 1: ZulORB is not a number"},  // beyond 32 bits
      {"HostID=1 \n", "line 1: HostID is not a number"},
      {"LibSer\n", "line 1: expected Key=Value"},
  };
  for (const auto& r : rows) {
    std::istringstream text(r.text);
    TaVNcfgInfo_t i;
    EXPECT_EQ(r.reason, ParseConfigRecord(text, i)) << r.text;
  }
}

// Missing or unknown commands, missing or unknown arguments all exit with 2 and print the usage
// text; --help exits with 0.
TEST(QelhostCommandLine, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> rows = {
      {}, {"no-such-command"}, {"session", "QELLIB"}, {"session", "QELLIB", "bob", "--nope"},
      {"set-config", "QELLIB", "qeladmin"}, {"show-config", "QELLIB"}};
  for (const auto& args : rows) {
    const Outcome r = qelhost(args, "pw\n");
    EXPECT_EQ(2, r.status) << r.err;
    EXPECT_THAT(r.err, HasSubstr("usage: qelhost"));
  }
  EXPECT_EQ(0, qelhost({"--help"}, "").status);
}

// show-config fails in both cases below, but the message tells whether the run reached the server:
// "no readable configuration record" when logon worked, "cannot log on" when the servers file in
// use does not know it.
TEST(QelhostServersOption, EachRunSeesOnlyItsOwnServersFile) {
  GxTestServer alpha("ALPHA");
  GxTestServer beta("BETA");  // its servers file is the one in force around the runs
  const std::optional<std::string> ambient = qel::Env::Current()->getSetting("GXSERVERS");
  // Constructing beta made its servers file the ambient GXSERVERS setting, which the rows without
  // --servers rely on.
  ASSERT_EQ(ambient, beta.serversFile());
  const std::string password = std::string(GxTestServer::kQelAdminPw) + "\n";
  const struct {
    std::vector<std::string> servers;  // the --servers option, or none
    std::string server;
    bool known;
  } rows[] = {
      {{"--servers", alpha.serversFile()}, "ALPHA", true},
      {{"--servers", alpha.serversFile()}, "BETA", false},
      {{}, "ALPHA", false},  // alpha's run left nothing behind
      {{"--servers", beta.serversFile()}, "BETA", true},
      {{"--servers", beta.serversFile()}, "ALPHA", false},
      {{}, "BETA", true},
  };
  for (const auto& r : rows) {
    std::vector<std::string> args = r.servers;
    for (const char* a : {"show-config", r.server.c_str(), "qeladmin"}) args.push_back(a);
    const Outcome o = qelhost(args, password);
    // Labels each failure with the servers file used (or "(ambient)") and the server name.
    const std::string what = (r.servers.empty() ? "(ambient)" : r.servers[1]) + " " + r.server;
    EXPECT_EQ(1, o.status) << what;
    // Logged on, but no record stored there; or no such server at all.
    EXPECT_THAT(o.err, HasSubstr(r.known ? "no readable configuration record on " + r.server
                                         : "cannot log on to " + r.server))
        << what;
    // A --servers option must not change the process's GXSERVERS setting, even for the length of
    // the run.
    EXPECT_EQ(ambient, qel::Env::Current()->getSetting("GXSERVERS")) << what;
  }
}

class QelhostE2e : public QelSystemTest {};

// session logs on, prints the logon name, the records server's URL and version, the view and
// record types with their ids, and the action mask, then logs off.
TEST_F(QelhostE2e, SessionShowsWhatTheUserSees) {
  const Outcome r = qelhost({"session", "QELLIB", "alice"}, std::string(QelTestSystem::kAlicePw) + "\n");
  ASSERT_EQ(0, r.status) << r.err;
  const std::string url = sys().recordsServer().url();
  EXPECT_THAT(r.out, HasSubstr("logged on        QELLIB::@%@::alice\n"));
  EXPECT_THAT(r.out, HasSubstr("records server   " + url + " (hollin-server 1.0)\n"));
  EXPECT_THAT(r.out, HasSubstr("NXDocumentID     20   Document\n"));
  EXPECT_THAT(r.out, HasSubstr("NXEmailID        21   E-mail\n"));
  EXPECT_THAT(r.out, HasSubstr("NXSprsdViewID    2    Supersede\n"));
  EXPECT_THAT(r.out, HasSubstr("NXVersionViewID  3    Versions\n"));
  EXPECT_THAT(r.out, HasSubstr("NXCrsRefViewID   4    Cross-reference\n"));
  EXPECT_THAT(r.out, HasSubstr("action mask      0x5B (may declare records)\n"));
  EXPECT_THAT(r.out, HasSubstr("logged off\n"));
}

TEST_F(QelhostE2e, AdminSessionHasEveryRight) {
  const Outcome r = qelhost({"session", "QELLIB", "bob", "--admin"}, std::string(QelTestSystem::kBobPw) + "\n");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_THAT(r.out, HasSubstr("logged on        administrator\n"));
  EXPECT_THAT(r.out, HasSubstr("action mask      0xFF (may declare records)\n"));
}

// A wrong password, an empty standard input, and a wrong host password in the stored configuration
// each exit with 1 and say which step failed.
TEST_F(QelhostE2e, FailuresExitWithOne) {
  Outcome r = qelhost({"session", "QELLIB", "alice"}, "wrong-password\n");
  EXPECT_EQ(1, r.status);
  EXPECT_THAT(r.err, HasSubstr("cannot log on to QELLIB as alice"));

  r = qelhost({"session", "QELLIB", "alice"}, "");
  EXPECT_EQ(1, r.status);
  EXPECT_THAT(r.err, HasSubstr("no password"));

  // A copy of the stored configuration with only the host password changed, stored back, so the
  // content server logon still succeeds and only the records-server logon fails.
  TaVNcfgInfo_t wrong = sys().config();
  wrong.HostPW = "not-the-host-pw";
  sys().storeConfig(wrong);
  r = qelhost({"session", "QELLIB", "alice"}, std::string(QelTestSystem::kAlicePw) + "\n");
  EXPECT_EQ(1, r.status);
  EXPECT_THAT(r.err, HasSubstr("records-server logon failed"));
  // The failure comes before anything is printed as logged on.
  EXPECT_THAT(r.out, Not(HasSubstr("logged on")));
}

// set-config stores a parsed record file on the server, show-config prints it with every password
// replaced by "(set)", and a file that fails to parse leaves the stored record as it was.
TEST_F(QelhostE2e, SetConfigStoresTheRecordAndShowConfigHidesPasswords) {
  const std::string file = sys().contentServer().writeFile(
      "record.conf", "LibSer=QELLIB\nZulDB=HollinDS\nZulPwd=zul-secret\nZulSURL=http://h:1/\n"
                     "HostID=3\nHostPW=host-secret\nQELPwd=qel-secret\nOutlook=QELMail\n");
  const std::string adminPw = std::string(GxTestServer::kQelAdminPw) + "\n";
  Outcome r = qelhost({"set-config", "QELLIB", "qeladmin", file}, adminPw);
  ASSERT_EQ(0, r.status) << r.err;

  // Read back through the library, not through qelhost.
  auto ds = sys().contentServer().connectAdmin();
  TaVNcfgInfo_t stored;
  ASSERT_EQ(0, GetTaVNcfgInfo(ds.get(), stored));
  EXPECT_STREQ("http://h:1/", stored.ZulSURL.c_str());
  EXPECT_EQ(3, stored.HostID);
  EXPECT_STREQ("host-secret", stored.HostPW.c_str());
  // Keys the file leaves out are stored as empty strings.
  EXPECT_STREQ("", stored.ZulHost.c_str());

  r = qelhost({"show-config", "QELLIB", "qeladmin"}, adminPw);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_THAT(r.out, HasSubstr("ZulSURL  http://h:1/\n"));
  EXPECT_THAT(r.out, HasSubstr("HostPW   (set)\n"));
  EXPECT_THAT(r.out, HasSubstr("ZulHost  \n"));
  for (const char* secret : {"zul-secret", "host-secret", "qel-secret"})
    EXPECT_THAT(r.out, Not(HasSubstr(secret)));

  // A bad record file stores nothing.
  const std::string bad = sys().contentServer().writeFile("bad.conf", "HostID=x\n");
  r = qelhost({"set-config", "QELLIB", "qeladmin", bad}, adminPw);
  EXPECT_EQ(1, r.status);
  EXPECT_THAT(r.err, HasSubstr("HostID is not a number"));
  // HostID is still 3 from the first set-config, so the bad file stored nothing.
  ASSERT_EQ(0, GetTaVNcfgInfo(ds.get(), stored));
  EXPECT_EQ(3, stored.HostID);
}

}  // namespace
