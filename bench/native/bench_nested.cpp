// The nested-design tests testwithin2 and testacrosswithin2 on 10^6 records,
// 10^5 units (10 records each), 2 * 10^4 subgroups (5 units each), 10
// categories, with 10^2 or 10^4 groups:
//   - npermut = 1, where the preparation dominates: the entry points
//     (bucketing in one stable pass, recoding through a code-indexed table)
//     beside a literal version written here (one scan of all records, or of
//     all unit codes, per group; recoding by scans of the distinct list;
//     fresh storage for every table, vector and permutation);
//   - npermut = 999 with 10^2 groups, beside the permutation draws alone
//     that such a run makes (one per group and permutation, of the group's
//     length), so that the difference is what the tallies and variance
//     passes cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "compperm.h"
#include "literal_levels.h"
#include "random/permutation.h"
#include "stats/summary.h"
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

// ---- literal versions ---------------------------------------------------

// Counting of the outputs ending in 2 from the pooled V, F and W.
void literal_count(vec V, vec F, tab W, int ncat, int npermut, double *res) {
  const compperm::summary S = compperm::summary_stats(V, F, ncat);
  for (int p = 1; p <= npermut; ++p) {
    compperm::summary s;
    for (int j = 1; j <= ncat; ++j) {
      if (W[p][j] >= V[j]) res[j - 1] += 1.0;
      compperm::summary_add(s, W[p][j], F[j]);
    }
    if (s.t1 >= S.t1) res[ncat] += 1.0;
    if (s.t2 >= S.t2) res[ncat + 1] += 1.0;
    if (s.t3 >= S.t3) res[ncat + 2] += 1.0;
  }
}

void literal_testwithin2(const int *cat, int ncat, const int *grp, int ngrp,
                         const int *unit, int nunit, int nrec, int npermut,
                         double *res) {
  intvec ng, ugrp, dg;
  vecintalloc(&ng, ngrp);
  vecintalloc(&ugrp, nunit);
  vecintalloc(&dg, ngrp);
  for (int r = 0; r < nrec; ++r) {
    ugrp[unit[r]] = grp[r];
    ++ng[grp[r]];
  }
  for (int u = 1; u <= nunit; ++u)
    if (ugrp[u] != 0) ++dg[ugrp[u]];
  vec V, F;
  tab W;
  vecalloc(&V, ncat);
  vecalloc(&F, ncat);
  taballoc(&W, npermut, ncat);
  for (int g = 1; g <= ngrp; ++g) {
    const int n = ng[g];
    if (n == 0) continue;
    intvec ulist, clist, levels, perm;
    vecintalloc(&ulist, n);
    vecintalloc(&clist, n);
    vecintalloc(&levels, n);
    int k = 0;
    for (int r = 0; r < nrec; ++r)
      if (grp[r] == g) {
        ++k;
        ulist[k] = unit[r];
        clist[k] = cat[r];
      }
    literal::changeintlevels(ulist, levels);
    for (int p = 0; p <= npermut; ++p) {
      tab t;
      vec v, f;
      taballoc(&t, dg[g], ncat);
      vecalloc(&v, ncat);
      vecalloc(&f, ncat);
      if (p == 0) {
        for (int i = 1; i <= n; ++i) t[levels[i]][clist[i]] += 1.0;
      } else {
        vecintalloc(&perm, n);
        getpermutation(perm, p);
        for (int i = 1; i <= n; ++i) t[levels[i]][clist[perm[i]]] += 1.0;
        freeintvec(perm);
      }
      varinter2(t, dg[g], ncat, n, v, f);
      double *acc = p == 0 ? V : W[p];
      for (int j = 1; j <= ncat; ++j)
        acc[j] = (v[j] * static_cast<double>(n)) / static_cast<double>(nrec) +
                 acc[j];
      if (p == 0)
        for (int j = 1; j <= ncat; ++j)
          F[j] = f[j] * static_cast<double>(n) + F[j];
      freetab(t);
      freevec(v);
      freevec(f);
    }
    freeintvec(ulist);
    freeintvec(clist);
    freeintvec(levels);
  }
  literal_count(V, F, W, ncat, npermut, res);
  freevec(V);
  freevec(F);
  freetab(W);
  freeintvec(ng);
  freeintvec(ugrp);
  freeintvec(dg);
}

void literal_testacrosswithin2(const int *cat, int ncat, const int *grp,
                               int ngrp, const int *sub, int nsub,
                               const int *unit, int nunit, int nrec,
                               int npermut, double *res) {
  tab U;
  intvec ugrp, usub, sgrp, ng, mg, eg;
  taballoc(&U, nunit, ncat);
  vecintalloc(&ugrp, nunit);
  vecintalloc(&usub, nunit);
  vecintalloc(&sgrp, nsub);
  vecintalloc(&ng, ngrp);
  vecintalloc(&mg, ngrp);
  vecintalloc(&eg, ngrp);
  for (int r = 0; r < nrec; ++r) {
    U[unit[r]][cat[r]] += 1.0;
    ugrp[unit[r]] = grp[r];
    usub[unit[r]] = sub[r];
    sgrp[sub[r]] = grp[r];
    ++ng[grp[r]];
  }
  for (int u = 1; u <= nunit; ++u)
    if (ugrp[u] != 0) ++mg[ugrp[u]];
  for (int s = 1; s <= nsub; ++s)
    if (sgrp[s] != 0) ++eg[sgrp[s]];
  vec V, F;
  tab W;
  vecalloc(&V, ncat);
  vecalloc(&F, ncat);
  taballoc(&W, npermut, ncat);
  for (int g = 1; g <= ngrp; ++g) {
    const int m = mg[g], n = ng[g];
    if (m == 0) continue;
    tab A;
    intvec slist, levels, perm;
    taballoc(&A, m, ncat);
    vecintalloc(&slist, m);
    vecintalloc(&levels, m);
    int k = 0;
    for (int u = 1; u <= nunit; ++u)
      if (ugrp[u] == g) {
        ++k;
        for (int j = 1; j <= ncat; ++j) A[k][j] = U[u][j];
        slist[k] = usub[u];
      }
    literal::changeintlevels(slist, levels);
    for (int p = 0; p <= npermut; ++p) {
      tab B;
      vec v, f;
      taballoc(&B, eg[g], ncat);
      vecalloc(&v, ncat);
      vecalloc(&f, ncat);
      vecintalloc(&perm, m);
      if (p == 0)
        for (int i = 1; i <= m; ++i) perm[i] = i;
      else
        getpermutation(perm, p);
      for (int i = 1; i <= m; ++i)
        for (int j = 1; j <= ncat; ++j) B[levels[i]][j] += A[perm[i]][j];
      freeintvec(perm);
      varinter2(B, eg[g], ncat, n, v, f);
      double *acc = p == 0 ? V : W[p];
      for (int j = 1; j <= ncat; ++j)
        acc[j] = (v[j] * static_cast<double>(n)) / static_cast<double>(nrec) +
                 acc[j];
      if (p == 0)
        for (int j = 1; j <= ncat; ++j)
          F[j] = f[j] * static_cast<double>(n) + F[j];
      freetab(B);
      freevec(v);
      freevec(f);
    }
    freetab(A);
    freeintvec(slist);
    freeintvec(levels);
  }
  literal_count(V, F, W, ncat, npermut, res);
  freevec(V);
  freevec(F);
  freetab(W);
  freetab(U);
  freeintvec(ugrp);
  freeintvec(usub);
  freeintvec(sgrp);
  freeintvec(ng);
  freeintvec(mg);
  freeintvec(eg);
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
      literal_testwithin2(d.cat.data(), nc, d.grp.data(), ng, d.unit.data(),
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
      literal_testacrosswithin2(d.cat.data(), nc, d.grp.data(), ng,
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
