// Across-group tests: the group-by-category table dealt from whole units
// and its profile variance V; the null model deals the units out among the
// groups, each group keeping its number of units.
#ifndef COMPPERM_STATS_ACROSS_H
#define COMPPERM_STATS_ACROSS_H

#include "design.h"
#include "level_moments.h"
#include "outputs.h"
#include "unit_cells.h"
#include "../random/permuter.h"
#include "../storage/sizes.h"

namespace compperm {

// Feeds out with the observed table (p = 0) and permutations p = 1..npermut
// (add, whole tables), then finishes it. Needs a design host::usable
// accepts, with units. Permutation k is permutation k of stream 0 of
// src (random/permuter.h), which is asked before each whether to stop.
// False when working storage cannot be obtained or src said stop. Where
// moments is given (its levels the groups), the same tables feed it: the
// observed shares and the sums of every permutation (level_moments.h),
// left for the caller to finish().
bool across_test(const design &d, int npermut, permuter &src,
                 rows_accumulator &out);
// Adds to t the blocks across_test obtains with permutations from src
// (beside its accumulator's): the unit rows are built to learn their cells.
// False when their storage cannot be obtained.
bool across_storage(const design &d, const permuter &src, storage_tally &t);
bool across_test(const design &d, int npermut, permuter &src,
                 counts_accumulator &out);
bool across_test(const design &d, int npermut, permuter &src,
                 observed_accumulator &out);

// The same from the units' cells (unit_cells.h; host::cells_usable
// accepts d): bit for bit the results of the records the cells tally, the
// units numbered alike.
bool across_test(const cells_design &d, int npermut, permuter &src,
                 rows_accumulator &out);
bool across_test(const cells_design &d, int npermut, permuter &src,
                 counts_accumulator &out);
bool across_test(const cells_design &d, int npermut, permuter &src,
                 observed_accumulator &out);
bool across_storage(const cells_design &d, const permuter &src,
                    storage_tally &t);

// The same with the effects (level_moments.h; its levels the groups):
// the tables that are counted feed moments too, with the observed shares
// and the sums of every permutation, left for the caller to finish().
bool across_test(const design &d, int npermut, permuter &src,
                 rows_accumulator &out, level_moments &moments);
bool across_test(const design &d, int npermut, permuter &src,
                 counts_accumulator &out, level_moments &moments);
bool across_test(const cells_design &d, int npermut, permuter &src,
                 rows_accumulator &out, level_moments &moments);
bool across_test(const cells_design &d, int npermut, permuter &src,
                 counts_accumulator &out, level_moments &moments);

}  // namespace compperm

#endif
