// The C run API (compperm_run.h) beside the engine's run in one piece (the
// R routine's calls: plan_run and run_range of 1..nperm), per null model,
// on a survey of 3 groups x 3 subgroups x 4 units, 6 categories and about
// 2 000 records, 2 x 10^5 permutations: what the API's chunks (about 0.1 s
// of estimated work each), its copies and its callback cost. And the
// callback's timing on the same runs: the longest gap between two of its
// calls (counter max_gap_ms) and the time from its asking to stop to the
// run's return (stop_ms).
//   compperm_bench --benchmark_filter='capi' --benchmark_repetitions=3
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "compperm_run.h"
#include "engine/design.h"
#include "engine/run.h"

namespace {

namespace eng = compperm::engine;

constexpr int kPerms = 200000;

struct survey {
  std::vector<int> cat, grp, sub, unit;
  survey() {
    std::uint32_t x = 99;
    for (int g = 1; g <= 3; ++g)
      for (int s = 1; s <= 3; ++s)
        for (int u = 1; u <= 4; ++u)
          for (int i = 0; i < 40 + (g * 7 + s * 3 + u * 11) % 30; ++i) {
            x = x * 1664525u + 1013904223u;
            int c = 1 + static_cast<int>((x >> 8) % (6 + (g == 3 ? 3 : 0)));
            cat.push_back(c > 6 ? 4 : c);
            grp.push_back(g);
            sub.push_back(s);
            unit.push_back((s - 1) * 4 + u);
          }
  }
};

const survey &data() {
  static const survey s;
  return s;
}

compperm_design *design_of(int model) {
  const survey &d = data();
  compperm_design *design = nullptr;
  compperm_design_create(&design);
  compperm_design_records(design, static_cast<int64_t>(d.cat.size()), d.cat.data(), 6,
                          d.grp.data(), 3, model == 3 ? d.sub.data() : nullptr, 3,
                          model >= 1 ? d.unit.data() : nullptr, 12, 0);
  return design;
}

void BM_capi_run(benchmark::State &state) {
  const int model = static_cast<int>(state.range(0));
  compperm_design *design = design_of(model);
  for (auto _ : state) {
    compperm_run *run = nullptr;
    compperm_run_create(design, &run);
    compperm_run_set(run, COMPPERM_PARAM_NULL, model);
    compperm_run_set(run, COMPPERM_PARAM_NPERM, kPerms);
    compperm_run_set(run, COMPPERM_PARAM_EXACT, 0);
    compperm_run_set(run, COMPPERM_PARAM_EFFECTS, 0);
    if (compperm_run_run(run) != COMPPERM_OK) state.SkipWithError(compperm_run_message(run));
    compperm_run_free(run);
  }
  compperm_design_free(design);
}
BENCHMARK(BM_capi_run)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_capi_engine_whole(benchmark::State &state) {
  const int model = static_cast<int>(state.range(0));
  const survey &d = data();
  eng::record_codes r;
  r.cat = d.cat.data();
  r.grp = d.grp.data();
  r.sub = model == 3 ? d.sub.data() : nullptr;
  r.unit = model >= 1 ? d.unit.data() : nullptr;
  r.nrec = static_cast<std::int64_t>(d.cat.size());
  r.ncat = 6;
  r.ngrp = 3;
  r.nsub = 3;
  r.nunit = 12;
  r.nested = false;
  eng::run_params p;
  p.null = static_cast<eng::null_model>(model);
  p.nperm = kPerms;
  p.exact = eng::choice::no;
  p.effects = eng::choice::no;
  std::vector<double> V(6), f(6), T(3), counts(9);
  for (auto _ : state) {
    eng::tallied_design td;
    eng::fault fault;
    td.from_records(r, fault);
    eng::run_plan plan;
    eng::message msg;
    eng::plan_run(td, p, plan, V.data(), f.data(), T.data(), nullptr, msg);
    eng::range_out out;
    out.counts = counts.data();
    std::fill(counts.begin(), counts.end(), 0.0);
    if (eng::run_range(td, p, plan, 1, plan.nperm, nullptr, out, msg) != eng::status::ok)
      state.SkipWithError(msg.text);
    benchmark::DoNotOptimize(counts.data());
  }
}
BENCHMARK(BM_capi_engine_whole)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The callback's clock: the gaps between its calls, and when it asked to
// stop.
struct watch {
  using clock = std::chrono::steady_clock;
  clock::time_point last, asked;
  double max_gap_ms = 0;
  int calls = 0, stop_at = 0;
  static int call(void *user, int64_t, int64_t) {
    watch &w = *static_cast<watch *>(user);
    const clock::time_point now = clock::now();
    if (w.calls > 0)
      w.max_gap_ms = std::max(w.max_gap_ms,
                              std::chrono::duration<double, std::milli>(now - w.last).count());
    w.last = now;
    if (++w.calls == w.stop_at) {
      w.asked = now;
      return 1;
    }
    return 0;
  }
};

void BM_capi_callback(benchmark::State &state) {
  const int model = static_cast<int>(state.range(0));
  compperm_design *design = design_of(model);
  double gap = 0, stop = 0;
  for (auto _ : state) {
    compperm_run *run = nullptr;
    compperm_run_create(design, &run);
    compperm_run_set(run, COMPPERM_PARAM_NULL, model);
    compperm_run_set(run, COMPPERM_PARAM_NPERM, 50 * kPerms);
    compperm_run_set(run, COMPPERM_PARAM_EXACT, 0);
    compperm_run_set(run, COMPPERM_PARAM_EFFECTS, 0);
    watch w;
    w.stop_at = 6;  // about 0.5 s of work
    compperm_run_set_callback(run, watch::call, &w);
    compperm_run_run(run);
    const watch::clock::time_point back = watch::clock::now();
    compperm_run_free(run);
    gap = std::max(gap, w.max_gap_ms);
    stop = std::max(stop, std::chrono::duration<double, std::milli>(back - w.asked).count());
  }
  state.counters["max_gap_ms"] = gap;
  state.counters["stop_ms"] = stop;
  compperm_design_free(design);
}
BENCHMARK(BM_capi_callback)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
