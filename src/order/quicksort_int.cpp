// Integer quicksort carrying a second vector, and the exchange it uses.
//
// The permutation tests draw their permutations through this sort, and the
// order in which it leaves equal keys decides the permutation. So the sort
// below makes exactly the exchanges of the plain algorithm (trirapideint's
// comment), and is faster only in how it finds and performs them:
//
//  - The scan of a partition pass compares keys[i] with the pivot in blocks:
//    first the positions of the keys below the pivot are collected without a
//    branch, then the exchanges (last + 1, i) are made for those positions in
//    increasing order. Position i is not written by the pass before its own
//    step (every earlier exchange touches positions <= the earlier step), so
//    comparing a whole block first sees the same keys the plain scan sees.
//  - A range whose keys are all equal needs a quadratic number of comparisons
//    in the plain algorithm: each pass exchanges lo with the midpoint (which
//    moves only carried values, the keys being equal), finds nothing below
//    the pivot, and moves lo on by one. The same exchanges are made here
//    without rescanning the range. With 32768 key values, a permutation of
//    10^7 positions consists mostly of such runs, about 300 long.
//  - Parts occupy disjoint position ranges, so the order in which they are
//    sorted does not change the result; the smaller part is sorted by
//    recursion and the larger by the loop, which bounds the depth by log2 n.
#include <cstdint>

#include "compperm.h"
#include "quicksort_int.h"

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

// The passes of the plain algorithm over lo..hi when every key there is
// equal: exchange lo and the midpoint (only carried values differ), lo + 1.
void settle_equal_keys(int *carried, int lo, int hi) {
  while (hi > lo) {
    const int mid = midpoint(lo, hi);
    const int c = carried[lo];
    carried[lo] = carried[mid];
    carried[mid] = c;
    ++lo;
  }
}

bool all_equal(const int *keys, int lo, int hi, int value) {
  for (int i = lo; i <= hi; ++i)
    if (keys[i] != value) return false;
  return true;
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

}  // namespace

void sort_carried(int *keys, int *carried, int lo, int hi) {
  while (hi > lo) {
    exchange(keys, carried, lo, midpoint(lo, hi));
    const int pivot = keys[lo];
    const int last = partition_scan(keys, carried, lo, hi, pivot);
    exchange(keys, carried, lo, last);
    if (last == lo && all_equal(keys, lo + 1, hi, pivot)) {
      settle_equal_keys(carried, lo + 1, hi);
      return;
    }
    if (last - lo < hi - last) {
      sort_carried(keys, carried, lo, last - 1);
      lo = last + 1;
    } else {
      sort_carried(keys, carried, last + 1, hi);
      hi = last - 1;
    }
  }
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
// the pivot do not move in a pass, so the sort is not stable.
void trirapideint(intvec keys, intvec carried, int lo, int hi) {
  compperm::sort_carried(keys, carried, lo, hi);
}

}  // extern "C"
