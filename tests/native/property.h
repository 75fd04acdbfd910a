// Random cases for the property tests of the native toolkit (products,
// centring and scaling, eigendecomposition, double-centring, sorting,
// permutations, recoding), which live in each module's test file: random
// sizes down to the smallest that each function's data model allows, cell
// values with ties, zeros of both signs and large magnitudes, and tables
// whose unused slots hold a sentinel so that a write outside the result
// shows. One generator with a fixed seed serves every file.
#ifndef COMPPERM_TESTS_NATIVE_PROPERTY_H
#define COMPPERM_TESTS_NATIVE_PROPERTY_H

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "compperm.h"
#include "storage/owned.h"

namespace property {

using compperm::owned_intvec;
using compperm::owned_tab;
using compperm::owned_vec;


inline std::mt19937 &rng() {
  static std::mt19937 g(20240611u);
  return g;
}

inline int uniform(int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(rng());
}
inline double gaussian() { return std::normal_distribution<double>(0.0, 1.0)(rng()); }

// A cell value: mostly a random real, sometimes a small whole number, a
// zero of either sign or a value far from 1, so that ties and cancellation
// occur.
inline double value() {
  switch (uniform(0, 9)) {
    case 0: return 0.0;
    case 1: return -0.0;
    case 2: return static_cast<double>(uniform(-3, 3));
    case 3: return gaussian() * 1e6;
    default: return gaussian();
  }
}

inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

constexpr double sentinel = -7777.25;

// Fills cells (1..nrow, 1..ncol) with values, every other slot but the two
// size slots with the sentinel.
inline void fill(const owned_tab &t) {
  const int nr = t.nrow(), nc = t.ncol();
  for (int i = 0; i <= nr; ++i)
    for (int j = 0; j <= nc; ++j) {
      if ((i == 0 || i == 1) && j == 0) continue;
      t[i][j] = (i >= 1 && j >= 1) ? value() : sentinel;
    }
}
inline void fill_sentinel(const owned_tab &t) {
  const int nr = t.nrow(), nc = t.ncol();
  for (int i = 0; i <= nr; ++i)
    for (int j = 0; j <= nc; ++j)
      if (!((i == 0 || i == 1) && j == 0)) t[i][j] = sentinel;
}

// Cells (1..rows, 1..cols) of a and b hold the same bits; every other slot
// of a holds the sentinel (or its size).
inline void expect_result(const owned_tab &a, const owned_tab &b, int rows, int cols,
                   const char *what) {
  for (int i = 0; i <= a.nrow(); ++i)
    for (int j = 0; j <= a.ncol(); ++j) {
      if ((i == 0 || i == 1) && j == 0) continue;
      if (i >= 1 && i <= rows && j >= 1 && j <= cols)
        ASSERT_TRUE(same_bits(a[i][j], b[i][j]))
            << what << " cell (" << i << ", " << j << "): " << a[i][j]
            << " vs " << b[i][j];
      else
        ASSERT_TRUE(same_bits(a[i][j], sentinel))
            << what << " wrote outside its result at (" << i << ", " << j << ")";
    }
}

inline void transpose(const owned_tab &a, const owned_tab &at) {
  for (int i = 1; i <= a.nrow(); ++i)
    for (int j = 1; j <= a.ncol(); ++j) at[j][i] = a[i][j];
}

// Keys drawn from a few values (ties, both zeros) with a NaN now and then.
inline double sort_key() {
  static const double keys[] = {-1.5, -0.0, 0.0, 1.0, 2.0, 2.0, 3.5, 1e300};
  return uniform(0, 30) == 0 ? std::nan("") : keys[uniform(0, 7)];
}

}  // namespace property

#endif
