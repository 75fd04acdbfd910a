// Random tables drawn line by line: lines dealt record by record and lines
// split cell by cell, in one table and on either side, against the exact
// multiple hypergeometric law; and the factorials as F 2^E that the
// inversion takes its probability at the mode from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "law_fit.h"
#include "random/table_sampler.h"

namespace {

using compperm::stream;
using std::int64_t;

long double log_choose(int64_t n, int64_t k) {
  return std::lgamma(n + 1.0L) - std::lgamma(k + 1.0L) - std::lgamma(n - k + 1.0L);
}

const int64_t deal = compperm::table_deal_items;

// Two rows (or, transposed, two columns) and three lines: the first line
// dealt (at most table_deal_items records), the second split (one record
// more than is dealt), the third the remainder. The table is fixed by the
// first row's first two cells (a, b), of exact law
//   P(a, b) = C(c1, a) C(c2, b) C(c3, r1 - a - b) / C(N, r1),
// against which the drawn tables' (a, b) are tested, every pair of the
// support its own class (the tail pooled). Drawn both ways round, so that
// lines run along the columns of a wide table and along the rows of a tall
// one.
TEST(TableLines, DealtAndSplitLinesOfOneTableFollowTheExactLaw) {
  const int64_t c1 = deal, c2 = deal + 1, c3 = 40;
  const int64_t r1 = 70, N = c1 + c2 + c3, r2 = N - r1;
  ASSERT_TRUE(compperm::table_deals_line(c1, 2));
  ASSERT_FALSE(compperm::table_deals_line(c2, 2));
  std::vector<double> p((c1 + 1) * (c2 + 1), 0.0);
  double total_p = 0;
  for (int64_t a = 0; a <= c1; ++a)
    for (int64_t b = 0; b <= c2; ++b) {
      const int64_t rest = r1 - a - b;
      if (rest < 0 || rest > c3) continue;
      p[a * (c2 + 1) + b] = static_cast<double>(std::exp(
          log_choose(c1, a) + log_choose(c2, b) + log_choose(c3, rest) - log_choose(N, r1)));
      total_p += p[a * (c2 + 1) + b];
    }
  ASSERT_NEAR(total_p, 1.0, 1e-9);
  const int64_t line[] = {c1, c2, c3}, cross[] = {r1, r2};
  compperm::log_factorials lf(N);
  const int n = 100000;
  for (const bool wide : {true, false}) {
    std::vector<double> seen(p.size(), 0.0), expected(p.size());
    int64_t x[6], rest[3];
    const uint64_t key = compperm::run_key(wide ? "wide lines" : "tall lines");
    for (int k = 1; k <= n; ++k) {
      stream s = compperm::stream_at(key, k, 0);
      int64_t a, b;
      if (wide) {  // 2 x 3: rows cross, columns the lines
        compperm::draw_table(s, lf, cross, 2, line, 3, x, rest);
        a = x[0];
        b = x[1];
        ASSERT_EQ(x[0] + x[1] + x[2], r1);
      } else {  // 3 x 2: rows the lines, columns cross
        compperm::draw_table(s, lf, line, 3, cross, 2, x, rest);
        a = x[0];
        b = x[2];
        ASSERT_EQ(x[0] + x[2] + x[4], r1);
      }
      ASSERT_GT(p[a * (c2 + 1) + b], 0.0) << "a table outside the support";
      seen[a * (c2 + 1) + b] += 1;
    }
    for (std::size_t v = 0; v < p.size(); ++v) expected[v] = n * p[v];
    const auto [x2, df] = pearson(seen, expected);
    EXPECT_GE(df, 100.0);
    EXPECT_LT(chi_square_z(x2, df), 4.5) << (wide ? "wide" : "tall") << ": X2 = " << x2
                                          << " on " << df;
  }
}

// Every column of a random table with the multiple hypergeometric law has
// the multivariate hypergeometric law of its total among the rows,
//   P(x_1j .. x_nj) = prod_i C(r_i, x_ij) / C(N, c_j).
// Tables of 2, 5 and 8 rows (each count of cells a line is dealt among)
// and of 9 (past the dealt lines: split), with columns dealt and split in
// turn, so that each column after the first is drawn from the rows' totals
// the columns before it left: the law of the first cell of every column is
// tested (binomial-like classes of x_1j, the tail pooled), and of the first
// two cells jointly for the last drawn column.
TEST(TableLines, EveryColumnHasItsMultivariateHypergeometricLaw) {
  // The rows but the last, which takes what the columns leave.
  struct shape { std::vector<int64_t> row; std::vector<int64_t> col; };
  const shape shapes[] = {
      {{90}, {12, deal, 3, deal + 20, 45}},
      {{20, 35, 5, 60}, {1, 7, 200, deal, 2, 90, 16, 30}},
      {{10, 10, 20, 30, 5, 15, 25}, {40, 3, deal + 1, 9, 50, 14, 22, 31}},
      {{6, 8, 10, 12, 4, 9, 11, 7}, {5, 30, 2, 20, 23, 11, 8, 40, 17, 4}},
  };
  const int n = 40000;
  int index = 0;
  for (const shape &given : shapes) {
    shape sh = given;
    int64_t N = 0, placed = 0;
    for (int64_t c : sh.col) N += c;
    for (int64_t r : sh.row) placed += r;
    sh.row.push_back(N - placed);
    ASSERT_GT(sh.row.back(), 0);
    const int nr = static_cast<int>(sh.row.size()), nc = static_cast<int>(sh.col.size());
    ASSERT_GE(nc, nr) << "the columns are the lines";
    compperm::log_factorials lf(N);
    std::vector<int64_t> x(nr * nc), rest(nc);
    // first[j][v]: tables whose cell (0, j) is v; pair: cells (0, J), (1, J)
    // of the last column drawn, J = nc - 2.
    const int J = nc - 2;
    std::vector<std::vector<double>> first(nc);
    for (int j = 0; j < nc; ++j) first[j].assign(sh.col[j] + 1, 0.0);
    std::vector<double> pair((sh.col[J] + 1) * (sh.col[J] + 1), 0.0);
    const uint64_t key = compperm::run_key("columns");
    ++index;
    for (int k = 1; k <= n; ++k) {
      stream s = compperm::stream_at(key, k, index);
      compperm::draw_table(s, lf, sh.row.data(), nr, sh.col.data(), nc, x.data(), rest.data());
      for (int i = 0; i < nr; ++i) {
        int64_t sum = 0;
        for (int j = 0; j < nc; ++j) sum += x[i * nc + j];
        ASSERT_EQ(sum, sh.row[i]) << "shape " << index << " row " << i;
      }
      for (int j = 0; j < nc; ++j) {
        int64_t sum = 0;
        for (int i = 0; i < nr; ++i) {
          ASSERT_GE(x[i * nc + j], 0);
          sum += x[i * nc + j];
        }
        ASSERT_EQ(sum, sh.col[j]) << "shape " << index << " column " << j;
        first[j][x[j]] += 1;
      }
      pair[x[J] * (sh.col[J] + 1) + x[nc + J]] += 1;
    }
    // x_1j is hypergeometric: c_j drawn from r_1 and N - r_1.
    for (int j = 0; j < nc; ++j) {
      const int64_t c = sh.col[j], r = sh.row[0];
      std::vector<double> expected(c + 1, 0.0);
      for (int64_t v = 0; v <= c; ++v)
        if (v <= r && c - v <= N - r)
          expected[v] = n * static_cast<double>(std::exp(
                                log_choose(r, v) + log_choose(N - r, c - v) - log_choose(N, c)));
      const auto [x2, df] = pearson(first[j], expected);
      if (df < 1.0) continue;
      EXPECT_LT(chi_square_z(x2, df), 4.5) << "shape " << index << " column " << j
                                            << " (" << c << " records): X2 = " << x2 << " on "
                                            << df;
    }
    // (x_1J, x_2J): C(r_1, a) C(r_2, b) C(N - r_1 - r_2, c - a - b) / C(N, c).
    const int64_t c = sh.col[J], r1 = sh.row[0], r2 = sh.row[1], others = N - r1 - r2;
    std::vector<double> expected(pair.size(), 0.0);
    for (int64_t a = 0; a <= c; ++a)
      for (int64_t b = 0; a + b <= c; ++b)
        if (a <= r1 && b <= r2 && c - a - b <= others)
          expected[a * (c + 1) + b] =
              n * static_cast<double>(std::exp(log_choose(r1, a) + log_choose(r2, b) +
                                               log_choose(others, c - a - b) - log_choose(N, c)));
    const auto [x2, df] = pearson(pair, expected);
    EXPECT_LT(chi_square_z(x2, df), 4.5) << "shape " << index << " pair of column " << J
                                          << ": X2 = " << x2 << " on " << df;
  }
}

// A line is dealt only among 2..table_deal_cells cells and with at most
// table_deal_items records.
TEST(TableLines, DealtLinesAreThoseOfFewRecordsOnAShortSide) {
  EXPECT_TRUE(compperm::table_deals_line(0, 2));
  EXPECT_TRUE(compperm::table_deals_line(deal, compperm::table_deal_cells));
  EXPECT_FALSE(compperm::table_deals_line(deal + 1, 2));
  EXPECT_FALSE(compperm::table_deals_line(1, 1));
  EXPECT_FALSE(compperm::table_deals_line(1, compperm::table_deal_cells + 1));
}

// n! = F 2^E: F 2^E against lgamma (relative 1e-13 up to 10^6, looser on
// 64-bit totals, where ln n! itself carries an absolute error of its
// rounding), the same from the table as afresh, and F near [1, 2).
TEST(TableLines, ScaledFactorialsAgreeWithLgamma) {
  compperm::log_factorials lf(5000);
  for (int64_t n : {0LL, 1LL, 2LL, 5LL, 18LL, 19LL, 170LL, 171LL, 4999LL, 5000LL, 5001LL,
                    1000000LL, 3000000000LL}) {
    int64_t e = 0, e_again = 0, e_fresh = 0;
    const double F = lf.scaled(n, e);
    EXPECT_EQ(lf.scaled(n, e_again), F);  // a second reading, from the table
    EXPECT_EQ(e_again, e);
    const double F_fresh = compperm::scaled_factorial(compperm::log_factorial(n), e_fresh);
    if (n >= 2) {
      EXPECT_EQ(F, F_fresh) << "n = " << n;
      EXPECT_EQ(e, e_fresh) << "n = " << n;
    }
    EXPECT_GE(F, 0.5);
    EXPECT_LT(F, 2.0 + 1e-9);
    // ln F + E ln 2 = ln n!
    const long double ref = std::lgamma(static_cast<long double>(n) + 1.0L);
    const long double got = std::log(static_cast<long double>(F)) +
                            static_cast<long double>(e) * 0.693147180559945309417232L;
    const double tol = n <= 1000000 ? 1e-13 * static_cast<double>(ref) + 1e-15
                                    : 1e-15 * static_cast<double>(ref);
    EXPECT_NEAR(static_cast<double>(got), static_cast<double>(ref), tol) << "n = " << n;
  }
}

}  // namespace
