// One group's table, for the nested tests.
#include "nested_groups.h"

#include "profile_variance.h"
#include "../order/bucket.h"

namespace compperm {

void bucket_items(const owned_intvec &members, const owned_intvec &items,
                  const int *row, int n, int nrow) {
  bucket_by_group(row, n, nrow, members.get(), items.get() + 1);
}

void whole_group_variance(const owned_vec &v, const owned_vec &f,
                          const owned_vec &rowsum, tab t, int nrow, int ncat,
                          std::int64_t total) {
  // The same vectors serve each table of a group in turn, so at this point they still hold the
  // sums of the previous permutation.
  v.clear();
  f.clear();
  profile_variance(t, nrow, ncat, total, v.get(), f.get(), rowsum.get());
}

void draw_group_permutation(const owned_intvec &perm_, const owned_intvec &keys,
                            int len, int p, int g, permuter &src) {
  int *perm = perm_.get();
  perm[0] = len;
  // Restarting from the identity keeps draw p from building on the order that draw p - 1 left in
  // the block; for len = 3 the slots read 3, 1, 2, 3.
  for (int i = 1; i <= len; ++i) perm[i] = i;
  src.carry(len, perm, p, g, keys.get());
}

}  // namespace compperm
