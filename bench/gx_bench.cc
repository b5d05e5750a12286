// Connector benchmarks on temporary servers, the embedded SQLite store and a
// database of a private PostgreSQL cluster side by side (".../sqlite" and
// ".../postgres"; the PostgreSQL ones report why when no cluster starts):
// storing an item with five attributes and a 10 KB part, reloading it by
// identifier, and the record-id look-up ("%:ID:%" over 10,000 items, and
// over 1,000,000 on SQLite), through the index of ids and, for comparison,
// as a LIKE scan ("%:ID:%%", the same pattern in a shape the index does not
// answer).
//
// The million-item store takes minutes to fill, so it is built once and kept
// in gx_bench_cache/ beside the folder of this program (the build directory's
// bin/); delete that folder to build it again.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/gx/gx_store_admin_dvx.h"
#include "platform/gx/gxdvx.h"
#include "shared/env/env.h"
#include "shared/sql/pg_test_cluster.h"

namespace {

using qel::sql::testing::PgTestCluster;

enum class Engine { kSqlite, kPostgres };

struct BenchServer {
  std::string dir;
  std::string pgDatabase;  // empty when PostgreSQL is not available
  std::string pgReason;
  // GXSERVERS names the bench's servers file for the rest of the program.
  qel::SettingsOverlay settings{qel::Env::Current()};
  std::optional<qel::ScopedEnv> scope;
  BenchServer() {
    std::string tmpl = qel::Env::Current()->tempDir() + "/gx_bench_XXXXXX";
    if (!mkdtemp(&tmpl[0])) std::abort();
    dir = tmpl;
    std::string servers = dir + "/gxservers.conf";
    settings.set("GXSERVERS", servers);
    scope.emplace(&settings);
    GxStoreAdminDVX::createServer(servers, "BENCH", "bench.db");
    define(servers, "BENCH");
    if (PgTestCluster* cluster = PgTestCluster::shared()) {
      pgDatabase = cluster->newDatabaseName("bench");
      GxStoreAdminDVX::createServer(servers, "BENCHPG", cluster->connInfo(pgDatabase));
      define(servers, "BENCHPG");
    } else {
      pgReason = PgTestCluster::unavailableReason();
    }
  }
  static void define(const std::string& servers, const char* name) {
    GxStoreAdminDVX admin(servers, name);
    admin.addUser("u", "pw");
    GxItemTypeSpecDVX t;
    t.name = "Bench";
    t.classification = 2;
    for (const char* n : {"Title", "Author", "Dept", "eRecord", "eRecordID"}) {
      GxAttrSpecDVX a;
      a.name = n;
      a.maxLength = 254;
      t.attributes.push_back(a);
    }
    admin.defineItemType(t);
  }
  ~BenchServer() {
    if (!pgDatabase.empty()) PgTestCluster::shared()->dropDatabase(pgDatabase);
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
  }
};

BenchServer& server() {
  static BenchServer s;
  return s;
}

// Connects `ds` to the engine's server; false (the benchmark skipped with
// the reason) when that engine is not available.
bool connect(benchmark::State& state, GxDatastoreDVX& ds, Engine engine) {
  BenchServer& s = server();
  if (engine == Engine::kPostgres && s.pgDatabase.empty()) {
    state.SkipWithError(s.pgReason.c_str());
    return false;
  }
  ds.connect(engine == Engine::kSqlite ? "BENCH" : "BENCHPG", "u", "pw", "");
  return true;
}

GxDDO* makeItem(GxDatastoreDVX& ds, long n, const std::string& content) {
  GxDDO* d = ds.createDDO("Bench", 1);
  d->setData(d->dataId("ATTR", "Title"), GxAny(("Title " + std::to_string(n)).c_str()));
  d->setData(d->dataId("ATTR", "Author"), GxAny("Smith"));
  d->setData(d->dataId("ATTR", "Dept"), GxAny("Finance"));
  d->setData(d->dataId("ATTR", "eRecord"), GxAny("yes"));
  d->setData(d->dataId("ATTR", "eRecordID"), GxAny(("1::" + std::to_string(n) + ":").c_str()));
  if (!content.empty()) {
    gxCollection* parts = d->getData(d->dataId("GxParts"));
    auto* lob = static_cast<GxLobDVX*>(ds.createDDO("DVXBASE", 128));
    lob->setMimeType("application/pdf");
    lob->setContent(content.data(), content.size());
    lob->setPartNumber(7);
    parts->addElement(GxAny(static_cast<gxDataObjectBase*>(lob)));
  }
  return d;
}

void BM_CreateAndAddItemWithPart(benchmark::State& state, Engine engine) {
  GxDatastoreDVX ds;
  if (!connect(state, ds, engine)) return;
  std::string content(10 * 1024, 'x');
  long n = 1000000;
  for (auto _ : state) {
    std::unique_ptr<GxDDO> d(makeItem(ds, n++, content));
    d->add();
  }
}
BENCHMARK_CAPTURE(BM_CreateAndAddItemWithPart, sqlite, Engine::kSqlite);
BENCHMARK_CAPTURE(BM_CreateAndAddItemWithPart, postgres, Engine::kPostgres);

void BM_CreateAndAddItem(benchmark::State& state, Engine engine) {
  GxDatastoreDVX ds;
  if (!connect(state, ds, engine)) return;
  long n = 3000000;
  for (auto _ : state) {
    std::unique_ptr<GxDDO> d(makeItem(ds, n++, ""));
    d->add();
  }
}
BENCHMARK_CAPTURE(BM_CreateAndAddItem, sqlite, Engine::kSqlite);
BENCHMARK_CAPTURE(BM_CreateAndAddItem, postgres, Engine::kPostgres);

void BM_RetrieveByIdentifier(benchmark::State& state, Engine engine) {
  GxDatastoreDVX ds;
  if (!connect(state, ds, engine)) return;
  std::unique_ptr<GxDDO> d(makeItem(ds, 2000000, std::string(10 * 1024, 'y')));
  d->add();
  GxString pid = d->getPidString();
  for (auto _ : state) {
    std::unique_ptr<GxDDO> r(ds.createDDOFromPid(pid));
    benchmark::DoNotOptimize(r->dataCount());
  }
}
BENCHMARK_CAPTURE(BM_RetrieveByIdentifier, sqlite, Engine::kSqlite);
BENCHMARK_CAPTURE(BM_RetrieveByIdentifier, postgres, Engine::kPostgres);

void BM_LikeQueryOver10000Items(benchmark::State& state, Engine engine) {
  GxDatastoreDVX ds;
  if (!connect(state, ds, engine)) return;
  static bool filled[2] = {false, false};
  if (!filled[static_cast<int>(engine)]) {
    ds.startTransaction();
    for (long i = 0; i < 10000; ++i) {
      std::unique_ptr<GxDDO> d(makeItem(ds, i, ""));
      d->add();
    }
    ds.commit();
    filled[static_cast<int>(engine)] = true;
  }
  GxNVPair opts[3];
  opts[0].setName("MAX_RESULTS");
  opts[0].setValue(GxAny("0"));
  opts[1].setName("RETRIEVE_OPTION");
  opts[1].setValue(GxAny(2050));
  opts[2].setName("End");
  const char* query = state.range(0) ? "/Bench[@eRecordID LIKE \"%:4242:%%\"]" : "/Bench[@eRecordID LIKE \"%:4242:%\"]";
  for (auto _ : state) {
    GxAny r = ds.query(query, 7, opts);
    gxCollection* c = r;
    if (c->count() != 1) state.SkipWithError("expected exactly one match");
    delete c;
  }
}
// Argument 0: the id search (index); 1: the LIKE scan.
BENCHMARK_CAPTURE(BM_LikeQueryOver10000Items, sqlite, Engine::kSqlite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LikeQueryOver10000Items, postgres, Engine::kPostgres)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

constexpr long kMillion = 1000000;

// The cached million-item SQLite store, listed in the bench's servers file
// as "MILLION"; built on first use.
void prepareMillion() {
  static bool ready = false;
  if (ready) return;
  char exe[4096];
  ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (len <= 0) std::abort();
  std::string dir(exe, static_cast<size_t>(len));
  dir = dir.substr(0, dir.rfind('/')) + "/../gx_bench_cache";
  const std::string conf = dir + "/million.conf", marker = dir + "/million.done";
  if (!std::ifstream(marker)) {
    std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
    GxStoreAdminDVX::createServer(conf, "MILLION", "million.db");
    BenchServer::define(conf, "MILLION");
    std::fprintf(stderr, "building the million-item store in %s (once)...\n", dir.c_str());
    const auto start = std::chrono::steady_clock::now();
    {
      qel::SettingsOverlay settings{qel::Env::Current()};
      settings.set("GXSERVERS", conf);
      qel::ScopedEnv scope(&settings);
      GxDatastoreDVX ds;
      ds.connect("MILLION", "u", "pw", "");
      for (long i = 0; i < kMillion; i += 10000) {
        ds.startTransaction();
        for (long k = i; k < i + 10000; ++k) std::unique_ptr<GxDDO>(makeItem(ds, k, ""))->add();
        ds.commit();
      }
    }
    std::fprintf(stderr, "built in %.0f s\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::ofstream(marker) << "1000000 items\n";
  }
  std::ofstream(server().dir + "/gxservers.conf", std::ios::app) << "MILLION = " << dir << "/million.db\n";
  ready = true;
}

void BM_IdLookUpOver1000000Items(benchmark::State& state) {
  server();
  prepareMillion();
  GxDatastoreDVX ds;
  ds.connect("MILLION", "u", "pw", "");
  GxNVPair opts[2];
  opts[0].setName("MAX_RESULTS");
  opts[0].setValue(GxAny("0"));
  opts[1].setName("End");
  long n = 0;
  for (auto _ : state) {
    // A different id each time, spread over the whole store.
    const long id = (n++ * 7919) % kMillion;
    const std::string query = "/Bench[@eRecordID LIKE \"%:" + std::to_string(id) + (state.range(0) ? ":%%\"]" : ":%\"]");
    GxAny r = ds.query(query.c_str(), 7, opts);
    gxCollection* c = r;
    if (c->count() != 1) state.SkipWithError("expected exactly one match");
    delete c;
  }
}
// Argument 0: the id search (index); 1: the LIKE scan (a few runs only).
BENCHMARK(BM_IdLookUpOver1000000Items)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdLookUpOver1000000Items)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
