// The effects of across in the counting pass: run_range with effects = yes
// beside effects = no on the design of bench/effects-cost.R (10^5 records
// in 500 units of 200, 10 groups of 50 units, 20 categories), 9 999
// permutations a call, both in one run. The counter ns_per_perm is the
// time of one permutation; the ratio of the two is the effects' cost.
// Beside them a wide table (100 units, 10^4 categories, 99 permutations),
// where the effects' cells, groups x categories, outnumber the units'.
//   compperm_bench --benchmark_filter='effects_' --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/design.h"
#include "engine/run.h"
#include "random/stream.h"

namespace {

namespace eng = compperm::engine;

constexpr int kUnits = 500, kPerUnit = 200, kCats = 20, kGroups = 10, kPerms = 9999;

// Each unit's records drawn from its own shares (a square of a uniform per
// category, so that units differ and hold most categories).
struct records {
  std::vector<int> cat, grp, unit;
};

records make_records() {
  records r;
  compperm::stream s = compperm::stream_at(compperm::run_key("effects"), 1, 0);
  std::vector<double> share(kCats);
  for (int u = 1; u <= kUnits; ++u) {
    double total = 0;
    for (int j = 0; j < kCats; ++j) {
      const double x = compperm::stream_uniform(s);
      share[j] = x * x;
      total += share[j];
    }
    for (int i = 0; i < kPerUnit; ++i) {
      double at = compperm::stream_uniform(s) * total;
      int j = 0;
      while (j < kCats - 1 && at >= share[j]) at -= share[j++];
      r.cat.push_back(j + 1);
      r.grp.push_back((u - 1) / (kUnits / kGroups) + 1);
      r.unit.push_back(u);
    }
  }
  return r;
}

// A wide table: 100 units of 3 000 records over 10^4 categories (a
// category's share lognormal, the same in every unit: most cells zero),
// 10 groups of 10 units.
constexpr int kWideUnits = 100, kWidePerUnit = 3000, kWideCats = 10000, kWidePerms = 99;

records make_wide() {
  records r;
  compperm::stream s = compperm::stream_at(compperm::run_key("effects wide"), 1, 0);
  std::vector<double> cum(kWideCats);
  double total = 0;
  for (int j = 0; j < kWideCats; ++j) {
    const double u = compperm::stream_uniform(s);
    total += u * u * u * u;
    cum[j] = total;
  }
  for (int u = 1; u <= kWideUnits; ++u)
    for (int i = 0; i < kWidePerUnit; ++i) {
      const double at = compperm::stream_uniform(s) * total;
      int lo = 0, hi = kWideCats - 1;
      while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (cum[mid] > at) hi = mid; else lo = mid + 1;
      }
      r.cat.push_back(lo + 1);
      r.grp.push_back((u - 1) / (kWideUnits / kGroups) + 1);
      r.unit.push_back(u);
    }
  return r;
}

void run(benchmark::State &state, eng::choice effects, bool wide) {
  const records r = wide ? make_wide() : make_records();
  const int ncat = wide ? kWideCats : kCats, nperm = wide ? kWidePerms : kPerms;
  eng::record_codes rc;
  rc.cat = r.cat.data();
  rc.grp = r.grp.data();
  rc.unit = r.unit.data();
  rc.nrec = static_cast<std::int64_t>(r.cat.size());
  rc.ncat = ncat;
  rc.ngrp = kGroups;
  rc.nunit = wide ? kWideUnits : kUnits;
  eng::tallied_design d;
  eng::fault f;
  if (!d.from_records(rc, f)) {
    state.SkipWithError("design");
    return;
  }
  eng::run_params p;
  p.null = eng::null_model::across;
  p.seed = 1;
  p.nperm = nperm;
  p.exact = eng::choice::no;
  p.effects = effects;
  eng::run_plan plan;
  eng::message msg;
  if (eng::plan_run(d, p, plan, nullptr, nullptr, nullptr, nullptr, msg) != eng::status::ok) {
    state.SkipWithError(msg.text);
    return;
  }
  std::vector<double> counts(d.ncat() + 3), share(static_cast<size_t>(kGroups) * d.ncat()),
      limbs(8 * share.size());
  eng::range_out out;
  out.counts = counts.data();
  if (plan.effects_pass) {
    out.share = share.data();
    out.limbs = limbs.data();
  }
  for (auto _ : state) {
    if (eng::run_range(d, p, plan, 1, nperm, nullptr, out, msg) != eng::status::ok) {
      state.SkipWithError(msg.text);
      return;
    }
    benchmark::DoNotOptimize(counts.data());
    benchmark::DoNotOptimize(limbs.data());
  }
  state.counters["ns_per_perm"] = benchmark::Counter(
      static_cast<double>(nperm), benchmark::Counter::kIsIterationInvariantRate |
                                       benchmark::Counter::kInvert);
}

void effects_no(benchmark::State &state) { run(state, eng::choice::no, false); }
void effects_yes(benchmark::State &state) { run(state, eng::choice::yes, false); }
void effects_wide_no(benchmark::State &state) { run(state, eng::choice::no, true); }
void effects_wide_yes(benchmark::State &state) { run(state, eng::choice::yes, true); }

}  // namespace

BENCHMARK(effects_no)->Unit(benchmark::kMillisecond);
BENCHMARK(effects_yes)->Unit(benchmark::kMillisecond);
BENCHMARK(effects_wide_no)->Unit(benchmark::kMillisecond);
BENCHMARK(effects_wide_yes)->Unit(benchmark::kMillisecond);
