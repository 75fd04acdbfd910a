// Ratios to the weighted column sum, m[j] = sum_i X[i][j] * rw[i] (the
// weighted mean when the weights sum to 1), in place. The column sums are
// finished over all rows before any cell is rewritten. A table with
// nrow <= 0 or ncol <= 0 is left unchanged; when the statistics vector
// cannot be obtained every cell becomes NaN.
#include "column_stats.h"

#include "../storage/owned.h"

using compperm::owned_vec;

extern "C" {

// X[i][j] = X[i][j] / m[j] - 1.0; a column whose m[j] is exactly 0.0
// becomes 0.0 throughout instead.
void matmodifcm(tab X, vec rw) {
  const int nrow = compperm::table_rows(X);
  if (nrow <= 0) return;
  const int ncol = compperm::table_cols(X);
  if (ncol <= 0) return;
  owned_vec m(ncol);
  if (!m.ok()) return compperm::mark_table_nan(X, nrow, ncol);
  compperm::weighted_column_sums(X, rw, nrow, ncol, m.get());
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j)
      X[i][j] = m[j] == 0.0 ? 0.0 : X[i][j] / m[j] - 1.0;
}

// Row profiles, then ratios: each row is divided by its sum
// t = sum_j X[i][j] (a row with t exactly 0.0 is left as it is), then
// X[i][j] = X[i][j] / m[j] - 1.0 with m from the profiles. The only guard is
// on the row sums: a column with m[j] = 0 takes the IEEE results of the
// division (an infinity minus 1, or NaN for 0/0).
void matmodiffc(tab X, vec rw) {
  const int nrow = compperm::table_rows(X);
  if (nrow <= 0) return;
  const int ncol = compperm::table_cols(X);
  if (ncol <= 0) return;
  owned_vec m(ncol);
  if (!m.ok()) return compperm::mark_table_nan(X, nrow, ncol);
  for (int i = 1; i <= nrow; ++i) {
    double *row = X[i];
    double t = 0.0;
    for (int j = 1; j <= ncol; ++j) t = t + row[j];
    if (t != 0.0)
      for (int j = 1; j <= ncol; ++j) row[j] = row[j] / t;
  }
  compperm::weighted_column_sums(X, rw, nrow, ncol, m.get());
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j) X[i][j] = X[i][j] / m[j] - 1.0;
}

}  // extern "C"
