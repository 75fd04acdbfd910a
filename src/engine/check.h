// The checks of a design, one per form: records (stats/design.h) and units'
// cells (stats/unit_cells.h). Every caller that hands a design to the
// workers checks it here first, and the workers then trust every size and
// code: the .C boundary (host::usable, host::cells_usable) and the R
// routines (src/rapi/args.cpp, cells_args.cpp), which word a fault with the
// names R gave its arguments.
#ifndef COMPPERM_ENGINE_CHECK_H
#define COMPPERM_ENGINE_CHECK_H

#include <climits>
#include <cstdint>

#include "../stats/design.h"
#include "../stats/unit_cells.h"

namespace compperm {
namespace engine {

// The part of a design a check failed on: a size (nrec, ncat, ngrp, nsub,
// nunit, ncell), the codes of a level (cat, grp, sub, unit: of the records,
// or of the cells and units for the cells form), the order of the cells,
// a cell's count, the total of the counts, or the host's npermut;
// unit_nesting (sub_nesting): a unit (subgroup) whose records, or whose
// cells' units, name two groups or subgroups where the codes were given
// as nested (design.h).
//
// For a table of counts (design.h, count_table): table, its layout or
// structure (a pointer, row or column out of place, `at` the element);
// cell_count and cell_total also name a count of the table and the place
// where the records' total reaches the limit; unit_empty, a unit whose
// counts are all 0 (`at` the unit, from 0).
enum class part {
  none, npermut, nrec, ncat, cat, ngrp, grp, nsub, sub, nunit, unit,
  ncell, cell_order, cell_count, cell_total, unit_nesting, sub_nesting,
  table, unit_empty
};

// What failed: the part; at, the 0-based element of its codes, cells or
// units (-1 for a size); value, the offending size, code or count (codes
// as the host passed them, so NA is INT_MIN); size, the number of levels
// the codes had to lie in (1..size).
struct fault {
  part where = part::none;
  std::int64_t at = -1;
  double value = 0;
  int size = 0;
};

// The most levels a level may have: a table indexed by code 0..size + 1
// still has an int index.
constexpr int max_levels = INT_MAX - 2;

// The sizes of a records design: npermut not NA, nrec >= 1, ncat and ngrp
// (and nsub, nunit where the design has those levels) in 1..max_levels.
// The first one that fails into f. Reads no code.
bool check_record_sizes(const design &d, fault &f);

// The whole records design: its sizes, then every code of cat, grp, unit
// and sub (in that order) in 1..its level's size. The first fault into f.
bool check_records(const design &d, fault &f);

// The sizes of a cells design: npermut not NA, ncat, ngrp, nunit (and nsub
// with subgroups) in 1..max_levels. Reads no cell.
bool check_cell_sizes(const cells_design &d, fault &f);

// The whole cells design: its sizes; at least one cell; every cell's unit
// in 1..nunit and category in 1..ncat; every unit's group (and subgroup)
// in range; the cells strictly increasing in (unit, category), their
// counts whole numbers from 1 to below 2^53 summing below 2^53. On success
// d.nrec holds the sum (exact: every partial sum is below 2^53).
bool check_cells(cells_design &d, fault &f);

// The counts of a table as a front end gives them (design.h, count_table),
// read as doubles: x[q], or xi[q] where x is null (INT_MIN, the host's
// NA, read as missing).
struct count_values {
  const double *x = nullptr;
  const int *xi = nullptr;
  double operator()(std::int64_t q) const;
};

// The place of count q in the order the front end reads its table, by
// which the first bad count is named: with col null, q itself (the counts
// in their own order); else column, then row: (col[q] - 1) * nrow + the
// row (from 0) of unit unit[q], unit_row[unit[q] - 1], columns and units
// from 1.
struct count_order {
  const int *col = nullptr;
  const int *unit = nullptr;
  const int *unit_row = nullptr;
  std::int64_t nrow = 0;
  std::int64_t operator()(std::int64_t q) const;
};

// The counts v(0..n-1) of a table: each a whole number from 0 to below
// 2^53 (a count of 0 is a cell without records), and their sum below 2^53,
// into total. Of the faults present the one named is the first of
// missing (NaN), infinite, negative, fractional, too large, at the count
// of least place among those of its kind: part::cell_count, `at` that
// place, value the count. A sum of 2^53 or more is part::cell_total, `at`
// the place of the count at which the running total, taken in the order
// of places, first reaches 2^53, value that count (-1 when the storage to
// order them is not obtained). Partial sums of whole numbers below 2^53
// are exact while below 2^53, and rounding keeps the first that reaches
// it at 2^53 or more, so the test of the total is exact in any order.
bool check_counts(count_values v, std::int64_t n, count_order order,
                  double &total, fault &f);

}  // namespace engine
}  // namespace compperm

#endif
