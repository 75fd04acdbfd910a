// Straightforward computations of what the host entry points return, for
// the fuzzers to compare with bit for bit.
//
// Each follows the written algorithm literally, on plain row-major arrays,
// with the same order of every sum and the same grouping of every formula,
// so that a correct entry point agrees to the last bit. The permutations
// are drawn here from the generator's definition (SplitMix64 seeded with
// mix(salt + k + clock + i * 2^32), i the number of seedings before it in
// the call, keys the top 15 bits of each draw, sorted by the exported
// trirapideint), with the clock and salt held fixed by the harness, so
// permutation k, drawn as seeding i, is that of the entry point.
#ifndef COMPPERM_FUZZ_REFERENCE_H
#define COMPPERM_FUZZ_REFERENCE_H

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "compperm.h"
#include "harness.h"
#include "random/source.h"

namespace fuzz {

using reals = std::vector<double>;
using ints = std::vector<int>;

// Profile variance of the nrow x ncol row-major table x divided by total:
// p = x / total, c(j) = sum_i p(i,j), r(i) = sum_j p(i,j),
// V(j) = sum_i (r(i) * d) * d, d = p(i,j) / r(i) - c(j). c is returned
// through freq when asked for.
inline reals profile_variance(reals x, int nrow, int ncol, int total,
                              reals *freq = nullptr) {
  const double t = static_cast<double>(total);
  reals c(ncol, 0.0), r(nrow, 0.0), v(ncol, 0.0);
  for (int i = 0; i < nrow; ++i)
    for (int j = 0; j < ncol; ++j) {
      double &cell = x[index{i} * ncol + j];
      cell = cell / t;
      c[j] = c[j] + cell;
      r[i] = r[i] + cell;
    }
  for (int j = 0; j < ncol; ++j)
    for (int i = 0; i < nrow; ++i) {
      const double d = x[index{i} * ncol + j] / r[i] - c[j];
      v[j] = v[j] + (r[i] * d) * d;
    }
  if (freq) *freq = c;
  return v;
}

// T1, T2, T3 over the categories with f(j) > 0, in increasing j.
struct stats {
  double t1 = 0.0, t2 = 0.0, t3 = 0.0;
};
inline stats summary(const reals &V, const reals &f) {
  stats s;
  for (size_t j = 0; j < V.size(); ++j) {
    if (!(f[j] > 0.0)) continue;
    s.t1 = s.t1 + V[j] / f[j];
    s.t2 = s.t2 + (std::log(1.0 / f[j]) * V[j]) / (1.0 - f[j]);
    s.t3 = s.t3 + V[j];
  }
  return s;
}

// A permuted value x counts against the observed o when
// x >= o - 1e-9 * |o| (product, difference, comparison); NaN never counts.
// A count grows by 1.0 when its value counts and is left alone otherwise.
inline void reach(double &count, double permuted, double observed) {
  const double threshold = observed - 1e-9 * std::fabs(observed);
  if (permuted >= threshold) count = count + 1.0;
}

// Adds one permutation to the ncat + 3 counts.
inline void count(reals &res, const reals &V, const stats &S,
                  const reals &Vp, const stats &Sp) {
  const size_t nc = V.size();
  for (size_t j = 0; j < nc; ++j) reach(res[j], Vp[j], V[j]);
  reach(res[nc], Sp.t1, S.t1);
  reach(res[nc + 1], Sp.t2, S.t2);
  reach(res[nc + 2], Sp.t3, S.t3);
}

// Once per call with at least one permutation: a position whose observed
// value is NaN receives NaN (added) instead of a count.
inline void mark_undefined(reals &res, const reals &V, const stats &S) {
  const size_t nc = V.size();
  for (size_t j = 0; j < nc; ++j)
    if (std::isnan(V[j])) res[j] = res[j] + NAN;
  if (std::isnan(S.t1)) res[nc] = res[nc] + NAN;
  if (std::isnan(S.t2)) res[nc + 1] = res[nc + 1] + NAN;
  if (std::isnan(S.t3)) res[nc + 2] = res[nc + 2] + NAN;
}

// The salt the harnesses fix for every call.
constexpr std::uint64_t fixed_salt = 0xF0221E5A17C0FFEEull;

inline std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Permutation k of 1..n drawn as seeding i of a call (perm[0..n-1] hold
// the values perm(1..n)), with the harness's fixed clock and salt.
inline ints permutation(int n, int k, std::uint64_t i) {
  const std::uint32_t s = static_cast<std::uint32_t>(k) +
                          static_cast<std::uint32_t>(compperm::clock_reading());
  std::uint64_t state = mix(fixed_salt + s + (i << 32));
  intvec p = nullptr, keys = nullptr;
  vecintalloc(&p, n);
  vecintalloc(&keys, n);
  if (p == nullptr || keys == nullptr) fail("reference could not allocate");
  for (int r = 1; r <= n; ++r) {
    state += 0x9E3779B97F4A7C15ull;
    keys[r] = static_cast<int>(mix(state) >> 49);
    p[r] = r;
  }
  trirapideint(keys, p, 1, n);
  ints out(p + 1, p + 1 + n);
  freeintvec(keys);
  freeintvec(p);
  return out;
}

// Levels 1..k of codes in order of first occurrence.
inline ints levels(const ints &codes, int &k) {
  ints out(codes.size());
  std::unordered_map<int, int> level;  // code -> its level
  for (size_t i = 0; i < codes.size(); ++i) {
    auto it = level.emplace(codes[i], static_cast<int>(level.size()) + 1);
    out[i] = it.first->second;
  }
  k = static_cast<int>(level.size());
  return out;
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
    if (k > 0) perm = permutation(d.nrec, k, k - 1);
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
    const ints perm = permutation(d.nrec, k, k - 1);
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
    if (k > 0) perm = permutation(d.nunit, k, k - 1);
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
    const ints perm = permutation(d.nunit, k, k - 1);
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
inline void pool(reals &acc, const reals &Vg, int ng, int nrec) {
  for (size_t j = 0; j < acc.size(); ++j)
    acc[j] = (Vg[j] * static_cast<double>(ng)) / static_cast<double>(nrec) +
             acc[j];
}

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
      if (p > 0) perm = permutation(ng, p, seeding++);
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
      if (p > 0) perm = permutation(m, p, seeding++);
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

}  // namespace fuzz

#endif
