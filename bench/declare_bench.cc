// One-item declarations (TaVNdeclare) against the reference records server
// as a process and an embedded content-management store: declarations per
// second, p50 and p99, and the share of each step of the declaration.
//
// The record profile is answered by a stand-in for QELGui's dialog
// (FakeProfileDialog: it calls the profile callback and completes at once),
// so the figures are the integration's own, without a user.
//
// The records server runs once with --sync full (its default: every commit
// synced) and once with --sync normal. Each mode is a fresh server and store.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/soap/soap_client.h"
#include "platform/trace/TaVNtraceCapture.h"
#include "tests/testing/hollin_server_process.h"
#include "utilities/QELUtilities.h"
#include "utilities/testing/fake_profile.h"
#include "utilities/testing/gx_test_server.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* kTemplate =
    "<List><Item FlPlnCmpntAttrDefColNm=\"FlPlnCmpntTtl\">bench</Item>"
    "<Item FlPlnCmpntAttrDefColNm=\"XtRecID\"/><Item FlPlnCmpntAttrDefColNm=\"RecHsID\"/></List>";

// Both servers joined by a configuration record, alice logged on.
struct System {
  explicit System(const std::string& sync) {
    std::string pattern = qel::Env::Current()->tempDir() + "/qeldeclbench-XXXXXX";
    dir = mkdtemp(&pattern[0]) ? pattern : "";
    HollinServerOptions options;
    options.dbPath = dir + "/hollin.db";
    options.logPath = dir + "/hollin-server.log";
    options.extraArgs = {"--sync", sync, "--quiet"};
    records = std::make_unique<HollinServerProcess>(options);
    content = std::make_unique<GxTestServer>("QELLIB");
    TaVNcfgInfo_t cfg;
    cfg.LibSer = "QELLIB";
    cfg.ZulHost = "127.0.0.1";
    cfg.ZulDB = "HollinDS";
    cfg.ZulPwd = "hollin-admin";
    cfg.ZulURL = cfg.ZulSURL = records->url().c_str();
    cfg.HostID = 1;
    cfg.HostPW = "host-pw";
    cfg.Outlook = "QELMail";
    cfg.QELPwd = GxTestServer::kQelAdminPw;
    SetTaVNcfgInfo(content->connectAdmin().get(), cfg);
    alice = content->connect("alice", GxTestServer::kAlicePw);
    if (TaVNlogon(alice.get(), session) != 0) throw std::runtime_error("TaVNlogon failed");
  }
  ~System() {
    TaVNlogoff(session);
    alice.reset();
    qelsoapCloseConnections();
    records.reset();
    content.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  GxDDO newItem() {
    std::unique_ptr<GxDDO> d(alice->createDDO("QELDocument", 1));
    d->setData(d->dataId("Title"), GxAny("bench"));
    d->add();
    return *d;
  }
  long declare(GxDDO& item) {
    long id = -1;
    if (TaVNdeclare(alice.get(), session, 1, &item, 0, nullptr, id) != 0) throw std::runtime_error("declare failed");
    return id;
  }

  std::string dir;
  std::unique_ptr<HollinServerProcess> records;
  std::unique_ptr<GxTestServer> content;
  std::unique_ptr<GxDatastoreDVX> alice;
  QELsession session;
};

System* g_system = nullptr;

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void BM_DeclareOneItem(benchmark::State& state) {
  qelutil_testing::FakeProfileDialog dialog(
      qelutil_testing::FakeProfileDialog::completing(0, 101, kTemplate, "<List/>"));
  std::vector<double> ms;
  for (auto _ : state) {
    GxDDO item = g_system->newItem();  // not timed
    const auto start = Clock::now();
    benchmark::DoNotOptimize(g_system->declare(item));
    const std::chrono::duration<double> took = Clock::now() - start;
    state.SetIterationTime(took.count());
    ms.push_back(took.count() * 1000);
  }
  state.SetItemsProcessed(static_cast<int64_t>(ms.size()));  // declarations per second, in make bench's table
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p99_ms"] = percentile(ms, 0.99);
}

// Timestamps every trace line the declaration writes: the trace opens its
// file once per line, so a stand-in file records when. Lines are matched to
// their texts by a capture, in the same order.
class TraceClock : public qel::EnvWrapper {
 public:
  TraceClock() : EnvWrapper(qel::Env::Current()), scope_(this) {}
  std::optional<std::string> getSetting(const std::string& name) override {
    if (name == "QELTRACE") return std::string("3");
    if (name == "QELTRACEFILE") return std::string("/dev/null");
    return EnvWrapper::getSetting(name);
  }
  int openFile(const std::string& path, int flags, mode_t mode) override {
    if (path == "/dev/null") stamps.push_back(Clock::now());
    return EnvWrapper::openFile(path, flags, mode);
  }
  std::vector<Clock::time_point> stamps;

 private:
  qel::ScopedEnv scope_;
};

// Where the time of a declaration goes: between consecutive step lines of
// TaVNdeclare ("Begins", "Going to ...", "Ends"), summed over `n` runs.
void stepShares(int n) {
  qelutil_testing::FakeProfileDialog dialog(
      qelutil_testing::FakeProfileDialog::completing(0, 101, kTemplate, "<List/>"));
  std::map<std::string, double> seconds;
  std::vector<std::string> order;
  double total = 0;
  for (int i = 0; i < n; ++i) {
    GxDDO item = g_system->newItem();
    TraceCapture cap;
    TraceClock clock;
    g_system->declare(item);
    const auto lines = cap.lines();
    if (lines.size() != clock.stamps.size()) continue;  // a line above level 3
    const std::string* step = nullptr;
    Clock::time_point since;
    for (size_t k = 0; k < lines.size(); ++k) {
      const TraceLine& l = lines[k];
      if (l.function != "TaVNdeclare" || l.level != 3) continue;
      if (l.text.rfind("Going to", 0) != 0 && l.text != "Begins" && l.text != "Ends") continue;
      if (step != nullptr) {
        const double s = std::chrono::duration<double>(clock.stamps[k] - since).count();
        if (!seconds.count(*step)) order.push_back(*step);
        seconds[*step] += s;
        total += s;
      }
      step = &l.text;
      since = clock.stamps[k];
    }
  }
  std::printf("\nShare of the time in each step (%d traced declarations; tracing adds its own cost):\n", n);
  for (const std::string& s : order)
    std::printf("  %-42s %5.1f %%  %6.2f ms\n", s.c_str(), 100 * seconds[s] / total, 1000 * seconds[s] / n);
}

// One run of the library for both modes, so that its JSON output holds
// both. A mode's server and store are made when its benchmark first runs and
// go, after their step shares are printed, when the next mode starts.
std::unique_ptr<System> g_current;
std::string g_mode;

void finishMode() {
  if (!g_current) return;
  stepShares(200);
  g_system = nullptr;
  g_current.reset();
}

void useMode(const std::string& sync) {
  if (g_mode == sync) return;
  finishMode();
  std::printf("\n== records server --sync %s\n", sync.c_str());
  std::fflush(stdout);
  g_current = std::make_unique<System>(sync);
  g_system = g_current.get();
  g_mode = sync;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const char* sync : {"full", "normal"}) {
    benchmark::RegisterBenchmark((std::string("BM_DeclareOneItem/sync_") + sync).c_str(),
                                 [sync](benchmark::State& state) {
                                   useMode(sync);
                                   BM_DeclareOneItem(state);
                                 })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(3.0);
  }
  benchmark::RunSpecifiedBenchmarks();
  finishMode();
  benchmark::Shutdown();
  return 0;
}
