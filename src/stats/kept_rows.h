// Counts of the permutations from their kept rows of per-category values:
// what the counting entry points add up, formed afterwards from the rows
// that a run kept (for the min-P adjustment, or for the user).
#ifndef COMPPERM_STATS_KEPT_ROWS_H
#define COMPPERM_STATS_KEPT_ROWS_H

namespace compperm {

// V[0..ncat-1] the observed values, f[0..ncat-1] the frequencies the
// statistics take, perm the nperm x ncat permuted values by column (x_bj at
// perm[j * nperm + b], j and b from 0, as R holds a matrix). count[j]
// receives the number of rows b whose x_bj reaches V_j; count[ncat],
// count[ncat + 1], count[ncat + 2] the number whose T1, T2, T3, formed from
// the row and f in increasing j (summary.h: summary_add), reach those of V
// and f (summary.h: reaches; a NaN on either side never counts). Working
// storage of 3 x nperm doubles; false, count untouched, when it cannot be
// obtained.
bool count_kept_rows(const double *V, const double *f, const double *perm,
                     int nperm, int ncat, double *count);

}  // namespace compperm

#endif
