// The nested-design tests testwithin2 and testacrosswithin2 written
// literally, for the benchmarks to time the entry points against: one scan
// of all records (or of all unit codes) per group, recoding by scans of the
// distinct list (levels.h), fresh storage for every table, vector and
// permutation, and the counts by the plain comparison >=. They draw the
// entry points' permutations, so they compute the same pooled values.
#ifndef COMPPERM_TESTS_REFERENCE_NESTED_LITERAL_H
#define COMPPERM_TESTS_REFERENCE_NESTED_LITERAL_H

#include "compperm.h"
#include "levels.h"
#include "random/permutation.h"
#include "stats/summary.h"
#include "storage/owned.h"

namespace reference {

// Counting of the outputs ending in 2 from the pooled V, F and W.
inline void literal_count(vec V, vec F, tab W, int ncat, int npermut,
                          double *res) {
  // The observed statistics are formed once from V and F, then every permutation row of W is
  // compared with them. Counts are added to what res already holds, in ncat + 3 elements: one per
  // category, then one each for t1, t2 and t3.
  const compperm::summary S = compperm::summary_stats(V, F, ncat);
  for (int p = 1; p <= npermut; ++p) {
    compperm::summary s;
    for (int j = 1; j <= ncat; ++j) {
      // A tie counts: with V[j] = 0.2 and permuted values 0.1, 0.2 and 0.3, res[j - 1] grows by 2.
      // A comparison with NaN is false and adds nothing.
      if (W[p][j] >= V[j]) res[j - 1] += 1.0;
      compperm::summary_add(s, W[p][j], F[j]);
    }
    if (s.t1 >= S.t1) res[ncat] += 1.0;
    if (s.t2 >= S.t2) res[ncat + 1] += 1.0;
    if (s.t3 >= S.t3) res[ncat + 2] += 1.0;
  }
}

// Gathers each group's records, recodes their units to table rows, and pools the variances of one
// table per permutation into V or W[p] for the final count. Each unit must lie in a single group,
// because dg, which sizes the group's table, counts a unit only under the group of its last
// record.
inline void literal_testwithin2(const int *cat, int ncat, const int *grp,
                                int ngrp, const int *unit, int nunit, int nrec,
                                int npermut, double *res) {
  intvec ng, ugrp, dg;
  // The loops below increment ng and dg and test ugrp against 0 without setting them first, so
  // they rely on zeroed storage.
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
    // The length is read from ulist[0], which only vecintalloc can have set. Units 7, 3, 7 become
    // levels 1, 2, 1.
    reference::changeintlevels(ulist, levels);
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
        // Record i keeps its unit's row and takes another record's category, so row and column
        // totals stay fixed. With levels 1, 1, 2, categories 1, 2, 2 and perm 2, 3, 1, row 1 gets
        // two records in category 2 and row 2 gets one in category 1.
        for (int i = 1; i <= n; ++i) t[levels[i]][clist[perm[i]]] += 1.0;
        freeintvec(perm);
      }
      varinter2(t, dg[g], ncat, n, v, f);
      double *acc = p == 0 ? V : W[p];
      // Groups of 4 and 6 records out of 10 with variances 0.5 and 0.25 pool to 0.2 + 0.15 = 0.35.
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

// Here whole units are permuted among the subgroups of their group: each unit's category counts
// are tabulated once in U, and every permutation sums these rows by subgroup. Units and subgroups
// must each belong to one group, as mg and eg count them under the last group recorded.
inline void literal_testacrosswithin2(const int *cat, int ncat, const int *grp,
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
    // Two sizes are in play: m units are permuted, while the n records weight the group's
    // variance.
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
    reference::changeintlevels(slist, levels);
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
      // Slot i keeps its subgroup level and receives all the counts of unit perm[i], so a unit's
      // records stay together.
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

}  // namespace reference

#endif
