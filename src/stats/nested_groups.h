// Shared pieces of the nested-design tests (within groups, and across
// subgroups within groups): bucketing items by group, and the working
// storage, variance and permutation of one group's table. In both designs
// every group g contributes its per-category profile variance V_g, weighted
// by its share of the records n_g / nrec (outputs.h: add_group).
#ifndef COMPPERM_STATS_NESTED_GROUPS_H
#define COMPPERM_STATS_NESTED_GROUPS_H

#include "compperm.h"
#include "../storage/owned.h"
#include "../storage/table_clear.h"

namespace compperm {

// Stable bucketing of items 0..n-1 by their group code group[i] in 0..ngrp;
// code 0 means "no group" and the item is left out. start needs slots
// 1..ngrp+1 (slot 0 is not touched, so an intvec of length ngrp + 1 serves);
// on return the items of group g are order[start[g] .. start[g+1]-1] in
// increasing item index (start[1] = 0, start[ngrp+1] = number placed).
// One counting pass and one placing pass: linear in n + ngrp.
void bucket_by_group(const int *group, int n, int ngrp, int *start,
                     int *order);

// Working storage of one group, sized once for the largest group of the
// call: a table of maxrows rows, the variance, frequency and row-sum vectors
// of the profile variance, and a permutation with its key vector of maxlen.
struct group_work {
  group_work(int maxrows, int ncat, int maxlen)
      : table(maxrows < 1 ? 1 : maxrows, ncat), v(ncat), f(ncat),
        rowsum(maxrows), perm(maxlen), keys(maxlen) {}
  bool ok() const {
    return table.ok() && v.ok() && f.ok() && rowsum.ok() && perm.ok() &&
           keys.ok();
  }
  owned_tab table;
  owned_vec v, f, rowsum;
  owned_intvec perm, keys;
};

// Profile variance of rows 1..nrow of w.table over total records: V_g into
// w.v and f_g into w.f (both cleared first), the table left divided.
void group_variance(const group_work &w, int nrow, int ncat, int total);

// Draws permutation p of 1..len into w.perm (w.perm[0] is set to len; the
// block has room for the largest group): the seeded draw of getpermutation.
void draw_group_permutation(const group_work &w, int len, int p);

}  // namespace compperm

#endif
