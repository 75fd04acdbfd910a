// Shared by the within-group and across-within tests: a fixed clock, exact
// comparison of outputs, and straightforward reference computations of the
// pooled quantities written directly from their definitions, slowly and
// with fresh storage everywhere, to compare the entry points against.
#ifndef COMPPERM_TESTS_NESTED_REFERENCE_H
#define COMPPERM_TESTS_NESTED_REFERENCE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "compperm.h"
#include "draw_reference.h"
#include "random/source.h"
#include "storage/owned.h"

namespace nested_reference {

using ints = std::vector<int>;
using reals = std::vector<double>;
using draw_reference::seed_text;

// The clock reads `ms` and the salt is fixed for the lifetime of the guard,
// so every permutation number k seeds the generator with k + ms.
using fixed_clock = draw_reference::fixed_source;

inline bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Exact equality position by position (NaN equal to the same NaN).
inline void expect_same(const reals &got, const reals &want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_TRUE(same_bits(got[i], want[i]))
        << "position " << i << ": " << got[i] << " vs " << want[i];
}

// Level of every code by first occurrence, by scanning the distinct codes
// found so far; the number of distinct codes through k.
inline ints first_occurrence_levels(const ints &codes, int &k) {
  ints distinct, levels;
  for (int c : codes) {
    size_t j = 0;
    while (j < distinct.size() && distinct[j] != c) ++j;
    if (j == distinct.size()) distinct.push_back(c);
    levels.push_back(static_cast<int>(j) + 1);
  }
  k = static_cast<int>(distinct.size());
  return levels;
}

// A fresh table of nrow x ncat from the count rows (1-based rows in
// counts[0..nrow-1]), its variance V and frequencies f from varinter2 with
// the given total.
inline void table_variance(const std::vector<reals> &counts, int ncat,
                           int total, reals &V, reals &f) {
  const int nrow = static_cast<int>(counts.size());
  compperm::owned_tab t(nrow, ncat);
  compperm::owned_vec v(ncat), q(ncat);
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncat; ++j) t[i][j] = counts[i - 1][j - 1];
  varinter2(t.get(), nrow, ncat, total, v.get(), q.get());
  V.assign(v.get() + 1, v.get() + 1 + ncat);
  f.assign(q.get() + 1, q.get() + 1 + ncat);
}

// acc_j = (V_j * n) / nrec + acc_j: a group's weighted share.
inline void pool(reals &acc, const reals &V, int n, int nrec) {
  for (size_t j = 0; j < acc.size(); ++j)
    acc[j] = (V[j] * static_cast<double>(n)) / static_cast<double>(nrec) +
             acc[j];
}

// The permutation of 1..n that permutation number p draws as seeding i of
// its call (a nested test seeds p = 1..npermut in every group in turn, so
// i runs on over the groups).
// The clock is the reading the seam (or a seed text) gives.
inline ints permutation(int n, int p, std::uint64_t i,
                        std::uint64_t salt = draw_reference::kSalt) {
  return draw_reference::permutation(n, p, i, compperm::clock_reading(), salt);
}

// Pooled per-category values: row 0 observed, row p permutation p (the
// output of the tests ending in 1, when it arrives zero-filled), and the
// frequency accumulator F.
struct pooled_rows {
  std::vector<reals> rows;  // npermut + 1 rows of ncat
  reals F;
};

// Counts of the tests ending in 2 from pooled rows: per category W_pj >= V_j,
// then T1, T2, T3 of each permutation (observed F) against the observed.
inline reals counts(const pooled_rows &r, int ncat) {
  auto stats = [&](const reals &V) {
    reals t(3, 0.0);
    for (int j = 0; j < ncat; ++j) {
      const double F = r.F[j];
      if (!(F > 0)) continue;
      t[0] = t[0] + V[j] / F;
      t[1] = t[1] + (std::log(1.0 / F) * V[j]) / (1.0 - F);
      t[2] = t[2] + V[j];
    }
    return t;
  };
  // x counts against o when x >= o - 1e-9 |o|; a NaN observed value gives
  // its position NaN instead of a count.
  auto reaches = [](double x, double o) {
    const double threshold = o - 1e-9 * std::fabs(o);
    return x >= threshold;
  };
  reals out(ncat + 3, 0.0);
  const reals observed = stats(r.rows[0]);
  for (size_t p = 1; p < r.rows.size(); ++p) {
    for (int j = 0; j < ncat; ++j)
      if (reaches(r.rows[p][j], r.rows[0][j])) out[j] += 1.0;
    const reals s = stats(r.rows[p]);
    for (int t = 0; t < 3; ++t)
      if (reaches(s[t], observed[t])) out[ncat + t] += 1.0;
  }
  if (r.rows.size() > 1) {
    for (int j = 0; j < ncat; ++j)
      if (std::isnan(r.rows[0][j])) out[j] += NAN;
    for (int t = 0; t < 3; ++t)
      if (std::isnan(observed[t])) out[ncat + t] += NAN;
  }
  return out;
}

// Flattens rows into one vector, row after row.
inline reals flatten(const std::vector<reals> &rows) {
  reals out;
  for (const reals &r : rows) out.insert(out.end(), r.begin(), r.end());
  return out;
}

}  // namespace nested_reference

#endif
