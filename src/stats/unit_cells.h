// A design given by its units' counts: the non-zero cells (unit, category,
// count) of the units-by-categories table, with each unit's group (and
// subgroup), as the across and across-within tests on counts take it.
//
// The records of such a design are never formed: a unit of 5 * 10^6
// records over 2000 categories is 2000 cells. The record totals (of a unit,
// a group, the design) are 64-bit and may pass 2^31; every count and total
// is below 2^53, so sums of counts are exact as reals and in any order.
#ifndef COMPPERM_STATS_UNIT_CELLS_H
#define COMPPERM_STATS_UNIT_CELLS_H

#include <cstdint>

namespace compperm {

// Cell q = 0..ncell-1 is (unit[q] in 1..nunit, cat[q] in 1..ncat,
// count[q] a whole number >= 1), the cells sorted by unit, then by
// category, no cell twice. Unit v = 1..nunit has group grp[v - 1] in
// 1..ngrp and, with subgroups, subgroup sub[v - 1] in 1..nsub. nrec is the
// sum of the counts (below 2^53). A unit without cells is a unit code that
// no record carries: it belongs to no group, as in the tests on records.
// The workers trust every size and code; the host checks them
// (host::cells_usable) before calling.
struct cells_design {
  const int *unit = nullptr;
  const int *cat = nullptr;
  const double *count = nullptr;
  const int *grp = nullptr;
  const int *sub = nullptr;
  int ncell = 0, ncat = 0, ngrp = 0, nsub = 0, nunit = 0, npermut = 0;
  std::int64_t nrec = 0;
  bool has_sub = false;
};

// The largest total of counts the cells form admits: sums up to it are
// exact in a double.
constexpr std::int64_t max_cells_total = std::int64_t{1} << 53;

// The cells indexed by unit, as the workers read unit rows
// (record_tables.h, unit_cells_of): start[v] .. start[v+1]-1 (slots
// 1..nunit+1 of start) are unit v's cells, d.cat from 0 their categories
// (increasing) and count[0..ncell-1] their counts as integers; map[v]
// (slots 1..nunit) is unit v's group, 0 for a unit without cells. One pass
// over the cells and one over the units.
void index_cells(const cells_design &d, int *start, std::int64_t *count,
                 int *map);

}  // namespace compperm

#endif
