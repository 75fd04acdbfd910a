// Shared by the within-group and across-within tests: a fixed clock, exact
// comparison of outputs, and the pieces of the straightforward pooled
// computations (tests/reference) that the tests assemble group by group.
#ifndef COMPPERM_TESTS_NESTED_HELPERS_H
#define COMPPERM_TESTS_NESTED_HELPERS_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "compperm.h"
#include "reference/designs.h"
#include "reference/draws.h"
#include "reference/statistics.h"
#include "random/source.h"
#include "storage/owned.h"

namespace nested_helpers {

using ints = std::vector<int>;
using reals = std::vector<double>;
using reference::seed_text;

// The clock reads `ms` and the salt is fixed for the lifetime of the guard,
// so every permutation number k seeds the generator with k + ms.
using fixed_clock = reference::fixed_source;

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

// Level of every code by first occurrence; the number of distinct codes
// through k.
inline ints first_occurrence_levels(const ints &codes, int &k) {
  return reference::levels(codes, k);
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

using reference::pool;

// The permutation of 1..n that permutation number p draws as seeding i of
// its call (a nested test seeds p = 1..npermut in every group in turn, so
// i runs on over the groups).
// The clock is the reading the seam (or a seed text) gives.
inline ints permutation(int n, int p, std::uint64_t i,
                        std::uint64_t salt = reference::kSalt) {
  return reference::permutation(n, p, i, compperm::clock_reading(), salt);
}

// Pooled per-category values: row 0 observed, row p permutation p (the
// output of the tests ending in 1, when it arrives zero-filled), and the
// frequency accumulator F.
using pooled_rows = reference::pooled;

// Counts of the tests ending in 2 from pooled rows (reference::pooled_counts
// from zero).
inline reals counts(const pooled_rows &r, int ncat) {
  return reference::pooled_counts(r, reals(ncat + 3, 0.0));
}

// Flattens rows into one vector, row after row.
inline reals flatten(const std::vector<reals> &rows) {
  reals out;
  for (const reals &r : rows) out.insert(out.end(), r.begin(), r.end());
  return out;
}

}  // namespace nested_helpers

#endif
