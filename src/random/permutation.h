// Internal workers behind the seeded random permutation.
#ifndef COMPPERM_RANDOM_PERMUTATION_H
#define COMPPERM_RANDOM_PERMUTATION_H

#include "compperm.h"

namespace compperm {

// The permutation getpermutation(perm, k) draws, with the caller's key vector
// instead of one obtained per call, so that a loop of permutations allocates
// nothing. n = perm[0]; keys must have at least n slots after slot 0 (its own
// slot 0 is neither read nor written). perm[1..n] becomes 1..n, the source is
// reseeded with s = k + clock (32-bit wrap-around) as the next seeding of
// the open call (source.h), keys[1..n] take n draws in order, and the keys
// are sorted ascending with perm carried along, with exactly the exchanges
// of trirapideint. Also reseeds when n <= 0.
void draw_permutation(intvec perm, int k, intvec keys);

// The same draw, applied at once to the caller's values: carried[1..n] holds
// x(1..n) on entry and x(perm[1..n]) on return, perm being the permutation
// draw_permutation(perm, k, keys) would give as the same seeding.
// The sort carries the values instead of the identity, which spares the
// caller a gather through perm. n is passed; carried and keys need n slots
// after slot 0.
void draw_carried(int n, int *carried, int k, int *keys);

}  // namespace compperm

#endif
