// The permuted count tables of the between-group and across-group tests,
// built into the caller's cleared working storage.
#ifndef COMPPERM_STATS_RECORD_TABLES_H
#define COMPPERM_STATS_RECORD_TABLES_H

#include "compperm.h"

namespace compperm {

// Between groups, permutation k: table (ngrp x ncat) is cleared, then for
// r = 0..nrec-1 cell (grp[r], cat[perm(r + 1) - 1]) grows by 1.0, perm being
// the permutation getpermutation(perm, k) draws for nrec positions.
// shuffled and keys are working vectors of nrec slots after slot 0; on
// return shuffled[r + 1] holds the category record r received.
void between_permuted_table(const int *cat, const int *grp, int nrec, int k,
                            tab table, int *shuffled, int *keys);

// Across groups, permutation k: perm (nunit slots) receives the permutation
// getpermutation(perm, k) draws, table (ngrp x ncat) is cleared, then for
// positions v = 1..nunit in increasing order row perm(v) of units
// (nunit x ncat counts) is added, column by column, to the row of group
// map[v]; a position whose map[v] is 0 adds to no row. keys: nunit slots.
void across_permuted_table(tab units, const int *map, int nunit, int ncat,
                           int k, tab table, intvec perm, intvec keys);

}  // namespace compperm

#endif
