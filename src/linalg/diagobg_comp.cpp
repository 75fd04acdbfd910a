// Eigenvalues and eigenvectors of a real symmetric matrix, in place, with
// the eigenvalues sorted into descending order, small ones set to zero and
// the rank counted.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

#include "compperm.h"
#include "diagobg.h"
#include "../storage/owned.h"
#include "../storage/zalloc.h"

namespace {

using compperm::diagobg::column;

const double not_a_number = std::numeric_limits<double>::quiet_NaN();

// The failure result: d[1..n] and every cell of w in 1..n x 1..n NaN, rank 0.
void fail(int n, tab w, vec d, int *rank) {
  for (int k = 1; k <= n; ++k) d[k] = not_a_number;
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= n; ++c) w[r][c] = not_a_number;
  *rank = 0;
}

// Copies the lower triangle and diagonal of w into the column-major working
// copy a (the cells above the diagonal are never read, so their input has no
// influence). Returns false when a copied value is not finite.
bool load_lower(int n, tab w, double *a) {
  bool finite = true;
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= r; ++c) {
      const double x = w[r][c];
      finite = finite && std::isfinite(x);
      column(a, n, c)[r] = x;
    }
  return finite;
}

// True when d[1..n] and every cell of a are finite.
bool all_finite(int n, double *a, const double *d) {
  for (int k = 1; k <= n; ++k)
    if (!std::isfinite(d[k])) return false;
  for (int c = 1; c <= n; ++c) {
    const double *ac = column(a, n, c);
    for (int r = 1; r <= n; ++r)
      if (!std::isfinite(ac[r])) return false;
  }
  return true;
}

// Stage 4, descending selection sort: for i = 1..n-1, the last largest of
// d[i..n] (d[j] >= p, so of equal values the last one wins) is exchanged
// with d[i], and the two eigenvector columns with it. Equal values still
// cause an exchange.
void sort_descending(int n, double *a, double *d) {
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
      double *ai = column(a, n, i), *ak = column(a, n, k);
      for (int r = 1; r <= n; ++r) std::swap(ai[r], ak[r]);
    }
  }
}

// Stage 5, relative threshold: d[k] = 0.0 when d[k] / d[1] < 1e-7, and the
// rank counts the nonzero values that remain. d[1] keeps its value (its
// quotient is 1, or NaN when it is 0); when d[1] > 0 the negative values are
// zeroed, when d[1] < 0 none is, when d[1] = 0 the negative ones are and the
// rank is 0.
int threshold_rank(int n, double *d) {
  int rank = 0;
  for (int k = 1; k <= n; ++k) {
    if (d[k] / d[1] < 1e-7)
      d[k] = 0.0;
    else if (d[k] != 0.0)
      ++rank;
  }
  return rank;
}

struct free_block {
  void operator()(double *p) const { std::free(p); }
};

}  // namespace

extern "C" {

// w holds the symmetric matrix of order n in its lower triangle and
// diagonal. On return column k of w is the unit eigenvector of d[k],
// d[1] >= d[2] >= ... >= d[n], values with d[k] / d[1] < 1e-7 are 0.0 and
// *rank counts the nonzero ones. Method: Householder reduction to
// tridiagonal form and QL iterations with implicit shifts (diagobg.h), then
// the sort and the threshold. n = 1 gives d[1] = w[1][1], w[1][1] = 1.0 and
// rank 1 whatever the value; n < 1 gives rank 0 and writes nothing else.
//
// The iteration is bounded: when an eigenvalue has not split off after
// max_sweeps sweeps, when the input or the computed values are not finite,
// or when working storage cannot be obtained, every d[k] and every cell of
// w become NaN and the rank is 0.
void DiagobgComp(int n, tab w, vec d, int *rank) {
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
  compperm::owned_vec e(n);
  // n columns of n + 1 slots, and one more block of n + 1 as row scratch.
  const std::size_t slots = static_cast<std::size_t>(n) + 1;
  std::unique_ptr<double, free_block> block(
      static_cast<double *>(compperm::zalloc(slots * slots, sizeof(double))));
  if (!e.ok() || !block) return fail(n, w, d, rank);
  double *a = block.get();
  double *u = a + static_cast<std::size_t>(n) * slots;

  if (!load_lower(n, w, a)) return fail(n, w, d, rank);
  compperm::diagobg::tridiagonalise(n, a, u, d, e.get());
  if (!compperm::diagobg::ql_implicit(n, a, d, e.get()) ||
      !all_finite(n, a, d))
    return fail(n, w, d, rank);
  sort_descending(n, a, d);
  *rank = threshold_rank(n, d);

  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= n; ++c) w[r][c] = column(a, n, c)[r];
}

}  // extern "C"
