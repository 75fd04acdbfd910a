// Applying a permutation to a vector or to the rows of a table.
#include "compperm.h"

extern "C" {

// dst[i] = src[perm[i]], i = 1..n with n = trunc(src[0]); exact copies.
// dst[0] is not written. Trusts perm[1..n] to lie in 1..n.
void vecpermut(vec src, intvec perm, vec dst) {
  const int n = static_cast<int>(src[0]);
  for (int i = 1; i <= n; ++i) dst[i] = src[perm[i]];
}

// Row i of dst receives row perm[i] of src, columns 1..p, provided the
// column counts agree, the row counts agree, perm has n entries and n >= 1,
// tested in that order; otherwise dst is left untouched. Row 0 and column 0
// of dst are not written.
void matpermut(tab src, intvec perm, tab dst) {
  const int p = static_cast<int>(src[1][0]);
  const int n = static_cast<int>(src[0][0]);
  if (p != static_cast<int>(dst[1][0])) return;
  if (n != static_cast<int>(dst[0][0])) return;
  if (n != perm[0]) return;
  if (n < 1) return;
  for (int i = 1; i <= n; ++i) {
    const double *from = src[perm[i]];
    double *to = dst[i];
    for (int c = 1; c <= p; ++c) to[c] = from[c];
  }
}

}  // extern "C"
