// The between-class inertia written literally from its definition, for the
// native tests and the fuzzer of testinter to compare with bit for bit.
#ifndef COMPPERM_TESTS_REFERENCE_INERTIA_H
#define COMPPERM_TESTS_REFERENCE_INERTIA_H

#include "statistics.h"

namespace reference {

// s = sum_k w_k sum_j Q_j m_kj^2 of the row-major n x p table X with row
// weights W, column weights Q and classes trunc(K[i]) in 1..nclass, where
// w_k sums the weights of class k and m_kj = (sum of X_ij W_i over its
// rows) / w_k: every sum in increasing index, as the library forms it.
inline double inertia(const reals &W, const reals &Q, int nclass,
               const reals &K, const reals &X, int n, int p) {
  reals w(nclass, 0.0), M(index{nclass} * p, 0.0);
  for (int i = 0; i < n; ++i) {
    const int k = static_cast<int>(K[i]) - 1;
    w[k] = w[k] + W[i];
  }
  for (int i = 0; i < n; ++i) {
    const int k = static_cast<int>(K[i]) - 1;
    for (int j = 0; j < p; ++j) {
      double &m = M[index{k} * p + j];
      m = X[index{i} * p + j] * W[i] + m;
    }
  }
  for (int k = 0; k < nclass; ++k)
    for (int j = 0; j < p; ++j) M[index{k} * p + j] /= w[k];
  double s = 0.0;
  for (int k = 0; k < nclass; ++k)
    for (int j = 0; j < p; ++j) {
      const double m = M[index{k} * p + j];
      s = s + ((m * m) * w[k]) * Q[j];
    }
  return s;
}

}  // namespace reference

#endif
