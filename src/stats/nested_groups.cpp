// One group's table, for the nested tests.
#include "nested_groups.h"

#include "profile_variance.h"
#include "../order/bucket.h"

namespace compperm {

void bucket_items(const sparse_group_work &w, const int *row, int n,
                  int nrow) {
  bucket_by_group(row, n, nrow, w.members.get(), w.items.get() + 1);
}

void group_variance(const sparse_group_work &w, int nrow, int ncat,
                    int total) {
  w.v.clear();
  w.f.clear();
  sparse_profile_variance(w.start.get(), w.col.get() + 1, w.count.get() + 1,
                          nrow, ncat, total, w.v.get(), w.f.get(),
                          w.rowsum.get(), w.quot.get() + 1);
}

void whole_group_variance(const sparse_group_work &w, tab t, int nrow,
                          int ncat, int total) {
  w.v.clear();
  w.f.clear();
  profile_variance(t, nrow, ncat, total, w.v.get(), w.f.get(),
                   w.rowsum.get());
}

void draw_group_permutation(const sparse_group_work &w, int len, int p, int g,
                            permuter &src) {
  int *perm = w.perm.get();
  perm[0] = len;
  for (int i = 1; i <= len; ++i) perm[i] = i;
  src.carry(len, perm, p, g, w.keys.get());
}

}  // namespace compperm
