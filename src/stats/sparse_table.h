// Count tables held by their non-zero cells, row by row.
//
// In the nested and across designs a unit holds a handful of records, so a
// units-by-categories table is almost all zeros: held whole it needs
// rows x categories cells where the records need only as many. Here a
// table of nrow rows keeps, for each row i = 1..nrow, its non-zero cells
// at positions start[i] .. start[i+1]-1 of col (the category, 1..ncat, in
// increasing order) and count (the cell's integer count, > 0); start has
// slots 1..nrow+1 (an intvec of nrow + 1 serves), as bucket_by_group
// (order/bucket.h) leaves them.
// Integer counts add exactly in any order, so a row formed here holds what
// the same records added into a zero-filled row of reals would give.
//
// Counts are ints for tables tallied from records (fewer than 2^31 of
// them) and 64-bit for tables given by their counts (std::int64_t, whose
// totals may pass 2^31; exact as reals up to 2^53): the same code, the
// type a template parameter, so both forms run the same arithmetic.
#ifndef COMPPERM_STATS_SPARSE_TABLE_H
#define COMPPERM_STATS_SPARSE_TABLE_H

#include <cstdint>

#include "compperm.h"

namespace compperm {

// A table, or a set of unit rows, is held whole rather than by its non-zero
// cells when the whole takes at most this many slots per item that bounds
// its non-zero cells (a record, or a cell of the units): the rows are then
// mostly full, plain additions into whole rows beat following cells, and
// the whole storage stays within this fixed multiple of the items, so of
// the records.
constexpr long long whole_slots_per_item = 4;

// Forms one row at a time from (category, count) pieces in any order.
// tally has ncat + 1 slots, all zero on entry, and touched ncat slots; the
// tally is all zero again after every emit, so one pair serves every row of
// a call without clearing.
template <typename Count>
struct row_former_of {
  using count_type = Count;
  Count *tally;  // tally[j]: the count of category j so far in this row
  int *touched;  // the categories met so far, in order of first meeting
  int ntouched;
  int ncat;
};
using row_former = row_former_of<int>;

template <typename Count>
inline void row_add(row_former_of<Count> &r, int j,
                    typename row_former_of<Count>::count_type count) {
  if (r.tally[j] == 0) r.touched[r.ntouched++] = j;
  r.tally[j] += count;
}

// Writes the row's non-zero cells, in increasing category, to col[0..] and
// count[0..] and returns how many; the former is empty again. A row of few
// categories is put in order by insertion; a row of many is read off the
// tally column by column, at the cost of the ncat terms the variance spends
// on every row anyway.
template <typename Count>
int row_emit(row_former_of<Count> &r, int *col, Count *count);

// The profile variance of the table, bit for bit what profile_variance
// (profile_variance.h) gives for the same table held whole. With
// p(i,j) = x(i,j) / total, r(i) = sum_j p(i,j), c(j) = sum_i p(i,j):
//   V(j) = sum_i r(i) * (p(i,j) / r(i) - c(j))^2,
// freq(j) receiving c(j) (added to, zero-filled on entry) and out(j) the
// terms of rows i = 1..nrow in increasing order (added to). rowsum
// (nrow slots) and quot (one slot per cell, from 0: the cell's quotient
// x / total, formed once in the first pass) are working storage.
//
// The whole table's arithmetic is done, in its order, for every cell; only
// the zero cells are not stored. A zero cell holds 0 / total after the first
// pass: for total > 0 that is +0, which adds nothing to c(j) or r(i) (the
// sums start from +0 and never become -0), so the first pass skips it; for
// any other total the zero cells' quotients are added in their places. In
// the second pass each row is walked over all columns, the zero cells
// taking (0 / total) / r(i) - c(j), as the whole table would.
template <typename Count>
void sparse_profile_variance(const int *start, const int *col,
                             const Count *count, int nrow, int ncat,
                             std::int64_t total, vec out, vec freq,
                             vec rowsum, double *quot);

// The records' units held by their non-zero cells: unit v = 1..nunit is row
// v (a unit without records an empty row), cell (v, j) counting the records
// of unit v with category j. start has slots 1..nunit+1, col and count nrec
// slots from 0; order (nrec slots) is working storage, r an empty former.
// Linear in nrec + nunit, with a sort of few categories per unit.
void unit_rows(const int *cat, const int *unit, int nrec, int nunit,
               int *start, int *col, int *count, int *order, row_former &r);

}  // namespace compperm

#endif
