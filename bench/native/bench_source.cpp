// What the random source costs a call: opening a call (reading
// COMPPERM_SEED, hashing its text or checking the process id for the
// entropy) beside a whole testinter2 call of 10 permutations at 100
// records, with the variable set and unset; and a block of draws.
// Compare the _min aggregates of repeated runs, e.g.
//   compperm_bench --benchmark_filter='call_scope|testinter2_small|fill'
//       --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "compperm.h"
#include "random/source.h"
#include "random/source_fill.h"

namespace {

double smallest(const std::vector<double> &v) {
  return *std::min_element(v.begin(), v.end());
}

// range(0): 1 with COMPPERM_SEED set to a chunk-like text, 0 unset.
void set_variable(const benchmark::State &state) {
  if (state.range(0) != 0)
    setenv("COMPPERM_SEED", "1234567-17", 1);
  else
    unsetenv("COMPPERM_SEED");
}

void BM_call_scope(benchmark::State &state) {
  set_variable(state);
  for (auto _ : state) {
    const compperm::call_scope call;
    benchmark::ClobberMemory();
  }
  unsetenv("COMPPERM_SEED");
}
BENCHMARK(BM_call_scope)->Arg(0)->Arg(1)->ComputeStatistics("min", smallest)
    ->Unit(benchmark::kNanosecond);

void BM_testinter2_small(benchmark::State &state) {
  set_variable(state);
  int nrec = 100, ngrp = 4, ncat = 5, npermut = 10;
  std::vector<int> cat(nrec), grp(nrec);
  for (int r = 0; r < nrec; ++r) {
    cat[r] = 1 + (r * 7 + r / 3) % ncat;
    grp[r] = 1 + r % ngrp;
  }
  std::vector<double> res(ncat + 3);
  for (auto _ : state) {
    testinter2(cat.data(), &ncat, grp.data(), &ngrp, &nrec, &npermut,
               res.data());
    benchmark::DoNotOptimize(res[0]);
  }
  unsetenv("COMPPERM_SEED");
}
BENCHMARK(BM_testinter2_small)->Arg(0)->Arg(1)
    ->ComputeStatistics("min", smallest)->Unit(benchmark::kNanosecond);

// n draws into a block, batched, and the same one by one.
template <bool Batched>
void BM_fill(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<int> keys(n);
  compperm::source_seed(1);
  for (auto _ : state) {
    if (Batched) {
      compperm::source_fill(keys.data(), n);
    } else {
      for (int i = 0; i < n; ++i) keys[i] = compperm::source_draw();
    }
    benchmark::DoNotOptimize(keys[0]);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK_TEMPLATE(BM_fill, true)->Name("fill_batched")->Arg(100000)
    ->ComputeStatistics("min", smallest)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_fill, false)->Name("fill_one_by_one")->Arg(100000)
    ->ComputeStatistics("min", smallest)->Unit(benchmark::kMicrosecond);

}  // namespace
