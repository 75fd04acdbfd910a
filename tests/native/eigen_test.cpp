// Symmetric eigendecomposition DiagobgComp: the worked cases (ties,
// negative values, the relative threshold, the last bits of two 2 x 2
// cases), properties on random and structured symmetric matrices (A v =
// lambda v, orthonormal eigenvectors, the eigenvalues descending and adding
// up to the trace), the bits of the eigenvalues of fixed matrices pinned as
// hex, termination on input that the plain iteration cannot finish, and
// the failure result on non-finite input (and without working storage:
// allocation_failure_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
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
const double inf_ = std::numeric_limits<double>::infinity();
const double eps = std::numeric_limits<double>::epsilon();

// The outcome of one decomposition: eigenvalues, eigenvectors (row-major,
// n x n) and rank.
struct result {
  std::vector<double> d;
  std::vector<double> w;
  int rank;
};

using method = void (*)(int, tab, vec, int *);

// Runs f on a fresh table holding x (n x n, row-major).
result decompose(method f, const std::vector<double> &x, int n) {
  owned_tab w(n, n);
  owned_vec d(n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) w[i][j] = x[(i - 1) * n + (j - 1)];
  result r{{}, {}, -1};
  f(n, w.get(), d.get(), &r.rank);
  for (int k = 1; k <= n; ++k) r.d.push_back(d[k]);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) r.w.push_back(w[i][j]);
  return r;
}

std::vector<double> flat(const rows &x) {
  std::vector<double> v;
  for (const auto &row : x) v.insert(v.end(), row.begin(), row.end());
  return v;
}

bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same_bits(const result &a, const result &b) {
  if (a.rank != b.rank || a.d.size() != b.d.size()) return false;
  for (size_t k = 0; k < a.d.size(); ++k)
    if (!same_bits(a.d[k], b.d[k])) return false;
  for (size_t k = 0; k < a.w.size(); ++k)
    if (!same_bits(a.w[k], b.w[k])) return false;
  return true;
}

void expect_failure_result(const result &r) {
  EXPECT_EQ(r.rank, 0);
  for (double x : r.d) EXPECT_TRUE(std::isnan(x));
  for (double x : r.w) EXPECT_TRUE(std::isnan(x));
}

// --- worked cases --------------------------------------------------------

struct WorkedCase {
  const char *name;
  rows a;
  std::vector<double> d;  // compared exactly
  int rank;
  rows w;  // compared exactly; empty when not given
};

TEST(Eigen, WorkedCases) {
  const double b = std::nextafter(1.0, 2.0);  // 1 + 2^-52
  const WorkedCase cases[] = {
      {"order 1, zero", {{0}}, {0}, 1, {{1}}},
      {"order 1, negative", {{-2}}, {-2}, 1, {{1}}},
      {"diag(1, 3, 2)",
       {{1, 0, 0}, {0, 3, 0}, {0, 0, 2}},
       {3, 2, 1},
       3,
       {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}},
      {"diag(0, 1, 0): the tie of zeros exchanges",
       {{0, 0, 0}, {0, 1, 0}, {0, 0, 0}},
       {1, 0, 0},
       1,
       {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}},
      {"5 I: equal values still exchange", {{5, 0}, {0, 5}}, {5, 5}, 2,
       {{0, 1}, {1, 0}}},
      {"((2, 1), (1, 2)): last bits", {{2, 1}, {1, 2}}, {3, b}, 2, {}},
      {"((1, 2), (2, 1)): -1 zeroed",
       {{1, 2}, {2, 1}},
       {3 - std::ldexp(1.0, -51), 0},
       1,
       {}},
      {"-5 zeroed below the largest",
       {{2, 0, 0}, {0, 3, 4}, {0, 4, -3}},
       {5, 2, 0},
       2,
       {}},
      {"threshold: exactly 1e-7 stays, below goes",
       {{1, 0, 0}, {0, 1e-7, 0}, {0, 0, 0.99999999e-7}},
       {1, 1e-7, 0},
       2,
       {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
  };
  for (const WorkedCase &c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.a.size());
    const result r = decompose(DiagobgComp, flat(c.a), n);
    EXPECT_EQ(r.rank, c.rank);
    for (int k = 0; k < n; ++k)
      EXPECT_TRUE(same_bits(r.d[k], c.d[k]))
          << "d[" << k + 1 << "] = " << r.d[k] << ", want " << c.d[k];
    if (!c.w.empty()) { EXPECT_EQ(r.w, flat(c.w)); }
  }
}

TEST(Eigen, TwoByTwoEigenvectorsAndNegativeLargest) {
  const double h = 1 / std::sqrt(2.0);
  const result r = decompose(DiagobgComp, {2, 1, 1, 2}, 2);
  for (double x : r.w) EXPECT_NEAR(std::fabs(x), h, 4 * eps);
  EXPECT_LT(r.w[3], 0.0);  // second entry of column 2

  // Both eigenvalues negative: the quotients are positive and nothing is
  // zeroed; (-3 +- sqrt 2) / 2 in descending order.
  const result neg = decompose(DiagobgComp, {-1, 0.5, 0.5, -2}, 2);
  EXPECT_EQ(neg.rank, 2);
  EXPECT_NEAR(neg.d[0], (-3 + std::sqrt(2.0)) / 2, 8 * eps);
  EXPECT_NEAR(neg.d[1], (-3 - std::sqrt(2.0)) / 2, 8 * eps);
}

TEST(Eigen, OrderZeroWritesOnlyTheRank) {
  owned_tab w(1, 1);
  owned_vec d(1);
  w[1][1] = 7;
  d[1] = 9;
  int rank = -1;
  DiagobgComp(0, w.get(), d.get(), &rank);
  EXPECT_EQ(rank, 0);
  EXPECT_EQ(w[1][1], 7.0);
  EXPECT_EQ(d[1], 9.0);
  DiagobgComp(-3, w.get(), d.get(), &rank);
  EXPECT_EQ(rank, 0);
}

// Only the cells of 1..n x 1..n and d[1..n] are written.
TEST(Eigen, TouchesNothingOutsideOrderN) {
  owned_tab w(4, 4);
  owned_vec d(4);
  for (int i = 0; i <= 4; ++i)
    for (int j = 0; j <= 4; ++j)
      if (i > 1 || j > 0) w[i][j] = -99;
  d[0] = -98;
  d[4] = -97;
  w[1][1] = 2;
  w[2][1] = 1;
  w[2][2] = 3;
  w[3][1] = -1;
  w[3][2] = 0.5;
  w[3][3] = 1;
  int rank = -1;
  DiagobgComp(3, w.get(), d.get(), &rank);
  EXPECT_EQ(rank, 3);
  for (int k = 0; k <= 4; ++k) {
    EXPECT_EQ(w[4][k], -99.0);
    EXPECT_EQ(w[k][4], -99.0);
    if (k >= 2) { EXPECT_EQ(w[k][0], -99.0); }
    if (k >= 1) { EXPECT_EQ(w[0][k], -99.0); }
  }
  EXPECT_EQ(w[0][0], 4.0);
  EXPECT_EQ(w[1][0], 4.0);
  EXPECT_EQ(d[0], -98.0);
  EXPECT_EQ(d[4], -97.0);
}

// --- termination ---------------------------------------------------------

// Tables on which the plain iteration divides zero by zero and never
// stops; with exact zeros taken as negligible they finish normally.
TEST(Eigen, ExactZerosSplitOff) {
  struct Case {
    const char *name;
    rows a;
    std::vector<double> d;
    int rank;
    rows w;
  };
  const Case cases[] = {
      {"zero table of order 2", {{0, 0}, {0, 0}}, {0, 0}, 0, {{0, 1}, {1, 0}}},
      {"zero table of order 3",
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
       {0, 0, 0},
       0,
       {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
      {"diag(1, 0, 0)",
       {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}},
       {1, 0, 0},
       1,
       {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
      {"diag(0, 0, 1)",
       {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}},
       {1, 0, 0},
       1,
       {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.a.size());
    const result r = decompose(DiagobgComp, flat(c.a), n);
    EXPECT_EQ(r.rank, c.rank);
    EXPECT_EQ(r.d, c.d);
    EXPECT_EQ(r.w, flat(c.w));
  }
  // A zero table of larger order: w is a permutation of the identity.
  const int n = 12;
  const result r = decompose(DiagobgComp, std::vector<double>(n * n, 0.0), n);
  EXPECT_EQ(r.rank, 0);
  for (int c = 0; c < n; ++c) {
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += r.w[i * n + c];
    EXPECT_EQ(sum, 1.0);
    EXPECT_EQ(r.d[c], 0.0);
  }
}

// Non-finite input ends with every value NaN and rank 0.
TEST(Eigen, FailuresAreVisible) {
  struct Case {
    const char *name;
    rows a;
  };
  const Case cases[] = {
      {"NaN on the diagonal", {{nan_, 0}, {0, 1}}},
      {"infinity below the diagonal", {{1, 0, 0}, {inf_, 1, 0}, {0, 0, 2}}},
      {"minus infinity, order 3", {{1, 2, 3}, {2, 1, 0}, {3, 0, -inf_}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.a.size());
    expect_failure_result(decompose(DiagobgComp, flat(c.a), n));
  }
  // A non-finite value above the diagonal is never read.
  const result r = decompose(DiagobgComp, {2, nan_, 1, 2}, 2);
  EXPECT_EQ(r.rank, 2);
  EXPECT_EQ(r.d[0], 3.0);
}

// --- random symmetric matrices --------------------------------------------

std::vector<double> random_symmetric(std::mt19937_64 &gen, int n) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> a(n * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j) a[i * n + j] = a[j * n + i] = u(gen);
  return a;
}

// B'B with B of r x n: positive semi-definite of rank min(r, n).
std::vector<double> random_gram(std::mt19937_64 &gen, int n, int r) {
  std::normal_distribution<double> z;
  std::vector<double> b(r * n), a(n * n, 0.0);
  for (double &x : b) x = z(gen);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0;
      for (int k = 0; k < r; ++k) s += b[k * n + i] * b[k * n + j];
      a[i * n + j] = s;
    }
  return a;
}

double frobenius(const std::vector<double> &a) {
  double s = 0;
  for (double x : a) s += x * x;
  return std::sqrt(s);
}

// Checks the decomposition r of a (n x n): eigenvalues descending, every
// value left by the threshold at least 1e-7 of the largest, the rank the
// count of nonzero values, W'W = I to rounding, and A w_k = d_k w_k for the
// columns whose value was kept (for all columns when every_column).
//
// The residual is not at rounding level: an off-diagonal e[m] is dropped
// once it is below 1e-9 (|d[m]| + |d[m+1]|), and what is dropped stays in
// the residual of the two columns it coupled, up to 2e-9 ||A|| for each.
// So the bound is 4e-9 ||A|| plus rounding (measured: below 1e-9 ||A||_F).
void check_decomposition(const std::vector<double> &a, int n, const result &r,
                         bool every_column) {
  const double norm = std::fmax(frobenius(a), 1.0);
  const double tol = (4e-9 + 8 * n * eps) * norm;
  int nonzero = 0;
  for (int k = 0; k < n; ++k) {
    if (k > 0) {
      EXPECT_GE(r.d[k - 1], r.d[k]) << "k = " << k;
    }
    if (r.d[k] != 0.0) {
      ++nonzero;
      if (r.d[0] > 0) { EXPECT_GE(r.d[k] / r.d[0], 1e-7); }
    }
  }
  EXPECT_EQ(r.rank, nonzero);
  for (int p = 0; p < n; ++p)
    for (int q = 0; q < n; ++q) {
      double s = 0;
      for (int i = 0; i < n; ++i) s += r.w[i * n + p] * r.w[i * n + q];
      EXPECT_NEAR(s, p == q ? 1.0 : 0.0, 8 * n * eps) << p << ", " << q;
    }
  for (int k = 0; k < n; ++k) {
    if (!every_column && r.d[k] == 0.0) continue;
    for (int i = 0; i < n; ++i) {
      double s = 0;
      for (int j = 0; j < n; ++j) s += a[i * n + j] * r.w[j * n + k];
      EXPECT_NEAR(s, r.d[k] * r.w[i * n + k], tol) << "column " << k + 1;
    }
  }
}

TEST(Eigen, RandomSymmetricMatricesOfOrder1To40) {
  std::mt19937_64 gen(20240611);
  for (int n = 1; n <= 40; ++n) {
    SCOPED_TRACE(n);
    const std::vector<double> a = random_symmetric(gen, n);
    const result r = decompose(DiagobgComp, a, n);
    check_decomposition(a, n, r, false);

    // Positive definite (B of 2n x n): every column counts, full rank.
    const std::vector<double> g = random_gram(gen, n, 2 * n);
    const result rg = decompose(DiagobgComp, g, n);
    check_decomposition(g, n, rg, true);
    EXPECT_EQ(rg.rank, n);

    // Positive semi-definite of rank n / 2: the zero eigenvalues come out
    // at rounding level, far below the threshold, and are zeroed.
    if (n >= 2) {
      const std::vector<double> s = random_gram(gen, n, n / 2);
      const result rs = decompose(DiagobgComp, s, n);
      check_decomposition(s, n, rs, true);
      EXPECT_EQ(rs.rank, n / 2);
    }
  }
}

// Structured tables on which a rotation meets an exactly zero divisor (the
// shift makes g exactly 0, or f vanishes): taken as the limit rotation, they
// decompose like any other table instead of ending in NaN. Random 0/1
// adjacency tables and small-integer tables hit the case about once in a
// hundred; every one of them must decompose.
TEST(Eigen, ExactlyZeroDivisorsInRotationsDecompose) {
  const rows named[] = {
      {{0, 1, 0}, {1, 0, 1}, {0, 1, 1}},
      {{1, -1, 0}, {-1, 2, -1}, {0, -1, 1}},  // Laplacian of a path
      {{1, -1, 0, 0}, {-1, 2, -1, 0}, {0, -1, 2, -1}, {0, 0, -1, 1}},
  };
  for (const rows &a : named) {
    const int n = static_cast<int>(a.size());
    SCOPED_TRACE(n);
    const result r = decompose(DiagobgComp, flat(a), n);
    for (double x : r.d) EXPECT_TRUE(std::isfinite(x));
    // The Laplacians are positive semi-definite: every column counts.
    check_decomposition(flat(a), n, r, a[0][0] != 0.0);
  }
  // The path Laplacian of order 3 has eigenvalues 3, 1 and 0.
  const result lap = decompose(DiagobgComp, flat(named[1]), 3);
  EXPECT_NEAR(lap.d[0], 3.0, 1e-12);
  EXPECT_NEAR(lap.d[1], 1.0, 1e-12);
  EXPECT_EQ(lap.d[2], 0.0);
  EXPECT_EQ(lap.rank, 2);

  std::mt19937_64 gen(7);
  for (int n = 2; n <= 8; ++n) {
    for (int t = 0; t < 300; ++t) {
      std::vector<double> adj(n * n), ints(n * n);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
          adj[i * n + j] = adj[j * n + i] = i == j ? 0.0 : double(gen() % 2);
          ints[i * n + j] = ints[j * n + i] = double(gen() % 3);
        }
      for (const auto &a : {adj, ints}) {
        const result r = decompose(DiagobgComp, a, n);
        ASSERT_TRUE(std::isfinite(r.d[0])) << "order " << n << ", table " << t;
        // Indefinite in general: the threshold zeroes the negative values,
        // so only the columns it kept are eigenvectors of a.
        check_decomposition(a, n, r, false);
      }
    }
  }
}

// A symmetric matrix of order n with entries k / 8, k in -8..8, from a
// fixed generator of its own (SplitMix64), so that the matrices are the
// same on every platform; row-major, the upper triangle mirrored.
std::vector<double> fixed_symmetric(std::uint64_t &state, int n) {
  auto next = [&state] {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  std::vector<double> a(n * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j <= i; ++j)
      a[i * n + j] = a[j * n + i] = static_cast<double>(static_cast<int>(next() % 17) - 8) / 8;
  return a;
}

// FNV-1a 64 of the bits of every eigenvalue, eigenvector cell and rank.
void hash_bits(std::uint64_t &h, const result &r) {
  auto add = [&h](const void *p, size_t n) {
    const unsigned char *b = static_cast<const unsigned char *>(p);
    for (size_t k = 0; k < n; ++k) h = (h ^ b[k]) * 0x100000001B3ull;
  };
  add(r.d.data(), r.d.size() * sizeof(double));
  add(r.w.data(), r.w.size() * sizeof(double));
  add(&r.rank, sizeof r.rank);
}

std::string hex(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(u));
  return buf;
}

// Tables with exact zeros, ties and integer entries take the other
// branches (rows with nothing to reflect, splits at exact zeros, equal
// values in the sort). Each is a decomposition (A w = d w for the columns
// kept, W'W = I, descending), and where the threshold keeps every value
// (no negative eigenvalue) the eigenvalues add up to the trace.
TEST(Eigen, StructuredTablesDecompose) {
  struct table {
    int n;
    std::vector<double> a;
    bool semidefinite;  // no negative eigenvalue
  };
  std::vector<table> tables;
  for (int n : {2, 3, 5, 9}) {
    std::vector<double> zero(n * n, 0.0), ones(n * n, 1.0), diag(n * n, 0.0),
        tri(n * n, 0.0), block(n * n, 0.0), arrow(n * n, 0.0);
    for (int i = 0; i < n; ++i) {
      diag[i * n + i] = (i * 7) % 3;  // repeated values
      tri[i * n + i] = 2;
      if (i > 0) tri[i * n + i - 1] = tri[(i - 1) * n + i] = -1;
      arrow[i * n + i] = i + 1;
      arrow[i * n] = arrow[i] = 1;
      for (int j = 0; j < n; ++j)
        if ((i < n / 2) == (j < n / 2)) block[i * n + j] = 1 + (i == j);
    }
    for (const auto &t : {zero, ones, diag, tri, block}) tables.push_back({n, t, true});
    tables.push_back({n, arrow, false});
  }
  tables.push_back({3, {0, 1, 0, 1, 0, 1, 0, 1, 1}, false});  // g = 0 in a sweep
  tables.push_back({3, {1, 0, 0, 0, 0, 0, 0, 0, 0}, true});   // diag(1, 0, 0)
  tables.push_back({2, {-1, 0.5, 0.5, -2}, false});
  for (const table &t : tables) {
    const int n = t.n;
    SCOPED_TRACE(n);
    const result r = decompose(DiagobgComp, t.a, n);
    for (double x : r.d) ASSERT_TRUE(std::isfinite(x));
    check_decomposition(t.a, n, r, t.semidefinite);
    if (!t.semidefinite) continue;
    // Only values below 1e-7 of the largest are zeroed.
    double trace = 0, sum = 0;
    for (int k = 0; k < n; ++k) {
      trace += t.a[k * n + k];
      sum += r.d[k];
    }
    EXPECT_NEAR(sum, trace, n * 1e-7 * std::fabs(r.d[0]) + 1e-12 * (1 + std::fabs(trace)));
  }
}

// The library reads only the lower triangle and the diagonal: whatever
// stands above the diagonal, every output bit is the same.
TEST(Eigen, TheUpperTriangleIsNeverRead) {
  std::mt19937_64 gen(77);
  std::uniform_real_distribution<double> junk(-1e6, 1e6);
  for (int n : {2, 3, 7, 16, 40, 97}) {
    SCOPED_TRACE(n);
    for (const std::vector<double> &a :
         {random_symmetric(gen, n), random_gram(gen, n, n + 1), random_gram(gen, n, (n + 1) / 2)}) {
      std::vector<double> upper = a;
      for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) upper[i * n + j] = junk(gen);
      EXPECT_TRUE(same_bits(decompose(DiagobgComp, a, n), decompose(DiagobgComp, upper, n)));
    }
  }
}

// The bits the decomposition gives, pinned: the R package and the CMake
// build run the same arithmetic, and a change of the order of any sum, or
// of a rounding, changes these. The eigenvalues of a few fixed matrices
// are written out, and one FNV-1a hash covers every output bit (values,
// vectors, rank) on matrices of order 1 to 40, 64 and 97 with entries k / 8
// and on semi-definite products of their rows.
TEST(Eigen, BitsOfFixedMatricesArePinned) {
  struct Golden {
    const char *name;
    rows a;
    std::vector<std::uint64_t> d;
  };
  const Golden golden[] = {
      {"tridiagonal 4, 3, 2", {{4, 1, 0}, {1, 3, 1}, {0, 1, 2}},
       {0x4012ed9eba16132c, 0x4008000000000000, 0x3ff4498517a7b356}},  // 3 + sqrt 3, 3, 3 - sqrt 3
      {"path Laplacian of order 4",
       {{1, -1, 0, 0}, {-1, 2, -1, 0}, {0, -1, 2, -1}, {0, 0, -1, 1}},
       // 2 + sqrt 2, 2 (one unit in the last place above), 2 - sqrt 2, 0
       {0x400b504f333f9de5, 0x4000000000000001, 0x3fe2bec333018866, 0}},
      {"arrow of order 5",
       {{1, 1, 1, 1, 1}, {1, 2, 0, 0, 0}, {1, 0, 3, 0, 0}, {1, 0, 0, 4, 0}, {1, 0, 0, 0, 5}},
       // the negative value zeroed
       {0x40156389fc5aa001, 0x40112678bd8d46d1, 0x400a4a4046a2737c, 0x4002379716255cfc, 0}},
      {"a zero divisor in a sweep",
       {{0, 1, 0}, {1, 0, 1}, {0, 1, 1}},
       {0x3ffcd4bca9cb5c72, 0x3fdc7b90e3024581, 0}},
      {"both negative",
       {{-1, 0.5}, {0.5, -2}},
       {0xbfe95f619980c434, 0xc001a827999fcef3}},  // (-3 +- sqrt 2) / 2
  };
  for (const Golden &g : golden) {
    SCOPED_TRACE(g.name);
    const int n = static_cast<int>(g.a.size());
    const result r = decompose(DiagobgComp, flat(g.a), n);
    for (int k = 0; k < n; ++k) {
      std::uint64_t u;
      std::memcpy(&u, &r.d[k], sizeof u);
      EXPECT_EQ(u, g.d[k]) << "d[" << k + 1 << "] = " << hex(r.d[k]);
    }
  }
  std::uint64_t state = 2024, h = 0xCBF29CE484222325ull;
  std::vector<int> orders;
  for (int n = 1; n <= 40; ++n) orders.push_back(n);
  for (int n : {64, 97}) orders.push_back(n);
  for (int n : orders) {
    const std::vector<double> a = fixed_symmetric(state, n);
    hash_bits(h, decompose(DiagobgComp, a, n));
    // A'A over the first (n + 1) / 2 rows: semi-definite, of that rank,
    // its zero eigenvalues at rounding level and zeroed.
    const int r = (n + 1) / 2;
    std::vector<double> g(n * n, 0.0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double s = 0;
        for (int k = 0; k < r; ++k) s += a[k * n + i] * a[k * n + j];
        g[i * n + j] = s;
      }
    hash_bits(h, decompose(DiagobgComp, g, n));
  }
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(h));
  EXPECT_EQ(h, 0x23e5eae2dede744full) << "hash " << buf;
}

}  // namespace

// Property tests on random sizes (property.h).
namespace property {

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

}  // namespace property
