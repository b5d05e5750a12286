// Cost of a trace call in the states a deliverable meets: tracing off (the
// common case), writing to a file, and recording into a test capture.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/trace/TaVNtrace.h"
#include "platform/trace/TaVNtraceCapture.h"
#include "shared/env/env.h"

namespace {

// The trace settings of one benchmark, through the environment seam.
class TraceSettings {
 public:
  TraceSettings(std::optional<std::string> level, std::optional<std::string> file)
      : overlay_(qel::Env::Current()) {
    overlay_.set("QELTRACE", std::move(level));
    overlay_.set("QELTRACEFILE", std::move(file));
    scope_.emplace(&overlay_);
  }

 private:
  qel::SettingsOverlay overlay_;
  std::optional<qel::ScopedEnv> scope_;
};

void BM_TraceOff(benchmark::State& state) {
  TraceSettings off(std::nullopt, std::nullopt);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        TaVNOutputTrace(2, "QELHLN", "initialize", "wsdl = %s", "http://localhost/wsdl"));
  }
}
BENCHMARK(BM_TraceOff);

void BM_TraceToFile(benchmark::State& state) {
  char path[] = "/tmp/bench_tavntrace.XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temp file");
    return;
  }
  close(fd);
  {
    TraceSettings toFile(std::string("3"), std::string(path));
    for (auto _ : state) {
      TaVNOutputTrace(2, "QELHLN", "initialize", "wsdl = %s id %l", "http://localhost/wsdl", 42L);
    }
  }
  unlink(path);
}
BENCHMARK(BM_TraceToFile);

void BM_TraceIntoCapture(benchmark::State& state) {
  TraceSettings off(std::nullopt, std::nullopt);
  TraceCapture cap;
  for (auto _ : state) {
    TaVNOutputTrace(3, "QELUtilities", "TaVNdeclare", "Record %l has %d entries", 7L, 3);
    if (cap.size() > 100000) cap.clear();
  }
}
BENCHMARK(BM_TraceIntoCapture);

}  // namespace

BENCHMARK_MAIN();
