// The across and across-within tests on a design given by its units' cells
// (engine/engine.h on stats/unit_cells.h: the R front end's runs, Fisher-Yates
// on the counter-based streams), at the size of a deep count table: 500
// units x 2 000 categories, 5 x 10^6 counts a unit (2.5 x 10^9 records,
// past 2^31), 999 permutations a call, one core. Counters: seconds of the
// whole call (the observed table and 999 permutations), the engine's
// working storage (its storage query, exact) and the cells themselves in
// bytes, and the records the table holds. The records form of the same data
// cannot run (2^31 records at most, 10 GB of codes).
//
// Beside them, at 200 units x 1 000 categories and 5 x 10^4 counts a unit
// (10^7 records), across with 99 permutations from the cells and from the
// same data as records (integer codes, the tally of the records included):
// the permutations deal the same unit rows, so the difference is the
// records' tally and their storage.
//
// And the tables method from the same deep cells, one core: between (one
// 10 x 2 000 table of 2.5 x 10^9 records a permutation) and within (one
// table of each group's 50 units x 2 000 categories a permutation), 20
// permutations a call; the counter s_per_999 scales a call to 999.
//   compperm_bench --benchmark_filter='cells'
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "host/cells.h"
#include "engine/engine.h"
#include "stats/tables.h"
#include "random/stream.h"
#include "storage/sizes.h"

namespace {

using compperm::engine::null_model;

// 500 units of `depth` counts each over ncat categories, every cell
// non-zero, the categories' shares lognormal and the same in every unit
// (the null holds); units in ngrp groups (round robin) of nsub subgroups.
struct deep_table {
  std::vector<int> unit, cat, grp, sub;
  std::vector<double> count;
  int ncat = 0, ngrp = 0, nsub = 0, nunit = 0;
};

deep_table make_table(int nunit, int ncat, double depth, int ngrp, int nsub) {
  deep_table t;
  t.ncat = ncat;
  t.ngrp = ngrp;
  t.nsub = ngrp * nsub;
  t.nunit = nunit;
  compperm::stream s = compperm::stream_at(compperm::run_key("cells"), 1, 0);
  std::vector<double> share(ncat);
  double total = 0;
  for (int j = 0; j < ncat; ++j) {
    // A normal deviate by Box-Muller, then exp(1.5 z).
    const double u1 = compperm::stream_uniform(s), u2 = compperm::stream_uniform(s);
    const double z = std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    share[j] = std::exp(1.5 * z);
    total += share[j];
  }
  for (int v = 1; v <= nunit; ++v) {
    const int g = 1 + (v - 1) % ngrp;
    t.grp.push_back(g);
    t.sub.push_back((g - 1) * nsub + 1 + ((v - 1) / ngrp) % nsub);
    double left = depth;
    for (int j = 1; j <= ncat; ++j) {
      // Expected count, jittered by up to 10%, at least 1; the last cell
      // takes what is left, so each unit holds exactly `depth`.
      double n = j < ncat ? std::floor(depth * share[j - 1] / total *
                                       (0.9 + 0.2 * compperm::stream_uniform(s)))
                          : left;
      if (n < 1) n = 1;
      if (j < ncat && n > left - (ncat - j)) n = left - (ncat - j);
      left -= n;
      t.unit.push_back(v);
      t.cat.push_back(j);
      t.count.push_back(n);
    }
  }
  return t;
}

const deep_table &table() {
  static const deep_table t = make_table(500, 2000, 5e6, 10, 5);
  return t;
}

compperm::cells_design design_of(const deep_table &t, bool subgroups) {
  compperm::cells_design d;
  d.unit = t.unit.data();
  d.cat = t.cat.data();
  d.count = t.count.data();
  d.grp = t.grp.data();
  d.sub = subgroups ? t.sub.data() : nullptr;
  d.has_sub = subgroups;
  d.ncell = static_cast<int>(t.unit.size());
  d.ncat = t.ncat;
  d.ngrp = t.ngrp;
  d.nsub = subgroups ? t.nsub : 0;
  d.nunit = t.nunit;
  d.npermut = 999;
  return d;
}

void run_cells(benchmark::State &state, null_model null) {
  compperm::cells_design d = design_of(table(), null == null_model::acrosswithin);
  if (!compperm::host::cells_usable(d)) {
    state.SkipWithError("the benchmark's cells are not usable");
    return;
  }
  std::vector<double> res(d.ncat + 3);
  const std::uint64_t key = compperm::run_key("1");
  for (auto _ : state) {
    const auto o = compperm::engine::counts(null, d, key, 1, 999, nullptr, res.data());
    if (o != compperm::engine::outcome::done) state.SkipWithError("no storage");
    benchmark::DoNotOptimize(res[0]);
  }
  compperm::storage_tally t;
  compperm::engine::storage(null, d, true, 999, t);
  state.counters["storage_bytes"] = t.bytes;
  state.counters["cells_bytes"] =
      static_cast<double>(d.ncell) * (2 * sizeof(int) + sizeof(double));
  state.counters["records"] = static_cast<double>(d.nrec);
}

void BM_cells_across(benchmark::State &state) { run_cells(state, null_model::across); }
void BM_cells_acrosswithin(benchmark::State &state) {
  run_cells(state, null_model::acrosswithin);
}

const deep_table &small_table() {
  static const deep_table t = make_table(200, 1000, 5e4, 10, 5);
  return t;
}

// Times the across counts of 99 permutations on the design d (cells or
// records) and reports the storage the call obtains.
template <typename Design>
void time_across_counts(benchmark::State &state, const Design &d) {
  std::vector<double> res(d.ncat + 3);
  const std::uint64_t key = compperm::run_key("1");
  for (auto _ : state) {
    compperm::engine::counts(null_model::across, d, key, 1, 99, nullptr, res.data());
    benchmark::DoNotOptimize(res[0]);
  }
  compperm::storage_tally t;
  compperm::engine::storage(null_model::across, d, true, 99, t);
  state.counters["storage_bytes"] = t.bytes;
}

void BM_cells_across_small(benchmark::State &state) {
  compperm::cells_design d = design_of(small_table(), false);
  if (!compperm::host::cells_usable(d)) {
    state.SkipWithError("the benchmark's cells are not usable");
    return;
  }
  time_across_counts(state, d);
}

void BM_records_across_small(benchmark::State &state) {
  const deep_table &t = small_table();
  std::vector<int> cat, grp, unit;
  for (size_t q = 0; q < t.unit.size(); ++q)
    for (int r = 0; r < static_cast<int>(t.count[q]); ++r) {
      cat.push_back(t.cat[q]);
      unit.push_back(t.unit[q]);
      grp.push_back(t.grp[t.unit[q] - 1]);
    }
  compperm::design d;
  d.cat = cat.data();
  d.grp = grp.data();
  d.unit = unit.data();
  d.ncat = t.ncat;
  d.ngrp = t.ngrp;
  d.nunit = t.nunit;
  d.nrec = static_cast<int>(cat.size());
  d.has_unit = true;
  time_across_counts(state, d);
  state.counters["records_bytes"] = 3.0 * sizeof(int) * d.nrec;
}

void run_tables(benchmark::State &state, bool within) {
  compperm::cells_design d = design_of(table(), false);
  if (!compperm::host::cells_usable(d)) {
    state.SkipWithError("the benchmark's cells are not usable");
    return;
  }
  const int perms = 20;
  std::vector<double> res(d.ncat + 3);
  const std::uint64_t key = compperm::run_key("1");
  for (auto _ : state) {
    const compperm::tables_model m(d, within);
    if (!m.ok()) state.SkipWithError("no storage");
    compperm::tables_counts(m, key, 1, perms, res.data(), nullptr);
    benchmark::DoNotOptimize(res[0]);
  }
  state.counters["s_per_999"] = benchmark::Counter(
      perms / 999.0, benchmark::Counter::kIsIterationInvariantRate |
                         benchmark::Counter::kInvert);
  state.counters["storage_bytes"] =
      static_cast<double>(compperm::tables_storage_bytes(d, within));
}

void BM_cells_between_tables(benchmark::State &state) { run_tables(state, false); }
void BM_cells_within_tables(benchmark::State &state) { run_tables(state, true); }

}  // namespace

BENCHMARK(BM_cells_between_tables)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_cells_within_tables)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_cells_across_small)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_records_across_small)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_cells_across)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_cells_acrosswithin)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);
