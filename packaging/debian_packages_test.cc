// The Debian packages cpack makes from this build: what each holds and
// depends on, the records server's systemd unit, and the demo's host steps
// run from the packages unpacked into a scratch root (dpkg -x).
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "packaging/testing/scratch.h"
#include "tests/testing/hollin_server_process.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace qel::packaging;
namespace fs = std::filesystem;

// The static members set up once in SetUpTestSuite are shared by every test; a setup problem is
// kept in skip_ (a tool is missing) or failure_ (build or packaging broke) instead of being
// raised, and SetUp turns it into a skip or a failed assertion for each test.
class DebianPackages : public ::testing::Test {
 protected:
  // cpack once for the suite (it strips and compresses: seconds), then every
  // package unpacked into one root.
  static void SetUpTestSuite() {
    // Without the build directory there is no CPackConfig.cmake to pack, so this counts as a
    // failure rather than a skip.
    const std::string build = setting("QEL_BUILD_DIR");
    if (build.empty()) {
      failure_ = "QEL_BUILD_DIR not set (run through ctest)";
      return;
    }
    // Every tool is checked, and each one missing overwrites skip_, so the reason names the last
    // one that is missing.
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps"}) {
      if (!onPath(tool)) skip_ = std::string(tool) + " is not installed (dpkg, dpkg-dev)";
    }
    if (!fs::exists(QEL_CPACK)) skip_ = "cpack is not installed";
    if (!skip_.empty()) return;
    // Owned by the suite and deleted in TearDownTestSuite; it stays nullptr while the suite is
    // skipped.
    scratch_ = new Scratch("qel-debs");
    // cpack runs inside the scratch directory, and "-B debs" puts every .deb under debs/, which
    // deb() and the unpacking loop rely on.
    const Outcome r = run(std::string(QEL_CPACK) + " --config " + shellQuoted(build + "/CPackConfig.cmake") + " -B debs",
                          scratch_->path());
    if (r.status != 0) {
      failure_ = "cpack failed:\n" + r.out + r.err;
      return;
    }
    // All packages are extracted into the same root so their files sit together as on an installed
    // system; "|| exit 1" stops at the first package that fails to unpack.
    const Outcome x = run("for p in debs/*.deb; do dpkg-deb -x \"$p\" root || exit 1; done", scratch_->path());
    if (x.status != 0) failure_ = "dpkg-deb -x failed: " + x.err;
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }
  // A skip reason wins over a failure, and either one stops the test before it reaches scratch_.
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_EQ("", failure_);
  }

  static std::string dir() { return scratch_->path(); }
  static std::string root() { return scratch_->path() + "/root"; }
  // The version is pasted in at compile time and the rest is left as a shell glob, so "libqel"
  // gives "debs/libqel_<version>_*.deb", which only resolves when the command runs in dir().
  static std::string deb(const std::string& package) {
    return "debs/" + package + "_" QEL_TEST_VERSION "_*.deb";
  }

  static inline Scratch* scratch_ = nullptr;
  static inline std::string failure_, skip_;
};

TEST_F(DebianPackages, EachHoldsItsPartAndDependsOnTheLibraries) {
  // Each row is one package: paths its listing must hold, texts that must not appear anywhere in
  // the listing, and texts its Depends field must contain.
  const struct {
    const char* package;
    std::vector<const char*> holds;
    std::vector<const char*> lacks;
    std::vector<const char*> depends;  // texts of its Depends field
  } rows[] = {
      {"libqel",
       {"./usr/lib/libQELUtilities.so", "./usr/lib/libqelenv.so", "./usr/lib/libTaVNmailMod08.so",
        "./usr/share/qel/qelresource/de.txt", "./usr/share/qel/help/qelchelp_en/qelhdmde.htm"},
       {"./usr/bin/", "./usr/include/", "libqelui_gtk.so"},
       {"libcurl4", "libsqlite3-0"}},
      {"libqel-dev",
       {"./usr/include/qel/utilities/QELUtilities.h", "./usr/lib/cmake/QEL/QELTargets.cmake",
        "./usr/lib/pkgconfig/qelutilities.pc"},
       {"./usr/lib/libQELUtilities.so"},
       {"libqel (= " QEL_TEST_VERSION ")"}},
      {"qel-tools",
       {"./usr/bin/qelhost", "./usr/bin/gxadmin", "./usr/bin/QELconfig", "./usr/share/man/man1/qelhost.1",
        "./usr/share/bash-completion/completions/gxadmin"},
       {"./usr/bin/hollin-server", "./usr/lib/libQELUtilities.so"},
       {"libqel (= " QEL_TEST_VERSION ")"}},
      {"hollin-server",
       {"./usr/bin/hollin-server", "./usr/lib/systemd/system/hollin-server.service",
        "./usr/lib/sysusers.d/hollin-server.conf", "./usr/share/qel/seed/default.xml",
        "./usr/share/man/man1/hollin-server.1"},
       {"./usr/bin/qelhost"},
       {"libqel (= " QEL_TEST_VERSION ")", "libsodium23", "libmicrohttpd12"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.package);
    // ASSERT ends the whole test at the first package that cannot be listed.
    const Outcome list = run("dpkg-deb -c " + deb(row.package), dir());
    ASSERT_EQ(0, list.status) << list.err;
    // dpkg-deb -c ends each entry's line with its path, so matching the path plus a newline keeps
    // a longer path that merely starts with it from passing.
    for (const char* path : row.holds) EXPECT_THAT(list.out, HasSubstr(std::string(path) + "\n")) << path;
    // These match anywhere in the listing, so a prefix such as "./usr/bin/" rules out every file
    // below it.
    for (const char* path : row.lacks) EXPECT_THAT(list.out, Not(HasSubstr(path))) << path;
    const Outcome fields = run("dpkg-deb -f " + deb(row.package) + " Package Version Depends", dir());
    ASSERT_EQ(0, fields.status) << fields.err;
    EXPECT_THAT(fields.out, HasSubstr(std::string("Package: ") + row.package + "\n"));
    EXPECT_THAT(fields.out, HasSubstr("Version: " QEL_TEST_VERSION "\n"));
    // Matched as substrings, so other entries around them are allowed; the three packages built on
    // libqel must pin it to exactly this build's version.
    for (const char* dependency : row.depends) EXPECT_THAT(fields.out, HasSubstr(dependency));
  }
  // The desktop dialogs come apart, so that a server needs no GTK.
  const Outcome libs = run("dpkg-deb -f " + deb("libqel") + " Depends", dir());
  // Any mention of gtk in libqel's Depends fails the test.
  EXPECT_THAT(libs.out, Not(HasSubstr("gtk")));
}

TEST_F(DebianPackages, TheServerUnitRunsItAsItsOwnUserWithItsStoreUnderVarLib) {
  // Read from the unpacked root; an empty result means the unit is missing or unreadable, and the
  // ASSERT then skips the text checks.
  const std::string unit = readFile(root() + "/usr/lib/systemd/system/hollin-server.service");
  ASSERT_FALSE(unit.empty());
  // The newlines on both sides make each match a whole line of the unit.
  EXPECT_THAT(unit, HasSubstr("\nUser=hollin\n"));
  EXPECT_THAT(unit, HasSubstr("\nStateDirectory=hollin-server\n"));
  // Only the start of ExecStart is fixed; what follows the database directory is not checked.
  EXPECT_THAT(unit, HasSubstr("\nExecStart=/usr/bin/hollin-server --port 18080 --db /var/lib/hollin-server/"));
  EXPECT_TRUE(fs::is_regular_file(root() + "/usr/bin/hollin-server"));
  EXPECT_THAT(readFile(root() + "/usr/lib/sysusers.d/hollin-server.conf"),
              HasSubstr("u hollin - \"Hollin records server\" /var/lib/hollin-server"));

  // The maintainer scripts make the user and start the unit; they must at
  // least parse.
  const Outcome scripts = run("dpkg-deb -e " + deb("hollin-server") + " control && for s in postinst prerm postrm; "
                              "do test -x control/$s && sh -n control/$s || echo \"bad $s\"; done",
                              dir());
  // The loop prints "bad NAME" for a script that is not executable or fails sh -n, so empty output
  // means all three passed, while a nonzero status comes from dpkg-deb -e failing.
  EXPECT_EQ(0, scripts.status) << scripts.err;
  EXPECT_EQ("", scripts.out);

  // systemd's own review of the sandbox: "OK" is an exposure below 5 of 10.
  if (!onPath("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  // --offline=true reviews the unit file on disk without asking a running systemd.
  const Outcome review = run("systemd-analyze security --offline=true --no-pager " +
                                 shellQuoted(root() + "/usr/lib/systemd/system/hollin-server.service"),
                             dir());
  const std::string lead = "Overall exposure level for hollin-server.service: ";
  const size_t at = review.out.find(lead);
  ASSERT_NE(std::string::npos, at) << review.out << review.err;
  // std::stod reads the number right after the lead and ignores the text that follows; it throws
  // if no number is there.
  const double exposure = std::stod(review.out.substr(at + lead.size()));
  EXPECT_LT(exposure, 2.0) << review.out.substr(at);
}

// The host steps of scripts/demo with the unpacked programs: the records
// server from the root on a free port, gxadmin making the content store,
// qelhost storing the configuration record and a user's session.
TEST_F(DebianPackages, TheDemoHostStepsRunFromTheUnpackedRoot) {
  const std::string usr = root() + "/usr";
  // unresolvedLibraries must return empty for every program in bin and every library in lib,
  // looked at with the build directory and scratch directory given.
  EXPECT_EQ("", unresolvedLibraries(shellQuoted(usr) + "/bin/* " + shellQuoted(usr) + "/lib/*.so", setting("QEL_BUILD_DIR"),
                                    dir()));

  // The server runs the unpacked binary with the packaged seed, keeping its database and log in
  // the scratch directory.
  HollinServerOptions options;
  options.program = usr + "/bin/hollin-server";
  options.seedPath = usr + "/share/qel/seed/default.xml";
  options.dbPath = dir() + "/hollin.db";
  options.logPath = dir() + "/hollin-server.log";
  HollinServerProcess server(options);

  // Prefixing each command with a GXSERVERS assignment makes gxadmin and qelhost share one servers
  // file in the scratch directory.
  const std::string env = "GXSERVERS=" + shellQuoted(dir() + "/gxservers.conf") + " ";
  const std::string gxadmin = env + shellQuoted(usr + "/bin/gxadmin") + " ";
  const std::string qelhost = env + shellQuoted(usr + "/bin/qelhost") + " ";
  // Each password ends in a newline because, with no terminal on standard input, the tools read
  // the password as its first line.
  const std::string adminPw = "qeladmin-pw\n", alicePw = "alice-pw-123\n";
  const struct {
    std::string command;
    std::string input;
  } steps[] = {
      {gxadmin + "create-server QELLIB " + shellQuoted(dir() + "/QELLIB.db"), ""},
      {gxadmin + "init-qel QELLIB", adminPw},
      {gxadmin + "add-user QELLIB alice", alicePw},
  };
  // The steps run in order and the first failure ends the test, since each later step works on the
  // store the earlier ones made.
  for (const auto& step : steps) {
    const Outcome r = run(step.command, dir(), step.input);
    ASSERT_EQ(0, r.status) << step.command << "\n" << r.err;
  }

  // Written in the Key=Value form that ParseConfigRecord reads; QELPwd is the same password
  // init-qel was given.
  const std::string record = dir() + "/record.txt";
  {
    std::ofstream out(record);
    out << "ZulHost=127.0.0.1\nZulDB=HollinDS\nZulPwd=hollin-admin\nZulURL=" << server.url()
        << "\nZulSURL=" << server.url() << "\nHostID=1\nHostPW=host-pw\nOutlook=QELMail\nQELPwd=qeladmin-pw\n";
  }
  // Leaves the record, which holds passwords, readable and writable by its owner only.
  fs::permissions(record, fs::perms::owner_read | fs::perms::owner_write);
  // qeladmin logs on with adminPw from standard input, the password init-qel set.
  Outcome r = run(qelhost + "set-config QELLIB qeladmin " + shellQuoted(record), dir(), adminPw);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("configuration record stored on QELLIB\n", r.out);

  r = run(qelhost + "session QELLIB alice", dir(), alicePw);
  ASSERT_EQ(0, r.status) << r.err;
  // Both ZulURL and ZulSURL hold this URL, so seeing it shows the session read back the stored
  // record.
  EXPECT_THAT(r.out, HasSubstr("records server   " + server.url()));
  // The rows are matched with their padding, so the column layout is checked too.
  EXPECT_THAT(r.out, HasSubstr("NXDocumentID     20   Document\n"));
  EXPECT_THAT(r.out, HasSubstr("NXCrsRefViewID   4    Cross-reference\n"));
  EXPECT_THAT(r.out, HasSubstr("logged off\n"));

  // The server has to exit with status 0 when stopped.
  EXPECT_EQ(0, server.stop());
}

}  // namespace
