// Sorting real keys with a carried vector: the worked examples with ties,
// short and empty vectors, signed zeros, the exchanges, and agreement with a
// literal transcription of the quicksort (recursion into the left part, loop
// on the right) on random keys full of ties.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "compperm.h"
#include "storage/owned.h"
#include "property.h"

namespace {

using compperm::owned_intvec;
using compperm::owned_vec;

struct sorted {
  std::vector<double> x;
  std::vector<int> carried;
};

// trild over 1..n of x with carried = the given start.
sorted run_trild(const std::vector<double> &x, const std::vector<int> &start,
                 int lo, int hi) {
  const int n = static_cast<int>(x.size());
  owned_vec v(n);
  owned_intvec c(n);
  for (int i = 1; i <= n; ++i) {
    v[i] = x[i - 1];
    c[i] = start[i - 1];
  }
  trild(v.get(), c.get(), lo, hi);
  sorted r;
  for (int i = 1; i <= n; ++i) {
    r.x.push_back(v[i]);
    r.carried.push_back(c[i]);
  }
  return r;
}

sorted run_trirap(const std::vector<double> &x) {
  const int n = static_cast<int>(x.size());
  owned_vec v(n);
  owned_intvec c(n);
  for (int i = 1; i <= n; ++i) {
    v[i] = x[i - 1];
    c[i] = -5;  // ignored by trirap
  }
  trirap(v.get(), c.get());
  sorted r;
  for (int i = 1; i <= n; ++i) {
    r.x.push_back(v[i]);
    r.carried.push_back(c[i]);
  }
  return r;
}

TEST(SortReal, WorkedExamplesWithTies) {
  const sorted d = run_trild({2, 5, 2, 9, 2}, {1, 2, 3, 4, 5}, 1, 5);
  EXPECT_EQ(d.x, (std::vector<double>{9, 5, 2, 2, 2}));
  EXPECT_EQ(d.carried, (std::vector<int>{4, 2, 3, 1, 5}));

  struct Case {
    std::vector<double> x, sorted_x;
    std::vector<int> carried;
  };
  const Case cases[] = {
      // Not (1, 3, 5, 2, 4), as a stable sort would give.
      {{2, 5, 2, 9, 2}, {2, 2, 2, 5, 9}, {5, 1, 3, 2, 4}},
      {{2, 5, 2, 9}, {2, 2, 5, 9}, {1, 3, 2, 4}},
      {{7}, {7}, {1}},
      {{3, 1, 2}, {1, 2, 3}, {2, 3, 1}},
  };
  for (const Case &c : cases) {
    const sorted a = run_trirap(c.x);
    EXPECT_EQ(a.x, c.sorted_x);
    EXPECT_EQ(a.carried, c.carried);
  }
}

TEST(SortReal, EmptyRangesWriteNothing) {
  // Length 0: carried (which has a slot to spare here) is not written.
  owned_vec x(0);
  owned_intvec carried(1);
  carried[1] = 42;
  trirap(x.get(), carried.get());
  EXPECT_EQ(carried[1], 42);
  EXPECT_EQ(x[0], 0.0);

  // hi <= lo: nothing changes.
  for (auto [lo, hi] : {std::pair{3, 3}, std::pair{4, 2}}) {
    const sorted r = run_trild({1, 2, 3, 4}, {1, 2, 3, 4}, lo, hi);
    EXPECT_EQ(r.x, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(r.carried, (std::vector<int>{1, 2, 3, 4}));
  }
  // Only lo..hi is touched.
  const sorted part = run_trild({1, 2, 3, 4, 0}, {1, 2, 3, 4, 5}, 2, 4);
  EXPECT_EQ(part.x, (std::vector<double>{1, 4, 3, 2, 0}));
  EXPECT_EQ(part.carried, (std::vector<int>{1, 4, 3, 2, 5}));
}

// -0.0 and +0.0 compare equal: they are ties, moved exactly as two equal
// keys would be, and each keeps its own bits.
TEST(SortReal, SignedZerosAreTies) {
  const std::vector<double> x = {2, -0.0, 1, 0.0, -0.0, 3};
  std::vector<double> plain = x;
  for (double &v : plain)
    if (v == 0) v = 0.0;
  const sorted a = run_trirap(x), b = run_trirap(plain);
  EXPECT_EQ(a.carried, b.carried);
  for (size_t i = 0; i < x.size(); ++i)
    EXPECT_EQ(std::signbit(a.x[i]), std::signbit(x[a.carried[i] - 1]));
}

TEST(SortReal, Exchanges) {
  owned_vec v(3);
  owned_intvec iv(3);
  for (int i = 1; i <= 3; ++i) {
    v[i] = i * 1.5;
    iv[i] = i * 10;
  }
  trildswap(v.get(), 1, 3);
  trildintswap(iv.get(), 3, 2);
  EXPECT_EQ(v[1], 4.5);
  EXPECT_EQ(v[2], 3.0);
  EXPECT_EQ(v[3], 1.5);
  EXPECT_EQ(iv[1], 10);
  EXPECT_EQ(iv[2], 30);
  EXPECT_EQ(iv[3], 20);
  trildswap(v.get(), 2, 2);
  EXPECT_EQ(v[2], 3.0);
}

// The quicksort exactly as first written: recursion into the left part,
// loop on the right part.
void literal_trild(std::vector<double> &x, std::vector<int> &c, int lo,
                   int hi) {
  auto swap = [&](int a, int b) {
    std::swap(x[a], x[b]);
    std::swap(c[a], c[b]);
  };
  while (hi - lo > 0) {
    const int mid = (lo + hi) / 2;
    swap(lo, mid);
    const double pivot = x[lo];
    int last = lo;
    for (int i = lo + 1; i <= hi; ++i)
      if (x[i] > pivot) swap(++last, i);
    swap(lo, last);
    literal_trild(x, c, lo, last - 1);
    lo = last + 1;
  }
}

// The library sorts the smaller part by recursion and the larger by the
// loop; since the parts are disjoint the outcome is the same, tie for tie.
TEST(SortReal, SameOutcomeAsTheLiteralQuicksort) {
  std::mt19937 gen(3);
  for (int n : {2, 3, 7, 31, 200, 1000}) {
    for (int levels : {2, 5, 1000}) {
      std::uniform_int_distribution<int> key(0, levels - 1);
      std::vector<double> x(n + 1, 0.0);
      std::vector<int> c(n + 1, 0);
      for (int i = 1; i <= n; ++i) {
        x[i] = key(gen) * 0.5;
        c[i] = i;
      }
      const sorted got =
          run_trild({x.begin() + 1, x.end()}, {c.begin() + 1, c.end()}, 1, n);
      literal_trild(x, c, 1, n);
      EXPECT_EQ(got.x, std::vector<double>(x.begin() + 1, x.end()));
      EXPECT_EQ(got.carried, std::vector<int>(c.begin() + 1, c.end()));

      const sorted asc = run_trirap({x.begin() + 1, x.end()});
      for (int i = 1; i < n; ++i) EXPECT_LE(asc.x[i - 1], asc.x[i]);
    }
  }
}

}  // namespace

// Property tests on random sizes (property.h).
namespace property {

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

}  // namespace property
