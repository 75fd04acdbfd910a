// The bound on the quicksorts' partition depth, and the stable sort that
// finishes a range the quicksort has not sorted within it.
//
// The quicksorts with a carried vector (quicksort_int.cpp, sort_real.cpp)
// take their pivot from the middle of the range. On random keys the deepest
// range lies about 2 to 3 log2 m partitions down for m keys (the height of
// a random binary search tree, 4.31 ln m); inputs built against the middle
// pivot, such as organ pipes 1..k, k..1, make it grow with m and the sort
// quadratic. So a sort allows every range a depth of
//     depth_limit(m) = 4 floor(log2 m) + 8
// partitions and finishes any range still unsorted there with a stable
// merge sort: equal keys keep the order in which the range holds them at
// that point. Keys alone come out the same either way (the sorted order of
// the values), and ranges within the bound keep exactly the quicksort's
// exchanges, so the carried values of ordinary input keep the quicksort's
// order. Measured on random keys (15-bit as the permutations draw them, and
// 31-bit), the deepest range of a sort, on average / at most over the
// trials, against the bound:
//     m = 16     6.0 / 13 of 24   (10^6 sorts)
//     m = 128   13.2 / 24 of 36   (10^6)
//     m = 1000  21.0 / 33 of 44   (10^5)
//     m = 10^4  30.3 / 43 of 60   (10^4)
//     m = 10^5  39.7 / 52 of 72   (10^3)
//     m = 10^7  59.2 / 63 of 100  (10)
// A bound of 2 log2 m would cut into ordinary sorts
// from m = 1000 on, and change the permutations drawn.
//
// The merge sort takes a buffer of the range's length when one can be
// obtained (O(m log m)) and merges by rotations in place otherwise
// (O(m log^2 m)); both give the one stable order, so the result does not
// depend on the storage at hand.
#ifndef COMPPERM_ORDER_SORT_FINISH_H
#define COMPPERM_ORDER_SORT_FINISH_H

#include <algorithm>
#include <cstdint>

#include "../storage/owned.h"

namespace compperm {

// 4 floor(log2 m) + 8 for a range of m >= 1 keys (m in 64 bits: a range
// lo..hi of ints can hold up to 2^32 - 1 slots).
inline int depth_limit(std::int64_t m) {
  int log2m = 0;
  while (m > 1) {
    m >>= 1;
    ++log2m;
  }
  return 4 * log2m + 8;
}

namespace finish_detail {

// Ranges this short are sorted by insertion before the merges begin.
constexpr int kInsertionRun = 16;

// Stable insertion sort of k[0..m-1] with c carried: an element moves left
// only past elements it comes strictly before.
template <typename Key, typename Before>
void insertion_sort(Key *k, int *c, int m, Before before) {
  for (int i = 1; i < m; ++i) {
    const Key key = k[i];
    const int carried = c[i];
    int j = i - 1;
    while (j >= 0 && before(key, k[j])) {
      k[j + 1] = k[j];
      c[j + 1] = c[j];
      --j;
    }
    k[j + 1] = key;
    c[j + 1] = carried;
  }
}

// Stable merge of the sorted runs 0..n1-1 and n1..n1+n2-1, the left run
// first copied to the buffers. The output position never passes the next
// unread element of the right run, so nothing is overwritten before it is
// read.
template <typename Key, typename Before>
void merge_buffered(Key *k, int *c, int n1, int n2, Key *bk, int *bc,
                    Before before) {
  for (int i = 0; i < n1; ++i) {
    bk[i] = k[i];
    bc[i] = c[i];
  }
  int i = 0, j = n1, out = 0;
  const int end = n1 + n2;
  while (i < n1 && j < end) {
    if (before(k[j], bk[i])) {
      k[out] = k[j];
      c[out] = c[j];
      ++j;
    } else {
      k[out] = bk[i];
      c[out] = bc[i];
      ++i;
    }
    ++out;
  }
  for (; i < n1; ++i, ++out) {
    k[out] = bk[i];
    c[out] = bc[i];
  }
}

// The same merge without a buffer: the longer run is cut in its middle,
// the other at the matching place found by binary search (before the
// elements equal to the cut element when the left run is cut, after them
// when the right run is), the two middle pieces exchange places by a
// rotation, and both halves are merged the same way. Equal elements never
// cross, so the result is the stable merge.
template <typename Key, typename Before>
void merge_in_place(Key *k, int *c, int n1, int n2, Before before) {
  if (n1 == 0 || n2 == 0) return;
  if (n1 + n2 == 2) {
    if (before(k[1], k[0])) {
      std::swap(k[0], k[1]);
      std::swap(c[0], c[1]);
    }
    return;
  }
  int cut1, cut2;
  if (n1 > n2) {
    cut1 = n1 / 2;
    const Key &at = k[cut1];
    cut2 = static_cast<int>(
        std::partition_point(k + n1, k + n1 + n2,
                             [&](const Key &x) { return before(x, at); }) -
        k);
  } else {
    cut2 = n1 + n2 / 2;
    const Key &at = k[cut2];
    cut1 = static_cast<int>(
        std::partition_point(k, k + n1,
                             [&](const Key &x) { return !before(at, x); }) -
        k);
  }
  std::rotate(k + cut1, k + n1, k + cut2);
  std::rotate(c + cut1, c + n1, c + cut2);
  const int mid = cut1 + (cut2 - n1);
  merge_in_place(k, c, cut1, mid - cut1, before);
  merge_in_place(k + mid, c + mid, n1 - cut1, n1 + n2 - cut2, before);
}

}  // namespace finish_detail

// Sorts keys[lo..hi] stably by `before` (a strict weak order: before(a, b)
// when a must come ahead of b), carrying carried[lo..hi] along: runs of 16
// sorted by insertion, then merged pairwise with doubling widths. Only
// slots lo..hi are read or written.
template <typename Key, typename Before>
void finish_stable(Key *keys, int *carried, int lo, int hi, Before before) {
  if (hi <= lo) return;
  const int m = hi - lo + 1;
  Key *k = keys + lo;
  int *c = carried + lo;
  for (int s = 0; s < m; s += finish_detail::kInsertionRun)
    finish_detail::insertion_sort(
        k + s, c + s, std::min(finish_detail::kInsertionRun, m - s), before);
  if (m <= finish_detail::kInsertionRun) return;
  owned_slots<Key> bk(m);
  owned_slots<int> bc(m);
  const bool buffered = bk.ok() && bc.ok();
  for (std::int64_t width = finish_detail::kInsertionRun; width < m; width *= 2)
    for (std::int64_t s = 0; s + width < m; s += 2 * width) {
      const int n1 = static_cast<int>(width);
      const int n2 = static_cast<int>(std::min<std::int64_t>(width, m - s - width));
      Key *ks = k + s;
      int *cs = c + s;
      if (!before(ks[n1], ks[n1 - 1])) continue;  // already in order
      if (buffered)
        finish_detail::merge_buffered(ks, cs, n1, n2, bk.get(), bc.get(), before);
      else
        finish_detail::merge_in_place(ks, cs, n1, n2, before);
    }
}

}  // namespace compperm

#endif
