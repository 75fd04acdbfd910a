// Sorting real keys with a carried integer vector: a descending quicksort of
// a range, the ascending sort of a whole vector built on it, and the two
// exchanges.
#include "compperm.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

// Exchanges positions a and b of the keys and of the carried vector together.
inline void exchange(vec x, intvec carried, int a, int b) {
  std::swap(x[a], x[b]);
  std::swap(carried[a], carried[b]);
}

// One partition of x[lo..hi] (lo < hi) about the value that stood in the
// middle: that value is moved to lo, every value strictly greater than it
// (IEEE >, so ties and NaN stay where they are) is gathered in increasing i
// behind lo, and the pivot is put between the two groups. Returns the
// pivot's final position `last`: x[lo..last-1] > pivot, x[last+1..hi] not.
int partition_descending(vec x, intvec carried, int lo, int hi) {
  const int mid = static_cast<int>(
      (static_cast<std::int64_t>(lo) + static_cast<std::int64_t>(hi)) / 2);
  exchange(x, carried, lo, mid);
  const double pivot = x[lo];
  int last = lo;
  for (int i = lo + 1; i <= hi; ++i)
    if (x[i] > pivot) exchange(x, carried, ++last, i);
  exchange(x, carried, lo, last);
  return last;
}

}  // namespace

extern "C" {

// Sorts x[lo..hi] into descending order in place; every exchange of two keys
// is applied to carried as well. A range with hi <= lo is left unchanged.
// The two parts left by a partition occupy disjoint ranges, so the order in
// which they are sorted does not change the result: the smaller one is
// sorted by recursion and the larger one by the loop, which bounds the depth
// of recursion by log2 of the length.
void trild(vec x, intvec carried, int lo, int hi) {
  while (hi > lo) {
    const int last = partition_descending(x, carried, lo, hi);
    if (last - lo < hi - last) {
      trild(x, carried, lo, last - 1);
      lo = last + 1;
    } else {
      trild(x, carried, last + 1, hi);
      hi = last - 1;
    }
  }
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
