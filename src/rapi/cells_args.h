// Reading and checking a design given by its units' cells, as R's count
// designs hold it (the list cells_codes() builds: cell_unit, cell_cat and
// cell_count of the ncell cells, sorted by unit and then category; unit_grp
// and, with subgroups, unit_sub, one code per unit; ncat, ngrp, nunit and
// nsub), for the routines of src/rapi/ (args.h: the messages name the
// element and its first offending value).
#ifndef COMPPERM_RAPI_CELLS_ARGS_H
#define COMPPERM_RAPI_CELLS_ARGS_H

#include "rapi.h"
#include "../stats/unit_cells.h"

namespace compperm {
namespace rapi {

// Whether codes$form is "cells" (a count design) rather than records.
bool is_cells(SEXP codes);

// The cells design of the list: every code in range, the cells in (unit,
// category) order, each once, the counts whole numbers >= 1 summing below
// 2^53 (the sum into d.nrec); unit_sub and nsub only with subgroups.
const char *read_cells(SEXP cells, bool subgroups, cells_design &d);

}  // namespace rapi
}  // namespace compperm

#endif
