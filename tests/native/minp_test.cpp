// The step-down min-P adjustment: a hand-worked fixture and the ties of the
// relative rule. (The R tests compare it, bit for bit, with a plain
// computation on many random cases; storage that cannot be obtained:
// allocation_failure_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "stats/minp.h"
#include "stats/summary.h"

namespace {

using dvec = std::vector<double>;

const double nan_ = std::numeric_limits<double>::quiet_NaN();

// Rows of B permutations given row by row, laid out by column as R does.
dvec by_column(const std::vector<dvec> &rows) {
  const size_t B = rows.size(), m = rows[0].size();
  dvec x(B * m);
  for (size_t b = 0; b < B; ++b)
    for (size_t j = 0; j < m; ++j) x[j * B + b] = rows[b][j];
  return x;
}

dvec adjust(const dvec &o, const std::vector<dvec> &rows) {
  const dvec x = by_column(rows);
  dvec adj(o.size(), -1.0);
  EXPECT_TRUE(compperm::minp_adjust(o.data(), x.data(),
                                    static_cast<int>(rows.size()),
                                    static_cast<int>(o.size()), adj.data()));
  return adj;
}

// Counts over the five rows (observed first): a 1 5 4 3 2, b 3 2 4 1 5,
// c 4 3 1 5 3. Raw p: 1/5, 3/5, 4/5. Successive minima over {c}, {b, c},
// {a, b, c}: hits 4 (<= 4), 5 (<= 3), 3 (<= 1), so 3/5, 1, 1.
TEST(MinP, HandWorkedFixture) {
  EXPECT_EQ(adjust({10, 5, 1}, {{1, 6, 2}, {2, 4, 3}, {3, 7, .5}, {4, 3, 2}}),
            (dvec{.6, 1, 1}));
  // Two categories that move together count as one: 1/10 each, where Holm
  // gives 2/10.
  std::vector<dvec> rows;
  for (int b = 1; b <= 9; ++b) rows.push_back({double(b), b + .5});
  EXPECT_EQ(adjust({10, 10.5}, rows), (dvec{.1, .1}));
}

// 0.1 + 0.2 lies an ulp above 0.3, which still reaches it; a value 2e-9
// below does not. A NaN observed value is left out (NaN), a NaN permuted
// value is reached by everything and reaches nothing.
TEST(MinP, TiesByTheRelativeRuleAndNaN) {
  const dvec adj = adjust({0.1 + 0.2, nan_, 2},
                          {{0.3, 1, 2 * (1 - 5e-10)},
                           {0.1, 2, nan_},
                           {0.3 * (1 - 2e-9), 3, 1}});
  // x: counts 2 2 4 3 over (obs, 0.3, 0.1, 0.3 - 2e-9), raw 2/4; z: counts
  // 2 2 4 3 over (obs, 2 - 1e-9, NaN, 1), raw 2/4. Both steps, {z} and
  // {x, z}, find 2 rows at or below 2: 2/4 each.
  EXPECT_EQ(adj[0], 0.5);
  EXPECT_TRUE(std::isnan(adj[1]));
  EXPECT_EQ(adj[2], 0.5);
}

// The adjustment written out plainly: every count by comparing with all
// B + 1 values, every step's minimum over its set.
dvec plain_minp(const dvec &o, const std::vector<dvec> &rows) {
  const int n = static_cast<int>(rows.size()) + 1, m = static_cast<int>(o.size());
  auto value = [&](int b, int j) { return b == 0 ? o[j] : rows[b - 1][j]; };
  std::vector<std::vector<int>> c(m, std::vector<int>(n, n));
  std::vector<int> use;
  for (int j = 0; j < m; ++j) {
    if (std::isnan(o[j])) continue;
    use.push_back(j);
    for (int b = 0; b < n; ++b) {
      if (std::isnan(value(b, j))) continue;
      int k = 0;
      for (int b2 = 0; b2 < n; ++b2) k += compperm::reaches(value(b2, j), value(b, j));
      c[j][b] = k;
    }
  }
  std::stable_sort(use.begin(), use.end(),
                   [&](int a, int b) { return c[a][0] < c[b][0]; });
  dvec adj(m, nan_);
  int running = 0;
  for (size_t i = 0; i < use.size(); ++i) {
    int hits = 0;
    for (int b = 0; b < n; ++b) {
      int q = n;
      for (size_t l = i; l < use.size(); ++l) q = std::min(q, c[use[l]][b]);
      hits += q <= c[use[i]][0];
    }
    running = std::max(running, hits);
    adj[use[i]] = static_cast<double>(std::max(running, c[use[i]][0])) / n;
  }
  return adj;
}

// Columns long enough for the radix sort whose values crowd into a few
// floats yet stand apart as doubles (spaced 1e-9 near 0.2, where a float
// spans 1.5e-8 and the tie margin is 2e-10), in shuffled order, with exact
// duplicates, +0 and -0, and NaN: the result is the plain one exactly.
TEST(MinP, CrowdedColumnsAgreeWithThePlainComputation) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 6; ++trial) {
    const int B = trial < 3 ? 999 : 40, m = 4;
    std::vector<dvec> rows(B, dvec(m));
    dvec o(m);
    for (int b = 0; b <= B; ++b)
      for (int j = 0; j < m; ++j) {
        double v = 0.2 + 1e-9 * static_cast<int>(rng() % 40);
        if (j == 1) v = (rng() % 3 == 0) ? -0.0 : 0.0;
        if (j == 2 && rng() % 10 == 0) v = nan_;
        if (j == 3) v = static_cast<int>(rng() % 7) - 3.0;
        (b == 0 ? o[j] : rows[b - 1][j]) = v;
      }
    if (trial == 5) o[0] = nan_;
    const dvec got = adjust(o, rows), want = plain_minp(o, rows);
    for (int j = 0; j < m; ++j) {
      if (std::isnan(want[j])) {
        EXPECT_TRUE(std::isnan(got[j])) << trial << " " << j;
      } else {
        EXPECT_EQ(got[j], want[j]) << trial << " " << j;
      }
    }
  }
}

// A poll that says stop at its n-th question, and how often it was asked.
struct stop_at final : compperm::stop_poll {
  explicit stop_at(int n) : left(n) {}
  bool stop() override {
    ++asked;
    return --left <= 0;
  }
  int left, asked = 0;
};

TEST(MinP, StopsWhenThePollSaysSoAndLeavesTheOutput) {
  // Two questions a category (its count, then its fold): stopping at any
  // of them leaves adj as it was; a poll that never stops changes nothing.
  const dvec o{10, 5, 1};
  const dvec x = by_column({{1, 6, 2}, {2, 4, 3}, {3, 7, .5}, {4, 3, 2}});
  for (int n = 1; n <= 6; ++n) {
    stop_at poll(n);
    dvec adj(3, -1.0);
    EXPECT_FALSE(compperm::minp_adjust(o.data(), x.data(), 4, 3, adj.data(), &poll));
    EXPECT_EQ(poll.asked, n);
    EXPECT_EQ(adj, dvec(3, -1.0));
  }
  stop_at never(1 << 30);
  dvec adj(3, -1.0);
  EXPECT_TRUE(compperm::minp_adjust(o.data(), x.data(), 4, 3, adj.data(), &never));
  EXPECT_EQ(adj, adjust(o, {{1, 6, 2}, {2, 4, 3}, {3, 7, .5}, {4, 3, 2}}));
}

}  // namespace
