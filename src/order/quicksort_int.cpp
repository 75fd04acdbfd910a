// Integer quicksort carrying a second vector, and the exchange it uses.
//
// The permutation tests draw their permutations through this sort, and the
// order in which it leaves equal keys decides the permutation. So the sort
// below makes exactly the exchanges of the plain algorithm (trirapideint's
// comment) on every range it partitions, and is faster only in how it finds
// and performs them:
//
//  - The scan of a partition pass compares keys[i] with the pivot in blocks:
//    first the positions of the keys below the pivot are collected without a
//    branch, then the exchanges (last + 1, i) are made for those positions in
//    increasing order. Position i is not written by the pass before its own
//    step (every earlier exchange touches positions <= the earlier step), so
//    comparing a whole block first sees the same keys the plain scan sees.
//  - A pass that finds no key below its pivot v only exchanges lo with the
//    midpoint and moves lo on by one. Every key left in the range is then
//    >= v, so each following pass whose midpoint key is v again does the
//    same, and these passes are made here in O(1) each, without a scan. A
//    range of equal keys (with 32768 key values, a permutation of 10^7
//    positions consists mostly of such runs, about 300 long) or a sea of
//    one value with a few others costs one scan instead of a quadratic
//    number of comparisons.
//  - Parts occupy disjoint position ranges, so the order in which they are
//    sorted does not change the result; the smaller part is sorted by
//    recursion and the larger by the loop, which bounds the stack by
//    log2 n.
//  - A range more than depth_limit(n) partitions deep (sort_finish.h; the
//    O(1) passes above count once per run) is finished by a stable sort
//    instead, so that no input is sorted in more than O(n log n). Random
//    keys stay far within the bound, so the permutations drawn are those
//    of the plain algorithm.
#include <cstdint>

#include "compperm.h"
#include "quicksort_int.h"
#include "sort_finish.h"

namespace compperm {

namespace {

// (lo + hi) / 2 truncated toward zero, formed in 64 bits.
inline int midpoint(int lo, int hi) {
  return static_cast<int>((static_cast<std::int64_t>(lo) + hi) / 2);
}

inline void exchange(int *keys, int *carried, int a, int b) {
  const int k = keys[a];
  keys[a] = keys[b];
  keys[b] = k;
  const int c = carried[a];
  carried[a] = carried[b];
  carried[b] = c;
}

// Below this length a pass scans with a plain branch.
constexpr int kBlockFrom = 16;
constexpr int kBlock = 128;

// For every 8-bit mask: the positions of its set bits in increasing order
// (the rest of the row 0) and their number.
struct set_bits {
  unsigned char at[256][8];
  unsigned char count[256];
};

constexpr set_bits make_set_bits() {
  set_bits t{};
  for (int m = 0; m < 256; ++m) {
    int c = 0;
    for (int b = 0; b < 8; ++b)
      if (m & (1 << b)) t.at[m][c++] = static_cast<unsigned char>(b);
    t.count[m] = static_cast<unsigned char>(c);
  }
  return t;
}

constexpr set_bits kSetBits = make_set_bits();

// One partition pass over lo + 1..hi against pivot = keys[lo]: every key
// strictly below it is exchanged with position last + 1 in scan order.
// Returns last, the position the pivot goes to.
int partition_scan(int *keys, int *carried, int lo, int hi, int pivot) {
  int last = lo;
  if (hi - lo < kBlockFrom) {
    for (int i = lo + 1; i <= hi; ++i)
      if (keys[i] < pivot) exchange(keys, carried, ++last, i);
    return last;
  }
  int below[kBlock + 8];
  for (int start = lo + 1; start <= hi; start += kBlock) {
    const int len = hi - start + 1 < kBlock ? hi - start + 1 : kBlock;
    int count = 0;
    int j = 0;
    // Eight keys at a time: their comparisons as the bits of a mask, whose
    // set bits the table turns into positions, written out in increasing
    // order (all eight slots are written; only the first popcount count).
    for (; j + 8 <= len; j += 8) {
      const int *k = keys + start + j;
      unsigned mask = 0;
      for (int b = 0; b < 8; ++b) mask |= static_cast<unsigned>(k[b] < pivot) << b;
      const unsigned char *at = kSetBits.at[mask];
      for (int b = 0; b < 8; ++b) below[count + b] = start + j + at[b];
      count += kSetBits.count[mask];
    }
    for (; j < len; ++j) {
      below[count] = start + j;
      count += keys[start + j] < pivot;
    }
    for (int q = 0; q < count; ++q) exchange(keys, carried, ++last, below[q]);
  }
  return last;
}

// The quicksort over lo..hi with `depth` partitions still allowed.
void sort_range(int *keys, int *carried, int lo, int hi, int depth) {
  while (hi > lo) {
    if (depth == 0) {
      finish_stable(keys, carried, lo, hi,
                    [](int a, int b) { return a < b; });
      return;
    }
    --depth;
    exchange(keys, carried, lo, midpoint(lo, hi));
    const int pivot = keys[lo];
    const int last = partition_scan(keys, carried, lo, hi, pivot);
    exchange(keys, carried, lo, last);
    if (last == lo) {
      // Nothing below the pivot: the left part is empty and every key of
      // lo + 1..hi is >= pivot. The passes whose midpoint holds the pivot's
      // value again find nothing below it either: each exchanges lo with
      // the midpoint and moves on by one.
      ++lo;
      for (int mid = midpoint(lo, hi); hi > lo && keys[mid] == pivot;
           mid = midpoint(lo, hi)) {
        exchange(keys, carried, lo, mid);
        ++lo;
      }
      continue;
    }
    if (last - lo < hi - last) {
      sort_range(keys, carried, lo, last - 1, depth);
      lo = last + 1;
    } else {
      sort_range(keys, carried, last + 1, hi, depth);
      hi = last - 1;
    }
  }
}

}  // namespace

void sort_carried(int *keys, int *carried, int lo, int hi) {
  if (hi <= lo) return;
  sort_range(keys, carried, lo, hi,
             depth_limit(std::int64_t{hi} - std::int64_t{lo} + 1));
}

}  // namespace compperm

extern "C" {

// Exchanges v[i] and v[j].
void trirapideintswap(intvec v, int i, int j) {
  const int t = v[i];
  v[i] = v[j];
  v[j] = t;
}

// Sorts keys[lo..hi] ascending; every exchange of two key positions is made
// on carried too. While hi > lo: exchange lo and mid = (lo + hi) / 2; the
// pivot is keys[lo]; for i = lo + 1..hi, a key strictly below the pivot is
// exchanged with position last + 1 (last starting at lo and counting the
// keys found); then lo and last are exchanged, keys[lo..last-1] < pivot <=
// keys[last+1..hi], and both parts are sorted the same way. Keys equal to
// the pivot do not move in a pass, so the sort is not stable. A part still
// unsorted depth_limit(hi - lo + 1) partitions down is finished by a stable
// sort (sort_finish.h).
void trirapideint(intvec keys, intvec carried, int lo, int hi) {
  compperm::sort_carried(keys, carried, lo, hi);
}

}  // extern "C"
