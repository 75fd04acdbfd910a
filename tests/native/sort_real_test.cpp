// Sorting real keys with a carried vector: the worked examples with ties,
// short and empty vectors, signed zeros, the exchanges, and agreement with a
// literal transcription of the quicksort (recursion into the left part, loop
// on the right) on random keys full of ties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "compperm.h"
#include "order/sort_finish.h"
#include "storage/owned.h"
#include "property.h"
#include "allocation_failure.h"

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

// The literal quicksort under the depth bound 4 floor(log2 m) + 8: every
// pass is the literal one; a pass does not count toward the bound when the
// last counted pass found nothing greater than its pivot v and this pass's
// midpoint holds v or NaN (nothing is greater than those either); a range
// met with no depth left is sorted by std::stable_sort, descending with
// NaN after every number.
int bound_for(int m) {
  int b = 0;
  while (m > 1) {
    m /= 2;
    ++b;
  }
  return 4 * b + 8;
}

void bounded_trild(std::vector<double> &x, std::vector<int> &c, int lo, int hi,
                   int depth) {
  auto swap = [&](int a, int b) {
    std::swap(x[a], x[b]);
    std::swap(c[a], c[b]);
  };
  bool after_empty = false;
  double v = 0;
  while (hi - lo > 0) {
    const int mid = (lo + hi) / 2;
    const bool free_pass = after_empty && (x[mid] == v || std::isnan(x[mid]));
    if (!free_pass) {
      after_empty = false;
      if (depth == 0) {
        std::vector<std::pair<double, int>> range;
        for (int i = lo; i <= hi; ++i) range.emplace_back(x[i], c[i]);
        std::stable_sort(range.begin(), range.end(),
                         [](const std::pair<double, int> &a,
                            const std::pair<double, int> &b) {
                           if (std::isnan(a.first)) return false;
                           return std::isnan(b.first) || a.first > b.first;
                         });
        for (int i = lo; i <= hi; ++i) {
          x[i] = range[i - lo].first;
          c[i] = range[i - lo].second;
        }
        return;
      }
      --depth;
    }
    swap(lo, mid);
    const double pivot = x[lo];
    int last = lo;
    for (int i = lo + 1; i <= hi; ++i)
      if (x[i] > pivot) swap(++last, i);
    swap(lo, last);
    if (last == lo && !free_pass) {
      after_empty = true;
      v = pivot;
    }
    bounded_trild(x, c, lo, last - 1, depth);
    lo = last + 1;
  }
}

// Inputs the midpoint pivot takes deep when sorting descending: organ pipes
// of negated keys (-1..-k, -k..-1: every midpoint is the smallest key of
// its range), one with a few NaN and signed zeros among the keys, and one
// with runs of equal keys.
std::vector<std::vector<double>> deep_keys() {
  std::vector<std::vector<double>> seqs;
  for (const int n : {64, 1000, 4001, 100000}) {
    std::vector<double> pipe(n), marked(n), runs(n);
    for (int i = 0; i < n; ++i) {
      pipe[i] = -(i < (n + 1) / 2 ? i + 1 : n - i);
      marked[i] = i % 11 == 5 ? std::nan("") : i % 13 == 3 ? (i % 2 ? -0.0 : 0.0) : pipe[i];
      runs[i] = std::floor(pipe[i] / 4);
    }
    seqs.insert(seqs.end(), {pipe, marked, runs});
  }
  return seqs;
}

// Beyond the bound the library finishes each range by the stable sort,
// exactly as the bounded transcription does; trirap, which reverses trild's
// result, then gives the positions of that order reversed.
TEST(SortReal, DeepRangesFinishByAStableSort) {
  for (const std::vector<double> &keys : deep_keys()) {
    const int n = static_cast<int>(keys.size());
    std::vector<double> x(n + 1, 0.0);
    std::vector<int> c(n + 1, 0);
    for (int i = 1; i <= n; ++i) {
      x[i] = keys[i - 1];
      c[i] = i;
    }
    const sorted got = run_trild(keys, {c.begin() + 1, c.end()}, 1, n);
    bounded_trild(x, c, 1, n, bound_for(n));
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(property::same_bits(got.x[i], x[i + 1])) << "n = " << n << ", slot " << i + 1;
      ASSERT_EQ(got.carried[i], c[i + 1]) << "n = " << n << ", slot " << i + 1;
    }
    const sorted asc = run_trirap(keys);
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(property::same_bits(asc.x[i], x[n - i])) << "n = " << n;
      ASSERT_EQ(asc.carried[i], c[n - i]) << "n = " << n;
    }
  }
}

// The inputs that made the literal quicksort quadratic without going deep,
// all keys equal and two key values, through trild and trirap: the literal
// order exactly, the bound never reached.
TEST(SortReal, FlatInputsKeepTheLiteralOrder) {
  std::mt19937 gen(11);
  for (const int n : {100, 3000}) {
    std::vector<std::vector<double>> seqs(3, std::vector<double>(n));
    for (int i = 0; i < n; ++i) {
      seqs[0][i] = 2.5;
      seqs[1][i] = static_cast<double>(gen() % 2);
      seqs[2][i] = i % 3 == 0 ? std::nan("") : 1.0;
    }
    for (const std::vector<double> &keys : seqs) {
      std::vector<double> x(n + 1, 0.0), y;
      std::vector<int> c(n + 1, 0), d;
      for (int i = 1; i <= n; ++i) {
        x[i] = keys[i - 1];
        c[i] = i;
      }
      y = x;
      d = c;
      const sorted got = run_trild(keys, {c.begin() + 1, c.end()}, 1, n);
      literal_trild(x, c, 1, n);
      bounded_trild(y, d, 1, n, bound_for(n));
      ASSERT_EQ(d, c) << "the bound was reached, n = " << n;
      for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(property::same_bits(got.x[i], x[i + 1]));
        ASSERT_EQ(got.carried[i], c[i + 1]) << "n = " << n << ", slot " << i + 1;
      }
      const sorted asc = run_trirap(keys);
      for (int i = 0; i < n; ++i) ASSERT_EQ(asc.carried[i], c[n - i]);
    }
  }
}

// The stable finish of real keys: descending, NaN after every number, -0.0
// and +0.0 tied; the same with a buffer and without one.
TEST(SortReal, StableFinishWithAndWithoutBuffer) {
  const double pool[] = {std::nan(""), -0.0, 0.0, 1.5, -2.0, 1e300, -1e300, 1.5};
  std::mt19937 gen(5);
  for (const int n : {2, 17, 40, 1500}) {
    std::vector<double> keys(n + 1);
    std::vector<int> carried(n + 1);
    std::vector<std::pair<double, int>> want;
    for (int i = 1; i <= n; ++i) {
      keys[i] = pool[gen() % 8];
      carried[i] = i;
      want.emplace_back(keys[i], i);
    }
    std::stable_sort(want.begin(), want.end(),
                     [](const std::pair<double, int> &a, const std::pair<double, int> &b) {
                       if (std::isnan(a.first)) return false;
                       return std::isnan(b.first) || a.first > b.first;
                     });
    for (const long ok : {-1L, 0L}) {
      std::vector<double> k = keys;
      std::vector<int> c = carried;
      {
        const allocation_failure_test::allocation_failure fail(ok);
        compperm::finish_stable(k.data(), c.data(), 1, n, [](double a, double b) {
          return !std::isnan(a) && (std::isnan(b) || a > b);
        });
      }
      for (int i = 1; i <= n; ++i) {
        ASSERT_TRUE(property::same_bits(k[i], want[i - 1].first)) << n << " " << ok;
        ASSERT_EQ(c[i], want[i - 1].second) << n << " " << ok;
      }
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
        ASSERT_TRUE(property::same_bits(x[i], orig[i])) << "slot " << i << " outside " << lo << ".." << hi;
        ASSERT_EQ(carried[i], i);
        continue;
      }
      ASSERT_GE(carried[i], lo);
      ASSERT_LE(carried[i], hi);
      ASSERT_EQ(seen[carried[i]]++, 0) << "position carried twice";
      ASSERT_TRUE(property::same_bits(x[i], orig[carried[i]]));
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
