// Seeded random permutation of 1..n.
//
// The source is reseeded with s = k + clock (source.h: the salt and the
// call's seeding count enter the state as well), n keys are drawn in
// position order, and the keys are sorted with the positions carried along:
// perm[i] is the position whose key has rank i. There are only 32768 key
// values, so ties are common; they end where the quicksort's exchanges
// leave them, which makes the permutation a fixed function of the key
// sequence.
#include <cstdint>

#include "compperm.h"
#include "../storage/owned.h"
#include "permutation.h"
#include "../order/quicksort_int.h"
#include "source.h"
#include "source_fill.h"

namespace compperm {

namespace {

// seed = k + clock as a wrapping 32-bit sum, passed on unsigned.
void reseed(int k) {
  source_seed(static_cast<std::uint32_t>(k) +
              static_cast<std::uint32_t>(clock_reading()));
}

}  // namespace

void draw_carried(int n, int *carried, int k, int *keys) {
  reseed(k);
  if (n < 1) return;
  source_fill(keys + 1, n);
  sort_carried(keys, carried, 1, n);
}

// The identity is written before the clock is read.
void draw_permutation(intvec perm, int k, intvec keys) {
  const int n = perm[0];
  for (int i = 1; i <= n; ++i) perm[i] = i;
  draw_carried(n, perm, k, keys);
}

}  // namespace compperm

extern "C" {

// One key vector per call, released before returning. When it cannot be
// obtained, perm still becomes the identity and the source is still
// reseeded, but no draw is made: the caller gets a valid permutation.
// Called from outside the library it is a call of its own: the settings in
// force when it begins apply, and its one seeding has i = 0.
void getpermutation(intvec perm, int k) {
  const compperm::call_scope scope;
  const int n = perm[0];
  compperm::owned_intvec keys(n > 0 ? n : 0);
  if (!keys.ok()) {
    for (int i = 1; i <= n; ++i) perm[i] = i;
    compperm::reseed(k);
    return;
  }
  compperm::draw_permutation(perm, k, keys.get());
}

}  // extern "C"
