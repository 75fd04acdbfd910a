// Property tests of the native toolkit (products, centring and scaling,
// eigendecomposition, double-centring, sorting, permutations, recoding) on
// random sizes, down to the smallest that each function's data model
// allows: tables of one row and no column, vectors of length 0 and 1,
// orders 0 and 1. They check relations between functions and the
// mathematics each one promises rather than worked numbers; run in the
// sanitizer build, any access outside a vector or table also fails them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "compperm.h"
#include "random/source.h"
#include "storage/owned.h"

namespace {

using compperm::owned_intvec;
using compperm::owned_tab;
using compperm::owned_vec;

std::mt19937 &rng() {
  static std::mt19937 g(20240611u);
  return g;
}
int uniform(int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(rng());
}
double gaussian() { return std::normal_distribution<double>(0.0, 1.0)(rng()); }

// A cell value: mostly a random real, sometimes a small whole number, a
// zero of either sign or a value far from 1, so that ties and cancellation
// occur.
double value() {
  switch (uniform(0, 9)) {
    case 0: return 0.0;
    case 1: return -0.0;
    case 2: return static_cast<double>(uniform(-3, 3));
    case 3: return gaussian() * 1e6;
    default: return gaussian();
  }
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const double sentinel = -7777.25;

// Fills cells (1..nrow, 1..ncol) with values, every other slot but the two
// size slots with the sentinel.
void fill(const owned_tab &t) {
  const int nr = t.nrow(), nc = t.ncol();
  for (int i = 0; i <= nr; ++i)
    for (int j = 0; j <= nc; ++j) {
      if ((i == 0 || i == 1) && j == 0) continue;
      t[i][j] = (i >= 1 && j >= 1) ? value() : sentinel;
    }
}
void fill_sentinel(const owned_tab &t) {
  const int nr = t.nrow(), nc = t.ncol();
  for (int i = 0; i <= nr; ++i)
    for (int j = 0; j <= nc; ++j)
      if (!((i == 0 || i == 1) && j == 0)) t[i][j] = sentinel;
}

// Cells (1..rows, 1..cols) of a and b hold the same bits; every other slot
// of a holds the sentinel (or its size).
void expect_result(const owned_tab &a, const owned_tab &b, int rows, int cols,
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

void transpose(const owned_tab &a, const owned_tab &at) {
  for (int i = 1; i <= a.nrow(); ++i)
    for (int j = 1; j <= a.ncol(); ++j) at[j][i] = a[i][j];
}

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

// Symmetric matrices of every order from 0 with rows and columns of exact
// zeros at random places (so that off-diagonal elements vanish exactly and
// eigenvalues tie at 0), positive semi-definite B'B parts of any rank, and
// now and then a non-finite cell. Every call ends; a non-finite input gives
// NaN for every eigenvalue and rank 0; otherwise the eigenvalues descend,
// the rank counts the nonzero ones and is at most the rank of B, the columns
// are orthonormal, A w = d w holds for every column left nonzero (to the
// 1e-9 relative deflation of the QL sweeps, 4e-9 ||A||), and the kept
// eigenvalues add up to the trace.
TEST(ToolkitEigen, ZeroBlocksLowRanksAndNonFiniteCells) {
  const double eps = std::numeric_limits<double>::epsilon();
  for (int trial = 0; trial < 400; ++trial) {
    const int n = uniform(0, 9), k = uniform(0, n);
    const int nr = n < 1 ? 1 : n;
    owned_tab A(nr, nr), w(nr, nr), B(k < 1 ? 1 : k, nr);
    owned_vec d(nr);
    std::vector<bool> zero(nr + 1);
    for (int j = 1; j <= n; ++j) zero[j] = uniform(0, 2) == 0;
    for (int r = 1; r <= k; ++r)
      for (int j = 1; j <= n; ++j) B[r][j] = zero[j] ? 0.0 : gaussian();
    double trace = 0.0, frob = 0.0;
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) {
        double s = 0.0;
        for (int r = 1; r <= k; ++r) s += B[r][i] * B[r][j];
        A[i][j] = s;
        frob += s * s;
        if (i == j) trace += s;
      }
    const bool broken = n >= 2 && uniform(0, 9) == 0;
    if (broken) {
      const int i = uniform(1, n), j = uniform(1, n);
      A[i][j] = A[j][i] = uniform(0, 1) ? std::nan("") : HUGE_VAL;
    }
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) w[i][j] = A[i][j];
    for (int i = 1; i <= nr; ++i) d[i] = sentinel;
    int rank = -1;
    DiagobgComp(n, w.get(), d.get(), &rank);
    if (n < 1) {
      EXPECT_EQ(rank, 0);
      EXPECT_TRUE(same_bits(d[1], sentinel)) << "order 0 wrote an eigenvalue";
      continue;
    }
    if (broken) {
      EXPECT_EQ(rank, 0);
      for (int i = 1; i <= n; ++i) EXPECT_TRUE(std::isnan(d[i]));
      continue;
    }
    if (n == 1) {
      EXPECT_EQ(rank, 1);
      EXPECT_TRUE(same_bits(d[1], A[1][1]));
      continue;
    }
    const double norm = std::fmax(std::sqrt(frob), 1.0);
    const double tol = (4e-9 + 8 * n * eps) * norm;
    int nonzero = 0;
    double kept = 0.0;
    for (int i = 1; i <= n; ++i) {
      ASSERT_TRUE(std::isfinite(d[i])) << "n = " << n << ", k = " << k;
      if (i > 1) {
        EXPECT_LE(d[i], d[i - 1]);
      }
      EXPECT_GE(d[i], 0.0);
      if (d[i] != 0.0) ++nonzero;
      kept += d[i];
    }
    EXPECT_EQ(rank, nonzero);
    EXPECT_LE(rank, k) << "n = " << n;
    EXPECT_NEAR(kept, trace, 1e-6 * norm);
    for (int a = 1; a <= n; ++a)
      for (int b = 1; b <= n; ++b) {
        double s = 0.0;
        for (int i = 1; i <= n; ++i) s += w[i][a] * w[i][b];
        EXPECT_NEAR(s, a == b ? 1.0 : 0.0, 8 * n * eps) << "W'W at " << a << "," << b;
      }
    for (int c = 1; c <= n; ++c) {
      if (d[c] == 0.0) continue;
      for (int i = 1; i <= n; ++i) {
        double s = 0.0;
        for (int j = 1; j <= n; ++j) s += A[i][j] * w[j][c];
        EXPECT_NEAR(s, d[c] * w[i][c], tol) << "A w = d w, column " << c;
      }
    }
  }
}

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

// Keys drawn from a few values (ties, both zeros) with a NaN now and then.
double sort_key() {
  static const double keys[] = {-1.5, -0.0, 0.0, 1.0, 2.0, 2.0, 3.5, 1e300};
  return uniform(0, 30) == 0 ? std::nan("") : keys[uniform(0, 7)];
}

// Sorting with a carried vector only moves values: after trild on lo..hi
// (any range, also empty or reversed) every slot outside lo..hi keeps its
// bits, carried restricted to lo..hi is a permutation of lo..hi that tells
// where each value came from, and without NaN the range is descending.
// trirap does the same for the whole vector, ascending, from the identity.
TEST(ToolkitSorting, RealSortsOnlyMoveValuesAndCarryTheirPositions) {
  for (int trial = 0; trial < 500; ++trial) {
    const int n = uniform(0, 30);
    owned_vec x(n);
    owned_intvec carried(n);
    std::vector<double> orig(n + 1);
    bool nan = false;
    for (int i = 1; i <= n; ++i) {
      orig[i] = x[i] = sort_key();
      nan = nan || std::isnan(x[i]);
      carried[i] = i;
    }
    const bool whole = uniform(0, 1) == 1;
    const int lo = whole ? 1 : uniform(1, n + 1), hi = whole ? n : uniform(0, n);
    if (whole) {
      for (int i = 1; i <= n; ++i) carried[i] = -5;  // ignored by trirap
      trirap(x.get(), carried.get());
    } else {
      trild(x.get(), carried.get(), lo, hi);
    }
    ASSERT_EQ(x[0], n);
    std::vector<int> seen(n + 1, 0);
    for (int i = 1; i <= n; ++i) {
      if (i < lo || i > hi) {
        ASSERT_TRUE(same_bits(x[i], orig[i])) << "slot " << i << " outside " << lo << ".." << hi;
        ASSERT_EQ(carried[i], i);
        continue;
      }
      ASSERT_GE(carried[i], lo);
      ASSERT_LE(carried[i], hi);
      ASSERT_EQ(seen[carried[i]]++, 0) << "position carried twice";
      ASSERT_TRUE(same_bits(x[i], orig[carried[i]]));
      if (!nan && i > lo && whole) {
        ASSERT_LE(x[i - 1], x[i]);
      }
      if (!nan && i > lo && !whole) {
        ASSERT_GE(x[i - 1], x[i]);
      }
    }
  }
}

// The integer quicksort behind every permutation, on keys with many ties and
// the extremes of the int range: ascending over lo..hi, nothing moved
// outside, carried a permutation naming where each key came from.
TEST(ToolkitSorting, IntegerQuicksortOnlyMovesKeys) {
  static const int keys[] = {INT_MIN, -1, 0, 0, 1, 7, 32767, INT_MAX};
  for (int trial = 0; trial < 500; ++trial) {
    const int n = uniform(0, 40);
    owned_intvec k(n), carried(n);
    std::vector<int> orig(n + 1);
    for (int i = 1; i <= n; ++i) {
      orig[i] = k[i] = keys[uniform(0, 7)];
      carried[i] = i;
    }
    const int lo = uniform(1, n + 1), hi = uniform(0, n);
    trirapideint(k.get(), carried.get(), lo, hi);
    std::vector<int> seen(n + 1, 0);
    for (int i = 1; i <= n; ++i) {
      if (i < lo || i > hi) {
        ASSERT_EQ(k[i], orig[i]);
        ASSERT_EQ(carried[i], i);
        continue;
      }
      ASSERT_EQ(seen[carried[i]]++, 0);
      ASSERT_EQ(k[i], orig[carried[i]]);
      if (i > lo) {
        ASSERT_LE(k[i - 1], k[i]);
      }
    }
  }
}

// getpermutation fills slots 1..n with a permutation of 1..n whatever they
// held, from length 0 up, and with the clock held the same k gives the same
// permutation; the shuffles keep every value (of a vector, of a table's
// rows) and never touch slot 0 or column 0.
TEST(ToolkitPermutations, PermutationsAndShufflesKeepEveryValue) {
  compperm::testing_seam::fix_clock(12345);
  for (int trial = 0; trial < 300; ++trial) {
    const int n = uniform(0, 60), kk = uniform(INT_MIN / 2, INT_MAX / 2);
    owned_intvec p1(n), p2(n);
    for (int i = 1; i <= n; ++i) p2[i] = uniform(INT_MIN, INT_MAX);
    getpermutation(p1.get(), kk);
    getpermutation(p2.get(), kk);
    ASSERT_EQ(p1[0], n);
    std::vector<int> seen(n + 1, 0);
    for (int i = 1; i <= n; ++i) {
      ASSERT_GE(p1[i], 1);
      ASSERT_LE(p1[i], n);
      ASSERT_EQ(seen[p1[i]]++, 0);
      ASSERT_EQ(p1[i], p2[i]) << "the prior content changed the permutation";
    }

    owned_vec v(n);
    for (int i = 1; i <= n; ++i) v[i] = sort_key();
    std::vector<double> before(v.get() + 1, v.get() + 1 + n);
    aleapermutvec(v.get());
    ASSERT_EQ(v[0], n);
    std::vector<double> after(v.get() + 1, v.get() + 1 + n);
    auto bits_less = [](double a, double b) { return std::memcmp(&a, &b, 8) < 0; };
    std::sort(before.begin(), before.end(), bits_less);
    std::sort(after.begin(), after.end(), bits_less);
    for (int i = 0; i < n; ++i) ASSERT_TRUE(same_bits(before[i], after[i]));

    const int nr = uniform(1, 6), nc = uniform(0, 4);
    owned_tab t(nr, nc);
    std::vector<std::vector<double>> rows;
    for (int i = 1; i <= nr; ++i) {
      std::vector<double> row;
      for (int j = 1; j <= nc; ++j) row.push_back(t[i][j] = uniform(0, 3));
      rows.push_back(row);
      if (i >= 2) t[i][0] = sentinel;
    }
    aleapermutmat(t.get());
    ASSERT_EQ(t.nrow(), nr);
    ASSERT_EQ(t.ncol(), nc);
    std::vector<std::vector<double>> shuffled;
    for (int i = 1; i <= nr; ++i) {
      if (i >= 2) {
        ASSERT_TRUE(same_bits(t[i][0], sentinel));
      }
      shuffled.emplace_back(t[i] + 1, t[i] + 1 + nc);
    }
    std::sort(rows.begin(), rows.end());
    std::sort(shuffled.begin(), shuffled.end());
    ASSERT_EQ(rows, shuffled);
  }
  compperm::testing_seam::release_clock();
}

// Recoding, on codes from the whole int range with many repeats, from
// length 0 up: the list of distinct codes and the levels give the codes
// back (list[level(i)] = code(i)); each new code takes the next level; slot
// 0 of the levels keeps its length and no slot of the list beyond k is
// written.
TEST(ToolkitRecoding, LevelsAndListGiveTheCodesBack) {
  static const int pool[] = {INT_MIN, -2, 0, 0, 40, 9, 1, INT_MAX};
  for (int trial = 0; trial < 500; ++trial) {
    const int n = uniform(0, 40);
    owned_intvec src(n), list(n), lev(n);
    for (int i = 1; i <= n; ++i) src[i] = pool[uniform(0, 7)];
    for (int i = 1; i <= n; ++i) list[i] = lev[i] = -99;
    std::vector<int> before(src.get(), src.get() + n + 1);
    unduplicint(src.get(), list.get());
    changeintlevels(src.get(), lev.get());
    ASSERT_EQ(std::vector<int>(src.get(), src.get() + n + 1), before);
    const int k = list[0];
    ASSERT_EQ(lev[0], n);
    ASSERT_GE(k, 0);
    ASSERT_LE(k, n);
    int highest = 0;
    for (int i = 1; i <= n; ++i) {
      ASSERT_GE(lev[i], 1);
      ASSERT_LE(lev[i], highest + 1) << "levels in order of first occurrence";
      highest = std::max(highest, lev[i]);
      ASSERT_EQ(list[lev[i]], src[i]);
    }
    ASSERT_EQ(highest, k);
    for (int i = k + 1; i <= n; ++i) ASSERT_EQ(list[i], -99) << "list slot " << i;
  }
}

}  // namespace
