// Many processes on one server (on either engine), and what a server on
// PostgreSQL adds: connection strings in the servers file, gxadmin on it.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gx/gx_test_fixture.h"
#include "shared/env/env.h"

namespace {

using DsPtr = std::unique_ptr<GxDatastoreDVX>;

// Two more users let four processes each log on as a different user.
class GxManyWritersTest : public GxServerFixture {
 protected:
  void SetUp() override {
    GxServerFixture::SetUp();
    // If the base SetUp skipped or failed there is no server to add users to.
    if (IsSkipped() || HasFatalFailure()) return;
    GxStoreAdminDVX admin(servers_, "TESTSRV");
    for (const char* u : {"carol", "dave"}) admin.addUser(u, std::string(u) + "pw");
  }

  // Children connect first, say so, and wait for the start: the race is
  // between the operations, not the logons.
  std::vector<int> race(int n, const std::function<int(GxDatastoreDVX&, int)>& op) {
    // Children report on `ready` once connected and wait for a byte on `go`; the result holds each
    // child's exit status: op's return value, 100 plus the exception id for a GxException, or -1
    // if the child did not exit normally, and it is empty when a pipe cannot be made.
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return {};
    std::vector<pid_t> kids;
    for (int i = 0; i < n; ++i) {
      pid_t pid = fork();
      if (pid == 0) {
        close(ready[0]);
        close(go[1]);
        int status = 1;
        try {
          // Child i logs on as user i % 4, so four children use four different users.
          static const char* users[] = {"alice", "bob", "carol", "dave"};
          GxDatastoreDVX ds;
          ds.connect("TESTSRV", users[i % 4], (std::string(users[i % 4]) + "pw").c_str(), "");
          char c = 'r';
          if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(1);
          status = op(ds, i);
        } catch (const GxException& e) {
          if (e.exceptionId() != GX_EXC_CHECKED_OUT)
            fprintf(stderr, "child %d: %s [%d]\n", i, e.description(), e.exceptionId());
          // Worked case: a refused checkout exits with 100 + GX_EXC_CHECKED_OUT; those are
          // expected, so only other exceptions are printed.
          status = 100 + e.exceptionId();
        }
        // _exit keeps the forked child from running the exit handlers and static destructors it
        // inherited from the test process.
        _exit(status);
      }
      kids.push_back(pid);
    }
    close(ready[1]);
    close(go[0]);
    char c;
    for (int i = 0; i < n; ++i)
      if (read(ready[0], &c, 1) != 1) break;
    // One byte per child, so each child's single read gets its own start signal.
    std::string all(static_cast<size_t>(n), 'g');
    EXPECT_EQ(write(go[1], all.data(), all.size()), static_cast<ssize_t>(all.size()));
    close(go[1]);
    close(ready[0]);
    std::vector<int> out;
    for (pid_t pid : kids) {
      int st = 0;
      waitpid(pid, &st, 0);
      // A child killed by a signal counts as -1.
      out.push_back(WIFEXITED(st) ? WEXITSTATUS(st) : -1);
    }
    return out;
  }
};

// The item is created and its pid taken in a scope that closes before the race, and then four
// processes check it out at once: exactly one exits 0 and the other three exit with 100 +
// GX_EXC_CHECKED_OUT.
TEST_F(GxManyWritersTest, ProcessesCheckingOutOneItemHaveOneWinnerAndTheRestGetException12) {
  std::string pid;
  {
    DsPtr ds(connectAs("alice", "alicepw"));
    std::unique_ptr<GxDDO> d(ds->createDDO("Doc", 1));
    setText(d.get(), "Req", "x");
    d->add();
    pid = d->getPidString().str();
  }
  std::vector<int> st = race(4, [&](GxDatastoreDVX& ds, int) {
    std::unique_ptr<GxDDO> d(ds.createDDOFromPid(pid.c_str()));
    ds.checkOut(d.get());
    return 0;
  });
  ASSERT_EQ(st.size(), 4u);
  int winners = 0, refused = 0;
  for (int s : st) {
    if (s == 0) ++winners;
    if (s == 100 + GX_EXC_CHECKED_OUT) ++refused;
  }
  EXPECT_EQ(winners, 1) << "statuses " << st[0] << " " << st[1] << " " << st[2] << " " << st[3];
  EXPECT_EQ(refused, 3);
}

// The configuration record's pattern: look for the record inside a
// transaction and add it when missing. Writers take turns for the whole
// transaction, so the processes make exactly one.
TEST_F(GxManyWritersTest, ProcessesCreatingAMissingRecordMakeExactlyOne) {
  // Each child writes its own index into Req, and all four must exit 0; a fresh connection
  // afterwards must see exactly one record.
  std::vector<int> st = race(4, [&](GxDatastoreDVX& ds, int i) {
    ds.startTransaction();
    if (countOf(&ds, "/Doc[@Title=\"config\"]") == 0) {
      std::unique_ptr<GxDDO> d(ds.createDDO("Doc", 1));
      setText(d.get(), "Title", "config");
      setText(d.get(), "Req", std::to_string(i).c_str());
      d->add();
    }
    ds.commit();
    return 0;
  });
  EXPECT_EQ(st, (std::vector<int>{0, 0, 0, 0}));
  DsPtr ds(connectAs("bob", "bobpw"));
  EXPECT_EQ(countOf(ds.get(), "/Doc[@Title=\"config\"]"), 1);
}

// ---- PostgreSQL only ----------------------------------------------------------

class GxPgServerTest : public GxServerFixture {
 protected:
  // The skip comes before the base SetUp, so no server is created for a test that will not run.
  void SetUp() override {
    if (!onPostgres()) GTEST_SKIP() << "runs in the PostgreSQL pass (gx_test_pg)";
    GxServerFixture::SetUp();
  }
  std::string uri() const { return cluster_->connInfo(database_); }
  std::string readServers() const {
    std::ifstream in(servers_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

// Takes the password from the last ':' field of the pass file's first line and puts it into a URI
// and a key=value string; createServer must refuse both with GX_EXC_SERVERS_FILE and leave the
// servers file byte for byte as it was.
TEST_F(GxPgServerTest, ConnectionStringsWithAPasswordAreRefusedAndNeverWritten) {
  std::string secret;
  {
    std::ifstream in(cluster_->passFile());
    std::getline(in, secret);
    secret = secret.substr(secret.rfind(':') + 1);
  }
  // The URI without its query part.
  const std::string base = uri().substr(0, uri().find('?'));
  const std::string other = cluster_->newDatabaseName("gxpw");
  const std::string before = readServers();
  for (const std::string& bad : {base + "?password=" + secret,
                                 "pg:host=127.0.0.1 port=" + std::to_string(cluster_->port()) + " user=qeltest dbname=" +
                                     other + " password=" + secret}) {
    EXPECT_EQ(exceptionIdOf([&] { GxStoreAdminDVX::createServer(servers_, "PW", bad); }), GX_EXC_SERVERS_FILE) << bad;
  }
  EXPECT_EQ(readServers(), before) << "nothing written";
  // A line someone wrote by hand is refused at connect.
  std::ofstream(servers_, std::ios::app) << "HANDMADE = " << base << "?password=" << secret << "\n";
  GxDatastoreDVX ds;
  EXPECT_EQ(exceptionIdOf([&] { ds.connect("HANDMADE", "alice", "alicepw", ""); }), GX_EXC_SERVERS_FILE);
  // The key=value form with the pass file works like the URI.
  const std::string kv = "pg:host=127.0.0.1 port=" + std::to_string(cluster_->port()) + " user=qeltest dbname=" +
                         other + " passfile=" + cluster_->passFile();
  // The key=value form naming a pass file is accepted; connecting by the lower-case name returns
  // the stored spelling as the datastore name.
  GxStoreAdminDVX::createServer(servers_, "KV", kv);
  GxStoreAdminDVX(servers_, "KV").addUser("erin", "erinpw");
  ds.connect("kv", "erin", "erinpw", "");
  EXPECT_EQ(ds.getDatastoreName(), "KV");
  ds.disconnect();
  cluster_->dropDatabase(other);
}

// A second server on a database that already holds one gives GX_EXC_DUPLICATE; then a URI with no
// password source and a database without a server's tables must both fail at connect with
// GX_EXC_SERVERS_FILE.
TEST_F(GxPgServerTest, ADatabaseHoldsOneServerAndAnUnreachableOneIsException14) {
  EXPECT_EQ(exceptionIdOf([&] { GxStoreAdminDVX::createServer(servers_, "AGAIN", uri()); }), GX_EXC_DUPLICATE);
  const std::string base = uri().substr(0, uri().find('?'));
  std::ofstream(servers_, std::ios::app) << "NOPASS = " << base << "\n"
                                         << "EMPTYDB = " << cluster_->connInfo("postgres") << "\n";
  qel::SettingsOverlay noPassword(qel::Env::Current());
  noPassword.set("PGPASSWORD", std::nullopt);
  noPassword.set("PGPASSFILE", std::nullopt);
  // With HOME moved to the test directory, libpq finds no default pass file under the real home.
  noPassword.set("HOME", dir_);
  qel::ScopedEnv use(&noPassword);
  GxDatastoreDVX ds;
  EXPECT_EQ(exceptionIdOf([&] { ds.connect("NOPASS", "alice", "alicepw", ""); }), GX_EXC_SERVERS_FILE);
  EXPECT_EQ(exceptionIdOf([&] { ds.connect("EMPTYDB", "alice", "alicepw", ""); }), GX_EXC_SERVERS_FILE)
      << "a database without a server's tables";
}

TEST_F(GxPgServerTest, GxadminCreatesAndInitialisesAServerOnADatabase) {
  std::optional<std::string> build = qel::Env::Current()->getSetting("QEL_BUILD_DIR");
  ASSERT_TRUE(build) << "QEL_BUILD_DIR not set (run through ctest)";
  const std::string db = cluster_->newDatabaseName("gxtool");
  const std::string target = cluster_->connInfo(db);
  // Runs gxadmin from the build directory through a shell, feeding `input` as one line on stdin,
  // and returns the exit status with stdout and stderr combined; arguments are wrapped in single
  // quotes, so they must not contain one themselves.
  auto run = [&](const std::string& args, const std::string& input) {
    std::string cmd = "printf '%s\\n' '" + input + "' | '" + *build + "/bin/gxadmin' --servers '" + servers_ + "' " +
                      args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = p ? pclose(p) : -1;
    return std::make_pair(WIFEXITED(st) ? WEXITSTATUS(st) : -1, out);
  };
  auto r = run("create-server PGDEMO '" + target + "'", "");
  ASSERT_EQ(r.first, 0) << r.second;
  r = run("init-qel PGDEMO", "adminpw");
  ASSERT_EQ(r.first, 0) << r.second;
  r = run("add-user PGDEMO Frank", "frankpw");
  ASSERT_EQ(r.first, 0) << r.second;
  r = run("list servers", "");
  EXPECT_NE(r.second.find("PGDEMO = " + target), std::string::npos) << r.second;
  r = run("list users PGDEMO", "");
  // Each user is listed as its name followed by ": ", one per line, in this order.
  EXPECT_EQ(r.second, "Frank: \nqeladmin: \n");
  // A second server on the same database makes gxadmin exit with status 1.
  r = run("create-server PGDEMO2 '" + target + "'", "");
  EXPECT_EQ(r.first, 1) << r.second;

  GxDatastoreDVX ds;
  // Server and user names match in any letter case; the name comes back as stored.
  ds.connect("pgdemo", "FRANK", "frankpw", "");
  EXPECT_EQ(ds.getUserId(), "Frank") << "user ids match in any letter case";
  std::unique_ptr<GxDDO> d(ds.createDDO("QELDocument", 1));
  d->setData(d->dataId("ATTR", "Title"), GxAny("C:\\Quarterly report"));
  d->add();
  EXPECT_EQ(countOf(&ds, "/QELDocument[@Title LIKE \"%REPORT\"]"), 1) << "LIKE folds letters, as on SQLite";
  EXPECT_EQ(countOf(&ds, "/QELDocument[@Title LIKE \"C:\\Q%\"]"), 1) << "no escape character, as on SQLite";
  ds.disconnect();
  cluster_->dropDatabase(db);
}

}  // namespace
