// The weighted trace trace(X' D L X Q), D = diag(d), Q = diag(q).
#include <limits>

#include "compperm.h"
#include "../storage/owned.h"

extern "C" {

// X of n x p, L of n x n, d of n and q of p entries (their stored lengths
// are not read). T = L X (prodmatABC), then row i of T times d[i] (the row
// factors come after the product with L, not before it), U = X' T
// (prodmatAtBC), and the result sum_{i=1..p} U[i][i] * q[i] in increasing i.
// X of no rows or no columns gives 0.0 (U is then zero, or has no diagonal).
// When the two temporaries cannot be obtained the result is NaN.
double traceXtdLXq(tab X, tab L, vec d, vec q) {
  const int n = static_cast<int>(X[0][0]), p = static_cast<int>(X[1][0]);
  compperm::owned_tab T(n, p), U(p, p);
  if (!T.ok() || !U.ok()) return std::numeric_limits<double>::quiet_NaN();
  prodmatABC(L, X, T.get());
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= p; ++j) T[i][j] = T[i][j] * d[i];
  prodmatAtBC(X, T.get(), U.get());
  double s = 0.0;
  for (int i = 1; i <= p; ++i) s = s + U[i][i] * q[i];
  return s;
}

}  // extern "C"
