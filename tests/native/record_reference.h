// Straightforward reference computations for the record-based tests: count
// tables built cell by cell, the profile variance and T1, T2, T3 written out
// from their formulas, in the order in which the library sums.
#ifndef COMPPERM_TESTS_RECORD_REFERENCE_H
#define COMPPERM_TESTS_RECORD_REFERENCE_H

#include <cmath>
#include <vector>

namespace reference {

using table = std::vector<std::vector<double>>;  // 0-based rows and columns

// V(j) = sum_i r(i) (p(i,j) / r(i) - c(j))^2 with p = x / total,
// r(i) = sum_j p(i,j), c(j) = sum_i p(i,j); f receives c.
inline std::vector<double> variance(const table &x, int total,
                                    std::vector<double> *f = nullptr) {
  const size_t nr = x.size(), nc = nr ? x[0].size() : 0;
  table p(nr, std::vector<double>(nc));
  std::vector<double> r(nr, 0.0), c(nc, 0.0), V(nc, 0.0);
  for (size_t i = 0; i < nr; ++i)
    for (size_t j = 0; j < nc; ++j) {
      p[i][j] = x[i][j] / static_cast<double>(total);
      c[j] = c[j] + p[i][j];
      r[i] = r[i] + p[i][j];
    }
  for (size_t j = 0; j < nc; ++j)
    for (size_t i = 0; i < nr; ++i) {
      const double d = p[i][j] / r[i] - c[j];
      V[j] = V[j] + (r[i] * d) * d;
    }
  if (f) *f = c;
  return V;
}

struct stats {
  double t1 = 0, t2 = 0, t3 = 0;
};

inline stats summary(const std::vector<double> &V, const std::vector<double> &f) {
  stats s;
  for (size_t j = 0; j < V.size(); ++j) {
    if (!(f[j] > 0)) continue;
    s.t1 = s.t1 + V[j] / f[j];
    s.t2 = s.t2 + (std::log(1.0 / f[j]) * V[j]) / (1.0 - f[j]);
    s.t3 = s.t3 + V[j];
  }
  return s;
}

// x counts against the observed o when x >= o - 1e-9 |o| (NaN never).
inline bool reaches(double x, double o) {
  const double threshold = o - 1e-9 * std::fabs(o);
  return x >= threshold;
}

// Adds one permutation's counts (ncat + 3 positions) the way the tests do.
inline void count(const std::vector<double> &V, const stats &S,
                  const std::vector<double> &Vp, const std::vector<double> &fp,
                  std::vector<double> &res) {
  const size_t nc = V.size();
  for (size_t j = 0; j < nc; ++j)
    if (reaches(Vp[j], V[j])) res[j] += 1.0;
  const stats Sp = summary(Vp, fp);
  if (reaches(Sp.t1, S.t1)) res[nc] += 1.0;
  if (reaches(Sp.t2, S.t2)) res[nc + 1] += 1.0;
  if (reaches(Sp.t3, S.t3)) res[nc + 2] += 1.0;
}

// Once per call with permutations: NaN added where the observed is NaN.
inline void mark_undefined(const std::vector<double> &V, const stats &S,
                           std::vector<double> &res) {
  const size_t nc = V.size();
  const double observed[] = {S.t1, S.t2, S.t3};
  for (size_t j = 0; j < nc; ++j)
    if (std::isnan(V[j])) res[j] += NAN;
  for (size_t t = 0; t < 3; ++t)
    if (std::isnan(observed[t])) res[nc + t] += NAN;
}

}  // namespace reference

#endif
