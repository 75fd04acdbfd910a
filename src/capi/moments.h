// The effects' moments from the sums of a pass over the permutations
// (engine/effects.h): the limbs of many ranges added exactly, and the
// mean, sd and z of each level's share as the R front end forms them.
#ifndef COMPPERM_CAPI_MOMENTS_H
#define COMPPERM_CAPI_MOMENTS_H

#include <cstdint>

namespace compperm {
namespace capi {

using wide = __int128;

// The n sums held as four 32-bit limbs each (least significant first, the
// last signed: limbs[4 i .. 4 i + 3] sum i) added into total[0..n-1].
void add_limbs(const double *limbs, std::int64_t n, wide *total);

// The n sums total[0..n-1] as limbs again, in that normal form.
void to_limbs(const wide *total, std::int64_t n, double *limbs);

// The moments of the cells (cells = levels x categories, in share's order)
// over nperm permutations, from their limbs (8 a cell: S1, then S2) and the
// observed shares s: with v the value of a sum's normal limbs,
//     v = (((L4 2^32 + L3) 2^32 + L2) 2^32 + L1) 2^-62,
//     S1 = v1 / nperm,  S2 = v2 / nperm,
//     mean = s + S1,  sd = sqrt(max(S2 - S1 S1, 0)),  z = (s - mean) / sd,
// z NaN where it is not finite: the order and grouping in which R forms
// them, so that both give the same bits.
void pass_moments(const double *share, const double *limbs, std::int64_t cells,
                  double nperm, double *mean, double *sd, double *z);

}  // namespace capi
}  // namespace compperm

#endif
