// Integer quicksort carrying a second vector, and the exchange it uses.
#include "compperm.h"

extern "C" {

// Exchanges v[i] and v[j].
void trirapideintswap(intvec v, int i, int j) {
  const int t = v[i];
  v[i] = v[j];
  v[j] = t;
}

// Sorts keys[lo..hi] ascending; every exchange of two key positions is made
// on carried too. Pivot: the middle element, moved to lo; keys strictly less
// than it are gathered after lo (Lomuto partition), then the pivot is put
// between the parts. Recursion on the left part only; the right part, which
// holds every key equal to the pivot, is handled by the loop. Not stable.
void trirapideint(intvec keys, intvec carried, int lo, int hi) {
  while (hi - lo > 0) {
    // Midpoint in 64 bits: lo + hi may exceed the int range.
    const int mid = static_cast<int>((static_cast<long long>(lo) + hi) / 2);
    trirapideintswap(keys, lo, mid);
    trirapideintswap(carried, lo, mid);
    const int pivot = keys[lo];
    int last = lo;
    for (int i = lo + 1; i <= hi; ++i) {
      if (keys[i] < pivot) {
        ++last;
        trirapideintswap(keys, last, i);
        trirapideintswap(carried, last, i);
      }
    }
    trirapideintswap(keys, lo, last);
    trirapideintswap(carried, lo, last);
    trirapideint(keys, carried, lo, last - 1);
    lo = last + 1;
  }
}

}  // extern "C"
