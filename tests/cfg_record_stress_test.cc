// The configuration record under concurrent hosts: several processes storing
// or deleting it at once on one content-management server.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostapp/host_commands.h"
#include "platform/trace/TaVNtraceCapture.h"
#include "platform/win32/debug_output.h"
#include "utilities/QELUtilities.h"
#include "utilities/testing/gx_test_server.h"

namespace {

constexpr int kProcesses = 8;
constexpr int kRounds = 20;

// Runs body(index) in `count` child processes that start together (they
// wait on a pipe the parent closes once all exist) and returns their exit
// statuses (-1 for a child that did not exit normally).
template <typename Body>
std::vector<int> runTogether(int count, Body body) {
  int gate[2];
  if (pipe(gate) != 0) return {};
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char c;
      while (read(gate[0], &c, 1) > 0) {
      }
      // No destructors: the parent's connections and files stay the parent's.
      _exit(body(i));
    }
    if (pid > 0) children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  std::vector<int> statuses;
  for (pid_t pid : children) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
      statuses.push_back(-1);
    } else {
      statuses.push_back(WEXITSTATUS(status));
    }
  }
  return statuses;
}

// Each test has a server of its own name: the process's configuration cache
// knows servers by name, and the read-back must come from the server.
class CfgRecordStress : public ::testing::Test {
 protected:
  explicit CfgRecordStress(const char* name = "STRESS") : server_(name) {}

  long rootCount() {
    auto ds = server_.connectAdmin();
    std::unique_ptr<gxCollection> c(
        ds->query(GxString("/QELconfig[@QELkey=\"SystemConfig\"]"), 7, nullptr).asCollection());
    return c->count();
  }

  GxTestServer server_;
};

// Regression: eight `qelhost set-config` at once on a fresh store left two
// to eight records, after which nothing could read or write it; and writes
// failed because an item another process had deleted no longer existed.
TEST_F(CfgRecordStress, EightHostsStoringTwentyTimesLeaveOneRecord) {
  std::vector<std::string> files;
  for (int p = 0; p < kProcesses; ++p)
    files.push_back(server_.writeFile(
        "record" + std::to_string(p) + ".conf",
        "LibSer=STRESS\nZulDB=DB\nZulSURL=http://h:1/\nHostID=" + std::to_string(p + 1) +
            "\nHostPW=pw\nQELPwd=qp\nOutlook=QELMail\n"));
  const std::vector<int> statuses = runTogether(kProcesses, [&](int p) {
    for (int round = 0; round < kRounds; ++round) {
      std::istringstream in(std::string(GxTestServer::kQelAdminPw) + "\n");
      std::ostringstream out, err;
      const int status = RunQelhost({"set-config", "STRESS", "qeladmin", files[static_cast<size_t>(p)]},
                                    in, out, err);
      if (status != 0) {
        std::fprintf(stderr, "process %d round %d: %s", p, round, err.str().c_str());
        return 1;
      }
    }
    return 0;
  });
  ASSERT_EQ(statuses.size(), static_cast<size_t>(kProcesses));
  for (int p = 0; p < kProcesses; ++p) EXPECT_EQ(statuses[static_cast<size_t>(p)], 0) << "process " << p;

  EXPECT_EQ(rootCount(), 1);
  auto ds = server_.connectAdmin();
  TaVNcfgInfo_t stored;
  ASSERT_EQ(0, GetTaVNcfgInfo(ds.get(), stored)) << "the record can be read again";
  EXPECT_GE(stored.HostID, 1);
  EXPECT_LE(stored.HostID, kProcesses);
  // And written again.
  stored.HostID = 99;
  EXPECT_EQ(0, SetTaVNcfgInfo(ds.get(), stored));
  EXPECT_EQ(rootCount(), 1);
}

class CfgRecordCleans : public CfgRecordStress {
 protected:
  CfgRecordCleans() : CfgRecordStress("CLEANS") {}
};

// Eight processes deleting the one record at once: exactly one deletes it,
// the others find none and say so; none fails on an item already gone.
TEST_F(CfgRecordCleans, EightHostsCleaningAtOnceDeleteOnceAndTheOthersSayWhy) {
  {
    auto ds = server_.connectAdmin();
    TaVNcfgInfo_t info;
    info.LibSer = "CLEANS";
    ASSERT_EQ(0, SetTaVNcfgInfo(ds.get(), info));
  }
  enum { kCleaned = 0, kNoneFound = 1, kOther = 2 };
  const std::vector<int> statuses = runTogether(kProcesses, [&](int) {
    std::unique_ptr<GxDatastoreDVX> ds = server_.connectAdmin();
    TraceCapture trace;
    DebugOutputCapture debug;
    const int rc = CleanTaVNcfgInfo(ds.get());
    if (rc == 0 && trace.size() == 0) return static_cast<int>(kCleaned);
    if (rc == -1 && trace.size() == 0 &&
        debug.joined() == "ERROR [CleanTaVNcfgInfo]: None or more than one record found.\n")
      return static_cast<int>(kNoneFound);
    std::fprintf(stderr, "rc %d, trace:\n%s\ndebug: %s\n", rc, trace.dump().c_str(),
                 debug.joined().c_str());
    return static_cast<int>(kOther);
  });
  ASSERT_EQ(statuses.size(), static_cast<size_t>(kProcesses));
  int cleaned = 0, noneFound = 0;
  for (int s : statuses) {
    cleaned += s == kCleaned;
    noneFound += s == kNoneFound;
  }
  EXPECT_EQ(cleaned, 1);
  EXPECT_EQ(noneFound, kProcesses - 1);
  EXPECT_EQ(rootCount(), 0);
}

class RecordIdStress : public CfgRecordStress {
 protected:
  RecordIdStress() : CfgRecordStress("IDS") {}
};

// Record-attribute writes by concurrent tools: eight `gxadmin forget-record`
// at once, each taking its own id off one item. A read-modify-write that
// lost another's change would leave ids behind or fail on an id already gone.
TEST_F(RecordIdStress, EightToolsForgettingAtOnceLoseNoChange) {
  std::string itemId;
  {
    auto ds = server_.connectAdmin();
    std::unique_ptr<GxDDO> d(ds->createDDO(GxString("QELDocument"), 1));
    d->setData(d->dataId(GxString("eRecord")), GxAny("yes"));
    d->setData(d->dataId(GxString("eRecordID")), GxAny("8::1:2:3:4:5:6:7:8:"));
    d->add();
    itemId = d->getItemId().str();
  }
  const std::vector<int> statuses = runTogether(kProcesses, [&](int p) {
    const std::string cmd = std::string("'") + QEL_GXADMIN + "' --servers '" + server_.serversFile() +
                            "' forget-record IDS " + itemId + " " + std::to_string(p + 1) + " >/dev/null";
    const int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : 3;
  });
  ASSERT_EQ(statuses.size(), static_cast<size_t>(kProcesses));
  for (int p = 0; p < kProcesses; ++p) EXPECT_EQ(statuses[static_cast<size_t>(p)], 0) << "process " << p;
  auto ds = server_.connectAdmin();
  std::unique_ptr<GxDDO> d(ds->createDDOFromPid(GxString(itemId.c_str())));
  EXPECT_EQ(d->getData(d->dataId(GxString("eRecord"))).asString().str(), "no");
  EXPECT_TRUE(d->getData(d->dataId(GxString("eRecordID"))).isNull()) << "every id was taken off";
}

}  // namespace
