// Seeded random permutation of 1..n.
#include <cstdint>

#include "compperm.h"
#include "permutation.h"
#include "source.h"
#include "../storage/owned.h"

namespace compperm {

// perm[i] = i; seed = k + clock (wrapping in 32 bits, passed on unsigned);
// keys[i] = i-th draw; sort keys ascending carrying perm. On return perm[i]
// is the position whose key has rank i; ties end where the quicksort's
// exchanges leave them.
void draw_permutation(intvec perm, int k, intvec keys) {
  const int n = perm[0];
  for (int i = 1; i <= n; ++i) perm[i] = i;
  // The clock is read after the identity is written.
  const std::uint32_t seed = static_cast<std::uint32_t>(k) +
                             static_cast<std::uint32_t>(clock_reading());
  source_seed(seed);
  for (int i = 1; i <= n; ++i) keys[i] = source_draw();
  if (n >= 2) trirapideint(keys, perm, 1, n);
}

}  // namespace compperm

extern "C" {

// One key vector per call, released before returning. When it cannot be
// obtained, perm still becomes the identity and the source is still
// reseeded, but no draw is made: the caller gets a valid permutation.
void getpermutation(intvec perm, int k) {
  const int n = perm[0];
  compperm::owned_intvec keys(n > 0 ? n : 0);
  if (!keys.ok()) {
    for (int i = 1; i <= n; ++i) perm[i] = i;
    compperm::source_seed(static_cast<std::uint32_t>(k) +
                          static_cast<std::uint32_t>(compperm::clock_reading()));
    return;
  }
  compperm::draw_permutation(perm, k, keys.get());
}

}  // extern "C"
