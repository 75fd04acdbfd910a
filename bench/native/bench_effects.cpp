// The effects of across in the counting pass: run_range with effects = yes
// beside effects = no on the design of bench/effects-cost.R (10^5 records
// in 500 units of 200, 10 groups of 50 units, 20 categories), 9 999
// permutations a call, both in one run. The counter ns_per_perm is the
// time of one permutation; the ratio of the two is the effects' cost.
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

void run(benchmark::State &state, eng::choice effects) {
  const records r = make_records();
  eng::record_codes rc;
  rc.cat = r.cat.data();
  rc.grp = r.grp.data();
  rc.unit = r.unit.data();
  rc.nrec = static_cast<std::int64_t>(r.cat.size());
  rc.ncat = kCats;
  rc.ngrp = kGroups;
  rc.nunit = kUnits;
  eng::tallied_design d;
  eng::fault f;
  if (!d.from_records(rc, f)) {
    state.SkipWithError("design");
    return;
  }
  eng::run_params p;
  p.null = eng::null_model::across;
  p.seed = 1;
  p.nperm = kPerms;
  p.exact = eng::choice::no;
  p.effects = effects;
  eng::run_plan plan;
  eng::message msg;
  if (eng::plan_run(d, p, plan, nullptr, nullptr, nullptr, nullptr, msg) != eng::status::ok) {
    state.SkipWithError(msg.text);
    return;
  }
  std::vector<double> counts(kCats + 3), share(kGroups * kCats), limbs(8 * share.size());
  eng::range_out out;
  out.counts = counts.data();
  if (plan.effects_pass) {
    out.share = share.data();
    out.limbs = limbs.data();
  }
  for (auto _ : state) {
    if (eng::run_range(d, p, plan, 1, kPerms, nullptr, out, msg) != eng::status::ok) {
      state.SkipWithError(msg.text);
      return;
    }
    benchmark::DoNotOptimize(counts.data());
    benchmark::DoNotOptimize(limbs.data());
  }
  state.counters["ns_per_perm"] = benchmark::Counter(
      static_cast<double>(kPerms), benchmark::Counter::kIsIterationInvariantRate |
                                       benchmark::Counter::kInvert);
}

void effects_no(benchmark::State &state) { run(state, eng::choice::no); }
void effects_yes(benchmark::State &state) { run(state, eng::choice::yes); }

}  // namespace

BENCHMARK(effects_no)->Unit(benchmark::kMillisecond);
BENCHMARK(effects_yes)->Unit(benchmark::kMillisecond);
