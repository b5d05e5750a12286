// gxadmin as a program: the commands the demo and the tests script.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/gx/gxdvx.h"
#include "shared/env/env.h"

namespace {

// Runs the built gxadmin binary as a child process inside a private temporary directory, and
// points this process's connector at the same servers file.
class GxAdminToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tool's location comes from the build directory setting; outside ctest the test stops
    // here instead of running a missing binary.
    std::optional<std::string> build = qel::Env::Current()->getSetting("QEL_BUILD_DIR");
    ASSERT_TRUE(build) << "QEL_BUILD_DIR not set (run through ctest)";
    tool_ = *build + "/bin/gxadmin";
    std::string tmpl = qel::Env::Current()->tempDir() + "/gx_tool_XXXXXX";
    // mkdtemp replaces the XXXXXX in tmpl in place, so dir_ is a fresh directory that no other run
    // shares.
    ASSERT_NE(mkdtemp(&tmpl[0]), nullptr);
    dir_ = tmpl;
    servers_ = dir_ + "/servers.conf";
    // The connector in this process uses the servers file the tool writes.
    settings_.set("GXSERVERS", servers_);
    // The overlay is in effect only while scope_ holds it, so GXSERVERS points at this test's file
    // for every connect made in the test body.
    scope_.emplace(&settings_);
  }
  void TearDown() override {
    // The settings scope ends before the directory goes, so nothing in this process still refers
    // to the removed servers file.
    scope_.reset();
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir_;
  }

  struct Result {
    int status;
    std::string out;
  };
  // Runs gxadmin with `args` (shell words), stdin from `input`; stdout and
  // stderr together.
  Result run(const std::string& args, const std::string& input = "") {
    // Input goes to the tool's standard input through printf '%s', which adds no newline of its
    // own, and args is split into words by the shell; 2>&1 folds error messages into out so cases
    // can match either stream.
    std::string cmd = "printf '%s' '" + input + "' | '" + tool_ + "' --servers '" + servers_ + "' " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    Result r{-1, ""};
    if (!p) return r;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    // A tool killed by a signal reports -1 rather than an exit code, so it never matches an
    // expected 0, 1 or 2.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
  }

  std::string tool_, dir_, servers_;
  qel::SettingsOverlay settings_{qel::Env::Current()};
  std::optional<qel::ScopedEnv> scope_;
};

TEST_F(GxAdminToolTest, SetsUpAServerTheConnectorCanUse) {
  ASSERT_EQ(run("create-server DEMO demo.db").status, 0);
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/demo.db").c_str(), &st), 0);
  // The store file must be readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Result r = run("init-qel DEMO", "adminpw\n");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(run("add-user DEMO carol", "carolpw\n").status, 0);
  ASSERT_EQ(run("add-group DEMO team").status, 0);
  ASSERT_EQ(run("add-member DEMO team carol").status, 0);
  r = run("define-item-type DEMO Memo --class 2 Subject:string:80:notnull Pages:integer eRecord:string:8 "
          "eRecordID:string:1000 --child Line Text:string:200");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(run("add-mime-type DEMO application/x-memo memo").status, 0);

  r = run("list item-types DEMO");
  EXPECT_NE(r.out.find("Memo (classification 2)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Subject string(80) not null"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("child Line"), std::string::npos) << r.out;
  r = run("list users DEMO");
  EXPECT_NE(r.out.find("carol: team"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("qeladmin"), std::string::npos) << r.out;
  // The listing names the administrator but must never print the password given on standard input.
  EXPECT_EQ(r.out.find("adminpw"), std::string::npos);
  r = run("list servers");
  EXPECT_NE(r.out.find("DEMO = " + dir_ + "/demo.db"), std::string::npos) << r.out;
  r = run("list mime-types DEMO");
  EXPECT_NE(r.out.find("application/x-memo: memo"), std::string::npos) << r.out;

  GxDatastoreDVX ds;
  // Logs on through the library with the password init-qel read, which shows that the tool and the
  // connector use one servers file and one store.
  ds.connect("DEMO", "qeladmin", "adminpw", "");
  std::unique_ptr<GxDDO> m(ds.createDDO("Memo", 1));
  m->setData(m->dataId("Subject"), GxAny("hello"));
  m->add();
  GxDatastoreDVX carol;
  // This logon succeeds only if add-user stored the password read from standard input.
  carol.connect("DEMO", "carol", "carolpw", "");
  r = run("list items DEMO Memo");
  EXPECT_NE(r.out.find("Subject=hello"), std::string::npos) << r.out;
}

TEST_F(GxAdminToolTest, ErrorsAreClearAndChangeNothing) {
  ASSERT_EQ(run("create-server DEMO demo.db").status, 0);
  struct Case {
    const char* args;
    int status;
    const char* says;
  } cases[] = {
      {"", 2, "no command"},
      {"frobnicate", 2, "unknown command"},
      {"add-group", 2, "wrong number of arguments"},
      {"create-server DEMO other.db", 1, "already listed"},
      {"add-group NOPE g", 1, "unknown server"},
      {"define-item-type DEMO T a:float", 2, "type must be string or integer"},
      {"define-item-type DEMO T a:string", 2, "needs a length"},
      {"define-item-type DEMO T a:string:0", 1, "maximum length"},
      {"define-item-type DEMO T a:string:5 a:integer", 1, "defined twice"},
      {"define-item-type DEMO T --class 3", 2, "--class must be 1 or 2"},
      {"add-member DEMO nogroup nobody", 1, "unknown group"},
      {"add-mime-type DEMO nonsense x", 1, "type/subtype"},
      {"list frogs DEMO", 2, "cannot list"},
      // Passwords are never arguments; the refusal says how to give them.
      {"add-user DEMO dave dave-pw", 2, "add-user takes no password argument"},
      {"add-user DEMO dave dave-pw", 2, "--password-file FILE"},
      {"set-password DEMO dave dave-pw", 2, "set-password takes no password argument"},
      {"init-qel DEMO admin-pw", 2, "standard input"},
      {"add-user DEMO dave --password-file", 2, "--password-file needs FILE"},
      {"add-user DEMO dave --password-file nonexistent.pw", 1, "cannot open password file nonexistent.pw"},
  };
  // Each case must both exit with its status (2 for usage errors, 1 for refused operations) and
  // name the problem in its output.
  for (const Case& c : cases) {
    Result r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
  }
  // Cases that pass a password as a word are run again to check that the refusal does not echo it
  // back.
  for (const Case& c : cases) {
    const std::string args = c.args;
    for (const char* secret : {"dave-pw", "admin-pw"})
      if (args.find(secret) != std::string::npos) {
        EXPECT_EQ(run(c.args).out.find(secret), std::string::npos) << "the refusal repeats no password";
      }
  }
  Result r = run("list item-types DEMO");
  EXPECT_EQ(r.status, 0);
  // An empty listing shows that none of the rejected define-item-type calls left a partial type
  // behind.
  EXPECT_EQ(r.out, "");  // none of the failed definitions was stored
  r = run("list users DEMO");
  EXPECT_EQ(r.out.find("dave"), std::string::npos) << r.out;
  r = run("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("define-item-type"), std::string::npos);
}

}  // namespace
