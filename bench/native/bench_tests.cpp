// One permutation of the permutation tests beside one getpermutation of the
// length they permute:
//   - testinter2 with nrec = 10^5, ngrp = 10, ncat = 20, beside
//     getpermutation of 10^5;
//   - testacross2 with 10^4 units of 10 records, ngrp = 10, ncat = 20,
//     beside getpermutation of 10^4;
//   - testinter with 10^4 rows x 10 columns and with 10^5 rows x 20 columns,
//     5 classes, beside getpermutation of 10^4.
// Each test runs 20 permutations per iteration; the counter ns_per_perm is
// the time of one iteration divided by 20 (the one-off tally and observed
// statistics included, which makes it a slight overestimate). On a shared
// machine, compare the _min aggregates of repeated runs, e.g.
//   compperm_bench --benchmark_filter='_of|BM_test' --benchmark_repetitions=9
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "compperm.h"
#include "random/source.h"
#include "storage/owned.h"
#include "bench_codes.h"

namespace {

constexpr int kPerms = 20;

using bench::codes;

double smallest(const std::vector<double> &v) {
  return *std::min_element(v.begin(), v.end());
}

void per_permutation(benchmark::State &state, int perms_per_iteration) {
  state.counters["ns_per_perm"] = benchmark::Counter(
      static_cast<double>(perms_per_iteration) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate |
          benchmark::Counter::kInvert);
}

void BM_getpermutation_of(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  compperm::testing_seam::fix_clock(0);
  compperm::owned_intvec perm(n);
  int k = 0;
  for (auto _ : state) {
    getpermutation(perm.get(), ++k);
    benchmark::DoNotOptimize(perm[1]);
  }
  compperm::testing_seam::release_clock();
  per_permutation(state, 1);
}
BENCHMARK(BM_getpermutation_of)->Arg(10000)->Arg(100000)
    ->ComputeStatistics("min", smallest)->Unit(benchmark::kMicrosecond);

void BM_testinter2(benchmark::State &state) {
  int nrec = 100000, ngrp = 10, ncat = 20, npermut = kPerms;
  std::vector<int> cat = codes(nrec, ncat, 1), grp = codes(nrec, ngrp, 2);
  std::vector<double> res(ncat + 3);
  for (auto _ : state) {
    testinter2(cat.data(), &ncat, grp.data(), &ngrp, &nrec, &npermut,
               res.data());
    benchmark::DoNotOptimize(res[0]);
  }
  per_permutation(state, kPerms);
}
BENCHMARK(BM_testinter2)->ComputeStatistics("min", smallest)
    ->Unit(benchmark::kMillisecond);

void BM_testacross2(benchmark::State &state) {
  int nunit = 10000, nrec = 10 * nunit, ngrp = 10, ncat = 20, npermut = kPerms;
  // Record r belongs to unit r mod nunit + 1; unit u to group u mod ngrp + 1.
  std::vector<int> cat = codes(nrec, ncat, 3), unit(nrec), grp(nrec);
  for (int r = 0; r < nrec; ++r) {
    unit[r] = r % nunit + 1;
    grp[r] = unit[r] % ngrp + 1;
  }
  std::vector<double> res(ncat + 3);
  for (auto _ : state) {
    testacross2(cat.data(), &ncat, grp.data(), &ngrp, unit.data(), &nunit,
                &nrec, &npermut, res.data());
    benchmark::DoNotOptimize(res[0]);
  }
  per_permutation(state, kPerms);
}
BENCHMARK(BM_testacross2)->ComputeStatistics("min", smallest)
    ->Unit(benchmark::kMillisecond);

void BM_testinter(benchmark::State &state) {
  int nrow = static_cast<int>(state.range(0));
  int ncol = static_cast<int>(state.range(1));
  int nclass = 5, npermut = kPerms;
  int nrowwt = nrow, ncolwt = ncol, nrowclass = nrow;
  std::vector<int> raw = codes(nrow * ncol, 1000, 4);
  std::vector<double> data(raw.begin(), raw.end()), rowwt(nrow, 1.0 / nrow),
      colwt(ncol, 1.0), rowclass(nrow), res(npermut + 1);
  for (int i = 0; i < nrow; ++i) rowclass[i] = i % nclass + 1;
  for (auto _ : state) {
    testinter(&npermut, rowwt.data(), &nrowwt, colwt.data(), &ncolwt, &nclass,
              rowclass.data(), &nrowclass, data.data(), &nrow, &ncol,
              res.data());
    benchmark::DoNotOptimize(res[0]);
  }
  per_permutation(state, kPerms);
}
BENCHMARK(BM_testinter)->Args({10000, 10})->Args({100000, 20})
    ->ComputeStatistics("min", smallest)
    ->Unit(benchmark::kMillisecond);

}  // namespace
