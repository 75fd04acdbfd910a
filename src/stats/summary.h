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

// The factors of a category's terms that depend on its frequency f alone:
// whether it takes part (f > 0; a NaN f does not), ln(1 / f) (1/f formed
// first) and 1 - f. Formed once where many rows share one f.
struct summary_factors {
  explicit summary_factors(double f)
      : f(f), log_inverse(std::log(1.0 / f)), complement(1.0 - f),
        used(f > 0.0) {}
  double f, log_inverse, complement;
  bool used;
};

// Adds a category's terms when it takes part: V / f, (ln(1 / f) * V) /
// (1 - f) and V. f = 1 exactly makes the T2 term 0/0, a NaN.
inline void summary_add(summary &s, double V, const summary_factors &k) {
  if (!k.used) return;
  s.t1 = s.t1 + V / k.f;
  s.t2 = s.t2 + (k.log_inverse * V) / k.complement;
  s.t3 = s.t3 + V;
}

// The same with the factors of f formed on the spot (inline: the count of
// every permutation calls it once a category).
inline void summary_add(summary &s, double V, double f) {
  if (!(f > 0.0)) return;
  summary_add(s, V, summary_factors(f));
}

// T1, T2, T3 over categories 1..ncat of the 1-based V and f, in increasing j.
summary summary_stats(const double *V, const double *f, int ncat);

// The relative margin of a tie (below).
constexpr double tie_margin = 1e-9;

// A permuted value x counts against the observed o when
//   x >= o - tie_margin * |o|,   tie_margin = 1e-9,
// evaluated as written: the product first, then the difference, then the
// comparison. A permutation that ties mathematically (equal groups that
// exchange their counts, say) sums the same terms in another order and may
// land a few ulps below o; the relative margin 1e-9 takes it in, far above
// the rounding of these sums and far below any genuine difference between
// two values of the statistics. NaN on either side never counts (the IEEE
// comparison is false).
// tie_floor(o) is the lowered reference o - tie_margin * |o| that x is
// compared with. It is non-decreasing in o: the margin's rounding is far
// below the spacing of the doubles, so o1 < o2 never gives tie_floor(o1) >
// tie_floor(o2).
inline double tie_floor(double observed) {
  const double margin = tie_margin * std::fabs(observed);
  return observed - margin;
}

inline bool reaches(double permuted, double observed) {
  return permuted >= tie_floor(observed);
}

}  // namespace compperm

#endif
