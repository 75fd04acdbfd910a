// The integer quicksort with a carried vector: the worked cases, the ranges
// it may touch, and agreement exchange for exchange with the plain algorithm
// on many key sequences (the permutations of every test depend on where
// equal keys end up).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "compperm.h"
#include "order/quicksort_int.h"
#include "property.h"

namespace {

// The plain algorithm, written out step by step: midpoint to lo, Lomuto scan
// with a strict comparison, pivot to last, recurse left, loop right.
void swap_at(std::vector<int> &v, int a, int b) {
  const int t = v[a];
  v[a] = v[b];
  v[b] = t;
}

void plain_sort(std::vector<int> &keys, std::vector<int> &carried, int lo,
                int hi) {
  while (hi - lo > 0) {
    const int mid = (lo + hi) / 2;
    swap_at(keys, lo, mid);
    swap_at(carried, lo, mid);
    const int pivot = keys[lo];
    int last = lo;
    for (int i = lo + 1; i <= hi; ++i) {
      if (keys[i] < pivot) {
        ++last;
        swap_at(keys, last, i);
        swap_at(carried, last, i);
      }
    }
    swap_at(keys, lo, last);
    swap_at(carried, lo, last);
    plain_sort(keys, carried, lo, last - 1);
    lo = last + 1;
  }
}

// 1-based vectors: slot 0 holds the length, keys in 1..n, carried 1..n.
std::vector<int> one_based(const std::vector<int> &x) {
  std::vector<int> v(x.size() + 1);
  v[0] = static_cast<int>(x.size());
  for (size_t i = 0; i < x.size(); ++i) v[i + 1] = x[i];
  return v;
}

std::vector<int> identity(int n) {
  std::vector<int> v(n + 1);
  v[0] = n;
  for (int i = 1; i <= n; ++i) v[i] = i;
  return v;
}

TEST(Quicksort, WorkedCasesAreNotStable) {
  struct Case {
    std::vector<int> keys, sorted, carried;
  };
  const Case cases[] = {
      {{7, 3, 7, 1}, {1, 3, 7, 7}, {4, 2, 3, 1}},  // stable would be 4,2,1,3
      {{7, 3, 7, 1, 3}, {1, 3, 3, 7, 7}, {4, 2, 5, 3, 1}},
  };
  for (const Case &k : cases) {
    std::vector<int> keys = one_based(k.keys);
    const int n = static_cast<int>(k.keys.size());
    std::vector<int> carried = identity(n);
    trirapideint(keys.data(), carried.data(), 1, n);
    EXPECT_EQ(keys, one_based(k.sorted));
    EXPECT_EQ(carried, one_based(k.carried));
  }
}

TEST(Quicksort, TouchesOnlyLoToHi) {
  // Sorting 3..6 of 1..8: slots 0..2 and 7..8 keep their values.
  std::vector<int> keys = one_based({9, 8, 5, 1, 4, 2, 0, -1});
  std::vector<int> carried = identity(8);
  trirapideint(keys.data(), carried.data(), 3, 6);
  EXPECT_EQ(keys, one_based({9, 8, 1, 2, 4, 5, 0, -1}));
  EXPECT_EQ(carried[1], 1);
  EXPECT_EQ(carried[2], 2);
  EXPECT_EQ(carried[7], 7);
  EXPECT_EQ(carried[8], 8);

  // hi <= lo changes nothing.
  for (const int hi : {3, 2, -5}) {
    std::vector<int> k2 = one_based({3, 2, 1});
    std::vector<int> c2 = identity(3);
    trirapideint(k2.data(), c2.data(), 3, hi);
    EXPECT_EQ(k2, one_based({3, 2, 1}));
    EXPECT_EQ(c2, identity(3));
  }
}

TEST(Quicksort, SwapExchangesTwoSlots) {
  std::vector<int> v = one_based({10, 20, 30});
  trirapideintswap(v.data(), 1, 3);
  EXPECT_EQ(v, one_based({30, 20, 10}));
  trirapideintswap(v.data(), 2, 2);
  EXPECT_EQ(v, one_based({30, 20, 10}));
}

// Key sequences of every shape that changes the path through the sort:
// lengths around the block sizes of the scan, few distinct values, long runs
// of one value (inside and at the ends of the range), sorted and reversed
// input, and the extreme int values.
std::vector<std::vector<int>> key_sequences() {
  std::vector<std::vector<int>> seqs;
  std::uint32_t s = 12345u;
  auto next = [&s]() {
    s = s * 1103515245u + 12345u;
    return static_cast<int>((s >> 16) & 0x7FFF);
  };
  for (const int n : {0, 1, 2, 3, 5, 15, 16, 17, 31, 127, 128, 129, 130, 255,
                      257, 1000, 5000}) {
    for (const int range : {32768, 100, 4, 2, 1}) {
      std::vector<int> x(n);
      for (int &v : x) v = next() % range;
      seqs.push_back(x);
    }
  }
  for (const int n : {17, 300, 4000}) {
    std::vector<int> up(n), down(n), runs(n), plateau(n);
    for (int i = 0; i < n; ++i) {
      up[i] = i;
      down[i] = n - i;
      runs[i] = i / 37;             // consecutive runs of 37 equal keys
      plateau[i] = (i % 50 == 0) ? next() : 7;  // a sea of 7s, a few others
    }
    seqs.push_back(up);
    seqs.push_back(down);
    seqs.push_back(runs);
    seqs.push_back(plateau);
  }
  seqs.push_back({INT_MAX, INT_MIN, 0, INT_MIN, INT_MAX, -1, 1});
  // Large enough for every run of the 32768 key values to be long.
  std::vector<int> big(300000);
  for (int &v : big) v = next();
  seqs.push_back(big);
  return seqs;
}

TEST(Quicksort, SameExchangesAsThePlainAlgorithm) {
  for (const std::vector<int> &x : key_sequences()) {
    const int n = static_cast<int>(x.size());
    std::vector<int> k1 = one_based(x), c1 = identity(n);
    std::vector<int> k2 = one_based(x), c2 = identity(n);
    plain_sort(k1, c1, 1, n);
    trirapideint(k2.data(), c2.data(), 1, n);
    ASSERT_EQ(k2, k1) << "n = " << n;
    ASSERT_EQ(c2, c1) << "n = " << n << ", first key " << (n ? x[0] : 0);
    // A sub-range too, so that lo > 1 and the midpoint arithmetic differ.
    if (n >= 4) {
      std::vector<int> k3 = one_based(x), c3 = identity(n);
      std::vector<int> k4 = one_based(x), c4 = identity(n);
      plain_sort(k3, c3, 2, n - 1);
      compperm::sort_carried(k4.data(), c4.data(), 2, n - 1);
      ASSERT_EQ(k4, k3);
      ASSERT_EQ(c4, c3);
    }
  }
}

}  // namespace

// Property tests on random sizes (property.h).
namespace property {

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

}  // namespace property
