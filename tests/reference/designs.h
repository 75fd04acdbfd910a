// Straightforward computations of what the record-based host entry points
// return: the tables built cell by cell from the records, each measured by
// the formulas of statistics.h, the nested designs pooled group by group,
// with fresh storage everywhere. The permutations are those of draws.h with
// the clock reading and salt in force (a test fixes both), so permutation k
// here is permutation k of the entry point. Shared by the fuzzers and the
// native tests.
#ifndef COMPPERM_TESTS_REFERENCE_DESIGNS_H
#define COMPPERM_TESTS_REFERENCE_DESIGNS_H

#include <cstdint>
#include <vector>

#include "draws.h"
#include "random/source.h"
#include "statistics.h"

namespace reference {

// Permutation k of 1..n as seeding i of a call, with the clock reading and
// salt the library is using.
inline ints drawn(int n, int k, std::uint64_t i) {
  return permutation(n, k, i, compperm::clock_reading(),
                     compperm::current_salt());
}

// --- designs of records ----------------------------------------------------

// Records of a design, every code assumed inside its range.
struct design {
  int ncat = 0, ngrp = 0, nsub = 0, nunit = 0, nrec = 0;
  ints cat, grp, sub, unit;
};

// Between groups: row k (k = 0..nrows-1) is V of the group table with the
// categories of permutation k (k = 0: as observed). With counts, the
// ncat + 3 counts of permutations 1..npermut instead.
inline reals between_table(const design &d, const ints *perm) {
  reals t(index{d.ngrp} * d.ncat, 0.0);
  for (int r = 0; r < d.nrec; ++r) {
    const int c = perm ? d.cat[(*perm)[r] - 1] : d.cat[r];
    t[index{d.grp[r] - 1} * d.ncat + (c - 1)] += 1.0;
  }
  return t;
}
inline reals between_rows(const design &d, int nrows) {
  reals out;
  for (int k = 0; k < nrows; ++k) {
    ints perm;
    if (k > 0) perm = drawn(d.nrec, k, k - 1);
    const reals V = profile_variance(between_table(d, k > 0 ? &perm : nullptr),
                                     d.ngrp, d.ncat, d.nrec);
    out.insert(out.end(), V.begin(), V.end());
  }
  return out;
}
inline reals between_counts(const design &d, int npermut, reals res) {
  reals f;
  const reals V =
      profile_variance(between_table(d, nullptr), d.ngrp, d.ncat, d.nrec, &f);
  const stats S = summary(V, f);
  for (int k = 1; k <= npermut; ++k) {
    const ints perm = drawn(d.nrec, k, k - 1);
    reals fp;
    const reals Vp = profile_variance(between_table(d, &perm), d.ngrp, d.ncat,
                                      d.nrec, &fp);
    count(res, V, S, Vp, summary(Vp, fp));
  }
  if (npermut >= 1) mark_undefined(res, V, S);
  return res;
}

// Across groups: unit u's group is that of its last record; position u of
// permutation k keeps its group and receives the counts of unit perm(u).
struct units {
  reals U;     // nunit x ncat counts
  ints group;  // 0: a unit code without records
};
inline units unit_table(const design &d) {
  units x{reals(index{d.nunit} * d.ncat, 0.0), ints(d.nunit, 0)};
  for (int r = 0; r < d.nrec; ++r) {
    x.U[index{d.unit[r] - 1} * d.ncat + (d.cat[r] - 1)] += 1.0;
    x.group[d.unit[r] - 1] = d.grp[r];
  }
  return x;
}
inline reals across_table(const design &d, const units &x, const ints *perm) {
  reals t(index{d.ngrp} * d.ncat, 0.0);
  for (int u = 0; u < d.nunit; ++u) {
    if (x.group[u] == 0) continue;
    const int from = perm ? (*perm)[u] - 1 : u;
    for (int j = 0; j < d.ncat; ++j)
      t[index{x.group[u] - 1} * d.ncat + j] += x.U[index{from} * d.ncat + j];
  }
  return t;
}
inline reals across_rows(const design &d, int npermut) {
  const units x = unit_table(d);
  reals out;
  for (int k = 0; k <= npermut; ++k) {
    ints perm;
    if (k > 0) perm = drawn(d.nunit, k, k - 1);
    const reals V = profile_variance(across_table(d, x, k > 0 ? &perm : nullptr),
                                     d.ngrp, d.ncat, d.nrec);
    out.insert(out.end(), V.begin(), V.end());
  }
  return out;
}
inline reals across_counts(const design &d, int npermut, reals res) {
  const units x = unit_table(d);
  reals f;
  const reals V =
      profile_variance(across_table(d, x, nullptr), d.ngrp, d.ncat, d.nrec, &f);
  const stats S = summary(V, f);
  for (int k = 1; k <= npermut; ++k) {
    const ints perm = drawn(d.nunit, k, k - 1);
    reals fp;
    const reals Vp = profile_variance(across_table(d, x, &perm), d.ngrp, d.ncat,
                                      d.nrec, &fp);
    count(res, V, S, Vp, summary(Vp, fp));
  }
  if (npermut >= 1) mark_undefined(res, V, S);
  return res;
}

// The nested designs pool, for groups g = 1..ngrp that hold anything, the
// group's variance weighted by its share of the records:
// acc(j) = (V_g(j) * n_g) / nrec + acc(j); the frequency accumulator is
// F(j) = f_g(j) * n_g + F(j). rows[p] receives permutation p (p = 0:
// observed) of every group, added to what start (flat, npermut + 1 rows of
// ncat) holds, as an added-to host output accumulates.
struct pooled {
  std::vector<reals> rows;  // npermut + 1 rows of ncat
  reals F;
};

// Within groups: group g's table has a row per unit level (units of the
// group's records numbered by first occurrence in record order); record i
// of the group keeps its level and, in permutation p, takes the category of
// the group's record perm(i).
inline pooled start_rows(const design &d, int npermut, const reals &start) {
  pooled out{std::vector<reals>(npermut + 1), reals(d.ncat, 0.0)};
  for (int p = 0; p <= npermut; ++p)
    out.rows[p].assign(start.begin() + index{p} * d.ncat,
                       start.begin() + index{p + 1} * d.ncat);
  return out;
}
inline pooled within(const design &d, int npermut, const reals &start) {
  pooled out = start_rows(d, npermut, start);
  std::uint64_t seeding = 0;  // i, running on over the groups
  std::vector<ints> units_of(d.ngrp), cats_of(d.ngrp);
  for (int r = 0; r < d.nrec; ++r) {
    units_of[d.grp[r] - 1].push_back(d.unit[r]);
    cats_of[d.grp[r] - 1].push_back(d.cat[r]);
  }
  for (int g = 1; g <= d.ngrp; ++g) {
    const ints &units = units_of[g - 1], &cats = cats_of[g - 1];
    const int ng = static_cast<int>(units.size());
    if (ng == 0) continue;
    int rows = 0;
    const ints L = levels(units, rows);
    for (int p = 0; p <= npermut; ++p) {
      ints perm;
      if (p > 0) perm = drawn(ng, p, seeding++);
      reals t(index{rows} * d.ncat, 0.0);
      for (int i = 0; i < ng; ++i) {
        const int c = p > 0 ? cats[perm[i] - 1] : cats[i];
        t[index{L[i] - 1} * d.ncat + (c - 1)] += 1.0;
      }
      reals f;
      const reals Vg = profile_variance(t, rows, d.ncat, ng, &f);
      pool(out.rows[p], Vg, ng, d.nrec);
      if (p == 0)
        for (int j = 0; j < d.ncat; ++j)
          out.F[j] = f[j] * static_cast<double>(ng) + out.F[j];
    }
  }
  return out;
}

// Across subgroups within groups: unit u's group and subgroup are those of
// its last record; the units of group g, in increasing unit code, fill a
// table with a row per subgroup level (their subgroups numbered by first
// occurrence in that order); in permutation p the slot of the k-th unit
// keeps its level and receives the counts of the unit at perm(k). n_g
// counts the records whose group code is g.
inline pooled acrosswithin(const design &d, int npermut,
                           const reals &start) {
  pooled out = start_rows(d, npermut, start);
  std::uint64_t seeding = 0;  // i, running on over the groups
  reals U(index{d.nunit} * d.ncat, 0.0);
  ints group(d.nunit, 0), sub(d.nunit, 0), nrecs(d.ngrp, 0);
  for (int r = 0; r < d.nrec; ++r) {
    U[index{d.unit[r] - 1} * d.ncat + (d.cat[r] - 1)] += 1.0;
    group[d.unit[r] - 1] = d.grp[r];
    sub[d.unit[r] - 1] = d.sub[r];
    nrecs[d.grp[r] - 1] += 1;
  }
  std::vector<ints> units_of(d.ngrp), subs_of(d.ngrp);
  for (int u = 0; u < d.nunit; ++u)
    if (group[u] != 0) {
      units_of[group[u] - 1].push_back(u);
      subs_of[group[u] - 1].push_back(sub[u]);
    }
  for (int g = 1; g <= d.ngrp; ++g) {
    const ints &units = units_of[g - 1], &subs = subs_of[g - 1];
    const int m = static_cast<int>(units.size());
    if (m == 0) continue;
    const int ng = nrecs[g - 1];
    int rows = 0;
    const ints S = levels(subs, rows);
    for (int p = 0; p <= npermut; ++p) {
      ints perm;
      if (p > 0) perm = drawn(m, p, seeding++);
      reals t(index{rows} * d.ncat, 0.0);
      for (int k = 0; k < m; ++k) {
        const int u = p > 0 ? units[perm[k] - 1] : units[k];
        for (int j = 0; j < d.ncat; ++j)
          t[index{S[k] - 1} * d.ncat + j] += U[index{u} * d.ncat + j];
      }
      reals f;
      const reals Vg = profile_variance(t, rows, d.ncat, ng, &f);
      pool(out.rows[p], Vg, ng, d.nrec);
      if (p == 0)
        for (int j = 0; j < d.ncat; ++j)
          out.F[j] = f[j] * static_cast<double>(ng) + out.F[j];
    }
  }
  return out;
}

// The counts of the nested designs: every permutation's statistics use the
// observed frequency accumulator F.
inline reals pooled_counts(const pooled &acc, reals res) {
  const reals &V = acc.rows[0];
  const stats S = summary(V, acc.F);
  for (size_t p = 1; p < acc.rows.size(); ++p)
    count(res, V, S, acc.rows[p], summary(acc.rows[p], acc.F));
  if (acc.rows.size() > 1) mark_undefined(res, V, S);
  return res;
}

// The pooled rows, flat: row p at p * ncat.
inline reals flat(const pooled &acc) {
  reals out;
  for (const reals &row : acc.rows) out.insert(out.end(), row.begin(), row.end());
  return out;
}

}  // namespace reference

#endif
