// The nested-design tests testwithin2 and testacrosswithin2 on 10^6 records,
// 10^5 units (10 records each), 2 * 10^4 subgroups (5 units each), 10
// categories, with 10^2 or 10^4 groups:
//   - npermut = 1, where the preparation dominates: the entry points
//     (bucketing in one stable pass, recoding through a code-indexed table)
//     beside the literal version of tests/reference/nested_literal.h (one
//     scan of all records, or of all unit codes, per group; recoding by
//     scans of the distinct list; fresh storage for every table, vector
//     and permutation);
//   - npermut = 999 with 10^2 groups, beside the permutation draws alone
//     that such a run makes (one per group and permutation, of the group's
//     length), so that the difference is what the tallies and variance
//     passes cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "compperm.h"
#include "random/permutation.h"
#include "reference/nested_literal.h"
#include "storage/owned.h"

namespace {

constexpr int kRecords = 1000000, kUnits = 100000, kSubs = 20000, kCats = 10;

struct records {
  int ngrp;
  std::vector<int> cat, grp, sub, unit;
};

// Unit u lies in subgroup ((u - 1) mod nsub) + 1, subgroup s in group
// ((s - 1) mod ngrp) + 1; record r belongs to unit (r mod nunit) + 1 and
// carries a uniform category; the records are then shuffled.
const records &data(int ngrp) {
  static records cache[2];
  records &d = cache[ngrp == 100 ? 0 : 1];
  if (!d.cat.empty()) return d;
  d.ngrp = ngrp;
  std::mt19937 gen(2024);
  std::vector<int> order(kRecords);
  for (int r = 0; r < kRecords; ++r) order[r] = r;
  std::shuffle(order.begin(), order.end(), gen);
  d.cat.resize(kRecords);
  d.grp.resize(kRecords);
  d.sub.resize(kRecords);
  d.unit.resize(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    const int u = order[i] % kUnits + 1;
    const int s = (u - 1) % kSubs + 1;
    d.unit[i] = u;
    d.sub[i] = s;
    d.grp[i] = (s - 1) % ngrp + 1;
    d.cat[i] = static_cast<int>(gen() % kCats) + 1;
  }
  return d;
}

// ---- benchmarks ---------------------------------------------------------

// Arguments: ngrp, npermut, literal (0/1).
void BM_TestWithin2(benchmark::State &state) {
  records d = data(static_cast<int>(state.range(0)));
  int nc = kCats, ng = d.ngrp, nu = kUnits, nr = kRecords;
  int np = static_cast<int>(state.range(1));
  const bool lit = state.range(2) != 0;
  std::vector<double> res(kCats + 3);
  for (auto _ : state) {
    std::fill(res.begin(), res.end(), 0.0);
    if (lit)
      reference::literal_testwithin2(d.cat.data(), nc, d.grp.data(), ng, d.unit.data(),
                          nu, nr, np, res.data());
    else
      testwithin2(d.cat.data(), &nc, d.grp.data(), &ng, d.unit.data(), &nu,
                  &nr, &np, res.data());
    benchmark::DoNotOptimize(res.data());
  }
  state.counters["T3count"] = res[kCats + 2];
}

void BM_TestAcrossWithin2(benchmark::State &state) {
  records d = data(static_cast<int>(state.range(0)));
  int nc = kCats, ng = d.ngrp, ns = kSubs, nu = kUnits, nr = kRecords;
  int np = static_cast<int>(state.range(1));
  const bool lit = state.range(2) != 0;
  std::vector<double> res(kCats + 3);
  for (auto _ : state) {
    std::fill(res.begin(), res.end(), 0.0);
    if (lit)
      reference::literal_testacrosswithin2(d.cat.data(), nc, d.grp.data(), ng,
                                d.sub.data(), ns, d.unit.data(), nu, nr, np,
                                res.data());
    else
      testacrosswithin2(d.cat.data(), &nc, d.grp.data(), &ng, d.sub.data(),
                        &ns, d.unit.data(), &nu, &nr, &np, res.data());
    benchmark::DoNotOptimize(res.data());
  }
  state.counters["T3count"] = res[kCats + 2];
}

// The draws alone of one permutation round: one permutation per group, of
// the group's length (records per group for the within test, units per
// group for the across-within test), with the allocation-free draw the
// entry points use, or with getpermutation (one key vector per call).
// Arguments: ngrp, length per group, getpermutation (0/1).
void BM_PermutationRound(benchmark::State &state) {
  const int ngrp = static_cast<int>(state.range(0));
  const int len = static_cast<int>(state.range(1));
  const bool exported = state.range(2) != 0;
  compperm::owned_intvec perm(len), keys(len);
  int p = 0;
  for (auto _ : state) {
    ++p;
    for (int g = 1; g <= ngrp; ++g) {
      if (exported)
        getpermutation(perm.get(), p);
      else
        compperm::draw_permutation(perm.get(), p, keys.get());
    }
    benchmark::DoNotOptimize(perm.get());
  }
}

BENCHMARK(BM_TestWithin2)
    ->Args({100, 1, 0})
    ->Args({10000, 1, 0})
    ->Args({100, 999, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TestWithin2)
    ->Args({100, 1, 1})
    ->Args({10000, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_TestAcrossWithin2)
    ->Args({100, 1, 0})
    ->Args({10000, 1, 0})
    ->Args({100, 999, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TestAcrossWithin2)
    ->Args({100, 1, 1})
    ->Args({10000, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_PermutationRound)
    ->Args({100, kRecords / 100, 0})
    ->Args({100, kRecords / 100, 1})
    ->Args({100, kUnits / 100, 0})
    ->Args({100, kUnits / 100, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
