// The count output of the tests whose names end in 2: ncat + 3 doubles,
// added to. Position j - 1 counts category j, positions ncat, ncat + 1 and
// ncat + 2 count T1, T2 and T3: each holds the number of permutations whose
// value reached the observed one (summary.h: reaches), or NaN where the
// observed value is NaN.
#ifndef COMPPERM_STATS_COUNT_OUTPUT_H
#define COMPPERM_STATS_COUNT_OUTPUT_H

#include <cmath>
#include <limits>

#include "summary.h"

namespace compperm {

// Adds one permutation to the counts. V and S are the observed variance and
// statistics; Vp and fp the permutation's variance and the frequencies its
// statistics are built from (1-based, slots 1..ncat). For j = 1..ncat:
// res[j-1] += 1 when Vp(j) reaches V(j); the permutation's T1, T2, T3 take
// the terms of every category with fp(j) > 0 in increasing j; then each of
// res[ncat..ncat+2] grows by 1 when its statistic reaches the observed one.
// A NaN on either side never counts.
inline void count_permutation(const double *V, const summary &S,
                              const double *Vp, const double *fp, int ncat,
                              double *res) {
  summary Sp;
  for (int j = 1; j <= ncat; ++j) {
    if (reaches(Vp[j], V[j])) res[j - 1] = res[j - 1] + 1.0;
    summary_add(Sp, Vp[j], fp[j]);
  }
  if (reaches(Sp.t1, S.t1)) res[ncat] = res[ncat] + 1.0;
  if (reaches(Sp.t2, S.t2)) res[ncat + 1] = res[ncat + 1] + 1.0;
  if (reaches(Sp.t3, S.t3)) res[ncat + 2] = res[ncat + 2] + 1.0;
}

// A count against an undefined observed value means nothing, and a count
// of 0 would read as the most significant result: every position whose
// observed value (V(j), T1, T2 or T3) is NaN receives NaN, added once per
// call that performs at least one permutation.
inline void mark_undefined(const double *V, const summary &S, int ncat,
                           double *res) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int j = 1; j <= ncat; ++j)
    if (std::isnan(V[j])) res[j - 1] = res[j - 1] + nan;
  if (std::isnan(S.t1)) res[ncat] = res[ncat] + nan;
  if (std::isnan(S.t2)) res[ncat + 1] = res[ncat + 1] + nan;
  if (std::isnan(S.t3)) res[ncat + 2] = res[ncat + 2] + nan;
}

}  // namespace compperm

#endif
