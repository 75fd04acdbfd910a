// Double-centring of a distance table: the worked examples (normalised and
// unnormalised weights, three points on a line, order 1, a table that is
// not symmetric), the constant result 1 and cells outside the n x n block.
// (Row means that cannot be stored: allocation_failure_test.cpp.)
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "compperm.h"
#include "storage/owned.h"
#include "property.h"

namespace {

using compperm::owned_tab;
using compperm::owned_vec;
using rows = std::vector<std::vector<double>>;

struct Case {
  const char *name;
  rows D;
  std::vector<double> wt;
  rows expected;
  double tol;  // 0: exactly
};

TEST(Dtodelta, WorkedExamples) {
  const double t = 1 / 3.0;
  const Case cases[] = {
      {"two points, weights 1/2", {{0, 2}, {2, 0}}, {0.5, 0.5},
       {{1, -1}, {-1, 1}}, 0},
      {"two points, weights 1", {{0, 2}, {2, 0}}, {1, 1}, {{0, -2}, {-2, 0}},
       0},
      {"points 0, 1, 3 on a line",
       {{0, 1, 3}, {1, 0, 2}, {3, 2, 0}},
       {t, t, t},
       {{16 / 9.0, 4 / 9.0, -20 / 9.0},
        {4 / 9.0, 1 / 9.0, -5 / 9.0},
        {-20 / 9.0, -5 / 9.0, 25 / 9.0}},
       1e-14},
      {"order 1, weight 1", {{5}}, {1}, {{0}}, 0},
      {"order 1, weight 1/2", {{5}}, {0.5}, {{-3.125}}, 0},
      {"not symmetric: row means only", {{0, 1}, {3, 0}}, {0.5, 0.5},
       {{-0.75, 0.75}, {-3.25, 3.25}}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.D.size());
    // One spare column, which must stay as it is.
    owned_tab D(n, n + 1);
    owned_vec wt(n);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n + 1; ++j)
        D[i][j] = j <= n ? c.D[i - 1][j - 1] : -9.0;
    for (int i = 1; i <= n; ++i) wt[i] = c.wt[i - 1];
    EXPECT_EQ(dtodelta(D.get(), wt.get()), 1);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n + 1; ++j) {
        if (j > n) {
          EXPECT_EQ(D[i][j], -9.0);
          continue;
        }
        const double want = c.expected[i - 1][j - 1];
        if (c.tol == 0)
          EXPECT_EQ(D[i][j], want) << i << ", " << j;
        else
          EXPECT_NEAR(D[i][j], want, c.tol) << i << ", " << j;
      }
  }
}

TEST(Dtodelta, EmptyOrderReturnsOneAndChangesNothing) {
  owned_tab D(1, 1);
  owned_vec wt(1);
  D[1][1] = 4;
  for (double order : {0.0, -2.0}) {
    D[0][0] = order;  // the order is read from the row count
    EXPECT_EQ(dtodelta(D.get(), wt.get()), 1);
    EXPECT_EQ(D[1][1], 4.0);
  }
  D[0][0] = 1;  // the release reads it back
}

}  // namespace

// Property tests on random sizes (property.h).
namespace property {

// The double-centred form of Euclidean distances between weighted points
// (weights summing to 1) is the table of inner products of the points taken
// about their weighted mean; its weighted row sums are 0. Down to one point.
TEST(ToolkitDoubleCentring, EuclideanDistancesGiveCentredInnerProducts) {
  for (int trial = 0; trial < 200; ++trial) {
    const int n = uniform(1, 8), dim = uniform(1, 3);
    std::vector<std::vector<double>> x(n + 1, std::vector<double>(dim));
    owned_tab D(n, n);
    owned_vec wt(n);
    double total = 0.0;
    for (int i = 1; i <= n; ++i) {
      total += wt[i] = 0.1 + uniform(0, 10) / 10.0;
      for (double &c : x[i]) c = gaussian();
    }
    for (int i = 1; i <= n; ++i) wt[i] /= total;
    std::vector<double> mean(dim, 0.0);
    for (int i = 1; i <= n; ++i)
      for (int c = 0; c < dim; ++c) mean[c] += wt[i] * x[i][c];
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) {
        double s = 0.0;
        for (int c = 0; c < dim; ++c) s += (x[i][c] - x[j][c]) * (x[i][c] - x[j][c]);
        D[i][j] = std::sqrt(s);
      }
    EXPECT_EQ(dtodelta(D.get(), wt.get()), 1);
    for (int i = 1; i <= n; ++i) {
      double row = 0.0;
      for (int j = 1; j <= n; ++j) {
        double ip = 0.0;
        for (int c = 0; c < dim; ++c) ip += (x[i][c] - mean[c]) * (x[j][c] - mean[c]);
        EXPECT_NEAR(D[i][j], ip, 1e-9) << i << ", " << j;
        row += wt[j] * D[i][j];
      }
      EXPECT_NEAR(row, 0.0, 1e-9);
    }
  }
}

}  // namespace property
