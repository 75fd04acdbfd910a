// Where the difference lies: at the level a null model permutes (the
// places' labels of places.h: groups under between and across, units
// under within, subgroups under acrosswithin), the share of every
// category, observed and over the permutations.
//
// For level l and category j the observed share is s_lj = n_lj / n_l
// (records of category j over records, at that level). Each permutation
// k deals the items anew among the places, exactly as the worker that
// counts it does (the same source, the same stream g, the items in the
// same order), and gives shares x_klj; the pass accumulates
//     S1_lj = sum_k round(2^62 (x_klj - s_lj)),
//     S2_lj = sum_k round(2^62 (x_klj - s_lj)^2)
// in 128-bit integers. Each term is rounded on its own and the sums are
// exact, so the sums of any ranges of permutations add up to the same
// whole-run sums in any order: the effects do not depend on how a run is
// cut into calls. |x - s| <= 1, so each term is below 2^62 and a sum of
// up to 2^64 terms fits.
//
// This is the effects' own pass over the permutations, for any null model.
// A run (run.h) forms the same sums, bit for bit, in the pass that counts
// (stats/level_moments.h, fed by the across and acrosswithin workers from
// the tables they deal), and takes this pass only for a range of no
// permutations; here it is the reference the counted sums are held to.
#ifndef COMPPERM_ENGINE_EFFECTS_H
#define COMPPERM_ENGINE_EFFECTS_H

#include <cstdint>

#include "engine.h"

namespace compperm {
namespace engine {

// The number of levels of the null model on d (maxlabel of its places):
// ngrp, nunit or nsub.
int effect_levels(null_model null, const design &d);

// Observed shares into share (levels x ncat, by columns: level l,
// category j at (l - 1) + levels * (j - 1)) and, for permutations 1..count
// of src, the sums S1 and S2 of every level and category as four 32-bit
// limbs each, least significant first, the last signed, as reals: limbs
// [8 c .. 8 c + 3] S1 and [8 c + 4 .. 8 c + 7] S2 of cell c (in share's
// order). count >= 0. poll (may be null) is asked between permutations.
outcome effects(null_model null, const design &d, permuter &src, int count,
                stop_poll *poll, double *share, double *limbs);

// The same two of d's records method: the canonical records (between,
// within) or the units of the cells (across, acrosswithin, whose cells
// are read as they stand, with no tally of records), dealt as the
// records method deals them.
int effect_levels(null_model null, const tallied_design &d);
outcome effects(null_model null, const tallied_design &d, permuter &src,
                int count, stop_poll *poll, double *share, double *limbs);

}  // namespace engine
}  // namespace compperm

#endif
