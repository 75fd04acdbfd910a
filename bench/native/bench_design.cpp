// The one design of a run (engine/design.h) built at the door: records
// given with labels (units nested here, unused levels dropped) or with
// nested codes, tallied into the units' cells, and the canonical records
// of between and within formed from the cells; beside them, in the same
// run, the across counting call of 49 permutations on those cells, the
// work the build comes before. 2 x 10^6 records in 10 groups of 40 units
// (400 units), 40 categories; and sparse labels (10^5 records, 10^5
// unit labels), where the nesting sorts.
//   compperm_bench --benchmark_filter='design' --benchmark_repetitions=5
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/design.h"
#include "engine/engine.h"
#include "random/stream.h"

namespace {

using compperm::engine::null_model;
using compperm::engine::record_codes;
using compperm::engine::tallied_design;

struct labelled {
  std::vector<int> cat, grp, unit;
  int ncat, ngrp, nunit;
};

// n records: group g, unit label in 1..labels within it, category drifting
// with the unit.
labelled make(int n, int ngrp, int labels, int ncat) {
  std::mt19937 gen(5);
  labelled r{{}, {}, {}, ncat, ngrp, labels};
  r.cat.resize(n);
  r.grp.resize(n);
  r.unit.resize(n);
  for (int i = 0; i < n; ++i) {
    r.grp[i] = 1 + static_cast<int>(gen() % ngrp);
    r.unit[i] = 1 + static_cast<int>(gen() % labels);
    r.cat[i] = 1 + static_cast<int>((gen() % ncat + r.unit[i]) % ncat);
  }
  return r;
}

record_codes codes_of(const labelled &r, bool nested) {
  record_codes c;
  c.cat = r.cat.data();
  c.grp = r.grp.data();
  c.unit = r.unit.data();
  c.nrec = static_cast<std::int64_t>(r.cat.size());
  c.ncat = r.ncat;
  c.ngrp = r.ngrp;
  c.nunit = r.nunit;
  c.nested = nested;
  return c;
}

const labelled &large() {
  static const labelled r = make(2000000, 10, 40, 40);
  return r;
}

// Nested codes of the same records: unit (g - 1) * 40 + label.
const labelled &large_nested() {
  static const labelled r = [] {
    labelled n = large();
    for (size_t i = 0; i < n.cat.size(); ++i)
      n.unit[i] = (n.grp[i] - 1) * 40 + n.unit[i];
    n.nunit = 400;
    return n;
  }();
  return r;
}

void per_record(benchmark::State &state, double records) {
  state.counters["ns_per_record"] = benchmark::Counter(
      records * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                          benchmark::Counter::kInvert);
}

void BM_design_from_labels(benchmark::State &state) {
  const labelled &r = large();
  for (auto _ : state) {
    tallied_design t;
    compperm::engine::fault f;
    benchmark::DoNotOptimize(t.from_records(codes_of(r, false), f));
  }
  per_record(state, static_cast<double>(r.cat.size()));
}
BENCHMARK(BM_design_from_labels)->Unit(benchmark::kMillisecond);

void BM_design_from_nested_codes(benchmark::State &state) {
  const labelled &r = large_nested();
  for (auto _ : state) {
    tallied_design t;
    compperm::engine::fault f;
    benchmark::DoNotOptimize(t.from_records(codes_of(r, true), f));
  }
  per_record(state, static_cast<double>(r.cat.size()));
}
BENCHMARK(BM_design_from_nested_codes)->Unit(benchmark::kMillisecond);

void BM_design_sparse_labels(benchmark::State &state) {
  static const labelled r = make(100000, 10, 100000, 40);
  for (auto _ : state) {
    tallied_design t;
    compperm::engine::fault f;
    benchmark::DoNotOptimize(t.from_records(codes_of(r, false), f));
  }
  per_record(state, static_cast<double>(r.cat.size()));
}
BENCHMARK(BM_design_sparse_labels)->Unit(benchmark::kMillisecond);

// The canonical records of between (arg 0) or within (arg 1), formed anew.
void BM_design_canonical_records(benchmark::State &state) {
  const labelled &r = large();
  const null_model m = state.range(0) ? null_model::within : null_model::between;
  compperm::engine::fault f;
  for (auto _ : state) {
    state.PauseTiming();
    tallied_design t;
    t.from_records(codes_of(r, false), f);
    state.ResumeTiming();
    benchmark::DoNotOptimize(t.records(m));
  }
  per_record(state, static_cast<double>(r.cat.size()));
}
BENCHMARK(BM_design_canonical_records)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The counting call the build comes before: across, 49 permutations.
void BM_design_across_counts(benchmark::State &state) {
  const labelled &r = large();
  tallied_design t;
  compperm::engine::fault f;
  t.from_records(codes_of(r, false), f);
  std::vector<double> res(t.ncat() + 3);
  const std::uint64_t key = compperm::run_key("1");
  for (auto _ : state)
    benchmark::DoNotOptimize(compperm::engine::counts(
        null_model::across, compperm::engine::method::records, t, key, 1, 49,
        nullptr, res.data()));
}
BENCHMARK(BM_design_across_counts)->Unit(benchmark::kMillisecond);

}  // namespace
