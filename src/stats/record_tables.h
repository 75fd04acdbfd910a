// The permuted count tables of the between-group and across-group tests,
// built into the caller's cleared working storage.
#ifndef COMPPERM_STATS_RECORD_TABLES_H
#define COMPPERM_STATS_RECORD_TABLES_H

#include <climits>

#include "compperm.h"
#include "../random/permuter.h"

namespace compperm {

// Tallies records: for r = 0..n-1, cell (row[r], col[r]) grows by 1.0.
inline void tally(const int *row, const int *col, int n, tab t) {
  for (int r = 0; r < n; ++r) t[row[r]][col[r]] += 1.0;
}

// Between groups, permutation k: table (ngrp x ncat) is cleared, then for
// r = 0..nrec-1 cell (grp[r], cat[perm(r + 1) - 1]) grows by 1.0, perm being
// the permutation getpermutation(perm, k) draws for nrec positions.
// shuffled and keys are working vectors of nrec slots after slot 0; on
// return shuffled[r + 1] holds the category record r received.
void between_permuted_table(const int *cat, const int *grp, int nrec, int k,
                            tab table, int *shuffled, int *keys);
// The same with perm permutation k of src, stream 0 (keys as src needs).
void between_permuted_table(const int *cat, const int *grp, int nrec, int k,
                            permuter &src, tab table, int *shuffled,
                            int *keys);

// The integer count tables below have their rows padded to a multiple of
// row_padding categories, so that rows start on aligned slots and the adds
// of a row run over whole groups of four.
constexpr int row_padding = 4;

// Row length of the integer count tables below: ncat rounded up to a
// multiple of row_padding, the spare columns holding zeros (-1 for an ncat
// so large that no such table could be obtained).
inline int count_stride(int ncat) {
  return ncat > INT_MAX - (row_padding - 1)
             ? -1
             : (ncat + (row_padding - 1)) / row_padding * row_padding;
}

// The units' counts held by their non-zero cells (sparse_table.h): unit v
// has cells start[v] .. start[v+1]-1 of col (its categories, increasing)
// and count (their counts: int tallied from records, std::int64_t given as
// counts). Where whole is not null it holds the same counts as whole rows,
// nunit rows of count_stride(ncat) (unit v from (v - 1) * stride), which
// are then read instead.
template <typename Count>
struct unit_cells_of {
  const int *start;
  const int *col;
  const Count *count;
  const Count *whole = nullptr;
};
using unit_cells = unit_cells_of<int>;

// Across groups: the group table dealt from the unit counts. counts is
// working storage of ngrp * count_stride(ncat) counts (ngrp = the row count
// of table). Position v = 1..nunit, in increasing order, receives unit
// from[v] (unit v when from is null) and adds its cells to the row of group
// map[v] (1-based, as an intvec); a position whose map[v] is 0 adds to no
// row. The sums are formed in counts from zero and then stored in table
// (ngrp x ncat) as reals: integer sums are exact (below 2^53 for the
// 64-bit counts), so this is the table that adding real unit rows, column
// by column in the same order, gives.
template <typename Count>
void deal_units(const unit_cells_of<Count> &units, const int *map, int nunit,
                int ncat, const int *from, Count *counts, tab table);

// Permutation k: perm (nunit slots) receives the permutation
// getpermutation(perm, k) draws, keys (nunit slots) is working storage, and
// the table is dealt with from = perm.
void across_permuted_table(const unit_cells &units, const int *map, int nunit,
                           int ncat, int k, intvec perm, intvec keys,
                           int *counts, tab table);
// The same with perm permutation k of src, stream 0 (keys as src needs).
template <typename Count>
void across_permuted_table(const unit_cells_of<Count> &units, const int *map,
                           int nunit, int ncat, int k, permuter &src,
                           intvec perm, intvec keys, Count *counts, tab table);

}  // namespace compperm

#endif
