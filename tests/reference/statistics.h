// The straightforward computations of the composition statistics, written
// from their formulas on plain row-major arrays, with every sum in the
// order and every formula in the grouping the library uses, so that a
// correct implementation agrees to the last bit. Shared by the native
// tests, the fuzzers and the benchmarks; nothing here calls the library.
#ifndef COMPPERM_TESTS_REFERENCE_STATISTICS_H
#define COMPPERM_TESTS_REFERENCE_STATISTICS_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace reference {

using reals = std::vector<double>;
using ints = std::vector<int>;
using index = std::int64_t;
using table = std::vector<reals>;  // 0-based rows and columns

// Profile variance of the nrow x ncol row-major table x divided by total:
// p = x / total, c(j) = sum_i p(i,j), r(i) = sum_j p(i,j),
// V(j) = sum_i (r(i) * d) * d, d = p(i,j) / r(i) - c(j). c is returned
// through freq when asked for.
inline reals profile_variance(reals x, int nrow, int ncol, std::int64_t total,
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

// The same of a table given as rows.
inline reals variance(const table &x, std::int64_t total,
                      reals *freq = nullptr) {
  const int nrow = static_cast<int>(x.size());
  const int ncol = nrow ? static_cast<int>(x[0].size()) : 0;
  reals flat;
  for (const reals &row : x) flat.insert(flat.end(), row.begin(), row.end());
  return profile_variance(flat, nrow, ncol, total, freq);
}

// T1, T2, T3 over the categories with f(j) > 0, in increasing j.
struct stats {
  double t1 = 0.0, t2 = 0.0, t3 = 0.0;
};
inline stats summary(const reals &V, const reals &f) {
  stats s;
  for (std::size_t j = 0; j < V.size(); ++j) {
    if (!(f[j] > 0.0)) continue;
    s.t1 = s.t1 + V[j] / f[j];
    s.t2 = s.t2 + (std::log(1.0 / f[j]) * V[j]) / (1.0 - f[j]);
    s.t3 = s.t3 + V[j];
  }
  return s;
}

// A permuted value x counts against the observed o when
// x >= o - 1e-9 * |o|; NaN on either side never counts.
inline bool reaches(double x, double o) {
  const double threshold = o - 1e-9 * std::fabs(o);
  return x >= threshold;
}

// Adds one permutation to the ncat + 3 counts: each grows by 1.0 when its
// value counts and is left alone otherwise.
inline void count(reals &res, const reals &V, const stats &S, const reals &Vp,
                  const stats &Sp) {
  const std::size_t nc = V.size();
  for (std::size_t j = 0; j < nc; ++j)
    if (reaches(Vp[j], V[j])) res[j] = res[j] + 1.0;
  if (reaches(Sp.t1, S.t1)) res[nc] = res[nc] + 1.0;
  if (reaches(Sp.t2, S.t2)) res[nc + 1] = res[nc + 1] + 1.0;
  if (reaches(Sp.t3, S.t3)) res[nc + 2] = res[nc + 2] + 1.0;
}

// Once per call with at least one permutation: a position whose observed
// value is NaN receives NaN (added) instead of a count.
inline void mark_undefined(reals &res, const reals &V, const stats &S) {
  const std::size_t nc = V.size();
  for (std::size_t j = 0; j < nc; ++j)
    if (std::isnan(V[j])) res[j] = res[j] + NAN;
  if (std::isnan(S.t1)) res[nc] = res[nc] + NAN;
  if (std::isnan(S.t2)) res[nc + 1] = res[nc + 1] + NAN;
  if (std::isnan(S.t3)) res[nc + 2] = res[nc + 2] + NAN;
}

// A group's weighted share, acc(j) = (V_g(j) * n_g) / nrec + acc(j).
inline void pool(reals &acc, const reals &Vg, int ng, int nrec) {
  for (std::size_t j = 0; j < acc.size(); ++j)
    acc[j] = (Vg[j] * static_cast<double>(ng)) / static_cast<double>(nrec) +
             acc[j];
}

// Levels 1..k of codes in order of first occurrence, by scanning the list
// of distinct codes found so far; k through the second argument.
inline ints levels(const ints &codes, int &k) {
  ints distinct, out;
  for (int c : codes) {
    std::size_t j = 0;
    while (j < distinct.size() && distinct[j] != c) ++j;
    if (j == distinct.size()) distinct.push_back(c);
    out.push_back(static_cast<int>(j) + 1);
  }
  k = static_cast<int>(distinct.size());
  return out;
}

}  // namespace reference

#endif
