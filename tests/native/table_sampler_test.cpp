// Random tables with given margins: log-factorials against lgamma, the
// hypergeometric draw against its exact law, whole small tables against the
// multiple hypergeometric law, margins (64-bit totals included) and the
// independence of consecutive tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "law_fit.h"
#include "random/table_sampler.h"

namespace {

using compperm::stream;
using std::int64_t;

// Exact hypergeometric probabilities of x = 0..draws (successes among
// `draws` taken from success + failure), in long double.
std::vector<double> hypergeometric_law(int draws, int success, int failure) {
  auto lchoose = [](int n, int k) {
    return std::lgamma(n + 1.0L) - std::lgamma(k + 1.0L) - std::lgamma(n - k + 1.0L);
  };
  std::vector<double> p(draws + 1, 0.0);
  for (int x = 0; x <= draws; ++x)
    if (x <= success && draws - x <= failure)
      p[x] = static_cast<double>(std::exp(lchoose(success, x) + lchoose(failure, draws - x) -
                                          lchoose(success + failure, draws)));
  return p;
}

TEST(TableSampler, LogFactorialsAgreeWithLgamma) {
  for (int64_t n : {0LL, 1LL, 2LL, 10LL, 18LL, 19LL, 20LL, 100LL, 1000LL, 123456LL,
                    1000000LL, 2147483648LL, 5000000000LL}) {
    const long double ref = std::lgamma(static_cast<long double>(n) + 1.0L);
    const double got = compperm::log_factorial(n);
    EXPECT_NEAR(got, static_cast<double>(ref), 4e-16 * std::fabs(static_cast<double>(ref)) + 1e-15)
        << "n = " << n;
  }
  // The lazily filled table gives log_factorial's values, within it and past it.
  compperm::log_factorials lf(3000);
  ASSERT_EQ(lf.slots(), 3001);
  for (int64_t n : {0LL, 2LL, 19LL, 2999LL, 3000LL, 3001LL, 1LL << 40}) {
    EXPECT_EQ(lf(n), compperm::log_factorial(n));
    EXPECT_EQ(lf(n), compperm::log_factorial(n));  // a second reading, from the table
  }
  EXPECT_EQ(compperm::log_factorial_slots(10), 11);
  EXPECT_EQ(compperm::log_factorial_slots(5000000000LL), 1LL << 20);
}

TEST(TableSampler, HypergeometricFollowsItsExactLaw) {
  // (draws, successes, failures): symmetric, skewed, a mode at a bound, a
  // wide law, and one where the draws exceed the failures (x >= draws - M).
  struct law { int R, c, M; };
  const law laws[] = {{7, 9, 11}, {3, 2, 40}, {20, 25, 1}, {60, 100, 120}, {30, 28, 5}};
  const int n = 60000;
  for (const law &l : laws) {
    compperm::log_factorials lf(l.c + l.M);
    stream s = compperm::stream_at(compperm::run_key("hyper"), l.R * 1000 + l.c, l.M);
    const std::vector<double> p = hypergeometric_law(l.R, l.c, l.M);
    std::vector<double> seen(p.size(), 0.0), expected(p.size());
    for (int i = 0; i < n; ++i) {
      const int64_t x = compperm::draw_hypergeometric(s, lf, l.R, l.c, l.M);
      ASSERT_GE(x, 0);
      ASSERT_LE(x, l.R);
      ASSERT_GT(p[x], 0.0) << "a value outside the support";
      seen[x] += 1;
    }
    for (std::size_t x = 0; x < p.size(); ++x) expected[x] = n * p[x];
    const auto [x2, df] = pearson(seen, expected);
    ASSERT_GE(df, 1.0);
    EXPECT_LT(chi_square_z(x2, df), 4.5) << "R " << l.R << " c " << l.c << " M " << l.M
                                          << ": X2 = " << x2 << " on " << df;
  }
}

// Each of the three draws alone, on every law of a table: skewed laws with
// the mode at a bound (where a ratio-of-uniforms rectangle too narrow on one
// side would cut the tail), laws whose support is cut by the failures
// (x >= R - M), small ones and wide ones with variance in the hundreds and
// thousands. Each draw must give the exact law for every law, whichever
// branch draw_hypergeometric would send it to.
TEST(TableSampler, EachDrawFollowsTheExactLawOnEveryLaw) {
  struct law { int R, c, M; };
  const law laws[] = {{7, 9, 11},     {3, 2, 40},       {20, 25, 1},     {30, 28, 5},
                      {60, 100, 120}, {400, 30, 3000},  {1500, 2000, 700},
                      {3000, 2500, 4000}, {900, 5000, 60}, {5000, 4990, 20}};
  using draw = int64_t (*)(stream &, const compperm::log_factorials &, int64_t, int64_t,
                           int64_t);
  const struct { const char *name; draw f; } draws[] = {
      {"inversion", compperm::hypergeometric_by_inversion},
      {"ratio", compperm::hypergeometric_by_ratio},
      {"items",
       [](stream &s, const compperm::log_factorials &, int64_t R, int64_t c, int64_t M) {
         return compperm::hypergeometric_by_items(s, R, c, M);
       }},
      {"dispatch", compperm::draw_hypergeometric}};
  const int n = 60000;
  int index = 0;
  for (const auto &d : draws)
    for (const law &l : laws) {
      compperm::log_factorials lf(l.c + l.M);
      stream s = compperm::stream_at(compperm::run_key("each draw"), ++index, 0);
      const std::vector<double> p = hypergeometric_law(l.R, l.c, l.M);
      std::vector<double> seen(p.size(), 0.0), expected(p.size());
      double sum = 0, sum2 = 0;
      for (int i = 0; i < n; ++i) {
        const int64_t x = d.f(s, lf, l.R, l.c, l.M);
        ASSERT_GE(x, 0);
        ASSERT_LE(x, l.R);
        ASSERT_GT(p[x], 0.0) << d.name << ": a value outside the support";
        seen[x] += 1;
        sum += static_cast<double>(x);
        sum2 += static_cast<double>(x) * static_cast<double>(x);
      }
      for (std::size_t x = 0; x < p.size(); ++x) expected[x] = n * p[x];
      const auto [x2, df] = pearson(seen, expected);
      ASSERT_GE(df, 1.0);
      EXPECT_LT(chi_square_z(x2, df), 4.5) << d.name << ", R " << l.R << " c " << l.c
                                            << " M " << l.M << ": X2 = " << x2 << " on " << df;
      // Mean and variance against R c / K and R c M (K - R) / (K^2 (K - 1)):
      // the mean within 5 standard errors, the variance within 5 of its own
      // (sd of a sample variance about var sqrt(2 / n) plus the kurtosis).
      const double K = l.c + l.M, mean = l.R * l.c / K;
      const double var = l.R * (l.c / K) * (l.M / K) * ((K - l.R) / (K - 1));
      const double m = sum / n, v = sum2 / n - m * m;
      EXPECT_LE(std::fabs(m - mean), 5 * std::sqrt(var / n)) << d.name << ", R " << l.R;
      EXPECT_LE(std::fabs(v - var), 5 * var * std::sqrt(3.0 / n) + 1e-9) << d.name << ", R " << l.R;
    }
}

// draw_hypergeometric's branches meet at hypergeometric_items (the least of
// c, R, M, K - R) and at hypergeometric_ratio_variance: laws on each side
// of each boundary follow the exact law through the dispatch.
TEST(TableSampler, DrawFollowsTheExactLawOnBothSidesOfEachBoundary) {
  const int items = static_cast<int>(compperm::hypergeometric_items);
  // Variance R c M (K - R) / (K^2 (K - 1)) with c = M = R: R^2 / (4 (2R - 1))
  // ~ R / 8; the R on each side of the variance boundary.
  int below = 1;
  auto variance = [](int R) { return R * 0.25 * (R / (2.0 * R - 1)); };
  while (variance(below + 1) < compperm::hypergeometric_ratio_variance) ++below;
  struct law { int R, c, M; };
  const law laws[] = {{50, items, 400},     {50, items + 1, 400}, {items, 300, 200},
                      {items + 1, 300, 200}, {below, below, below}, {below + 1, below, below + 1},
                      {below + 2, below + 2, below + 2}};
  ASSERT_LT(variance(below), compperm::hypergeometric_ratio_variance);
  ASSERT_GE(variance(below + 2), compperm::hypergeometric_ratio_variance);
  const int n = 80000;
  int index = 0;
  for (const law &l : laws) {
    compperm::log_factorials lf(l.c + l.M);
    stream s = compperm::stream_at(compperm::run_key("boundary"), ++index, 0);
    const std::vector<double> p = hypergeometric_law(l.R, l.c, l.M);
    std::vector<double> seen(p.size(), 0.0), expected(p.size());
    for (int i = 0; i < n; ++i) {
      const int64_t x = compperm::draw_hypergeometric(s, lf, l.R, l.c, l.M);
      ASSERT_GE(x, 0);
      ASSERT_LE(x, l.R);
      seen[x] += 1;
    }
    for (std::size_t x = 0; x < p.size(); ++x) expected[x] = n * p[x];
    const auto [x2, df] = pearson(seen, expected);
    EXPECT_LT(chi_square_z(x2, df), 4.5) << "R " << l.R << " c " << l.c << " M " << l.M
                                          << ": X2 = " << x2 << " on " << df;
  }
}

// A 2 x 2 table with margins in the thousands (x11 of variance about 450,
// drawn by the ratio of uniforms): x11 against the exact hypergeometric law
// over its support (the far tails pooled), and its mean and variance.
TEST(TableSampler, LargeTwoByTwoCellFollowsTheHypergeometricLaw) {
  const int64_t row[] = {3000, 4500}, col[] = {2500, 5000};
  compperm::log_factorials lf(7500);
  const std::vector<double> p = hypergeometric_law(3000, 2500, 5000);
  const int n = 100000;
  std::vector<double> seen(p.size(), 0.0), expected(p.size());
  int64_t x[4], rest[2];
  double sum = 0, sum2 = 0;
  const uint64_t key = compperm::run_key("large two by two");
  for (int k = 1; k <= n; ++k) {
    stream s = compperm::stream_at(key, k, 0);
    compperm::draw_table(s, lf, row, 2, col, 2, x, rest);
    ASSERT_EQ(x[0] + x[1], 3000);
    ASSERT_EQ(x[0] + x[2], 2500);
    seen[x[0]] += 1;
    sum += static_cast<double>(x[0]);
    sum2 += static_cast<double>(x[0]) * static_cast<double>(x[0]);
  }
  for (std::size_t v = 0; v < p.size(); ++v) expected[v] = n * p[v];
  const auto [x2, df] = pearson(seen, expected);
  EXPECT_GE(df, 60.0);
  EXPECT_LT(chi_square_z(x2, df), 4.5) << "X2 = " << x2 << " on " << df;
  const double K = 7500, mean = 3000 * 2500 / K;
  const double var = 3000 * (2500 / K) * (5000 / K) * ((K - 3000) / (K - 1));
  ASSERT_GE(var, compperm::hypergeometric_ratio_variance);
  const double m = sum / n, v = sum2 / n - m * m;
  EXPECT_LE(std::fabs(m - mean), 5 * std::sqrt(var / n));
  EXPECT_LE(std::fabs(v - var), 5 * var * std::sqrt(3.0 / n));
}

// The ratio of uniforms on margins past 2^31 (a standard deviation of some
// 24 000): mean and variance of the draw against the law's.
TEST(TableSampler, RatioDrawKeepsMeanAndVarianceOnTotalsPast32Bits) {
  const int64_t R = 1500000000LL, c = 2000000000LL, M = 3000000000LL;
  compperm::log_factorials lf(c + M);
  stream s = compperm::stream_at(compperm::run_key("wide"), 1, 0);
  const double K = static_cast<double>(c + M), mean = R * (c / K);
  const double var = R * (c / K) * (M / K) * ((K - R) / (K - 1));
  const int n = 20000;
  double sum = 0, sum2 = 0;
  for (int i = 0; i < n; ++i) {
    const double d = static_cast<double>(compperm::draw_hypergeometric(s, lf, R, c, M)) - mean;
    sum += d;
    sum2 += d * d;
  }
  EXPECT_LE(std::fabs(sum / n), 5 * std::sqrt(var / n));
  EXPECT_LE(std::fabs(sum2 / n - var), 5 * var * std::sqrt(3.0 / n));
}

TEST(TableSampler, TwoByTwoCellFollowsTheHypergeometricLaw) {
  // Rows (12, 18), columns (14, 16): x11 is hypergeometric(12; 14, 16).
  const int64_t row[] = {12, 18}, col[] = {14, 16};
  compperm::log_factorials lf(30);
  const std::vector<double> p = hypergeometric_law(12, 14, 16);
  const int n = 80000;
  std::vector<double> seen(p.size(), 0.0), expected(p.size());
  int64_t x[4], rest[2];
  const uint64_t key = compperm::run_key("two by two");
  for (int k = 1; k <= n; ++k) {
    stream s = compperm::stream_at(key, k, 0);
    compperm::draw_table(s, lf, row, 2, col, 2, x, rest);
    seen[x[0]] += 1;
  }
  for (std::size_t v = 0; v < p.size(); ++v) expected[v] = n * p[v];
  const auto [x2, df] = pearson(seen, expected);
  EXPECT_LT(chi_square_z(x2, df), 4.5) << "X2 = " << x2 << " on " << df;
}

// Every table of a small 3 x 3 design with its multiple hypergeometric
// probability, against the frequencies of the drawn tables.
TEST(TableSampler, SmallTablesFollowTheMultipleHypergeometricLaw) {
  const int64_t row[] = {3, 4, 2}, col[] = {2, 5, 2};
  const double N = 9;
  compperm::log_factorials lf(9);
  auto log_prob = [&](const int64_t *t) {
    double l = 0;
    for (int i = 0; i < 3; ++i) l += std::lgamma(row[i] + 1.0) + std::lgamma(col[i] + 1.0);
    l -= std::lgamma(N + 1);
    for (int c = 0; c < 9; ++c) l -= std::lgamma(t[c] + 1.0);
    return l;
  };
  std::map<std::vector<int64_t>, double> seen;
  const int n = 100000;
  int64_t x[9], rest[3];
  const uint64_t key = compperm::run_key("three by three");
  for (int k = 1; k <= n; ++k) {
    stream s = compperm::stream_at(key, k, 7);
    compperm::draw_table(s, lf, row, 3, col, 3, x, rest);
    seen[std::vector<int64_t>(x, x + 9)] += 1;
  }
  // Enumerate the tables with these margins: the free cells of the first
  // two rows and columns fix the rest.
  std::vector<double> observed, expected;
  double total_p = 0;
  for (int a = 0; a <= 2; ++a) for (int b = 0; b <= 3; ++b)
    for (int d = 0; d <= 2; ++d) for (int e = 0; e <= 4; ++e) {
      const int64_t t[9] = {a, b, row[0] - a - b, d, e, row[1] - d - e,
                            col[0] - a - d, col[1] - b - e,
                            col[2] - (row[0] - a - b) - (row[1] - d - e)};
      bool valid = true;
      for (int64_t v : t) valid = valid && v >= 0;
      if (!valid) continue;
      const double p = std::exp(log_prob(t));
      total_p += p;
      auto it = seen.find(std::vector<int64_t>(t, t + 9));
      observed.push_back(it == seen.end() ? 0.0 : it->second);
      expected.push_back(n * p);
    }
  EXPECT_NEAR(total_p, 1.0, 1e-9);
  double drawn = 0;
  for (double o : observed) drawn += o;
  EXPECT_EQ(drawn, n) << "a drawn table outside the enumeration";
  const auto [x2, df] = pearson(observed, expected);
  EXPECT_GE(df, 20.0);
  EXPECT_LT(chi_square_z(x2, df), 4.5) << "X2 = " << x2 << " on " << df;
}

// The margins hold on every drawn table, for shapes with one row or one
// column, zero margins, and totals past 2^31 (whose cells keep the
// expected value r_i c_j / N within Monte Carlo error).
TEST(TableSampler, MarginsHoldIncludingTotalsPast32Bits) {
  struct design { std::vector<int64_t> row, col; };
  const design designs[] = {
      {{5}, {1, 0, 4}},
      {{2, 0, 3}, {5}},
      {{0, 4, 0, 6}, {3, 0, 7}},
      {{1, 1, 1, 1, 1}, {2, 3}},
      {{3000000000LL, 1500000000LL, 500000000LL}, {2000000000LL, 2000000000LL, 999999999LL, 1}},
  };
  int d_index = 0;
  for (const design &d : designs) {
    const int nr = static_cast<int>(d.row.size()), nc = static_cast<int>(d.col.size());
    int64_t N = 0;
    for (int64_t r : d.row) N += r;
    compperm::log_factorials lf(N);
    std::vector<int64_t> x(nr * nc), rest(nc);
    std::vector<double> mean(nr * nc, 0.0);
    const int n = 400;
    for (int k = 1; k <= n; ++k) {
      stream s = compperm::stream_at(compperm::run_key("margins"), k, d_index);
      compperm::draw_table(s, lf, d.row.data(), nr, d.col.data(), nc, x.data(), rest.data());
      for (int i = 0; i < nr; ++i) {
        int64_t sum = 0;
        for (int j = 0; j < nc; ++j) {
          ASSERT_GE(x[i * nc + j], 0);
          sum += x[i * nc + j];
          mean[i * nc + j] += static_cast<double>(x[i * nc + j]) / n;
        }
        ASSERT_EQ(sum, d.row[i]);
      }
      for (int j = 0; j < nc; ++j) {
        int64_t sum = 0;
        for (int i = 0; i < nr; ++i) sum += x[i * nc + j];
        ASSERT_EQ(sum, d.col[j]);
      }
    }
    // Mean of every cell: E x_ij = r_i c_j / N, Var x_ij <= r_i c_j / N.
    for (int i = 0; i < nr; ++i)
      for (int j = 0; j < nc; ++j) {
        const double e = static_cast<double>(d.row[i]) * static_cast<double>(d.col[j]) / N;
        EXPECT_LE(std::fabs(mean[i * nc + j] - e), 5 * std::sqrt(e / n) + 1e-9)
            << "design " << d_index << " cell " << i << ", " << j;
      }
    ++d_index;
  }
}

TEST(TableSampler, ConsecutiveTablesAreIndependent) {
  // x11 of tables k and k + 1 of one run, cut at its median values into
  // three classes: a 3 x 3 contingency table of the pairs, tested for
  // independence (4 df).
  const int64_t row[] = {40, 60}, col[] = {30, 30, 40};
  compperm::log_factorials lf(100);
  int64_t x[6], rest[3];
  const uint64_t key = compperm::run_key("consecutive");
  auto cls = [](int64_t v) { return v < 11 ? 0 : (v <= 12 ? 1 : 2); };
  const int n = 60000;
  std::vector<int> c(n + 2);
  for (int k = 1; k <= n + 1; ++k) {
    stream s = compperm::stream_at(key, k, 0);
    compperm::draw_table(s, lf, row, 2, col, 3, x, rest);
    c[k] = cls(x[0]);
  }
  double pair[3][3] = {}, a[3] = {}, b[3] = {};
  for (int k = 1; k <= n; ++k) {
    pair[c[k]][c[k + 1]] += 1;
    a[c[k]] += 1;
    b[c[k + 1]] += 1;
  }
  double x2 = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double e = a[i] * b[j] / n;
      ASSERT_GT(e, 1000.0);
      x2 += (pair[i][j] - e) * (pair[i][j] - e) / e;
    }
  EXPECT_LT(x2, 27.9);  // 0.99999 quantile of chi-square on 4 df
}

TEST(TableSampler, TableIsAFunctionOfItsStream) {
  const int64_t row[] = {50, 70, 30}, col[] = {20, 40, 60, 30};
  compperm::log_factorials small(150), other(150);
  int64_t x[12], y[12], rest[4];
  stream s = compperm::stream_at(compperm::run_key("same"), 3, 2);
  stream t = s;
  compperm::draw_table(s, small, row, 3, col, 4, x, rest);
  // A fresh table of log-factorials changes nothing.
  compperm::draw_table(t, other, row, 3, col, 4, y, rest);
  for (int c = 0; c < 12; ++c) EXPECT_EQ(x[c], y[c]);
  stream u = compperm::stream_at(compperm::run_key("same"), 4, 2);
  compperm::draw_table(u, small, row, 3, col, 4, y, rest);
  bool differ = false;
  for (int c = 0; c < 12; ++c) differ = differ || x[c] != y[c];
  EXPECT_TRUE(differ);
}

}  // namespace

namespace {

// A poll that says stop at its n-th question, and how often it was asked.
struct stop_at final : compperm::stop_poll {
  explicit stop_at(int n) : left(n) {}
  bool stop() override {
    ++asked;
    return --left <= 0;
  }
  int left, asked = 0;
};

// A table of 300 rows x 1 000 columns, asked about once every 2^16 cells
// at the end of a row (299 000 cells before the last row: 4 questions):
// a poll that never stops changes no draw, one that stops at its first
// question ends the table there; a small table asks nothing.
TEST(TableSampler, PollIsAskedBetweenRowsAndTakesNoDraw) {
  const int nr = 300, nc = 1000;
  std::vector<int64_t> row(nr, 12), col(nc);
  for (int j = 0; j < nc; ++j) col[j] = 1 + j % 7;
  int64_t total = 0;
  for (int64_t c : col) total += c;
  row[0] += total - 12 * nr;  // the same grand total on both sides
  ASSERT_GE(row[0], 0);
  compperm::log_factorials lf(total);
  std::vector<int64_t> plain(nr * nc), polled(nr * nc), rest(nc);
  const stream start = compperm::stream_at(compperm::run_key("rows"), 1, 0);
  stream s = start, t = start, u = start;
  EXPECT_TRUE(compperm::draw_table(s, lf, row.data(), nr, col.data(), nc, plain.data(),
                                   rest.data()));
  stop_at never(1 << 30);
  compperm::work_poll quiet(&never);
  EXPECT_TRUE(compperm::draw_table(t, lf, row.data(), nr, col.data(), nc, polled.data(),
                                   rest.data(), &quiet));
  EXPECT_EQ(polled, plain);
  EXPECT_EQ(never.asked, (nr - 1) * nc / compperm::work_poll::interval);
  stop_at first(1);
  compperm::work_poll stopping(&first);
  EXPECT_FALSE(compperm::draw_table(u, lf, row.data(), nr, col.data(), nc, polled.data(),
                                    rest.data(), &stopping));
  EXPECT_EQ(first.asked, 1);
  EXPECT_TRUE(stopping.stopped());
  EXPECT_TRUE(stopping.stop(0));  // and stays stopped, without asking again
  EXPECT_EQ(first.asked, 1);
  const int64_t r2[] = {3, 4}, c2[] = {5, 2};
  int64_t x2[4], rest2[2];
  stop_at small(1);
  compperm::work_poll few(&small);
  stream v = start;
  EXPECT_TRUE(compperm::draw_table(v, lf, r2, 2, c2, 2, x2, rest2, &few));
  EXPECT_EQ(small.asked, 0);
}

}  // namespace
