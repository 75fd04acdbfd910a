// Sorting real keys with a carried integer vector: a descending quicksort of
// a range, the ascending sort of a whole vector built on it, and the two
// exchanges.
//
// The quicksort makes exactly the exchanges of the plain algorithm (trild's
// comment) on every range it partitions. As in the integer quicksort
// (quicksort_int.cpp), a pass that finds nothing greater than its pivot v
// leaves every other key of the range <= v or NaN, so the passes that
// follow whose midpoint holds v (or NaN, which nothing exceeds) do no more
// than exchange lo with the midpoint, and are made in O(1) each: all-equal
// keys and two-valued keys sort in linear time with the plain algorithm's
// order. A range more than depth_limit(n) partitions deep is finished by a
// stable sort (sort_finish.h), so no input takes more than O(n log n).
#include "compperm.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "sort_finish.h"

namespace {

// Exchanges positions a and b of the keys and of the carried vector together.
inline void exchange(vec x, intvec carried, int a, int b) {
  std::swap(x[a], x[b]);
  std::swap(carried[a], carried[b]);
}

inline int midpoint(int lo, int hi) {
  return static_cast<int>(
      (static_cast<std::int64_t>(lo) + static_cast<std::int64_t>(hi)) / 2);
}

// One partition of x[lo..hi] (lo < hi) about the value that stood in the
// middle: that value is moved to lo, every value strictly greater than it
// (IEEE >, so ties and NaN stay where they are) is gathered in increasing i
// behind lo, and the pivot is put between the two groups. Returns the
// pivot's final position `last`: x[lo..last-1] > pivot, x[last+1..hi] not.
int partition_descending(vec x, intvec carried, int lo, int hi) {
  exchange(x, carried, lo, midpoint(lo, hi));
  const double pivot = x[lo];
  int last = lo;
  for (int i = lo + 1; i <= hi; ++i)
    if (x[i] > pivot) exchange(x, carried, ++last, i);
  exchange(x, carried, lo, last);
  return last;
}

// The order of the stable finish, descending: a ahead of b when a > b, NaN
// after every number (NaN compares false both ways, so without a place of
// its own it would not make an order at all).
inline bool descending_before(double a, double b) {
  return !std::isnan(a) && (std::isnan(b) || a > b);
}

// The quicksort over lo..hi with `depth` partitions still allowed.
void sort_descending(vec x, intvec carried, int lo, int hi, int depth) {
  while (hi > lo) {
    if (depth == 0) {
      compperm::finish_stable(x, carried, lo, hi, descending_before);
      return;
    }
    --depth;
    const int last = partition_descending(x, carried, lo, hi);
    if (last == lo) {
      // Nothing greater than the pivot v: the left part is empty and every
      // key of lo + 1..hi is <= v or NaN. A pass whose midpoint holds v or
      // NaN finds nothing greater either: it exchanges lo with the midpoint
      // and moves on by one.
      const double v = x[lo];
      ++lo;
      for (int mid = midpoint(lo, hi);
           hi > lo && (x[mid] == v || std::isnan(x[mid]));
           mid = midpoint(lo, hi)) {
        exchange(x, carried, lo, mid);
        ++lo;
      }
      continue;
    }
    if (last - lo < hi - last) {
      sort_descending(x, carried, lo, last - 1, depth);
      lo = last + 1;
    } else {
      sort_descending(x, carried, last + 1, hi, depth);
      hi = last - 1;
    }
  }
}

}  // namespace

extern "C" {

// Sorts x[lo..hi] into descending order in place; every exchange of two keys
// is applied to carried as well. A range with hi <= lo is left unchanged.
// While hi > lo: exchange lo and mid = (lo + hi) / 2; the pivot is x[lo];
// for i = lo + 1..hi, a value strictly greater than the pivot is exchanged
// with position last + 1; then lo and last are exchanged, and both parts
// are sorted the same way. The two parts occupy disjoint ranges, so the
// order in which they are sorted does not change the result: the smaller
// one is sorted by recursion and the larger one by the loop, which bounds
// the depth of recursion by log2 of the length. A part still unsorted
// depth_limit(hi - lo + 1) partitions down is finished by a stable sort,
// descending with NaN last.
void trild(vec x, intvec carried, int lo, int hi) {
  if (hi <= lo) return;
  sort_descending(x, carried, lo, hi,
                  compperm::depth_limit(std::int64_t{hi} - std::int64_t{lo} + 1));
}

// Sorts x[1..n] into ascending order and sets carried[i] to the position,
// before the call, of the value now at i: carried starts as 1..n, trild
// sorts both descending, and both are then reversed over 1..n. Equal keys
// end in the reverse of the order trild left them in (not a stable sort).
// The reversal is done in place; it moves exactly the values that a copy
// through temporaries would, so nothing needs to be allocated.
void trirap(vec x, intvec carried) {
  const int n = static_cast<int>(x[0]);
  if (n < 1) return;
  for (int i = 1; i <= n; ++i) carried[i] = i;
  trild(x, carried, 1, n);
  std::reverse(x + 1, x + n + 1);
  std::reverse(carried + 1, carried + n + 1);
}

// v[i] and v[j] exchanged.
void trildswap(vec v, int i, int j) { std::swap(v[i], v[j]); }

// v[i] and v[j] exchanged.
void trildintswap(intvec v, int i, int j) { std::swap(v[i], v[j]); }

}  // extern "C"
