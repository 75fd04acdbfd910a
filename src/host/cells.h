// The boundary with R's .C interface for designs given by their units'
// counts (stats/unit_cells.h): reading and checking the cells, then running
// a worker into one of the two output forms, as host.h does for records.
#ifndef COMPPERM_HOST_CELLS_H
#define COMPPERM_HOST_CELLS_H

#include "host.h"
#include "../stats/unit_cells.h"

namespace compperm {
namespace host {

// The cells design as the host passed it, every scalar read once; sub and
// nsub null for a design without subgroups. nrec is left 0 (cells_usable
// sums it).
cells_design read_cells(const int *unit, const int *cat, const double *count,
                        const int *ncell, const int *ncat, const int *grp,
                        const int *ngrp, const int *sub, const int *nsub,
                        const int *nunit, const int *npermut);

// True when a worker can use d (engine::check_cells, engine/check.h),
// which then holds its total in d.nrec:
// npermut is not NA; there is a cell; ncat, ngrp, nunit (and nsub) lie in
// 1..INT_MAX - 2; every cell's unit lies in 1..nunit and category in
// 1..ncat, the cells strictly increasing in (unit, category); every count
// is a whole number >= 1 and their sum below 2^53 (so exact as a real);
// every unit's group (and subgroup) lies in 1..its size.
bool cells_usable(cells_design &d);

using cells_rows_worker = bool (*)(const cells_design &, int npermut,
                                   permuter &, rows_accumulator &);
using cells_counts_worker = bool (*)(const cells_design &, int npermut,
                                     permuter &, counts_accumulator &);

// The two output forms as run_rows and run_counts (host.h) give them, the
// worker fed the key sort: nothing written when the layout says so, NaN in
// every position when d is not usable or the worker fails.
void run_cells_rows(cells_design d, index nrows, write_mode mode, double *res,
                    cells_rows_worker worker);
void run_cells_counts(cells_design d, bool pooled, double *res,
                      cells_counts_worker worker);

}  // namespace host
}  // namespace compperm

#endif
