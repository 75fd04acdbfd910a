// Profile variance, its frequencies, T1/T2/T3, the comparison rule and the
// host entry point Vinter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "compperm.h"
#include "stats/summary.h"
#include "storage/owned.h"

namespace {

using rows = std::vector<std::vector<double>>;

// Cells are 1-based, so row 0 and column 0, which include the table's two size slots, are never
// written. The rows of x must fit inside t, as no bounds are checked here.
void fill(const compperm::owned_tab &t, const rows &x) {
  for (size_t i = 0; i < x.size(); ++i)
    for (size_t j = 0; j < x[i].size(); ++j) t[i + 1][j + 1] = x[i][j];
}

struct VarianceCase {
  rows table;
  int total;
  std::vector<double> V, c;
  double t1, t2, t3;  // NaN t2 expected where given as NaN
};

TEST(ProfileVariance, WorkedTables) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Traced for the second table: the row profiles are (0.75, 0.25, 0) and (0.25, 0.25, 0.5), and
  // c(1) = 4/8 = 0.5. Both profiles lie 0.25 from c(1), which gives V(1) = 0.0625. T1 sums V/c:
  // 0.0625/0.5 + 0.0625/0.25 = 0.375; T3 sums V: 0.125. In the last table c(1) = 1 makes the T2
  // term 0/0, hence NaN.
  const VarianceCase cases[] = {
      {{{2, 0}, {0, 2}}, 4, {0.25, 0.25}, {0.5, 0.5}, 1.0, std::log(2.0), 0.5},
      {{{3, 1, 0}, {1, 1, 2}},
       8,
       {0.0625, 0, 0.0625},
       {0.5, 0.25, 0.25},
       0.375,
       (std::log(1 / 0.5) * 0.0625) / 0.5 + 0.0 +
           (std::log(1 / 0.25) * 0.0625) / 0.75,
       0.125},
      {{{5, 0}, {3, 0}}, 8, {0, 0}, {1.0, 0}, 0.0, nan, 0.0},
  };
  for (const VarianceCase &k : cases) {
    const int nr = static_cast<int>(k.table.size());
    const int nc = static_cast<int>(k.table[0].size());
    compperm::owned_tab t(nr, nc);
    compperm::owned_vec V(nc), f(nc);
    fill(t, k.table);
    varinter2(t.get(), nr, nc, k.total, V.get(), f.get());
    for (int j = 1; j <= nc; ++j) {
      EXPECT_DOUBLE_EQ(V[j], k.V[j - 1]) << "V(" << j << ")";
      EXPECT_DOUBLE_EQ(f[j], k.c[j - 1]) << "c(" << j << ")";
    }
    const compperm::summary s = compperm::summary_stats(V.get(), f.get(), nc);
    EXPECT_DOUBLE_EQ(s.t1, k.t1);
    EXPECT_DOUBLE_EQ(s.t3, k.t3);
    // NaN equals nothing, itself included, so an expected NaN needs its own branch.
    if (std::isnan(k.t2))
      EXPECT_TRUE(std::isnan(s.t2));
    else
      EXPECT_DOUBLE_EQ(s.t2, k.t2);

    // varinter gives the same variance, without the frequencies.
    compperm::owned_tab t2(nr, nc);
    compperm::owned_vec V2(nc);
    // varinter divides its table in place, so it must start from the raw counts.
    fill(t2, k.table);
    varinter(t2.get(), nr, nc, k.total, V2.get());
    // Comparing bits is stricter than EXPECT_DOUBLE_EQ, which accepts a few units in the last
    // place.
    for (int j = 1; j <= nc; ++j)
      EXPECT_EQ(std::memcmp(&V2[j], &V[j], sizeof(double)), 0);
  }
}

TEST(ProfileVariance, AddsToOutAndLeavesQuotientsInTable) {
  compperm::owned_tab t(2, 2);
  fill(t, {{2, 0}, {0, 2}});
  compperm::owned_vec V(2);
  // Nonzero starting values tell adding from overwriting: 1 + 0.25 = 1.25 and -1 + 0.25 = -0.75.
  V[1] = 1.0;
  V[2] = -1.0;
  varinter(t.get(), 2, 2, 4, V.get());
  EXPECT_DOUBLE_EQ(V[1], 1.25);
  EXPECT_DOUBLE_EQ(V[2], -0.75);
  EXPECT_EQ(V[0], 2.0);  // slot 0 untouched
  EXPECT_EQ(t[1][1], 0.5);
  EXPECT_EQ(t[2][2], 0.5);
  // A second call divides again.
  compperm::owned_vec W(2);
  varinter(t.get(), 2, 2, 4, W.get());
  // The first call left 2/4 = 0.5, and the second makes it 0.5/4 = 0.125.
  EXPECT_EQ(t[1][1], 0.125);
}

TEST(ProfileVariance, EmptyRowAndZeroTotalGiveNaN) {
  compperm::owned_tab t(2, 2);
  // Row 2 sums to 0, so its profile is 0/0, and that NaN reaches the variance of both columns.
  fill(t, {{2, 1}, {0, 0}});
  compperm::owned_vec V(2);
  varinter(t.get(), 2, 2, 3, V.get());
  EXPECT_TRUE(std::isnan(V[1]) && std::isnan(V[2]));

  compperm::owned_tab z(1, 2);
  fill(z, {{1, 0}});
  compperm::owned_vec W(2);
  varinter(z.get(), 1, 2, 0, W.get());
  EXPECT_TRUE(std::isnan(W[1]) && std::isnan(W[2]));
}

TEST(Summary, SkipsCategoriesWithoutPositiveFrequency) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Slot 0 is unused. Only category 1 counts, giving T1 = 0.5/0.5 = 1; category 2 would add 0.25/0
  // = infinity and category 3 a NaN.
  const double V[] = {0, 0.5, 0.25, 7.0};
  const double f[] = {0, 0.5, 0.0, nan};
  const compperm::summary s = compperm::summary_stats(V, f, 3);
  EXPECT_EQ(s.t1, 1.0);
  EXPECT_EQ(s.t3, 0.5);
}

TEST(Summary, ComparisonIsGreaterOrEqualAndNaNNeverCounts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(compperm::reaches(1.0, 1.0));
  EXPECT_TRUE(compperm::reaches(2.0, 1.0));
  EXPECT_FALSE(compperm::reaches(0.5, 1.0));
  // A comparison with NaN is false, so rewriting the rule as "not less than" would wrongly count
  // these cases.
  EXPECT_FALSE(compperm::reaches(nan, 1.0));
  EXPECT_FALSE(compperm::reaches(1.0, nan));
  EXPECT_FALSE(compperm::reaches(nan, nan));
}

TEST(Vinter, ExampleAndBoundary) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  double data[] = {2, 0, 0, 2};
  int nr = 2, nc = 2, total = 4;
  // Vinter replaces the -1s instead of adding to them as varinter does; 99 guards the slot past
  // the nc results.
  double res[] = {-1, -1, 99};
  Vinter(data, &nr, &nc, &total, res);
  EXPECT_EQ(res[0], 0.25);
  EXPECT_EQ(res[1], 0.25);
  EXPECT_EQ(res[2], 99);
  EXPECT_EQ(data[0], 2);  // input untouched
  EXPECT_EQ(data[1], 0);

  struct Bad {
    int nrow, ncol;
    int nan_count;  // leading positions that become NaN; the rest untouched
  };
  // Without rows, each of the ncol results is NaN; without columns there is no result to write.
  const Bad bad[] = {{0, 2, 2}, {-3, 2, 2}, {2, -1, 0}, {2, 0, 0}};
  for (const Bad &b : bad) {
    double out[] = {5, 5, 5};
    int r = b.nrow, c = b.ncol;
    Vinter(data, &r, &c, &total, out);
    for (int i = 0; i < 3; ++i) {
      if (i < b.nan_count)
        EXPECT_TRUE(std::isnan(out[i]));
      else
        EXPECT_EQ(out[i], 5);
    }
  }
  (void)nan;
}

}  // namespace
