// Goodness of fit of drawn counts to an exact law, for the tests of the
// table sampler: Pearson's statistic with sparse cells pooled, and its
// normal deviate.
#ifndef COMPPERM_TESTS_NATIVE_LAW_FIT_H
#define COMPPERM_TESTS_NATIVE_LAW_FIT_H

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

// Wilson-Hilferty: the standard normal deviate of a chi-square statistic x
// on df degrees of freedom (accurate to a few hundredths in the upper tail
// from df = 3 on). Tests ask for z < 4.5, a false alarm once in ~300 000.
inline double chi_square_z(double x, double df) {
  const double a = 2.0 / (9.0 * df);
  return (std::cbrt(x / df) - (1.0 - a)) / std::sqrt(a);
}

// Pearson's statistic of observed counts against expected ones, pooling the
// cells expected below 5 into one; returns the statistic and its df.
inline std::pair<double, double> pearson(const std::vector<double> &observed,
                                         const std::vector<double> &expected) {
  double x2 = 0, pool_o = 0, pool_e = 0;
  int cells = 0;
  for (std::size_t i = 0; i < observed.size(); ++i) {
    if (expected[i] < 5) {
      pool_o += observed[i];
      pool_e += expected[i];
      continue;
    }
    x2 += (observed[i] - expected[i]) * (observed[i] - expected[i]) / expected[i];
    ++cells;
  }
  if (pool_e > 0) {
    x2 += (pool_o - pool_e) * (pool_o - pool_e) / pool_e;
    ++cells;
  }
  return {x2, cells - 1.0};
}

#endif
