// Householder reduction of a symmetric matrix to tridiagonal form and the
// accumulation of its reflections, on the column-major working copy of
// diagobg.h. W(r, c) below is cell (r, c) of that copy.
#include <cmath>

#include "diagobg.h"

namespace compperm {
namespace diagobg {

namespace {

// One reflection, for row i (l = i - 1 >= 2) of the reduced matrix held in
// the lower triangle of rows and columns 1..l, with u[1..l] = row i divided
// by scale = sum_k |W(i, k)| (nonzero). In the order of the classical
// scheme, with h = sum_k u[k]^2 on entry:
//   f = u[l], g = -sqrt(h) for f >= 0 else +sqrt(h) (opposite sign to f),
//   e[i] = g * scale, h = h - f * g, u[l] = f - g;
//   W(j, i) = (u[j] / h) / scale                            j = 1..l
//   e[j] = (sum_{k<=j} W(j, k) u[k] + sum_{k>j} W(k, j) u[k]) / h,
//          one accumulator over k = 1..l, f = sum_j e[j] * u[j]
//   hh = (f * 0.5) / h, e[j] = e[j] - hh * u[j]
//   W(j, k) = (W(j, k) - e[k] * u[j]) - u[k] * e[j]          k <= j <= l
//   u[k] = u[k] * scale (row i leaves multiplied back by scale).
// Returns the final h.
//
// The matrix-vector product is taken column by column: column k first adds
// its term W(j, k) u[k] to every row sum j >= k (the sum over the row part
// k <= j), after which row k's own sum is complete up to its diagonal term
// and continues down column k (the part k > j). Each sum thus still adds
// its terms in increasing k. The rank-two update only uses e[k] for k <= j,
// which are all final once every e[j] has been updated, so the update too
// can run down the columns.
double reflect_row(int n, double *a, double *u, int i, double scale, double h,
                   vec e) {
  const int l = i - 1;
  double f = u[l];
  double g = f >= 0.0 ? -std::sqrt(h) : std::sqrt(h);
  e[i] = g * scale;
  h = h - f * g;
  u[l] = f - g;

  double *ci = column(a, n, i);
  for (int j = 1; j <= l; ++j) ci[j] = (u[j] / h) / scale;

  for (int j = 1; j <= l; ++j) e[j] = 0.0;
  f = 0.0;
  for (int k = 1; k <= l; ++k) {
    const double *ck = column(a, n, k);
    const double uk = u[k];
    for (int j = k; j <= l; ++j) e[j] = e[j] + ck[j] * uk;
    double gk = e[k];
    for (int m = k + 1; m <= l; ++m) gk = gk + ck[m] * u[m];
    e[k] = gk / h;
    f = f + e[k] * u[k];
  }

  const double hh = (f * 0.5) / h;
  for (int j = 1; j <= l; ++j) e[j] = e[j] - hh * u[j];
  for (int k = 1; k <= l; ++k) {
    double *ck = column(a, n, k);
    const double ek = e[k], uk = u[k];
    for (int j = k; j <= l; ++j) ck[j] = (ck[j] - ek * u[j]) - uk * e[j];
  }

  for (int k = 1; k <= l; ++k) u[k] = u[k] * scale;
  return h;
}

// Stage 1, for i = n down to 2 (l = i - 1): row i is divided by
// scale = sum_{k=1..l} |W(i, k)| and reflected onto W(i, l) when l > 1 and
// scale is nonzero (reflect_row); otherwise e[i] = W(i, l) and no
// reflection is made. d[i] receives h (0.0 without a reflection), and
// finally e[1] = d[1] = 0.0.
void householder(int n, double *a, double *u, vec d, vec e) {
  for (int i = n; i >= 2; --i) {
    const int l = i - 1;
    for (int k = 1; k <= l; ++k) u[k] = column(a, n, k)[i];
    double h = 0.0;
    if (l > 1) {
      double scale = 0.0;
      for (int k = 1; k <= l; ++k) scale = scale + std::fabs(u[k]);
      if (scale == 0.0) {
        e[i] = u[l];
      } else {
        for (int k = 1; k <= l; ++k) {
          u[k] = u[k] / scale;
          h = h + u[k] * u[k];
        }
        h = reflect_row(n, a, u, i, scale, h, e);
        for (int k = 1; k <= l; ++k) column(a, n, k)[i] = u[k];
      }
    } else {
      e[i] = u[l];
    }
    d[i] = h;
  }
  e[1] = 0.0;
  d[1] = 0.0;
}

// Stage 2, for i = 1..n (l = i - 1): when a reflection was made for row i
// (d[i] nonzero), each column j = 1..l of the transformation built so far is
// reflected: g = sum_{k=1..l} W(i, k) * W(k, j), then
// W(k, j) = W(k, j) - W(k, i) * g for k = 1..l. Then d[i] = W(i, i),
// W(i, i) = 1.0 and row and column i are cleared off the diagonal.
void accumulate(int n, double *a, double *u, vec d) {
  for (int i = 1; i <= n; ++i) {
    const int l = i - 1;
    double *ci = column(a, n, i);
    if (d[i] != 0.0) {
      for (int k = 1; k <= l; ++k) u[k] = column(a, n, k)[i];
      for (int j = 1; j <= l; ++j) {
        double *cj = column(a, n, j);
        double g = 0.0;
        for (int k = 1; k <= l; ++k) g = g + u[k] * cj[k];
        for (int k = 1; k <= l; ++k) cj[k] = cj[k] - ci[k] * g;
      }
    }
    d[i] = ci[i];
    ci[i] = 1.0;
    for (int k = 1; k <= l; ++k) {
      column(a, n, k)[i] = 0.0;
      ci[k] = 0.0;
    }
  }
}

}  // namespace

void tridiagonalise(int n, double *a, double *u, vec d, vec e) {
  householder(n, a, u, d, e);
  accumulate(n, a, u, d);
}

}  // namespace diagobg
}  // namespace compperm
