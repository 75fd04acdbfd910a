// Weighted centring and scaling: every option of matcentrage on the worked
// 2 x 2 table, the guards of each worker, unnormalised weights, option
// matching (exact, case-sensitive, at most three bytes read) and empty
// tables. (Statistics that cannot be stored: allocation_failure_test.cpp.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "compperm.h"
#include "storage/owned.h"
#include "property.h"

namespace {

using compperm::owned_tab;
using compperm::owned_vec;
using rows = std::vector<std::vector<double>>;

const double nan_ = std::numeric_limits<double>::quiet_NaN();

// The option as a block of exactly strlen + 1 bytes, so that a read past
// its terminating zero is caught by the address sanitizer.
std::unique_ptr<char[]> exact_string(const std::string &s) {
  std::unique_ptr<char[]> p(new char[s.size() + 1]);
  std::memcpy(p.get(), s.c_str(), s.size() + 1);
  return p;
}

// Applies matcentrage(option) to x with weights rw and returns the cells.
rows centre(const rows &x, const std::vector<double> &rw,
            const std::string &option) {
  const int nr = static_cast<int>(x.size()), nc = static_cast<int>(x[0].size());
  owned_tab t(nr, nc);
  owned_vec w(nr);
  for (int i = 1; i <= nr; ++i) {
    w[i] = rw[i - 1];
    for (int j = 1; j <= nc; ++j) t[i][j] = x[i - 1][j - 1];
  }
  matcentrage(t.get(), w.get(), exact_string(option).get());
  rows out(nr, std::vector<double>(nc));
  for (int i = 1; i <= nr; ++i)
    for (int j = 1; j <= nc; ++j) out[i - 1][j - 1] = t[i][j];
  return out;
}

struct Case {
  const char *option;
  rows x;
  std::vector<double> rw;
  rows expected;  // NaN where NaN is expected
  double tol;     // 0: the same double exactly
};

TEST(Centring, OptionsGuardsAndWeights) {
  const rows x = {{1, 2}, {3, 4}};
  const std::vector<double> half = {0.5, 0.5};
  const rows cm = {{1 / 2.0 - 1, 2 / 3.0 - 1}, {3 / 2.0 - 1, 4 / 3.0 - 1}};
  // Column sums under the weights (-1, 0.1).
  const double m_neg1 = (0.0 + 1 * -1.0) + 3 * 0.1;
  const double m_neg2 = (0.0 + 2 * -1.0) + 4 * 0.1;
  const Case cases[] = {
      {"cp", x, half, {{-1, -1}, {1, 1}}, 0},
      {"cn", x, half, {{-1, -1}, {1, 1}}, 0},
      {"cm", x, half, cm, 0},
      {"fl", x, half, cm, 0},
      {"cs", x, half, {{1 / std::sqrt(5.0), 2 / std::sqrt(10.0)},
                       {3 / std::sqrt(5.0), 4 / std::sqrt(10.0)}}, 0},
      {"fc", x, half, {{-1 / 8.0, 1 / 13.0}, {1 / 8.0, -1 / 13.0}}, 1e-15},
      // cm: a zero column sum turns the column into zeros.
      {"cm", {{1, 0}, {3, 0}}, half, {{-0.5, 0}, {0.5, 0}}, 0},
      {"cm", {{1, -2}, {-1, 2}}, half, {{0, 0}, {0, 0}}, 0},
      // fc: no guard on the column sums, only on the row sums.
      {"fc", {{1, 0}, {3, 0}}, half, {{0, nan_}, {0, nan_}}, 0},
      {"fc", {{0, 0}, {3, 1}}, half, {{-1, -1}, {1, 1}}, 0},
      {"fc", {{1, -1}, {1, 3}}, half, {{0.6, 7}, {-0.6, -7}}, 1e-14},
      // cn, cs: a variance or mean square of 0 divides by 1.
      {"cn", {{2, 1}, {2, 3}}, half, {{0, -1}, {0, 1}}, 0},
      {"cs", {{0, 1}, {0, 3}}, half, {{0, 1 / std::sqrt(5.0)},
                                      {0, 3 / std::sqrt(5.0)}}, 0},
      // Weights are used as given.
      {"cp", x, {1, 1}, {{-3, -4}, {-1, -2}}, 0},
      {"cn", x, {1, 1}, {{-3 / std::sqrt(10.0), -4 / std::sqrt(20.0)},
                         {-1 / std::sqrt(10.0), -2 / std::sqrt(20.0)}}, 0},
      // Negative weights: the weighted variance is negative, the guard
      // divides by 1.
      {"cn", x, {-1, 0.1}, {{1 - m_neg1, 2 - m_neg2}, {3 - m_neg1, 4 - m_neg2}},
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.option) + " on case " +
                 std::to_string(&c - cases));
    const rows got = centre(c.x, c.rw, c.option);
    for (size_t i = 0; i < got.size(); ++i)
      for (size_t j = 0; j < got[i].size(); ++j) {
        const double want = c.expected[i][j];
        if (std::isnan(want))
          EXPECT_TRUE(std::isnan(got[i][j])) << i << ", " << j;
        else if (c.tol == 0)
          EXPECT_EQ(got[i][j], want) << i << ", " << j;
        else
          EXPECT_NEAR(got[i][j], want, c.tol) << i << ", " << j;
      }
  }
}

// Only the exact two letters followed by the terminating zero select a
// worker; anything else leaves the table as it was.
TEST(Centring, UnmatchedOptionsLeaveTheTable) {
  const rows x = {{1, 2}, {3, 4}};
  for (const char *option :
       {"nc", "cmx", "CM", "Cp", "c", "", "xy", "cnn", "f", "fcc"}) {
    SCOPED_TRACE(option);
    EXPECT_EQ(centre(x, {0.5, 0.5}, option), x);
  }
  owned_tab t(2, 2);
  owned_vec w(2);
  t[1][1] = 5;
  matcentrage(t.get(), w.get(), nullptr);
  EXPECT_EQ(t[1][1], 5.0);
}

// A table without columns is left alone, and nothing but its cells is
// written by any option.
TEST(Centring, EmptyTablesAndCellsOutside) {
  for (const char *option : {"cm", "cn", "cp", "cs", "fc", "fl"}) {
    SCOPED_TRACE(option);
    owned_tab empty(2, 0);
    owned_vec w(2);
    w[1] = w[2] = 0.5;
    empty[0][0] = 2;
    matcentrage(empty.get(), w.get(), exact_string(option).get());
    EXPECT_EQ(empty[0][0], 2.0);
    EXPECT_EQ(empty[1][0], 0.0);

    owned_tab t(2, 2);
    for (int i = 0; i <= 2; ++i)
      for (int j = 0; j <= 2; ++j)
        if (i > 1 || j > 0) t[i][j] = i * 10 + j + 1;
    matcentrage(t.get(), w.get(), exact_string(option).get());
    EXPECT_EQ(t[0][0], 2.0);
    EXPECT_EQ(t[1][0], 2.0);
    EXPECT_EQ(t[0][1], 2.0);
    EXPECT_EQ(t[0][2], 3.0);
    EXPECT_EQ(t[2][0], 21.0);
  }
}

}  // namespace

// Property tests on random sizes (property.h).
namespace property {

// Weighted column statistics after each option, with weights summing to 1:
// "cp" leaves weighted means 0; "cn" means 0 and weighted variances 1 (a
// constant column just centred); "cs" weighted mean squares 1 (a zero
// column stays 0); "cm" and "fc" weighted means of the ratios 0 where the
// column sum is not 0. Options that name nothing leave every bit.
TEST(ToolkitCentring, ColumnStatisticsAfterEveryOption) {
  const char *options[] = {"cp", "cn", "cs", "cm", "fl", "fc",
                           "nc", "CM", "cmx", "c", ""};
  for (int trial = 0; trial < 300; ++trial) {
    const int n = uniform(1, 7), p = uniform(0, 5);
    owned_tab X(n, p), before(n, p);
    owned_vec rw(n);
    double total = 0.0;
    for (int i = 1; i <= n; ++i) total += rw[i] = 0.05 + uniform(0, 100) / 100.0;
    for (int i = 1; i <= n; ++i) rw[i] /= total;
    fill(X);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= p; ++j) {
        if (uniform(0, 3) == 0) X[i][j] = 0.0;  // zero and constant columns
        if (uniform(0, 1) && (p == 1 || j > 1)) X[i][j] = std::fabs(X[i][j]);
        before[i][j] = X[i][j];
      }
    const char *opt = options[uniform(0, 10)];
    std::vector<char> option(opt, opt + std::strlen(opt) + 1);
    matcentrage(X.get(), rw.get(), option.data());
    ASSERT_EQ(X.nrow(), n);
    ASSERT_EQ(X.ncol(), p);

    const std::string o(opt);
    for (int j = 1; j <= p; ++j) {
      double m0 = 0.0, scale = 0.0;  // weighted mean and magnitude before
      for (int i = 1; i <= n; ++i) {
        m0 += before[i][j] * rw[i];
        scale = std::max(scale, std::fabs(before[i][j]));
      }
      double m = 0.0, ms = 0.0, var = 0.0;
      for (int i = 1; i <= n; ++i) m += X[i][j] * rw[i];
      for (int i = 1; i <= n; ++i) {
        ms += rw[i] * X[i][j] * X[i][j];
        var += rw[i] * (X[i][j] - m) * (X[i][j] - m);
      }
      const double tol = 1e-9;
      bool constant = true;
      for (int i = 2; i <= n; ++i) constant = constant && before[i][j] == before[1][j];
      if (o == "cp") {
        EXPECT_NEAR(m, 0.0, tol * (1 + scale)) << "cp column " << j;
      } else if (o == "cn") {
        EXPECT_NEAR(m, 0.0, tol * (1 + scale)) << "cn column " << j;
        if (!constant && var > 1e-20) {
          EXPECT_NEAR(var, 1.0, 1e-6) << "cn column " << j;
        }
      } else if (o == "cs") {
        if (scale > 0) {
          EXPECT_NEAR(ms, 1.0, 1e-6) << "cs column " << j;
        } else {
          EXPECT_EQ(ms, 0.0);
        }
      } else if (o == "cm" || o == "fl") {
        if (m0 != 0.0 && std::fabs(m0) > 1e-6 * scale) {
          EXPECT_NEAR(m, 0.0, 1e-6) << o << " column " << j;
        }
        if (m0 == 0.0) {
          for (int i = 1; i <= n; ++i) EXPECT_EQ(X[i][j], 0.0);
        }
      } else if (o == "fc") {
        // Columns of non-negative row profiles with a clear mean.
        bool positive = true;
        for (int i = 1; i <= n; ++i)
          for (int k = 1; k <= p; ++k) positive = positive && before[i][k] > 0.0;
        if (positive) {
          EXPECT_NEAR(m, 0.0, 1e-6) << "fc column " << j;
        }
      } else {
        for (int i = 1; i <= n; ++i)
          ASSERT_TRUE(same_bits(X[i][j], before[i][j])) << "option " << o;
      }
    }
  }
}

}  // namespace property
