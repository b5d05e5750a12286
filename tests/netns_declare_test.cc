// Host machines filing at once through one PostgreSQL store: every host is a
// network namespace joined to this one by a veth pair, and reaches the
// PostgreSQL cluster and the records server only over it (both listen on
// this namespace's address of the first pair, and a namespace has a loopback
// of its own). Needs root and `ip netns`; skipped (exit 77) with the reason
// otherwise, or when no PostgreSQL cluster can start.
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gx/gx_store_admin_dvx.h"
#include "platform/soap/soap_client.h"
#include "shared/env/env.h"
#include "shared/sql/pg_test_cluster.h"
#include "tests/testing/hollin_server_process.h"
#include "utilities/QELUtilities.h"

namespace {

namespace fs = std::filesystem;
using qel::sql::testing::PgTestCluster;

constexpr int kHosts = 3;
constexpr int kProcessesPerHost = 3;
constexpr int kFiles = 10;
constexpr char kQelAdminPw[] = "qeladmin-secret";
constexpr char kAlicePw[] = "alice-pw";

// Shared by SKIP_BECAUSE and SkipAtEnd; once it is non-empty, the whole run ends with exit 77
// after teardown, even if other tests passed.
std::string& skipReason() {
  static std::string r;
  return r;
}

// Runs a shell command; returns its exit status, its output in `out`.
int sh(const std::string& cmd, std::string* out = nullptr) {
  // Appending "2>&1" folds the command's error text into `out`, so the messages built from a
  // failing `ip` step carry its own explanation.
  FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[512];
  // Reading to end of file before pclose means the child has finished writing; pclose then only
  // collects its status.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  const int status = ::pclose(p);
  if (out) *out = text;
  // A failed popen, or a command killed by a signal, gives -1, which no exit status in 0..255 can
  // be mistaken for.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened gives empty text rather than an error, so messages built from a
// missing "err" or "out" file are simply blank.
std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The hosts: namespace "qelnet<pid>h<i>" with "eth0" at 10.N.i.2/24, default
// route through its pair's end here, "qv<pid>h<i>" at 10.N.i.1/24. Removed
// at destruction, on every path; namespaces of runs that died are removed
// when the next run starts.
class Hosts {
 public:
  // Only this process's namespaces are removed, and only as many as `made_` counts, so a create()
  // that stopped part way still leaves nothing behind.
  ~Hosts() { remove(::getpid()); }

  // Empty on success, else why not.
  std::string create() {
    // Sweeping first frees the addresses that dead runs' pair ends still hold here, which would
    // otherwise make their octets look used to freeOctet().
    sweepDead();
    const int n = freeOctet();
    if (n < 0) return "no free 10.N.0.0/16 network for the hosts";
    prefix_ = "10." + std::to_string(n) + ".";
    for (int i = 0; i < kHosts; ++i) {
      const std::string ns = nsName(::getpid(), i), veth = vethName(::getpid(), i), me = address(i, 1);
      std::string out;
      if (sh("ip netns add " + ns, &out) != 0) return "ip netns add is refused: " + out;
      // Counted as soon as the namespace exists, before its link steps, so the destructor deletes
      // it even if a later step fails.
      made_ = i + 1;
      // The order matters: the pair's far end is moved into the namespace as eth0 in the same
      // step, and the default route is added last because its gateway must already be reachable on
      // eth0's addressed, up /24.
      const std::string steps[] = {
          "ip link add " + veth + " type veth peer name eth0 netns " + ns,
          "ip addr add " + me + "/24 dev " + veth,
          "ip link set " + veth + " up",
          "ip -n " + ns + " link set lo up",
          "ip -n " + ns + " addr add " + address(i, 2) + "/24 dev eth0",
          "ip -n " + ns + " link set eth0 up",
          "ip -n " + ns + " route add default via " + me,
      };
      // The first failing step ends create() with the command and its output; what was made so far
      // is left for the destructor.
      for (const std::string& s : steps)
        if (sh(s, &out) != 0) return s + " failed: " + out;
    }
    return "";
  }

  std::string address(int host, int end) const { return prefix_ + std::to_string(host) + "." + std::to_string(end); }
  // One /16 covers every host's /24. It is handed to the cluster as the network its clients come
  // from.
  std::string network() const { return prefix_ + "0.0/16"; }
  // The address of this namespace the servers listen on.
  std::string serverAddress() const { return address(0, 1); }
  // The trailing space lets callers append the program and its arguments directly.
  std::string exec(int host) const { return "ip netns exec " + nsName(::getpid(), host) + " "; }

 private:
  // The pid in both names keeps concurrent runs apart and lets sweepDead() tell which run made a
  // namespace.
  static std::string nsName(long pid, int i) { return "qelnet" + std::to_string(pid) + "h" + std::to_string(i); }
  static std::string vethName(long pid, int i) { return "qv" + std::to_string(pid) + "h" + std::to_string(i); }

  // For a pid other than ours, every possible host index is tried, and deletions of names that
  // never existed just fail with their status ignored.
  void remove(long pid) {
    for (int i = 0; i < (pid == ::getpid() ? made_ : kHosts); ++i) {
      // Deleting the namespace deletes its end of the pair and so the pair.
      sh("ip netns del " + nsName(pid, i));
      // The pair is normally gone by now; this covers a pair whose namespace step failed after the
      // link was made.
      sh("ip link del " + vethName(pid, i));
    }
  }

  static void sweepDead() {
    std::string list;
    if (sh("ip netns list", &list) != 0) return;
    std::istringstream in(list);
    for (std::string line; std::getline(in, line);) {
      long pid = 0;
      int i = 0;
      // Lines of unrelated namespaces do not match the pattern and are skipped; any text after the
      // host number is ignored.
      if (std::sscanf(line.c_str(), "qelnet%ldh%d", &pid, &i) != 2 || pid <= 0) continue;
      // Signal 0 only probes for the process. It is kept when the process is alive or when the
      // error is anything but ESRCH, such as EPERM for another user's live process, so only a run
      // known to be gone is swept.
      if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
      sh("ip netns del " + nsName(pid, i));
      sh("ip link del " + vethName(pid, i));
    }
  }

  // A second octet no address or route of this machine uses yet.
  static int freeOctet() {
    std::string addrs, routes;
    sh("ip -4 -o addr show", &addrs);
    sh("ip -4 route show table all", &routes);
    // The leading newline lets the first output line match the line-start check as well.
    const std::string used = "\n" + addrs + "\n" + routes;
    for (int k = 0; k < 50; ++k) {
      const std::string net = "10." + std::to_string(200 + (::getpid() + k) % 50) + ".";
      // Matching after a space or at a line start keeps "10.217." from matching inside "110.217.":
      // address lines show " 10.x." after "inet", and route lines begin with the network.
      if (used.find(" " + net) == std::string::npos && used.find("\n" + net) == std::string::npos)
        return 200 + (::getpid() + k) % 50;
    }
    return -1;
  }

  // Empty until create() picks an octet, so address() is meaningful only after it succeeds.
  std::string prefix_;
  int made_ = 0;
};

// Says why the run was skipped and exits 77 once every test object (the
// namespaces, the servers) is gone.
class SkipAtEnd : public ::testing::Environment {
 public:
  // Global environments are torn down after every fixture, so by the time this exits the
  // namespaces and servers are already gone; without a reason gtest reports normally.
  void TearDown() override {
    if (skipReason().empty()) return;
    std::fprintf(stderr, "skipped: %s\n", skipReason().c_str());
    std::fflush(stderr);
    std::exit(77);
  }
};
::testing::Environment* const kSkipAtEnd = ::testing::AddGlobalTestEnvironment(new SkipAtEnd);

// The do/while(0) lets this stand as one statement after an `if`. GTEST_SKIP returns from SetUp,
// so none of the later steps run.
#define SKIP_BECAUSE(why)         \
  do {                            \
    skipReason() = (why);         \
    GTEST_SKIP() << skipReason(); \
  } while (0)

class NetnsDeclare : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) SKIP_BECAUSE("network namespaces need root");
    std::string out;
    if (sh("ip -V", &out) != 0) SKIP_BECAUSE("no ip program (install iproute2)");
    std::string tmpl = qel::Env::Current()->tempDir() + "/qelnetns-XXXXXX";
    // mkdtemp fills in the X's in place, so it needs the string's writable buffer, and `dir_`
    // takes the name it made.
    ASSERT_NE(nullptr, ::mkdtemp(&tmpl[0]));
    dir_ = tmpl;
    // The hosts must exist before the cluster starts, since the cluster listens on host 0's pair
    // address, which exists only once that pair is addressed.
    const std::string why = hosts_.create();
    if (!why.empty()) SKIP_BECAUSE(why);
    std::string noCluster;
    cluster_ = PgTestCluster::startOn(hosts_.serverAddress(), hosts_.network(), &noCluster);
    if (!cluster_) SKIP_BECAUSE(noCluster);

    HollinServerOptions options;
    options.dbPath = dir_ + "/hollin.db";
    options.logPath = dir_ + "/hollin-server.log";
    // Binding to the pair address rather than loopback is what makes the server reachable from the
    // other namespaces.
    options.extraArgs = {"--bind", hosts_.serverAddress()};
    records_.emplace(options);
    recordsUrl_ = "http://" + hosts_.serverAddress() + ":" + std::to_string(records_->port()) + "/";

    serversFile_ = dir_ + "/gxservers.conf";
    // GXSERVERS is set and the overlay is made current before createServer and the admin look up
    // the "QELLIB" entry.
    settings_.set("GXSERVERS", serversFile_);
    scope_.emplace(&settings_);
    GxStoreAdminDVX::createServer(serversFile_, "QELLIB", cluster_->connInfo("qellib"));
    admin_ = std::make_unique<GxStoreAdminDVX>(serversFile_, "QELLIB");
    // The store is initialised before any user is added; alice is the user every child process
    // files as.
    admin_->initQel(kQelAdminPw);
    admin_->addUser("alice", kAlicePw);

    // Points the store at the records server over the pair address; `recordsUrl_` is a member, so
    // its `c_str()` stays valid beyond SetUp.
    TaVNcfgInfo_t config;
    config.LibSer = "QELLIB";
    config.ZulHost = hosts_.serverAddress().c_str();
    config.ZulDB = "HollinDS";
    config.ZulPwd = "hollin-admin";
    config.ZulURL = recordsUrl_.c_str();
    config.ZulSURL = recordsUrl_.c_str();
    config.ZulORB = 0;
    config.HostID = 1;
    config.HostPW = "host-pw";
    config.Outlook = "QELMail";
    config.QELPwd = kQelAdminPw;
    std::unique_ptr<GxDatastoreDVX> ds = connectAdmin();
    ASSERT_EQ(0, SetTaVNcfgInfo(ds.get(), config));
  }

  // Reverse of SetUp: SOAP connections close before the records server stops, and the directory
  // holding its database and log is removed last, with errors swallowed. `dir_` is empty if SetUp
  // skipped before mkdtemp.
  void TearDown() override {
    qelsoapCloseConnections();
    admin_.reset();
    scope_.reset();
    records_.reset();
    cluster_.reset();
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // A fresh connection per call, so each caller owns and closes its own.
  std::unique_ptr<GxDatastoreDVX> connectAdmin() {
    auto ds = std::make_unique<GxDatastoreDVX>();
    ds->connect(GxString("QELLIB"), GxString("qeladmin"), GxString(kQelAdminPw), GxString(""));
    return ds;
  }

  // Reads the item's record id column: "(null)" when it is null, "(none)" when the item has no
  // column ending in "eRecordID".
  std::string recordIdsOf(const std::string& pid) {
    std::unique_ptr<GxDatastoreDVX> admin = connectAdmin();
    std::unique_ptr<GxDDO> d(admin->createDDOFromPid(GxString(pid.c_str())));
    for (unsigned short i = 1; i <= d->dataCount(); ++i) {
      const std::string name = d->getDataName(i).c_str();
      // The size check keeps compare() in range; a name of exactly "eRecordID" also matches.
      if (name.size() >= 9 && name.compare(name.size() - 9, 9, "eRecordID") == 0)
        return d->isNull(i) ? "(null)" : static_cast<GxString>(d->getData(i)).c_str();
    }
    return "(none)";
  }

  // Counts records straight from the server's SQLite file, read-only, and gives -1 if the open,
  // prepare or step fails.
  long records() const {
    sqlite3* db = nullptr;
    long n = -1;
    if (sqlite3_open_v2((dir_ + "/hollin.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      // The server may be writing while this reads, so a locked database is retried for up to ten
      // seconds instead of failing at once.
      sqlite3_busy_timeout(db, 10000);
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT count(*) FROM component", -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
      sqlite3_finalize(st);
    }
    // Called even after a failed open, since sqlite3_open_v2 can still hand back a handle; closing
    // null is a no-op.
    sqlite3_close(db);
    return n;
  }

  // Declared first, so it is destroyed last, after the cluster and records server that listen on
  // its addresses have stopped.
  Hosts hosts_;
  std::string dir_, serversFile_, recordsUrl_;
  std::unique_ptr<PgTestCluster> cluster_;
  std::optional<HollinServerProcess> records_;
  qel::SettingsOverlay settings_{qel::Env::Current()};
  // Optional so that it is engaged only after GXSERVERS is set in `settings_`.
  std::optional<qel::ScopedEnv> scope_;
  std::unique_ptr<GxStoreAdminDVX> admin_;
};

TEST_F(NetnsDeclare, HostsInTheirOwnNamespacesFileAtOnceAndNoneIsLost) {
  // qelhost is looked for beside the records server program.
  const std::string qelhost = (fs::path(HollinServerProcess::defaultProgram()).parent_path() / "qelhost").string();
  const std::string profile = dir_ + "/profile";
  std::ofstream(profile) << "type 20\nlocation 101\nattr DocAuthor A. Clerk\n";
  const long before = records();
  ASSERT_GE(before, 0);

  std::vector<std::string> folders;
  std::vector<FILE*> children;
  for (int h = 0; h < kHosts; ++h) {
    for (int p = 0; p < kProcessesPerHost; ++p) {
      const std::string folder = dir_ + "/host" + std::to_string(h) + "-" + std::to_string(p);
      fs::create_directories(folder + "/in");
      for (int i = 0; i < kFiles; ++i) std::ofstream(folder + "/in/f" + std::to_string(i) + ".txt") << folder;
      // Each child runs inside host h's namespace, reads the password from its stdin, and writes
      // its report and errors to files in its own folder.
      const std::string cmd = hosts_.exec(h) + "'" + qelhost + "' --servers '" + serversFile_ + "' file QELLIB alice '" +
                              folder + "/in' --profile '" + profile + "' --journal '" + folder + "/journal' >'" +
                              folder + "/out' 2>'" + folder + "/err'";
      // Opened for writing, so the pipe is the child's stdin; the password goes in as one line.
      FILE* child = ::popen(cmd.c_str(), "w");
      ASSERT_NE(nullptr, child);
      std::fprintf(child, "%s\n", kAlicePw);
      std::fflush(child);
      children.push_back(child);
      folders.push_back(folder);
    }
  }
  // Every child was started before this first wait, so all nine file at once; pclose gives the raw
  // wait status, which is 0 only for a normal exit 0.
  for (size_t c = 0; c < children.size(); ++c)
    EXPECT_EQ(0, ::pclose(children[c])) << folders[c] << ": " << readText(folders[c] + "/err");

  long declared = 0;
  std::set<std::string> recordIds, pids;
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder + ": " + readText(folder + "/err"));
    // Each report line has four tab-separated fields: outcome, a value used only in messages, the
    // item's pid, and the record id.
    std::istringstream out(readText(folder + "/out"));
    int lines = 0;
    for (std::string line; std::getline(out, line); ++lines) {
      std::vector<std::string> f;
      std::stringstream ss(line);
      for (std::string x; std::getline(ss, x, '\t');) f.push_back(x);
      ASSERT_EQ(4u, f.size()) << line;
      // Pids are collected across all folders, so a pid reported twice anywhere fails.
      EXPECT_TRUE(pids.insert(f[2]).second) << "one item per file: " << f[2];
      if (f[0] == "declared") {
        ++declared;
        // The stored id must read "1::<id>:"; for f[3] = "42" that is "1::42:".
        EXPECT_EQ("1::" + f[3] + ":", recordIdsOf(f[2])) << f[1];
        EXPECT_TRUE(recordIds.insert(f[3]).second) << "one record per file: " << f[3];
      } else {
        // A failure is fully undone: the item carries no record id.
        EXPECT_EQ("failed", f[0]) << line;
        EXPECT_EQ("(null)", recordIdsOf(f[2])) << f[1];
      }
    }
    // One line per input file, whatever its outcome.
    EXPECT_EQ(kFiles, lines);
  }
  // 3 hosts × 3 processes × 10 files = 90.
  EXPECT_EQ(kHosts * kProcessesPerHost * kFiles, declared) << "nothing stops a declaration here";
  EXPECT_EQ(before + declared, records()) << "no record left behind, none lost";
  EXPECT_TRUE(admin_->listCheckOuts().empty());

  // The records server saw every host at its own address: the hosts were
  // separate machines on the network, not this namespace's loopback.
  const std::string log = readText(dir_ + "/hollin-server.log");
  // The records server's log lines carry the client's address between spaces; each host must
  // appear as its own eth0 address, 10.N.h.2.
  for (int h = 0; h < kHosts; ++h) EXPECT_NE(std::string::npos, log.find(" " + hosts_.address(h, 2) + " ")) << h;
}

}  // namespace
