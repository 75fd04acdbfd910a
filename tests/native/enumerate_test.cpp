// Complete enumeration: the number of multiset permutations, their
// lexicographic unranking, and the enumerating source's carry (every
// arrangement once, the data's own labelling among them, streams combined
// in a mixed radix); its storage released when a request fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "allocation_failure.h"
#include "random/enumerate.h"

namespace {

using ivec = std::vector<int>;

TEST(MultisetArrangements, AreTheMultinomials) {
  struct item {
    ivec c;  // slot 0 unused
    double want;
  };
  const std::vector<item> cases = {
      {{0, 4, 4}, 70},         {{0, 3, 3, 3}, 1680},   {{0, 1}, 1},
      {{0}, 1},                {{0, 2, 1, 1}, 12},     {{0, 10, 10}, 184756},
      {{0, 30, 30}, 118264581564861424.0}};
  for (const item &x : cases) {
    const int L = static_cast<int>(x.c.size()) - 1;
    const double got = compperm::multiset_arrangements(x.c.data(), L);
    if (x.want > compperm::max_arrangements)
      EXPECT_TRUE(std::isinf(got));
    else
      EXPECT_EQ(got, x.want) << "L " << L;
  }
}

TEST(MultisetUnrank, GivesEverySequenceOnceInLexicographicOrder) {
  ivec c = {0, 2, 1, 2};  // labels 1, 1, 2, 3, 3
  const double A = compperm::multiset_arrangements(c.data(), 3);
  ASSERT_EQ(A, 30);
  std::vector<ivec> seen;
  for (std::uint64_t r = 0; r < 30; ++r) {
    ivec M(6, 0);
    compperm::multiset_unrank(r, A, c.data(), 3, 5, M.data());
    EXPECT_EQ(c, (ivec{0, 2, 1, 2})) << "multiplicities restored";
    ivec sorted(M.begin() + 1, M.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (ivec{1, 1, 2, 3, 3}));
    seen.push_back(M);
  }
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(std::set<ivec>(seen.begin(), seen.end()).size(), 30u);
}

// Stream 0: positions labelled 5, 7, 5, 5, 7 (10 arrangements); stream 1:
// labels 0, 0, 1 (3 arrangements): 30 in all.
TEST(EnumeratingPermuter, CarriesEveryArrangementOnceInMixedRadix) {
  const ivec start = {0, 5, 8};
  const ivec labels = {5, 7, 5, 5, 7, 0, 0, 1};
  compperm::enumerating_permuter src(2, start.data(), labels.data(), 7, 1);
  ASSERT_TRUE(src.ok());
  EXPECT_EQ(src.arrangements(), 30);
  std::set<std::pair<ivec, ivec>> seen;
  bool identity = false;
  for (int k = 1; k <= 30; ++k) {
    ivec a = {0, 1, 2, 3, 4, 5}, b = {0, 1, 2, 3};
    src.carry(5, a.data(), k, 0, nullptr);
    src.carry(3, b.data(), k, 1, nullptr);
    // Each a permutation; what matters is which items share a label.
    ivec la(6), lb(4);
    for (int v = 1; v <= 5; ++v) la[a[v]] = labels[v - 1];
    for (int v = 1; v <= 3; ++v) lb[b[v]] = labels[5 + v - 1];
    seen.insert({la, lb});
    identity = identity || (a == ivec{0, 1, 2, 3, 4, 5} && b == ivec{0, 1, 2, 3});
    // Stream 0's digit is the low one: it changes with every k.
    compperm::enumerating_permuter again(2, start.data(), labels.data(), 7, k);
    ivec c = {0, 1, 2, 3, 4, 5};
    again.carry(5, c.data(), 1, 0, nullptr);
    EXPECT_EQ(c, a) << "arrangement " << k << " from first = k";
  }
  EXPECT_EQ(seen.size(), 30u);
  EXPECT_TRUE(identity) << "the data's own labelling is one of them";
}

TEST(EnumeratingPermuter, MoreThan2To53ArrangementsCarryNothing) {
  ivec labels(64);
  for (int i = 0; i < 64; ++i) labels[i] = i % 2;
  const ivec start = {0, 64};
  compperm::enumerating_permuter src(1, start.data(), labels.data(), 1, 1);
  ASSERT_TRUE(src.ok());
  EXPECT_TRUE(std::isinf(src.arrangements()));
}

TEST(EnumeratingPermuter, ReportsStorageThatCannotBeObtained) {
  const ivec start = {0, 5, 8};
  const ivec labels = {5, 7, 5, 5, 7, 0, 0, 1};
  const auto ok = allocation_failure_test::each_allocation_failing(20, [&] {
    compperm::enumerating_permuter src(2, start.data(), labels.data(), 7, 1);
    return src.ok();
  });
  EXPECT_FALSE(ok.front());
  EXPECT_TRUE(ok.back());
}

}  // namespace
