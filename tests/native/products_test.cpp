// Matrix products and the weighted trace: worked values, the empty-size
// rules, the order of summation, exact symmetry of the cross products, the
// permuted product, and cells outside the result left alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "compperm.h"
#include "storage/owned.h"
#include "property.h"

namespace {

using compperm::owned_intvec;
using compperm::owned_tab;
using compperm::owned_vec;
using rows = std::vector<std::vector<double>>;

const double mark = -777.0;  // what no product may write

void fill(const owned_tab &t, const rows &x) {
  for (size_t i = 0; i < x.size(); ++i)
    for (size_t j = 0; j < x[i].size(); ++j) t[i + 1][j + 1] = x[i][j];
}

// Every cell (including row 0 beyond slot 0 and column 0 beyond rows 0, 1)
// set to mark.
void mark_all(const owned_tab &t) {
  const int nr = t.nrow(), nc = t.ncol();
  for (int i = 0; i <= nr; ++i)
    for (int j = 0; j <= nc; ++j)
      if (!(j == 0 && i <= 1)) t[i][j] = mark;
}

// Cells (1..nr, 1..nc) of t equal x; every other non-size slot still mark.
void expect_cells(const owned_tab &t, const rows &x) {
  const int nr = t.nrow(), nc = t.ncol();
  for (int i = 0; i <= nr; ++i)
    for (int j = 0; j <= nc; ++j) {
      if (j == 0 && i <= 1) continue;
      const bool inside = i >= 1 && j >= 1 && i <= static_cast<int>(x.size()) &&
                          j <= static_cast<int>(x[0].size());
      EXPECT_EQ(t[i][j], inside ? x[i - 1][j - 1] : mark)
          << "cell (" << i << ", " << j << ")";
    }
}

TEST(Products, WorkedValuesAndUntouchedCells) {
  owned_tab a(3, 2), b(2, 3), c(4, 4), s(3, 3);
  fill(a, {{1, 2}, {3, 4}, {5, 6}});
  fill(b, {{1, 0, 2}, {0, 1, 3}});

  mark_all(c);
  prodmatABC(a.get(), b.get(), c.get());
  expect_cells(c, {{1, 2, 8}, {3, 4, 18}, {5, 6, 28}});

  mark_all(s);
  prodmatAtAB(a.get(), s.get());
  expect_cells(s, {{35, 44}, {44, 56}});

  owned_tab b3(3, 1);
  fill(b3, {{1}, {-1}, {2}});
  mark_all(c);
  prodmatAtBC(a.get(), b3.get(), c.get());
  expect_cells(c, {{8}, {10}});

  mark_all(s);
  prodmatAAtB(a.get(), s.get());
  expect_cells(s, {{5, 11, 17}, {11, 25, 39}, {17, 39, 61}});
}

TEST(Products, EmptyInnerOrOuterSizes) {
  // a of 2 x 0: every cell of the 2 x 3 result is an empty sum, 0.0.
  owned_tab a(2, 0), b(1, 3), c(3, 4);
  mark_all(c);
  prodmatABC(a.get(), b.get(), c.get());
  expect_cells(c, {{0, 0, 0}, {0, 0, 0}});

  // a with no columns: nothing to write for the transposed products.
  owned_tab t(2, 2);
  mark_all(c);
  mark_all(t);
  owned_intvec perm(2);
  perm[1] = 2;
  perm[2] = 1;
  prodmatAtBC(a.get(), b.get(), c.get());
  prodmatAtBrandomC(a.get(), b.get(), c.get(), perm.get());
  prodmatAtAB(a.get(), t.get());
  expect_cells(c, {});
  expect_cells(t, {});

  // a of 0 columns still gives a a' of empty sums.
  prodmatAAtB(a.get(), t.get());
  expect_cells(t, {{0, 0}, {0, 0}});
}

// Each sum adds its terms one at a time in increasing index order:
// 1 + 1e16 rounds to 1e16 and - 1e16 then leaves 0, where the reverse order
// or a pairwise sum would leave 1.
TEST(Products, SumsRunInIncreasingIndexOrder) {
  const std::vector<double> v = {1, 1e16, -1e16};
  owned_tab row(1, 3), col(3, 1), ones_col(3, 1), c(1, 1);
  for (int k = 1; k <= 3; ++k) {
    row[1][k] = v[k - 1];
    col[k][1] = v[k - 1];
    ones_col[k][1] = 1;
  }
  c[1][1] = mark;
  prodmatABC(row.get(), ones_col.get(), c.get());
  EXPECT_EQ(c[1][1], 0.0);
  c[1][1] = mark;
  prodmatAtBC(col.get(), ones_col.get(), c.get());
  EXPECT_EQ(c[1][1], 0.0);
  owned_intvec id(3);
  for (int k = 1; k <= 3; ++k) id[k] = k;
  c[1][1] = mark;
  prodmatAtBrandomC(col.get(), ones_col.get(), c.get(), id.get());
  EXPECT_EQ(c[1][1], 0.0);

  // The cross products, on an off-diagonal cell: 1 + 1e16 - 1e16.
  owned_tab two_cols(3, 2), two_rows(2, 3), s2(2, 2);
  for (int k = 1; k <= 3; ++k) {
    two_cols[k][1] = two_rows[1][k] = k == 1 ? 1 : 1e8;
    two_cols[k][2] = two_rows[2][k] = k == 1 ? 1 : (k == 2 ? 1e8 : -1e8);
  }
  prodmatAtAB(two_cols.get(), s2.get());
  EXPECT_EQ(s2[1][2], 0.0);
  EXPECT_EQ(s2[2][1], 0.0);
  prodmatAAtB(two_rows.get(), s2.get());
  EXPECT_EQ(s2[1][2], 0.0);
  EXPECT_EQ(s2[2][1], 0.0);
}

bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

TEST(Products, CrossProductsAreExactlySymmetricAndPermutedRowsAgree) {
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> u(-3, 3);
  const int n = 7, p = 5, q = 3;
  owned_tab a(n, p), b(n, q), ata(p, p), aat(n, n), c1(p, q), c2(p, q),
      brev(n, q);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= p; ++j) a[i][j] = u(gen);
    for (int k = 1; k <= q; ++k) b[i][k] = u(gen);
  }
  prodmatAtAB(a.get(), ata.get());
  prodmatAAtB(a.get(), aat.get());
  for (int j = 1; j <= p; ++j)
    for (int k = 1; k <= p; ++k) EXPECT_TRUE(same_bits(ata[j][k], ata[k][j]));
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) EXPECT_TRUE(same_bits(aat[i][j], aat[j][i]));

  // The identity permutation gives prodmatAtBC's bits; the reversal gives
  // those of prodmatAtBC on b with its rows reversed.
  owned_intvec id(n), rev(n);
  for (int i = 1; i <= n; ++i) {
    id[i] = i;
    rev[i] = n + 1 - i;
    for (int k = 1; k <= q; ++k) brev[i][k] = b[n + 1 - i][k];
  }
  prodmatAtBC(a.get(), b.get(), c1.get());
  prodmatAtBrandomC(a.get(), b.get(), c2.get(), id.get());
  for (int j = 1; j <= p; ++j)
    for (int k = 1; k <= q; ++k) EXPECT_TRUE(same_bits(c1[j][k], c2[j][k]));
  prodmatAtBC(a.get(), brev.get(), c1.get());
  prodmatAtBrandomC(a.get(), b.get(), c2.get(), rev.get());
  for (int j = 1; j <= p; ++j)
    for (int k = 1; k <= q; ++k) EXPECT_TRUE(same_bits(c1[j][k], c2[j][k]));
}

TEST(WeightedTrace, RowFactorsComeAfterTheProductWithL) {
  struct Case {
    rows L;
    std::vector<double> d, q;
    double expected;
  };
  const Case cases[] = {
      {{{1, 1}, {0, 1}}, {2, 1}, {1, 1}, 57},  // d before L would give 46
      {{{1, 0}, {0, 1}}, {2, 0}, {1, 10}, 82},
  };
  for (const Case &c : cases) {
    owned_tab X(2, 2), L(2, 2);
    owned_vec d(2), q(2);
    fill(X, {{1, 2}, {3, 4}});
    fill(L, c.L);
    for (int i = 1; i <= 2; ++i) {
      d[i] = c.d[i - 1];
      q[i] = c.q[i - 1];
    }
    EXPECT_EQ(traceXtdLXq(X.get(), L.get(), d.get(), q.get()), c.expected);
  }
}

}  // namespace

// Property tests on random sizes (property.h).
namespace property {

// The products are one sum per cell in increasing index order, so products
// that name the same terms in the same order agree bit for bit: a b by
// prodmatABC equals (a')' b by prodmatAtBC, a'a equals prodmatAtBC(a, a),
// a a' equals prodmatABC(a, a'), and the randomly indexed product equals
// prodmatAtBC on the rows taken through the permutation. Sizes go down to
// one row and no column; result tables are one row and column larger than
// the result, and nothing but the result may change.
TEST(ToolkitProducts, ProductsThatShareTheirSumsAgreeBitForBit) {
  for (int trial = 0; trial < 300; ++trial) {
    const int n = uniform(1, 7), p = uniform(0, 6), q = uniform(0, 6);
    const int pr = p < 1 ? 1 : p;  // a table needs one row
    owned_tab a(n, p), at(pr, n), b(pr, q), bn(n, q);
    fill(a);
    fill(b);
    fill(bn);
    transpose(a, at);

    owned_tab c1(n + 1, q + 1), c2(n + 1, q + 1);
    fill_sentinel(c1);
    fill_sentinel(c2);
    prodmatABC(a.get(), b.get(), c1.get());
    if (p >= 1) {  // a' has p rows: prodmatAtBC(a', b) = a b
      prodmatAtBC(at.get(), b.get(), c2.get());
      expect_result(c1, c2, n, q, "a b against (a')' b");
    }
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= q; ++j)
        if (p == 0) {
          ASSERT_TRUE(same_bits(c1[i][j], 0.0)) << "empty sum";
        }

    owned_tab s1(pr + 1, pr + 1), s2(pr + 1, pr + 1);
    fill_sentinel(s1);
    fill_sentinel(s2);
    prodmatAtAB(a.get(), s1.get());
    prodmatAtBC(a.get(), a.get(), s2.get());
    if (p == 0) {
      expect_result(s1, s1, 0, 0, "a'a with no column");
    } else {
      expect_result(s1, s2, p, p, "a'a against prodmatAtBC(a, a)");
      for (int j = 1; j <= p; ++j)
        for (int k = 1; k <= p; ++k) ASSERT_TRUE(same_bits(s1[j][k], s1[k][j]));
    }

    owned_tab t1(n + 1, n + 1), t2(n + 1, n + 1);
    fill_sentinel(t1);
    fill_sentinel(t2);
    prodmatAAtB(a.get(), t1.get());
    if (p >= 1) {
      prodmatABC(a.get(), at.get(), t2.get());
      expect_result(t1, t2, n, n, "a a' against prodmatABC(a, a')");
    }

    // Rows of a table of nb rows taken through perm (repeats allowed).
    const int nb = uniform(1, 8);
    owned_tab big(nb, q), picked(n, q);
    fill(big);
    owned_intvec perm(n);
    for (int i = 1; i <= n; ++i) perm[i] = uniform(1, nb);
    for (int i = 1; i <= n; ++i)
      for (int k = 1; k <= q; ++k) picked[i][k] = big[perm[i]][k];
    owned_tab r1(pr + 1, q + 1), r2(pr + 1, q + 1);
    fill_sentinel(r1);
    fill_sentinel(r2);
    prodmatAtBrandomC(a.get(), big.get(), r1.get(), perm.get());
    prodmatAtBC(a.get(), picked.get(), r2.get());
    expect_result(r1, r2, p, q, "randomly indexed rows");
  }
}

// traceXtdLXq is the trace of X' D L X Q formed from the two products it is
// built of: T = L X, rows of T scaled by d, U = X' T, sum of U(i,i) q(i).
TEST(ToolkitProducts, WeightedTraceIsBuiltFromTheProducts) {
  for (int trial = 0; trial < 200; ++trial) {
    const int n = uniform(1, 6), p = uniform(1, 6);
    owned_tab X(n, p), L(n, n), T(n, p), U(p, p);
    owned_vec d(n), q(p);
    fill(X);
    fill(L);
    for (int i = 1; i <= n; ++i) d[i] = value();
    for (int j = 1; j <= p; ++j) q[j] = value();
    prodmatABC(L.get(), X.get(), T.get());
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= p; ++j) T[i][j] = T[i][j] * d[i];
    prodmatAtBC(X.get(), T.get(), U.get());
    double s = 0.0;
    for (int i = 1; i <= p; ++i) s = s + U[i][i] * q[i];
    const double got = traceXtdLXq(X.get(), L.get(), d.get(), q.get());
    ASSERT_TRUE(same_bits(got, s) || (std::isnan(got) && std::isnan(s)))
        << n << " x " << p << ": " << got << " vs " << s;
  }
}

}  // namespace property
