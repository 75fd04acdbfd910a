// Stable bucketing of items by an integer code: a counting sort, linear in
// the number of items plus the number of codes.
#ifndef COMPPERM_ORDER_BUCKET_H
#define COMPPERM_ORDER_BUCKET_H

namespace compperm {

// Stable bucketing of items 0..n-1 by their group code group[i] in 0..ngrp;
// code 0 means "no group" and the item is left out. start needs slots
// 1..ngrp+1 (slot 0 is not touched, so an intvec of length ngrp + 1 serves);
// on return the items of group g are order[start[g] .. start[g+1]-1] in
// increasing item index (start[1] = 0, start[ngrp+1] = number placed).
// One counting pass and one placing pass: linear in n + ngrp.
void bucket_by_group(const int *group, int n, int ngrp, int *start,
                     int *order);

}  // namespace compperm

#endif
