// Column statistics shared by the centring and scaling workers.
//
// Every statistic is a sum over the rows that starts from 0.0 (the zero fill
// of the statistics vector) and adds one term per row in increasing i. The
// rows are walked in the outer loop so that each row block is read once;
// every column's sum still receives its terms in increasing i.
#ifndef COMPPERM_LINALG_COLUMN_STATS_H
#define COMPPERM_LINALG_COLUMN_STATS_H

#include <cmath>
#include <limits>

#include "compperm.h"

namespace compperm {

// Table sizes: rows from slot 0 of row 0, columns from slot 0 of row 1.
inline int table_rows(tab X) { return static_cast<int>(X[0][0]); }
inline int table_cols(tab X) { return static_cast<int>(X[1][0]); }

// m[j] += sum_i X[i][j] * rw[i], j = 1..ncol (m arrives zero-filled).
inline void weighted_column_sums(tab X, vec rw, int nrow, int ncol, vec m) {
  for (int i = 1; i <= nrow; ++i) {
    const double *row = X[i];
    for (int j = 1; j <= ncol; ++j) m[j] = m[j] + row[j] * rw[i];
  }
}

// The scale guard: sqrt(1.0) = 1.0 for a statistic q <= 0.0 (-0.0 too),
// sqrt(q) otherwise; a NaN statistic passes through as NaN.
inline double guarded_scale(double q) {
  return q <= 0.0 ? std::sqrt(1.0) : std::sqrt(q);
}

// Every cell (i, j), i = 1..nrow, j = 1..ncol, becomes NaN: how a worker
// whose statistics vector could not be obtained shows that it failed.
inline void mark_table_nan(tab X, int nrow, int ncol) {
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j)
      X[i][j] = std::numeric_limits<double>::quiet_NaN();
}

}  // namespace compperm

#endif
