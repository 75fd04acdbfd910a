// The R front end's records method (engine/engine.h: Fisher-Yates on the
// counter-based streams) beside the entry point's key sort, between groups,
// nrec records in 10 groups x 20 categories, and the two bare loops that
// bound it: a Fisher-Yates shuffle alone, and a shuffle plus the tally into
// an integer table. The counter ns_per_record_perm is the time of one
// permutation divided by the records (the observed pass of each call, one
// permutation's worth, is included: 50 permutations a call). The same for
// within groups at 10^5 records.
//   compperm_bench --benchmark_filter='records' --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "compperm.h"
#include "engine/engine.h"
#include "random/source.h"
#include "random/stream.h"
#include "bench_codes.h"

namespace {

constexpr int kPerms = 50;
constexpr int kGroups = 10, kCats = 20;

using bench::codes;

void per_record(benchmark::State &state, double records) {
  state.counters["ns_per_record_perm"] = benchmark::Counter(
      kPerms * records * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                   benchmark::Counter::kInvert);
}

void BM_records_engine_between(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<int> cat = codes(n, kCats, 1), grp = codes(n, kGroups, 2);
  compperm::design d;
  d.cat = cat.data();
  d.grp = grp.data();
  d.ncat = kCats;
  d.ngrp = kGroups;
  d.nrec = n;
  std::vector<double> res(kCats + 3);
  const std::uint64_t key = compperm::run_key("1");
  std::uint64_t first = 1;
  for (auto _ : state) {
    compperm::engine::counts(compperm::engine::null_model::between, d, key,
                             first, kPerms, nullptr, res.data());
    first += kPerms;
    benchmark::DoNotOptimize(res[0]);
  }
  per_record(state, n);
}
BENCHMARK(BM_records_engine_between)->Arg(10000)->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// Within groups: 10^5 records in 100 groups of 10 units, 20 categories,
// by the engine's shuffle and by the entry point's key sort.
template <bool Engine>
void BM_records_within(benchmark::State &state) {
  int n = 100000, ncat = kCats, ngrp = 100, nunit = 1000, npermut = kPerms;
  std::vector<int> cat = codes(n, kCats, 1), unit = codes(n, nunit, 3), grp(n);
  for (int r = 0; r < n; ++r) grp[r] = 1 + (unit[r] - 1) / 10;
  compperm::design d;
  d.cat = cat.data();
  d.grp = grp.data();
  d.unit = unit.data();
  d.ncat = ncat;
  d.ngrp = ngrp;
  d.nunit = nunit;
  d.nrec = n;
  d.has_unit = true;
  std::vector<double> res(kCats + 3);
  const std::uint64_t key = compperm::run_key("1");
  std::uint64_t first = 1;
  compperm::testing_seam::fix_clock(0);
  for (auto _ : state) {
    if (Engine) {
      compperm::engine::counts(compperm::engine::null_model::within, d, key,
                               first, kPerms, nullptr, res.data());
      first += kPerms;
    } else {
      testwithin2(cat.data(), &ncat, grp.data(), &ngrp, unit.data(), &nunit,
                  &n, &npermut, res.data());
    }
    benchmark::DoNotOptimize(res[0]);
  }
  compperm::testing_seam::release_clock();
  per_record(state, n);
}
BENCHMARK_TEMPLATE(BM_records_within, true)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_records_within, false)->Unit(benchmark::kMillisecond);

void BM_records_key_sort_between(benchmark::State &state) {
  int n = static_cast<int>(state.range(0));
  std::vector<int> cat = codes(n, kCats, 1), grp = codes(n, kGroups, 2);
  int ncat = kCats, ngrp = kGroups, npermut = kPerms;
  std::vector<double> res(kCats + 3);
  compperm::testing_seam::fix_clock(0);
  for (auto _ : state) {
    testinter2(cat.data(), &ncat, grp.data(), &ngrp, &n, &npermut, res.data());
    benchmark::DoNotOptimize(res[0]);
  }
  compperm::testing_seam::release_clock();
  per_record(state, n);
}
BENCHMARK(BM_records_key_sort_between)->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// The floor: a copy of the codes, Fisher-Yates on them, and (with Tally)
// the tally of (group, category) into a zeroed integer table.
template <bool Tally>
void BM_records_bare_shuffle(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<int> cat = codes(n, kCats, 1), grp = codes(n, kGroups, 2);
  std::vector<int> a(n + 1), table(kGroups * kCats);
  const std::uint64_t key = compperm::run_key("1");
  std::uint64_t k = 0;
  for (auto _ : state) {
    for (int p = 0; p < kPerms; ++p) {
      for (int r = 0; r < n; ++r) a[r + 1] = cat[r];
      compperm::stream s = compperm::stream_at(key, ++k, 0);
      compperm::stream_shuffle(s, a.data(), n);
      if (Tally) {
        for (int &c : table) c = 0;
        for (int r = 0; r < n; ++r)
          ++table[(grp[r] - 1) * kCats + (a[r + 1] - 1)];
      }
      benchmark::DoNotOptimize(a[1]);
      benchmark::DoNotOptimize(table[0]);
    }
  }
  per_record(state, n);
}
BENCHMARK_TEMPLATE(BM_records_bare_shuffle, false)->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_records_bare_shuffle, true)->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
