// The integer quicksort with a carried vector: the worked cases, the ranges
// it may touch, and agreement exchange for exchange with the plain algorithm
// on many key sequences (the permutations of every test depend on where
// equal keys end up).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include "compperm.h"
#include "order/quicksort_int.h"
#include "order/sort_finish.h"
#include "property.h"
#include "allocation_failure.h"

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

// The plain algorithm under the depth bound, written out: every pass is the
// plain one (a full scan); passes count toward the bound 4 floor(log2 m) + 8
// except those right after a pass that found nothing below its pivot v
// whose midpoint key is v again (such a run of passes counts once); a range
// met with no depth left is sorted by std::stable_sort on (key, carried)
// pairs by key.
int bound_for(int m) {
  int b = 0;
  while (m > 1) {
    m /= 2;
    ++b;
  }
  return 4 * b + 8;
}

void bounded_sort(std::vector<int> &keys, std::vector<int> &carried, int lo,
                  int hi, int depth) {
  bool after_empty = false;
  int v = 0;
  while (hi - lo > 0) {
    const int mid = (lo + hi) / 2;
    const bool free_pass = after_empty && keys[mid] == v;
    if (!free_pass) {
      after_empty = false;
      if (depth == 0) {
        std::vector<std::pair<int, int>> range;
        for (int i = lo; i <= hi; ++i) range.emplace_back(keys[i], carried[i]);
        std::stable_sort(range.begin(), range.end(),
                         [](const std::pair<int, int> &a,
                            const std::pair<int, int> &b) { return a.first < b.first; });
        for (int i = lo; i <= hi; ++i) {
          keys[i] = range[i - lo].first;
          carried[i] = range[i - lo].second;
        }
        return;
      }
      --depth;
    }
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
    if (last == lo && !free_pass) {
      after_empty = true;
      v = pivot;
    }
    bounded_sort(keys, carried, lo, last - 1, depth);
    lo = last + 1;
  }
}

// Organ pipes 1..k, k..1 (the midpoint pivot is the largest key of every
// range, which the plain algorithm then sorts in n^2 / 4 steps), the same
// with a run of equal keys on top, two interleaved pipes, and a pipe of
// 15-bit keys drawn at random and sorted into that shape.
std::vector<std::vector<int>> deep_sequences() {
  std::vector<std::vector<int>> seqs;
  for (const int n : {64, 65, 1000, 4001, 100000}) {
    std::vector<int> pipe(n), flat_top(n), twin(n);
    for (int i = 0; i < n; ++i) {
      pipe[i] = i < (n + 1) / 2 ? i + 1 : n - i;
      flat_top[i] = std::min(pipe[i], n / 3);
      twin[i] = (i % 2 == 0 ? 1 : 7) * pipe[i / 2 + (i % 2) * (n / 4)];
    }
    seqs.push_back(pipe);
    seqs.push_back(flat_top);
    seqs.push_back(twin);
  }
  std::uint32_t s = 99u;
  std::vector<int> drawn(20000);
  for (int &v : drawn) {
    s = s * 1103515245u + 12345u;
    v = static_cast<int>((s >> 16) & 0x7FFF);
  }
  std::sort(drawn.begin(), drawn.end());
  std::vector<int> piped(drawn.size());
  for (size_t i = 0; i < drawn.size(); ++i)
    piped[i % 2 == 0 ? i / 2 : drawn.size() - 1 - i / 2] = drawn[i];
  seqs.push_back(piped);
  return seqs;
}

// Where the plain algorithm goes deeper than the bound, the library follows
// it exchange for exchange down to the bound and finishes each deeper range
// by a stable sort: the keys are sorted, and the carried positions are
// those of the bounded transcription above.
TEST(Quicksort, DeepRangesFinishByAStableSort) {
  for (const std::vector<int> &x : deep_sequences()) {
    const int n = static_cast<int>(x.size());
    std::vector<int> k1 = one_based(x), c1 = identity(n);
    std::vector<int> k2 = one_based(x), c2 = identity(n);
    bounded_sort(k1, c1, 1, n, bound_for(n));
    trirapideint(k2.data(), c2.data(), 1, n);
    ASSERT_TRUE(std::is_sorted(k2.begin() + 1, k2.end())) << "n = " << n;
    ASSERT_EQ(k2, k1) << "n = " << n;
    ASSERT_EQ(c2, c1) << "n = " << n << ", keys " << x[0] << ", " << x[1];
  }
}

// On the inputs that make the plain algorithm quadratic without going deep
// (all keys equal, two key values, a sea of one value with a few others),
// and on the 15-bit keys of a long permutation, the library keeps the plain
// algorithm's order exactly: the bound is never reached.
TEST(Quicksort, FlatInputsKeepThePlainOrder) {
  std::uint32_t s = 7u;
  auto next = [&s]() {
    s = s * 1103515245u + 12345u;
    return static_cast<int>((s >> 16) & 0x7FFF);
  };
  std::vector<std::vector<int>> seqs;
  for (const int n : {100, 3000}) {
    std::vector<int> equal(n, 5), coin(n), sea(n), sea_low(n);
    for (int i = 0; i < n; ++i) {
      coin[i] = next() % 2;
      sea[i] = i % 97 == 0 ? next() : 3;
      sea_low[i] = i % 97 == 0 ? -next() : 3;
    }
    seqs.insert(seqs.end(), {equal, coin, sea, sea_low});
  }
  for (const std::vector<int> &x : seqs) {
    const int n = static_cast<int>(x.size());
    std::vector<int> k1 = one_based(x), c1 = identity(n);
    std::vector<int> k2 = one_based(x), c2 = identity(n);
    std::vector<int> k3 = one_based(x), c3 = identity(n);
    plain_sort(k1, c1, 1, n);
    bounded_sort(k3, c3, 1, n, bound_for(n));
    trirapideint(k2.data(), c2.data(), 1, n);
    ASSERT_EQ(c3, c1) << "the bound was reached, n = " << n;
    ASSERT_EQ(k2, k1);
    ASSERT_EQ(c2, c1) << "n = " << n << ", first key " << x[0];
  }
}

// The stable finish gives the same order with a buffer and without one (by
// rotations in place, when the buffer cannot be obtained): the one stable
// order of std::stable_sort.
TEST(Quicksort, StableFinishWithAndWithoutBuffer) {
  std::uint32_t s = 3u;
  for (const int n : {1, 2, 16, 17, 33, 1000, 4099}) {
    for (const int range : {3, 50, 1 << 20}) {
      std::vector<int> keys(n + 1), carried(n + 1);
      std::vector<std::pair<int, int>> want;
      for (int i = 1; i <= n; ++i) {
        s = s * 1103515245u + 12345u;
        keys[i] = static_cast<int>((s >> 8) % static_cast<std::uint32_t>(range)) - range / 2;
        carried[i] = i;
        want.emplace_back(keys[i], i);
      }
      std::stable_sort(want.begin(), want.end(),
                       [](const std::pair<int, int> &a, const std::pair<int, int> &b) {
                         return a.first < b.first;
                       });
      for (const long ok : {-1L, 0L}) {
        std::vector<int> k = keys, c = carried;
        {
          const allocation_failure_test::allocation_failure fail(ok);
          compperm::finish_stable(k.data(), c.data(), 1, n,
                                  [](int a, int b) { return a < b; });
        }
        for (int i = 1; i <= n; ++i) {
          ASSERT_EQ(k[i], want[i - 1].first) << "n = " << n << ", ok = " << ok;
          ASSERT_EQ(c[i], want[i - 1].second) << "n = " << n << ", ok = " << ok;
        }
      }
    }
  }
  // A deep range finished without a buffer comes out as with one.
  std::vector<int> pipe(5000);
  for (int i = 0; i < 5000; ++i) pipe[i] = i < 2500 ? i + 1 : 5000 - i;
  std::vector<int> k1 = one_based(pipe), c1 = identity(5000);
  std::vector<int> k2 = one_based(pipe), c2 = identity(5000);
  trirapideint(k1.data(), c1.data(), 1, 5000);
  {
    const allocation_failure_test::allocation_failure fail(0);
    trirapideint(k2.data(), c2.data(), 1, 5000);
  }
  EXPECT_EQ(k2, k1);
  EXPECT_EQ(c2, c1);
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
