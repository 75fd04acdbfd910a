// Complete enumeration beside Monte Carlo on the same designs, in the same
// run: the engine's counts over 10^4 arrangements a call (arrangements.h,
// the enumerating permuter) and over 10^4 random permutations a call
// (engine.h, Fisher-Yates on the counter-based streams), for every null
// model on a small design of the size enumeration is for:
//   between       30 records in 3 groups of 10, 4 categories;
//   within        3 groups of 3 units of 4 records (12 records a group);
//   across        30 units of 3 records in 3 groups of 10 units;
//   acrosswithin  3 groups of 12 units in 3 subgroups of 4 units, 3 records
//                 a unit.
// (The cases' argument is the null model's code: 0 between, 1 across,
// 2 within, 3 acrosswithin.)
// Each call takes the next range (enumeration: the next 10^4 arrangements
// from the first; Monte Carlo: the next 10^4 permutation numbers). The
// counter ns_per_perm is the time of one permutation (arrangement), the
// call's observed pass included.
//
// Beside them the two sources alone: one carry of 30 items among 3 labels
// of 10 (the between design's places), enumerating or by Fisher-Yates.
//   compperm_bench --benchmark_filter='enumerate' --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/arrangements.h"
#include "engine/engine.h"
#include "random/enumerate.h"
#include "random/permuter.h"
#include "random/stream.h"
#include "bench_codes.h"

namespace {

using compperm::engine::null_model;

constexpr int kCount = 10000;

// The records of one of the designs above, with their codes.
struct small_design {
  std::vector<int> cat, grp, sub, unit;
  compperm::design d;
};

small_design make_design(null_model null) {
  small_design s;
  compperm::design &d = s.d;
  d.ncat = 4;
  if (null == null_model::between) {
    for (int r = 0; r < 30; ++r) s.grp.push_back(1 + r % 3);
    d.ngrp = 3;
  } else if (null == null_model::across) {
    for (int u = 1; u <= 30; ++u)
      for (int r = 0; r < 3; ++r) {
        s.unit.push_back(u);
        s.grp.push_back(1 + (u - 1) % 3);
      }
    d.ngrp = 3;
    d.nunit = 30;
  } else if (null == null_model::within) {
    // Group g's records 12(g-1) .. 12g - 1, four to each of its 3 units.
    for (int r = 0; r < 36; ++r) {
      s.grp.push_back(1 + r / 12);
      s.unit.push_back(1 + r / 12 * 3 + r % 3);
    }
    d.ngrp = 3;
    d.nunit = 9;
  } else {
    // Group g's units 12(g-1)+1 .. 12g, four to each of its 3 subgroups.
    for (int u = 1; u <= 36; ++u)
      for (int r = 0; r < 3; ++r) {
        s.unit.push_back(u);
        s.grp.push_back(1 + (u - 1) / 12);
        s.sub.push_back(1 + (u - 1) / 12 * 3 + (u - 1) % 3);
      }
    d.ngrp = 3;
    d.nsub = 9;
    d.nunit = 36;
  }
  s.cat = bench::codes(static_cast<int>(s.grp.size()), d.ncat, 7);
  d.nrec = static_cast<int>(s.grp.size());
  d.cat = s.cat.data();
  d.grp = s.grp.data();
  d.has_unit = !s.unit.empty();
  d.unit = d.has_unit ? s.unit.data() : nullptr;
  d.has_sub = !s.sub.empty();
  d.sub = d.has_sub ? s.sub.data() : nullptr;
  return s;
}

template <bool Enumerate>
void BM_enumerate_engine(benchmark::State &state) {
  const null_model null = static_cast<null_model>(state.range(0));
  const small_design s = make_design(null);
  double A = 0;
  if (compperm::engine::arrangements(null, s.d, A) !=
      compperm::engine::outcome::done) {
    state.SkipWithError("the design's arrangements cannot be counted");
    return;
  }
  std::vector<double> res(s.d.ncat + 3);
  const std::uint64_t key = compperm::run_key("1");
  std::uint64_t first = 1;
  for (auto _ : state) {
    if (static_cast<double>(first) + kCount - 1 > A) first = 1;
    const auto o =
        Enumerate ? compperm::engine::exact_counts(null, s.d, first, kCount,
                                                   nullptr, res.data())
                  : compperm::engine::counts(null, s.d, key, first, kCount,
                                             nullptr, res.data());
    if (o != compperm::engine::outcome::done) state.SkipWithError("no storage");
    first += kCount;
    benchmark::DoNotOptimize(res[0]);
  }
  state.counters["ns_per_perm"] = benchmark::Counter(
      kCount * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                         benchmark::Counter::kInvert);
  state.counters["arrangements"] = A;
}

void models(benchmark::internal::Benchmark *b) {
  for (null_model m : {null_model::between, null_model::within,
                       null_model::across, null_model::acrosswithin})
    b->Arg(static_cast<int>(m));
  b->Unit(benchmark::kMillisecond);
  b->ComputeStatistics("min", [](const std::vector<double> &v) {
    return *std::min_element(v.begin(), v.end());
  });
}

BENCHMARK_TEMPLATE(BM_enumerate_engine, true)->Name("enumerate_engine_exact")->Apply(models);
BENCHMARK_TEMPLATE(BM_enumerate_engine, false)->Name("enumerate_engine_random")->Apply(models);

// The sources alone: carry of 30 items among labels 0, 1, 2 (ten each),
// permutation k = 1, 2, ... of one source.
template <bool Enumerate>
void BM_enumerate_source(benchmark::State &state) {
  const int n = 30;
  std::vector<int> labels(n), start = {0, n}, a(n + 1);
  for (int i = 0; i < n; ++i) labels[i] = i % 3;
  compperm::enumerating_permuter e(1, start.data(), labels.data(), 2, 1);
  compperm::stream_permuter r(compperm::run_key("1"), 1);
  compperm::permuter &src = Enumerate ? static_cast<compperm::permuter &>(e) : r;
  int k = 0;
  for (auto _ : state) {
    for (int i = 1; i <= n; ++i) a[i] = i;
    src.carry(n, a.data(), ++k, 0, nullptr);
    benchmark::DoNotOptimize(a.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_TEMPLATE(BM_enumerate_source, true)->Name("enumerate_source_exact");
BENCHMARK_TEMPLATE(BM_enumerate_source, false)->Name("enumerate_source_random");

}  // namespace
