// Bucketing by group, and one group's table, for the nested tests.
#include "nested_groups.h"

#include "profile_variance.h"

namespace compperm {

void bucket_by_group(const int *group, int n, int ngrp, int *start,
                     int *order) {
  for (int g = 1; g <= ngrp + 1; ++g) start[g] = 0;
  for (int i = 0; i < n; ++i)
    if (group[i] >= 1) ++start[group[i]];
  // start[g] becomes the first position of group g, then serves as its
  // cursor; after the placing pass it holds the end of g, which is the first
  // position of g + 1, and a shift by one slot restores the starts.
  int pos = 0;
  for (int g = 1; g <= ngrp; ++g) {
    const int count = start[g];
    start[g] = pos;
    pos += count;
  }
  for (int i = 0; i < n; ++i)
    if (group[i] >= 1) order[start[group[i]]++] = i;
  for (int g = ngrp; g >= 1; --g) start[g + 1] = start[g];
  start[1] = 0;
}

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
