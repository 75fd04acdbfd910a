// Counts from kept rows: hand-worked fixtures. (The R tests compare them,
// bit for bit, with the same counts written out in R on random rows and on
// every null model; storage refused: allocation_failure_test.cpp.)
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "stats/kept_rows.h"

namespace {

using dvec = std::vector<double>;

// Two categories, f = (1/4, 3/4), observed V = (0.1, 0.3): T1 = 0.4 + 0.4
// = 0.8, T2 = 0.1 ln 4 / 0.75 + 0.3 ln(4/3) / 0.25 = 0.530, T3 = 0.4.
// Three rows by column: (0.2, 0.1), (0.1, 0.3), (NaN, 0.5). Category
// counts 2 (0.2 and 0.1 reach 0.1; NaN does not) and 2 (0.3, 0.5). Row
// T1: 0.933, 0.8, NaN: two reach. Row T2: 0.485, 0.530, NaN: one (the
// observed row's own sums). Row T3: 0.3, 0.4, NaN: one.
TEST(KeptRows, HandWorkedFixture) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const dvec V = {0.1, 0.3}, f = {0.25, 0.75};
  const dvec perm = {0.2, 0.1, nan, 0.1, 0.3, 0.5};
  dvec count(5, -1.0);
  ASSERT_TRUE(compperm::count_kept_rows(V.data(), f.data(), perm.data(), 3, 2,
                                        count.data()));
  EXPECT_EQ(count, (dvec{2, 2, 2, 1, 1}));
}

// The same with (0, 0.5) as third row: it now counts for each category and
// for T2 (0.575) and T3 (0.5), not for T1 (0.667), so T1 counts two again.
TEST(KeptRows, AThirdRowWithoutNaNCounts) {
  const dvec V = {0.1, 0.3}, f = {0.25, 0.75};
  const dvec perm = {0.2, 0.1, 0.0, 0.1, 0.3, 0.5};
  dvec count(5, -1.0);
  ASSERT_TRUE(compperm::count_kept_rows(V.data(), f.data(), perm.data(), 3, 2,
                                        count.data()));
  EXPECT_EQ(count, (dvec{2, 2, 2, 2, 2}));
}

}  // namespace
