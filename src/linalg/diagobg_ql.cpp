// QL iterations with implicit shifts on a symmetric tridiagonal matrix, with
// the rotations accumulated in the columns of the column-major working copy
// of diagobg.h.
#include <cmath>

#include "diagobg.h"

namespace compperm {
namespace diagobg {

namespace {

// The first m in l..n-1 at which e[m] is negligible, n when there is none.
// Negligible means 1e-9 * (|d[m]| + |d[m+1]|) > |e[m]| (the sum formed
// first), or e[m] exactly zero: a sweep across an exactly zero e[m] would
// divide by zero (in the shift when m = l, in a rotation otherwise), so
// taking it as negligible changes no result that is otherwise defined, and
// it lets a block of exact zeros (as in the zero table) split off.
int split_point(int n, int l, const double *d, const double *e) {
  for (int m = l; m <= n - 1; ++m) {
    const double dd = std::fabs(d[m]) + std::fabs(d[m + 1]);
    if (1e-9 * dd > std::fabs(e[m]) || e[m] == 0.0) return m;
  }
  return n;
}

// Columns i and i + 1 of a rotated by (c, s), row by row:
// f = W(k, i+1); W(k, i+1) = W(k, i) s + c f; W(k, i) = W(k, i) c - f s.
// Rows are taken two at a time (the compiler can then pair them in one
// vector register; each row's arithmetic is unchanged).
void rotate_columns(int n, double *a, int i, double c, double s) {
  double *wi = column(a, n, i);
  double *wi1 = column(a, n, i + 1);
  int k = 1;
  for (; k + 1 <= n; k += 2) {
    const double f0 = wi1[k], f1 = wi1[k + 1];
    const double x0 = wi[k], x1 = wi[k + 1];
    wi1[k] = x0 * s + c * f0;
    wi1[k + 1] = x1 * s + c * f1;
    wi[k] = x0 * c - f0 * s;
    wi[k + 1] = x1 * c - f1 * s;
  }
  for (; k <= n; ++k) {
    const double f = wi1[k];
    wi1[k] = wi[k] * s + c * f;
    wi[k] = wi[k] * c - f * s;
  }
}

// One implicit-shift sweep over rows l..m (m > l), in the order:
//   shift  g = ((d[l+1] - d[l]) * 0.5) / e[l], r = sqrt(g g + 1),
//          g = (d[m] - d[l]) + e[l] / (g + sign(g) r)   (sign(0) = +1);
//   then for i = m-1 down to l, starting from s = c = 1, p = 0:
//          f = s e[i], b = c e[i];
//          |g| > |f|:  t = g / f, r = sqrt(t t + 1), e[i+1] = f r,
//                      s = 1 / r, c = t s;
//          otherwise:  t = f / g, r = sqrt(t t + 1), e[i+1] = g r,
//                      c = 1 / r, s = t c;
//          (each branch divides by the operand of smaller magnitude)
//          g = d[i+1] - p, r = (d[i] - g) s + (c + c) b, p = s r,
//          d[i+1] = g + p, g = r c - b, and columns i, i+1 rotated;
//   finally d[l] = d[l] - p, e[l] = g, e[m] = 0.
// The divisor of a branch is exactly zero only on structured input (the
// path Laplacian ((1,-1,0),(-1,2,-1),(0,-1,1)), many 0/1 tables), where the
// quotient would be infinite and the whole result NaN. The rotation is then
// taken as its limit, the one that annihilates f against g exactly:
//   f = 0, g != 0:  c = 1, s = 0, e[i+1] = g;
//   g = 0, f != 0:  c = 0, s = 1, e[i+1] = f;
// (both satisfy f = s e[i+1], g = c e[i+1]), and when f = g = 0 nothing is
// left to rotate: d[i+1] = d[i+1] - p, e[m] = 0 and the sweep ends there,
// without its final update. None of this touches an input whose sweeps never
// meet a zero divisor.
void sweep(int n, double *a, double *d, double *e, int l, int m) {
  double g = ((d[l + 1] - d[l]) * 0.5) / e[l];
  double r = std::sqrt(g * g + 1.0);
  const double sigma = g < 0.0 ? -1.0 : 1.0;
  g = (d[m] - d[l]) + e[l] / (g + sigma * r);
  double s = 1.0, c = 1.0, p = 0.0;
  for (int i = m - 1; i >= l; --i) {
    const double f = s * e[i];
    const double b = c * e[i];
    if (f == 0.0 && g == 0.0) {
      d[i + 1] = d[i + 1] - p;
      e[m] = 0.0;
      return;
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
    rotate_columns(n, a, i, c, s);
  }
  d[l] = d[l] - p;
  e[l] = g;
  e[m] = 0.0;
}

}  // namespace

// e[2..n] is first moved down to e[1..n-1] (e[m] then couples d[m] and
// d[m+1]) and e[n] = 0. Then for l = 1..n, sweeps run until e[l] is
// negligible, at most max_sweeps of them.
bool ql_implicit(int n, double *a, vec d, vec e) {
  for (int k = 2; k <= n; ++k) e[k - 1] = e[k];
  e[n] = 0.0;
  for (int l = 1; l <= n; ++l) {
    for (int sweeps = 0;; ++sweeps) {
      const int m = split_point(n, l, d, e);
      if (m == l) break;
      if (sweeps == max_sweeps) return false;
      sweep(n, a, d, e, l, m);
    }
  }
  return true;
}

}  // namespace diagobg
}  // namespace compperm
