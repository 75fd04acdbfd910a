// Recoding of integer codes to levels 1..k by order of first occurrence.
#include "compperm.h"
#include "levels.h"
#include "../storage/owned.h"

extern "C" {

// dst[i] = the level of src[i], i = 1..n (n = src[0]): the position of src[i]
// in the list of distinct codes in order of first occurrence (the list that
// unduplicint gives). dst[0] is not written; an empty input writes nothing.
//
// Looked up in a hash table, linear in n; when the table cannot be obtained,
// each code takes the level of its first earlier occurrence, found by a scan
// back, with the same result.
void changeintlevels(intvec src, intvec dst) {
  const int n = src[0];
  if (n <= 0) return;
  if (n <= compperm::max_hashed_codes) {
    compperm::owned_intvec table(2 * compperm::hash_slots(n));
    if (table.ok()) {
      compperm::levels_by_hash(src + 1, n, dst + 1, nullptr, table.get() + 1);
      return;
    }
  }
  compperm::levels_by_scan(src + 1, n, dst + 1);
}

}  // extern "C"
