// The across test on a wide table of counts, few units and many categories
// (100 units x 10^4 categories, 10 groups of 10 units, 99 permutations a
// call), beside the plain C floor of across_floor.h in the same run: the
// floor deals the units (Fisher-Yates on the engine's streams) and adds
// their non-zero cells to the group rows, and measures nothing. The engine
// does that and measures every table (the profile variance of each
// category, T1, T2, T3, the counts). Two depths: 10^4 counts a unit (most
// cells zero: a sparse table) and 10^6 (almost every cell non-zero). The
// counter ns_per_perm is the time of one permutation (the engine's call
// also forms the observed table and the units' cells: one permutation's
// worth and a little more, over 99); density is the share of non-zero
// cells. Beside them across-within on the same cells, the groups split in
// two subgroups, with no floor.
//   compperm_bench --benchmark_filter='across_wide' --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "host/cells.h"
#include "random/stream.h"
#include "across_floor.h"

namespace {

constexpr int kUnits = 100, kCats = 10000, kGroups = 10, kPerms = 99;

// nunit units over ncat categories, the categories' shares lognormal
// (exp(1.5 z)) and the same in every unit (the null holds), each cell the
// unit's expected count jittered by up to 50% and rounded down, zeros kept
// (every unit keeps at least its last cell); units in ngrp groups, round
// robin. The cells come by unit, in increasing category.
struct wide_table {
  std::vector<int> unit, cat, grp;
  std::vector<double> count;
  double density = 0;
};

wide_table make_table(double depth) {
  wide_table t;
  compperm::stream s = compperm::stream_at(compperm::run_key("wide"), 1, 0);
  std::vector<double> share(kCats);
  double total = 0;
  for (int j = 0; j < kCats; ++j) {
    const double u1 = compperm::stream_uniform(s), u2 = compperm::stream_uniform(s);
    const double z = std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    share[j] = std::exp(1.5 * z);
    total += share[j];
  }
  for (int v = 1; v <= kUnits; ++v) {
    t.grp.push_back(1 + (v - 1) % kGroups);
    for (int j = 1; j <= kCats; ++j) {
      double n = std::floor(depth * share[j - 1] / total *
                            (0.5 + compperm::stream_uniform(s)));
      if (j == kCats && n < 1) n = 1;
      if (n < 1) continue;
      t.unit.push_back(v);
      t.cat.push_back(j);
      t.count.push_back(n);
    }
  }
  t.density = static_cast<double>(t.unit.size()) / (double(kUnits) * kCats);
  return t;
}

const wide_table &table(int depth_log10) {
  static const wide_table sparse = make_table(1e4), dense = make_table(1e6);
  return depth_log10 <= 4 ? sparse : dense;
}

compperm::cells_design design_of(const wide_table &t) {
  compperm::cells_design d;
  d.unit = t.unit.data();
  d.cat = t.cat.data();
  d.count = t.count.data();
  d.grp = t.grp.data();
  d.ncell = static_cast<int>(t.unit.size());
  d.ncat = kCats;
  d.ngrp = kGroups;
  d.nunit = kUnits;
  d.npermut = kPerms;
  return d;
}

void per_permutation(benchmark::State &state, const wide_table &t) {
  state.counters["ns_per_perm"] = benchmark::Counter(
      kPerms * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                         benchmark::Counter::kInvert);
  state.counters["density"] = t.density;
}

void BM_across_wide_engine(benchmark::State &state) {
  const wide_table &t = table(static_cast<int>(state.range(0)));
  compperm::cells_design d = design_of(t);
  if (!compperm::host::cells_usable(d)) {
    state.SkipWithError("the benchmark's cells are not usable");
    return;
  }
  std::vector<double> res(kCats + 3);
  const std::uint64_t key = compperm::run_key("1");
  std::uint64_t first = 1;
  for (auto _ : state) {
    const auto o = compperm::engine::counts(compperm::engine::null_model::across,
                                            d, key, first, kPerms, nullptr,
                                            res.data());
    if (o != compperm::engine::outcome::done) state.SkipWithError("no storage");
    first += kPerms;
    benchmark::DoNotOptimize(res[0]);
  }
  per_permutation(state, t);
}

// Across-within on the same cells: the 10 groups of 10 units each split
// into 2 subgroups of 5 (units alternate between them), so each group's
// table is 2 x 10^4; no floor beside it.
void BM_across_wide_engine_within(benchmark::State &state) {
  const wide_table &t = table(static_cast<int>(state.range(0)));
  compperm::cells_design d = design_of(t);
  std::vector<int> sub(kUnits);
  for (int v = 1; v <= kUnits; ++v)
    sub[v - 1] = 2 * (t.grp[v - 1] - 1) + 1 + ((v - 1) / kGroups) % 2;
  d.sub = sub.data();
  d.has_sub = true;
  d.nsub = 2 * kGroups;
  if (!compperm::host::cells_usable(d)) {
    state.SkipWithError("the benchmark's cells are not usable");
    return;
  }
  std::vector<double> res(kCats + 3);
  const std::uint64_t key = compperm::run_key("1");
  std::uint64_t first = 1;
  for (auto _ : state) {
    const auto o = compperm::engine::counts(
        compperm::engine::null_model::acrosswithin, d, key, first, kPerms,
        nullptr, res.data());
    if (o != compperm::engine::outcome::done) state.SkipWithError("no storage");
    first += kPerms;
    benchmark::DoNotOptimize(res[0]);
  }
  per_permutation(state, t);
}

// The floor on the same cells, indexed by unit once (outside the timing).
void BM_across_wide_floor(benchmark::State &state) {
  const wide_table &t = table(static_cast<int>(state.range(0)));
  std::vector<int> start(kUnits + 2, 0), col(t.cat), map(kUnits + 1);
  std::vector<std::int64_t> count(t.count.begin(), t.count.end());
  for (int u : t.unit) ++start[u + 1];
  for (int u = 1; u <= kUnits + 1; ++u) start[u] += start[u - 1];
  for (int v = 1; v <= kUnits; ++v) map[v] = t.grp[v - 1];
  std::vector<std::int32_t> perm(kUnits + 1);
  std::vector<std::int64_t> groups(static_cast<size_t>(kGroups) * kCats);
  const std::uint64_t key = compperm::run_key("1");
  std::uint64_t k = 0;
  for (auto _ : state) {
    for (int p = 0; p < kPerms; ++p) {
      floor_across_deal(key, ++k, kUnits, kGroups, kCats, map.data(),
                        start.data(), col.data(), count.data(), perm.data(),
                        groups.data());
      benchmark::DoNotOptimize(groups.data());
      benchmark::ClobberMemory();
    }
  }
  per_permutation(state, t);
}

// Both depths, with the minimum among the aggregates, the figure least
// moved by other work on a loaded machine (run with
// --benchmark_enable_random_interleaving=true to spread such work evenly).
void depths(benchmark::internal::Benchmark *b) {
  b->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond);
  b->ComputeStatistics("min", [](const std::vector<double> &v) {
    return *std::min_element(v.begin(), v.end());
  });
}

}  // namespace

BENCHMARK(BM_across_wide_engine)->Apply(depths);
BENCHMARK(BM_across_wide_floor)->Apply(depths);
BENCHMARK(BM_across_wide_engine_within)->Apply(depths);
