// A literal transcription of the eigendecomposition, working directly on the
// row-major table w as the textbook formulation does: the reference that the
// library's column-major DiagobgComp must match bit for bit. It carries the
// same termination rules (an exactly zero e[m] is negligible, at most 30
// sweeps per eigenvalue, non-finite values fail) so that both can be compared
// on every input. Used by the eigen tests and the eigen benchmark; it is not
// part of the library.
#ifndef COMPPERM_TESTS_REFERENCE_EIGEN_H
#define COMPPERM_TESTS_REFERENCE_EIGEN_H

#include <cmath>
#include <limits>
#include <vector>

#include "compperm.h"

namespace reference {

inline void fail(int n, tab w, vec d, int *rank) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int k = 1; k <= n; ++k) d[k] = nan;
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= n; ++c) w[r][c] = nan;
  *rank = 0;
}

inline void diagobg(int n, tab w, vec d, int *rank) {
  if (n < 1) {
    *rank = 0;
    return;
  }
  if (n == 1) {
    d[1] = w[1][1];
    w[1][1] = 1.0;
    *rank = 1;
    return;
  }
  for (int i = 1; i <= n; ++i)
    for (int k = 1; k <= i; ++k)
      if (!std::isfinite(w[i][k])) return fail(n, w, d, rank);
  std::vector<double> e(n + 1, 0.0);

  // Householder reduction.
  for (int i = n; i >= 2; --i) {
    const int l = i - 1;
    double h = 0.0;
    if (l > 1) {
      double scale = 0.0;
      for (int k = 1; k <= l; ++k) scale = scale + std::fabs(w[i][k]);
      if (scale == 0.0) {
        e[i] = w[i][l];
      } else {
        for (int k = 1; k <= l; ++k) {
          w[i][k] = w[i][k] / scale;
          h = h + w[i][k] * w[i][k];
        }
        double f = w[i][l];
        double g = f >= 0.0 ? -std::sqrt(h) : std::sqrt(h);
        e[i] = g * scale;
        h = h - f * g;
        w[i][l] = f - g;
        f = 0.0;
        for (int j = 1; j <= l; ++j) {
          w[j][i] = (w[i][j] / h) / scale;
          g = 0.0;
          for (int k = 1; k <= j; ++k) g = g + w[j][k] * w[i][k];
          for (int k = j + 1; k <= l; ++k) g = g + w[k][j] * w[i][k];
          e[j] = g / h;
          f = f + e[j] * w[i][j];
        }
        const double hh = (f * 0.5) / h;
        for (int j = 1; j <= l; ++j) {
          f = w[i][j];
          g = e[j] - hh * f;
          e[j] = g;
          for (int k = 1; k <= j; ++k)
            w[j][k] = (w[j][k] - e[k] * f) - w[i][k] * g;
        }
        for (int k = 1; k <= l; ++k) w[i][k] = w[i][k] * scale;
      }
    } else {
      e[i] = w[i][l];
    }
    d[i] = h;
  }
  e[1] = 0.0;
  d[1] = 0.0;

  // Accumulation of the transformations.
  for (int i = 1; i <= n; ++i) {
    const int l = i - 1;
    if (d[i] != 0.0) {
      for (int j = 1; j <= l; ++j) {
        double g = 0.0;
        for (int k = 1; k <= l; ++k) g = g + w[i][k] * w[k][j];
        for (int k = 1; k <= l; ++k) w[k][j] = w[k][j] - w[k][i] * g;
      }
    }
    d[i] = w[i][i];
    w[i][i] = 1.0;
    for (int k = 1; k <= l; ++k) {
      w[i][k] = 0.0;
      w[k][i] = 0.0;
    }
  }

  // QL with implicit shifts.
  for (int k = 2; k <= n; ++k) e[k - 1] = e[k];
  e[n] = 0.0;
  for (int l = 1; l <= n; ++l) {
    for (int sweeps = 0;; ++sweeps) {
      int m = l;
      for (; m <= n - 1; ++m) {
        const double dd = std::fabs(d[m]) + std::fabs(d[m + 1]);
        if (1e-9 * dd > std::fabs(e[m]) || e[m] == 0.0) break;
      }
      if (m == l) break;
      if (sweeps == 30) return fail(n, w, d, rank);
      double g = ((d[l + 1] - d[l]) * 0.5) / e[l];
      double r = std::sqrt(g * g + 1.0);
      const double sigma = g < 0.0 ? -1.0 : 1.0;
      g = (d[m] - d[l]) + e[l] / (g + sigma * r);
      double s = 1.0, c = 1.0, p = 0.0;
      for (int i = m - 1; i >= l; --i) {
        double f = s * e[i];
        const double b = c * e[i];
        // An exactly zero divisor: the limit rotation, or, when f and g are
        // both zero, the end of the sweep.
        if (f == 0.0 && g == 0.0) {
          d[i + 1] = d[i + 1] - p;
          e[m] = 0.0;
          goto next_sweep;
        }
        if (f == 0.0) {
          e[i + 1] = g;
          c = 1.0;
          s = 0.0;
        } else if (g == 0.0) {
          e[i + 1] = f;
          c = 0.0;
          s = 1.0;
        } else if (std::fabs(g) > std::fabs(f)) {
          const double t = g / f;
          r = std::sqrt(t * t + 1.0);
          e[i + 1] = f * r;
          s = 1.0 / r;
          c = t * s;
        } else {
          const double t = f / g;
          r = std::sqrt(t * t + 1.0);
          e[i + 1] = g * r;
          c = 1.0 / r;
          s = t * c;
        }
        g = d[i + 1] - p;
        r = (d[i] - g) * s + (c + c) * b;
        p = s * r;
        d[i + 1] = g + p;
        g = r * c - b;
        for (int k = 1; k <= n; ++k) {
          f = w[k][i + 1];
          w[k][i + 1] = w[k][i] * s + c * f;
          w[k][i] = w[k][i] * c - f * s;
        }
      }
      d[l] = d[l] - p;
      e[l] = g;
      e[m] = 0.0;
    next_sweep:;
    }
  }
  for (int k = 1; k <= n; ++k)
    if (!std::isfinite(d[k])) return fail(n, w, d, rank);
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= n; ++c)
      if (!std::isfinite(w[r][c])) return fail(n, w, d, rank);

  // Descending selection sort.
  for (int i = 1; i <= n - 1; ++i) {
    int k = i;
    double p = d[i];
    for (int j = i + 1; j <= n; ++j)
      if (d[j] >= p) {
        k = j;
        p = d[j];
      }
    if (k != i) {
      d[k] = d[i];
      d[i] = p;
      for (int j = 1; j <= n; ++j) {
        const double t = w[j][i];
        w[j][i] = w[j][k];
        w[j][k] = t;
      }
    }
  }

  // Relative threshold and rank.
  *rank = 0;
  for (int k = 1; k <= n; ++k) {
    if (d[k] / d[1] < 1e-7)
      d[k] = 0.0;
    else if (d[k] != 0.0)
      *rank = *rank + 1;
  }
}

}  // namespace reference

#endif
