// The distinct codes of an integer vector in order of first occurrence.
#include "compperm.h"
#include "levels.h"
#include "../storage/owned.h"

extern "C" {

// dst[0] = k, dst[1..k] = the distinct codes of src[1..n] (n = src[0]) in the
// order in which they first occur; dst[k+1..] is not written. Codes are only
// compared for equality. An empty (or negative-length) input gives k = 0 and
// nothing else is read or written.
//
// Looked up in a hash table, so the cost is linear in n; when the table
// cannot be obtained, the list is built by comparing each code with the list
// found so far (n * k comparisons), with the same result.
void unduplicint(intvec src, intvec dst) {
  const int n = src[0];
  if (n <= 0) {
    dst[0] = 0;
    return;
  }
  if (n <= compperm::max_hashed_codes) {
    compperm::owned_intvec table(2 * compperm::hash_slots(n));
    if (table.ok()) {
      dst[0] = compperm::levels_by_hash(src + 1, n, nullptr, dst + 1,
                                        table.get() + 1);
      return;
    }
  }
  dst[0] = compperm::distinct_by_scan(src + 1, n, dst + 1);
}

}  // extern "C"
