// Internal form of the integer quicksort with a carried vector.
#ifndef COMPPERM_ORDER_QUICKSORT_INT_H
#define COMPPERM_ORDER_QUICKSORT_INT_H

namespace compperm {

// Sorts keys[lo..hi] ascending, carrying carried[lo..hi] along, and leaves
// both vectors exactly as trirapideint's sequence of exchanges does (midpoint
// pivot moved to lo, keys strictly below it gathered after lo in scan order,
// pivot put between the parts, then each part sorted the same way) on every
// range within depth_limit(hi - lo + 1) partitions of the whole, where
// consecutive passes that find nothing below one pivot value count once; a
// range reached at that depth is finished by finish_stable (sort_finish.h),
// which is also the only thing that allocates. O(n log n) for any keys.
// Only slots lo..hi are read or written.
void sort_carried(int *keys, int *carried, int lo, int hi);

}  // namespace compperm

#endif
