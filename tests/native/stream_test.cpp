// The counter-based streams of the R front end's draws: the generator's
// known outputs, keys that separate runs, permutations and groups, unbiased
// bounded integers, uniforms inside (0, 1) and a shuffle whose orders are
// equally likely.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "random/stream.h"

namespace {

using compperm::stream;

// Pearson's statistic of observed counts against equal expected counts.
double chi_square_equal(const std::vector<double> &count) {
  double total = 0;
  for (double c : count) total += c;
  const double e = total / static_cast<double>(count.size());
  double x2 = 0;
  for (double c : count) x2 += (c - e) * (c - e) / e;
  return x2;
}

TEST(Stream, SplitMix64OutputsFromStateZero) {
  // The generator's published first outputs from state 0.
  stream s{0};
  EXPECT_EQ(compperm::stream_next(s), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(compperm::stream_next(s), 0x6E789E6AA1B965F4ull);
  EXPECT_EQ(compperm::stream_next(s), 0x06C45D188009454Full);
}

TEST(Stream, KeysSeparateTextsPermutationsAndGroups) {
  const std::uint64_t a = compperm::run_key("12345");
  const std::uint64_t b = compperm::run_key("12346");
  EXPECT_NE(a, b);
  std::set<std::uint64_t> first;
  for (std::uint64_t k = 1; k <= 200; ++k)
    for (std::uint32_t g = 0; g < 5; ++g) {
      stream s = compperm::stream_at(a, k, g);
      first.insert(compperm::stream_next(s));
    }
  EXPECT_EQ(first.size(), 1000u);
  stream x = compperm::stream_at(a, 7, 0), y = compperm::stream_at(b, 7, 0);
  EXPECT_NE(compperm::stream_next(x), compperm::stream_next(y));
}

TEST(Stream, BelowIsUniformForAwkwardBounds) {
  // Bounds that do not divide 2^64 (and one near 2^63, where a plain
  // modulo would give the low half twice the weight of the high half).
  stream s = compperm::stream_at(compperm::run_key("below"), 1, 0);
  for (std::uint64_t n : {1ull, 3ull, 7ull, 10ull}) {
    std::vector<double> count(n, 0.0);
    for (int i = 0; i < 70000; ++i) {
      const std::uint64_t v = compperm::stream_below(s, n);
      ASSERT_LT(v, n);
      count[v] += 1;
    }
    if (n > 1) {
      EXPECT_LT(chi_square_equal(count), 30.0) << "n = " << n;
    }
  }
  const std::uint64_t big = (1ull << 63) + (1ull << 62);
  int low_half = 0;
  for (int i = 0; i < 40000; ++i)
    if (compperm::stream_below(s, big) < big / 2) ++low_half;
  EXPECT_NEAR(low_half / 40000.0, 0.5, 0.015);
}

TEST(Stream, UniformsLieStrictlyInsideTheUnitInterval) {
  stream s = compperm::stream_at(compperm::run_key("uniform"), 1, 0);
  double sum = 0;
  const int n = 100000;
  for (int i = 0; i < n; ++i) {
    const double u = compperm::stream_uniform(s);
    ASSERT_GT(u, 0.0);
    ASSERT_LT(u, 1.0);
    sum += u;
  }
  EXPECT_NEAR(sum / n, 0.5, 0.005);
}

TEST(Stream, ShuffleGivesEveryOrderOfFourEqually) {
  // 24 orders, 48 000 shuffles: each order expected 2 000 times.
  const std::uint64_t key = compperm::run_key("orders");
  std::map<std::array<int, 4>, double> seen;
  for (std::uint64_t k = 1; k <= 48000; ++k) {
    std::array<int, 5> a{0, 1, 2, 3, 4};
    stream s = compperm::stream_at(key, k, 0);
    compperm::stream_shuffle(s, a.data(), 4);
    seen[{a[1], a[2], a[3], a[4]}] += 1;
  }
  ASSERT_EQ(seen.size(), 24u);
  std::vector<double> count;
  for (const auto &kv : seen) count.push_back(kv.second);
  EXPECT_LT(chi_square_equal(count), 49.7);  // 0.999 quantile, 23 df
}

}  // namespace
