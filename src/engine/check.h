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
enum class part {
  none, npermut, nrec, ncat, cat, ngrp, grp, nsub, sub, nunit, unit,
  ncell, cell_order, cell_count, cell_total, unit_nesting, sub_nesting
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

}  // namespace engine
}  // namespace compperm

#endif
