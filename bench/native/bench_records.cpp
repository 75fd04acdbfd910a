// The R front end's records method (engine/engine.h: Fisher-Yates on the
// counter-based streams) beside the entry point's key sort, between groups,
// nrec records in 10 groups x 20 categories, and the plain C floors of
// records_floor.h that bound it, in the same run: a copy, a Fisher-Yates
// shuffle and the tally into an integer table, by the textbook shuffle on
// 32-bit codes and by the shuffle that draws its partners ahead and
// prefetches them, on the engine's code width (one byte: 20 categories)
// and on 32-bit codes. The counter ns_per_record_perm is the time of one
// permutation divided by the records (the observed pass of each engine
// call, one permutation's worth, is included: 50 permutations a call). The
// same for within groups at 10^5 records.
//   compperm_bench --benchmark_filter='records' --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "compperm.h"
#include "engine/engine.h"
#include "random/source.h"
#include "random/stream.h"
#include "bench_codes.h"
#include "records_floor.h"

namespace {

constexpr int kPerms = 50;
constexpr int kGroups = 10, kCats = 20;

using bench::codes;

void per_record(benchmark::State &state, double records) {
  state.counters["ns_per_record_perm"] = benchmark::Counter(
      kPerms * records * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                   benchmark::Counter::kInvert);
}

// The sizes of the between cases, side by side with the floors: in the
// caches (10^4), past the core's own caches (10^6) and past the shared
// cache with 32-bit codes (10^7); with the minimum among the aggregates,
// the figure least moved by other work on a loaded machine. Run with
// --benchmark_enable_random_interleaving=true to spread such work evenly.
void between_sizes(benchmark::internal::Benchmark *b) {
  b->Arg(10000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);
  b->ComputeStatistics("min", [](const std::vector<double> &v) {
    return *std::min_element(v.begin(), v.end());
  });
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
BENCHMARK(BM_records_engine_between)->Apply(between_sizes);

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

// The floors (records_floor.h): per permutation a copy of the codes (one
// byte: code - 1), the shuffle of stream k of key 1, and the tally of
// (group, category) into a zeroed integer table.
enum class floor_kind { plain32, ahead32, ahead8 };

template <typename Code>
void floor_permutations(floor_kind kind, const std::vector<Code> &codes,
                        const std::vector<int> &grp, std::vector<Code> &a,
                        std::vector<int> &table, std::uint64_t &k) {
  const std::int64_t n = static_cast<std::int64_t>(codes.size());
  for (int p = 0; p < kPerms; ++p) {
    std::memcpy(a.data() + 1, codes.data(), codes.size() * sizeof(Code));
    const std::uint64_t s = floor_stream(1, ++k, 0);
    for (int &c : table) c = 0;
    if constexpr (sizeof(Code) == 1) {
      floor_shuffle_ahead_uint8_t(s, a.data(), n);
      floor_tally_uint8_t(grp.data(), a.data(), n, kCats, 0, table.data());
    } else {
      if (kind == floor_kind::plain32)
        floor_shuffle_plain_int32_t(s, a.data(), n);
      else
        floor_shuffle_ahead_int32_t(s, a.data(), n);
      floor_tally_int32_t(grp.data(), a.data(), n, kCats, 1, table.data());
    }
    benchmark::DoNotOptimize(table.data());
    benchmark::ClobberMemory();
  }
}

template <floor_kind Kind>
void BM_records_floor(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<int> cat = codes(n, kCats, 1), grp = codes(n, kGroups, 2);
  std::vector<int> table(kGroups * kCats);
  std::uint64_t k = 0;
  if (Kind == floor_kind::ahead8) {
    std::vector<std::uint8_t> bytes(n), a(n + 1);
    for (int r = 0; r < n; ++r) bytes[r] = static_cast<std::uint8_t>(cat[r] - 1);
    for (auto _ : state) floor_permutations(Kind, bytes, grp, a, table, k);
  } else {
    std::vector<std::int32_t> ints(cat.begin(), cat.end()), a(n + 1);
    for (auto _ : state) floor_permutations(Kind, ints, grp, a, table, k);
  }
  per_record(state, n);
}
BENCHMARK_TEMPLATE(BM_records_floor, floor_kind::plain32)->Apply(between_sizes);
BENCHMARK_TEMPLATE(BM_records_floor, floor_kind::ahead32)->Apply(between_sizes);
BENCHMARK_TEMPLATE(BM_records_floor, floor_kind::ahead8)->Apply(between_sizes);

}  // namespace
