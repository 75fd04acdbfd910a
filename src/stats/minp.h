// Westfall and Young's step-down min-P adjustment of the per-category
// permutation p-values, from the observed values and the permuted rows.
//
// Rows b = 0..B, row 0 the observed values o_j, row b permutation b (B =
// nperm). In category j every row's value x_bj becomes the count
//   c_bj = #{b' in 0..B : x_b'j reaches x_bj}   (summary.h: reaches),
// n = B + 1 for a NaN x_bj; c_0j / n is the raw p-value. With the
// categories of defined o_j ordered r_1..r_k by increasing c_0 (ties by
// category), Q_b,i = min(c_b,r_i, ..., c_b,r_k), and
//   hits_i = #{b in 0..B : Q_b,i <= c_0,r_i},
// the adjusted p-value of r_i is max(hits_1, ..., hits_i, c_0,r_i) / n.
// The comparisons are of whole counts, so no rounding enters them.
#ifndef COMPPERM_STATS_MINP_H
#define COMPPERM_STATS_MINP_H

#include <cstdint>

#include "../random/permuter.h"

namespace compperm {

// observed[0..ncat-1] are the o_j, perm the nperm x ncat permuted values by
// column (x_bj at perm[j * nperm + b - 1], j from 0, as R holds a matrix),
// values finite or NaN. adj[j] receives the adjusted p-value of category j,
// NaN where o_j is NaN. nperm >= 1, ncat >= 0. Working storage of
// O(nperm + ncat); false, adj untouched, when it cannot be obtained, or
// when poll (asked before each category's column, as a column of a long
// run may take a while) says stop.
bool minp_adjust(const double *observed, const double *perm, int nperm,
                 int ncat, double *adj, stop_poll *poll = nullptr);

}  // namespace compperm

#endif
