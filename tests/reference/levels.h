// Level recoding written literally as the method of linear scans over the
// list of distinct codes found so far, for comparison in the benchmarks:
// n - 1 full scans to build the list, n full scans to number the codes
// (no scan stops at the first match), a working vector per call.
#ifndef COMPPERM_TESTS_REFERENCE_LEVELS_H
#define COMPPERM_TESTS_REFERENCE_LEVELS_H

#include "compperm.h"

namespace reference {

// dst[0] = k and dst[1..k] = the distinct codes of src in order of first
// occurrence; every code is compared with all k entries found so far.
inline void unduplicint(intvec src, intvec dst) {
  const int n = src[0];
  if (n <= 0) {
    dst[0] = 0;
    return;
  }
  int k = 1;
  dst[1] = src[1];
  for (int p = 2; p <= n; ++p) {
    int differ = 0;
    for (int j = 1; j <= k; ++j)
      if (dst[j] != src[p]) ++differ;
    if (differ == k) dst[++k] = src[p];
  }
  dst[0] = k;
}

// dst[i] = position of src[i] in the list above, found by a full scan.
inline void changeintlevels(intvec src, intvec dst) {
  const int n = src[0];
  if (n <= 0) return;
  intvec list = nullptr;
  vecintalloc(&list, n);
  unduplicint(src, list);
  const int k = list[0];
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= k; ++j)
      if (list[j] == src[i]) dst[i] = j;
  freeintvec(list);
}

}  // namespace reference

#endif
