// Decoding an id list grows linearly with its length: the record-id
// attribute of an item declared many times must not cost quadratic time.
#include <benchmark/benchmark.h>

#include <vector>

#include "utilities/QELUtilities.h"

namespace {

void BM_DecodeStr2LongArray(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<long> model(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) model[static_cast<size_t>(i)] = 1000000L + i;
  GxString text;
  EncodeLongArray2Str(text, n, model.data());
  for (auto _ : state) {
    int count = 0;
    long* ids = nullptr;
    if (DecodeStr2LongArray(text.c_str(), count, ids) != 0 || count != n) {
      state.SkipWithError("decoding failed");
      break;
    }
    delete[] ids;
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_DecodeStr2LongArray)->RangeMultiplier(4)->Range(64, 65536)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
