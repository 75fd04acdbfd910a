// A distance table to the weighted double-centred table of -d^2/2, in place.
#include <limits>

#include "compperm.h"
#include "../storage/owned.h"

extern "C" {

// With n the rows of D (D has at least n columns) and weights wt used as
// given:
//   D[i][j] = -((D[i][j] * D[i][j]) * 0.5),
//   m[i]    = sum_j wt[j] * D[i][j]         (row means of the new table),
//   M       = sum_j wt[j] * m[j],
//   D[i][j] = ((D[i][j] - m[i]) - m[j]) + M.
// The mean of row j stands in for the mean of column j; for a symmetric D
// they agree, and a non-symmetric D gives a non-symmetric result by the same
// formulas. For Euclidean distances and weights summing to 1 the result
// holds the inner products of the points about their weighted mean. Returns
// 1 on every path; when the row means cannot be stored every cell (i, j)
// becomes NaN.
int dtodelta(tab D, vec wt) {
  const int n = static_cast<int>(D[0][0]);
  if (n <= 0) return 1;
  compperm::owned_vec m(n);
  if (!m.ok()) {
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j)
        D[i][j] = std::numeric_limits<double>::quiet_NaN();
    return 1;
  }
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) D[i][j] = -((D[i][j] * D[i][j]) * 0.5);
  for (int i = 1; i <= n; ++i) {
    double s = 0.0;
    for (int j = 1; j <= n; ++j) s = s + wt[j] * D[i][j];
    m[i] = s;
  }
  double M = 0.0;
  for (int j = 1; j <= n; ++j) M = M + wt[j] * m[j];
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) D[i][j] = ((D[i][j] - m[i]) - m[j]) + M;
  return 1;
}

}  // extern "C"
