// Whole-table summary statistics of a profile-variance vector, and the rule
// by which a permuted value is compared with the observed one.
#ifndef COMPPERM_STATS_SUMMARY_H
#define COMPPERM_STATS_SUMMARY_H

#include <cmath>

namespace compperm {

struct summary {
  double t1 = 0.0;  // sum_j V(j) / f(j)
  double t2 = 0.0;  // sum_j (ln(1 / f(j)) * V(j)) / (1 - f(j))
  double t3 = 0.0;  // sum_j V(j)
};

// Adds category j's terms when f > 0 (a NaN f does not qualify): 1/f is
// formed first, its logarithm times V, that product divided by (1 - f).
// f = 1 exactly makes the T2 term 0/0, a NaN.
void summary_add(summary &s, double V, double f);

// T1, T2, T3 over categories 1..ncat of the 1-based V and f, in increasing j.
summary summary_stats(const double *V, const double *f, int ncat);

// A permuted value x counts against the observed o when
//   x >= o - 1e-9 * |o|,
// evaluated as written: the product first, then the difference, then the
// comparison. A permutation that ties mathematically (equal groups that
// exchange their counts, say) sums the same terms in another order and may
// land a few ulps below o; the relative margin 1e-9 takes it in, far above
// the rounding of these sums and far below any genuine difference between
// two values of the statistics. NaN on either side never counts (the IEEE
// comparison is false).
// tie_floor(o) is the lowered reference o - 1e-9 * |o| that x is compared
// with. It is non-decreasing in o: the margin's rounding is far below the
// spacing of the doubles, so o1 < o2 never gives tie_floor(o1) >
// tie_floor(o2).
inline double tie_floor(double observed) {
  const double margin = 1e-9 * std::fabs(observed);
  return observed - margin;
}

inline bool reaches(double permuted, double observed) {
  return permuted >= tie_floor(observed);
}

}  // namespace compperm

#endif
