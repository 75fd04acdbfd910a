// Whole-table summary statistics of a profile-variance vector, and the rule
// by which a permuted value is compared with the observed one.
#ifndef COMPPERM_STATS_SUMMARY_H
#define COMPPERM_STATS_SUMMARY_H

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

// A permuted value counts when it is >= the observed one; NaN on either side
// never counts (the IEEE comparison is false).
inline bool reaches(double permuted, double observed) {
  return permuted >= observed;
}

}  // namespace compperm

#endif
