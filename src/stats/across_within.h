// Across-within tests: for every group the counts of its units are pooled
// by subgroup into a subgroups-by-categories table whose profile variance
// V_g is pooled over the groups with weights n_g / nrec; the null model
// deals the whole units of each group out among its subgroups.
#ifndef COMPPERM_STATS_ACROSS_WITHIN_H
#define COMPPERM_STATS_ACROSS_WITHIN_H

#include "design.h"
#include "level_moments.h"
#include "outputs.h"
#include "unit_cells.h"
#include "../random/permuter.h"
#include "../storage/sizes.h"

namespace compperm {

// Feeds out with group g's observed table (p = 0) and its permutations
// p = 1..npermut, for g = 1..ngrp in turn (add_group with n_g), then
// finishes it. Needs a design host::usable accepts, with subgroups and
// units. Permutation p of group g is permutation p of stream g of src
// (random/permuter.h), which is asked before each whether to stop.
// False when working storage cannot be obtained or src said stop. Where
// moments is given (its levels the subgroup codes), the same tables feed
// it: the observed shares and the sums of every permutation
// (level_moments.h), left for the caller to finish().
bool across_within_test(const design &d, int npermut, permuter &src,
                        rows_accumulator &out);
// Adds to t the blocks across_within_test obtains with permutations from
// src (beside its accumulator's): the units are grouped to learn the sizes
// of the groups' tables. False when their storage cannot be obtained.
bool across_within_storage(const design &d, const permuter &src,
                           storage_tally &t);
bool across_within_test(const design &d, int npermut, permuter &src,
                        counts_accumulator &out);
bool across_within_test(const design &d, int npermut, permuter &src,
                        observed_accumulator &out);

// The same from the units' cells (unit_cells.h; host::cells_usable
// accepts d, with subgroups): bit for bit the results of the records the
// cells tally, the units numbered alike.
bool across_within_test(const cells_design &d, int npermut, permuter &src,
                        rows_accumulator &out);
bool across_within_test(const cells_design &d, int npermut, permuter &src,
                        counts_accumulator &out);
bool across_within_test(const cells_design &d, int npermut, permuter &src,
                        observed_accumulator &out);
bool across_within_storage(const cells_design &d, const permuter &src,
                           storage_tally &t);

// The same with the effects (level_moments.h; its levels the subgroup codes):
// the tables that are counted feed moments too, with the observed shares
// and the sums of every permutation, left for the caller to finish().
bool across_within_test(const design &d, int npermut, permuter &src,
                        rows_accumulator &out, level_moments &moments);
bool across_within_test(const design &d, int npermut, permuter &src,
                        counts_accumulator &out, level_moments &moments);
bool across_within_test(const cells_design &d, int npermut, permuter &src,
                        rows_accumulator &out, level_moments &moments);
bool across_within_test(const cells_design &d, int npermut, permuter &src,
                        counts_accumulator &out, level_moments &moments);

}  // namespace compperm

#endif
