// Householder reduction of a symmetric matrix to tridiagonal form and the
// accumulation of its reflections, on the column-major working copy of
// diagobg.h. W(r, c) below is cell (r, c) of that copy.
#include <cmath>

#include "diagobg.h"

namespace compperm {
namespace diagobg {

namespace {

// y[k] = y[k] - x[k] * g for k = from..to. Two rows per step, so that the
// compiler can pair them in one vector register; each row's arithmetic is
// unchanged.
inline void subtract_multiple(double *y, const double *x, double g, int from,
                              int to) {
  int k = from;
  for (; k + 1 <= to; k += 2) {
    const double y0 = y[k] - x[k] * g;
    const double y1 = y[k + 1] - x[k + 1] * g;
    y[k] = y0;
    y[k + 1] = y1;
  }
  for (; k <= to; ++k) y[k] = y[k] - x[k] * g;
}

// y[k] = y[k] + x[k] * g for k = from..to, two rows per step.
inline void add_multiple(double *y, const double *x, double g, int from,
                         int to) {
  int k = from;
  for (; k + 1 <= to; k += 2) {
    const double y0 = y[k] + x[k] * g;
    const double y1 = y[k + 1] + x[k + 1] * g;
    y[k] = y0;
    y[k + 1] = y1;
  }
  for (; k <= to; ++k) y[k] = y[k] + x[k] * g;
}

// p[j] = sum_{k=1..j} W(j, k) u[k] + sum_{k=j+1..l} W(k, j) u[k] for
// j = 1..l: the symmetric matrix held in the lower triangle of rows and
// columns 1..l times u, each sum one accumulator over k = 1..l in
// increasing order.
//
// The product is taken column by column: column k first adds its term
// W(j, k) u[k] to every sum j >= k (the row parts), after which sum k has
// all of its row part and goes on down column k (its column part). Columns
// come four at a time, so that the four column parts run side by side; the
// first terms are staggered because column k's part starts at row k + 1.
void lower_times(int n, double *a, const double *u, int l, double *p) {
  for (int j = 1; j <= l; ++j) p[j] = 0.0;
  int k = 1;
  for (; k + 3 <= l; k += 4) {
    const double *c0 = column(a, n, k), *c1 = column(a, n, k + 1),
                 *c2 = column(a, n, k + 2), *c3 = column(a, n, k + 3);
    add_multiple(p, c0, u[k], k, l);
    add_multiple(p, c1, u[k + 1], k + 1, l);
    add_multiple(p, c2, u[k + 2], k + 2, l);
    add_multiple(p, c3, u[k + 3], k + 3, l);
    double g0 = p[k], g1 = p[k + 1], g2 = p[k + 2], g3 = p[k + 3];
    g0 = g0 + c0[k + 1] * u[k + 1];
    g0 = g0 + c0[k + 2] * u[k + 2];
    g1 = g1 + c1[k + 2] * u[k + 2];
    g0 = g0 + c0[k + 3] * u[k + 3];
    g1 = g1 + c1[k + 3] * u[k + 3];
    g2 = g2 + c2[k + 3] * u[k + 3];
    for (int m = k + 4; m <= l; ++m) {
      const double um = u[m];
      g0 = g0 + c0[m] * um;
      g1 = g1 + c1[m] * um;
      g2 = g2 + c2[m] * um;
      g3 = g3 + c3[m] * um;
    }
    p[k] = g0;
    p[k + 1] = g1;
    p[k + 2] = g2;
    p[k + 3] = g3;
  }
  for (; k <= l; ++k) {
    const double *ck = column(a, n, k);
    add_multiple(p, ck, u[k], k, l);
    double g = p[k];
    for (int m = k + 1; m <= l; ++m) g = g + ck[m] * u[m];
    p[k] = g;
  }
}

// W(j, k) = (W(j, k) - e[k] * u[j]) - u[k] * e[j] for j = k..l: column k
// of the rank-two update, two rows per step.
inline void rank_two_column(double *ck, double ek, double uk, const double *u,
                            const double *e, int k, int l) {
  int j = k;
  for (; j + 1 <= l; j += 2) {
    const double y0 = (ck[j] - ek * u[j]) - uk * e[j];
    const double y1 = (ck[j + 1] - ek * u[j + 1]) - uk * e[j + 1];
    ck[j] = y0;
    ck[j + 1] = y1;
  }
  for (; j <= l; ++j) ck[j] = (ck[j] - ek * u[j]) - uk * e[j];
}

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
// None of the sums reads column i or e, so all of them can be formed
// before any e[j] is divided by h. The rank-two update only uses e[k] for
// k <= j, which are all final once every e[j] has been updated, so the
// update can run down the columns.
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

  lower_times(n, a, u, l, e);
  f = 0.0;
  for (int j = 1; j <= l; ++j) {
    e[j] = e[j] / h;
    f = f + e[j] * u[j];
  }

  const double hh = (f * 0.5) / h;
  for (int j = 1; j <= l; ++j) e[j] = e[j] - hh * u[j];
  for (int k = 1; k <= l; ++k)
    rank_two_column(column(a, n, k), e[k], u[k], u, e, k, l);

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
//
// A column's reflection reads only itself, row i and column i, none of
// which another column's reflection changes, so the columns are taken four
// at a time: their four sums run side by side (each still over k = 1..l in
// increasing order), which keeps the adder busy instead of waiting on one
// chain of additions.
void accumulate(int n, double *a, double *u, vec d) {
  for (int i = 1; i <= n; ++i) {
    const int l = i - 1;
    double *ci = column(a, n, i);
    if (d[i] != 0.0) {
      for (int k = 1; k <= l; ++k) u[k] = column(a, n, k)[i];
      int j = 1;
      for (; j + 3 <= l; j += 4) {
        double *c0 = column(a, n, j), *c1 = column(a, n, j + 1),
               *c2 = column(a, n, j + 2), *c3 = column(a, n, j + 3);
        double g0 = 0.0, g1 = 0.0, g2 = 0.0, g3 = 0.0;
        for (int k = 1; k <= l; ++k) {
          const double uk = u[k];
          g0 = g0 + uk * c0[k];
          g1 = g1 + uk * c1[k];
          g2 = g2 + uk * c2[k];
          g3 = g3 + uk * c3[k];
        }
        subtract_multiple(c0, ci, g0, 1, l);
        subtract_multiple(c1, ci, g1, 1, l);
        subtract_multiple(c2, ci, g2, 1, l);
        subtract_multiple(c3, ci, g3, 1, l);
      }
      for (; j <= l; ++j) {
        double *cj = column(a, n, j);
        double g = 0.0;
        for (int k = 1; k <= l; ++k) g = g + u[k] * cj[k];
        subtract_multiple(cj, ci, g, 1, l);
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
