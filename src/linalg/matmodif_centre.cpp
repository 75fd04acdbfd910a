// Weighted centring and scaling of the columns of a table in place, under
// row weights rw used as given (not normalised). With weights summing to 1,
// m is the weighted column mean, v the weighted variance and q the weighted
// mean square. Each statistic is finished over all rows before any cell is
// rewritten with it. A table with nrow <= 0 or ncol <= 0 is left unchanged;
// when the statistics vectors cannot be obtained every cell becomes NaN.
#include "column_stats.h"

#include "../storage/owned.h"

using compperm::owned_vec;

extern "C" {

// Centring: X[i][j] = X[i][j] - m[j], m[j] = sum_i X[i][j] * rw[i].
void matmodifcp(tab X, vec rw) {
  const int nrow = compperm::table_rows(X);
  if (nrow <= 0) return;
  const int ncol = compperm::table_cols(X);
  if (ncol <= 0) return;
  owned_vec m(ncol);
  if (!m.ok()) return compperm::mark_table_nan(X, nrow, ncol);
  compperm::weighted_column_sums(X, rw, nrow, ncol, m.get());
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j) X[i][j] = X[i][j] - m[j];
}

// Standardisation: X[i][j] = (X[i][j] - m[j]) / s[j] with
// v[j] = sum_i (rw[i] * (X[i][j] - m[j])) * (X[i][j] - m[j]) and s[j] its
// guarded square root (1 for v[j] <= 0, so a constant column is only
// centred).
void matmodifcn(tab X, vec rw) {
  const int nrow = compperm::table_rows(X);
  if (nrow <= 0) return;
  const int ncol = compperm::table_cols(X);
  if (ncol <= 0) return;
  owned_vec m(ncol), v(ncol);
  if (!m.ok() || !v.ok()) return compperm::mark_table_nan(X, nrow, ncol);
  compperm::weighted_column_sums(X, rw, nrow, ncol, m.get());
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j) {
      const double dev = X[i][j] - m[j];
      v[j] = v[j] + (rw[i] * dev) * dev;
    }
  for (int j = 1; j <= ncol; ++j) v[j] = compperm::guarded_scale(v[j]);
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j) X[i][j] = (X[i][j] - m[j]) / v[j];
}

// Scaling without centring: X[i][j] = X[i][j] / s[j] with
// q[j] = sum_i (rw[i] * X[i][j]) * X[i][j] and s[j] its guarded square root.
void matmodifcs(tab X, vec rw) {
  const int nrow = compperm::table_rows(X);
  if (nrow <= 0) return;
  const int ncol = compperm::table_cols(X);
  if (ncol <= 0) return;
  owned_vec q(ncol);
  if (!q.ok()) return compperm::mark_table_nan(X, nrow, ncol);
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j) q[j] = q[j] + (rw[i] * X[i][j]) * X[i][j];
  for (int j = 1; j <= ncol; ++j) q[j] = compperm::guarded_scale(q[j]);
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j) X[i][j] = X[i][j] / q[j];
}

}  // extern "C"
