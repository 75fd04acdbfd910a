// Between-class inertia of a weighted table, measured from zero.
#ifndef COMPPERM_STATS_INERTIA_H
#define COMPPERM_STATS_INERTIA_H

#include "compperm.h"

namespace compperm {

// s = sum_k w_k sum_j Q_j m_kj^2 over classes k = 1..nclass and columns
// j = 1..p, where k(i) = trunc(K[i]) is the class of row i, w_k the summed
// weight W[i] of its rows and m_kj = (sum of X[i][j] W[i] over its rows) / w_k.
// Rows i = 1..n are taken in increasing order for both sums
// (M[k][j] = X[i][j] * W[i] + M[k][j]), then M[k][j] = M[k][j] / w[k], then
// s = s + ((M[k][j] * M[k][j]) * w[k]) * Q[j] for k, then j, increasing.
//
// M (nclass x p) and w (nclass) are working storage that the worker clears
// itself, so repeated calls give what fresh zero-filled storage gives.
// Trusts every trunc(K[i]) to lie in 1..nclass. An empty or weightless class
// makes its means 0/0 and s NaN when p >= 1.
double inertia_between(const double *W, const double *Q, int nclass,
                       const double *K, tab X, int n, int p, tab M, vec w);

}  // namespace compperm

#endif
