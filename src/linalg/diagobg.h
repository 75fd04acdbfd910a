// Internal stages of the symmetric eigendecomposition DiagobgComp.
//
// The stages work on a column-major copy of the table: column c (c = 1..n)
// is the block a + (c - 1) * (n + 1), holding cell (r, c) at slot r
// (r = 1..n; slot 0 is unused). The rotations of the QL sweeps, the
// accumulation of the reflections and the final column exchanges all walk
// whole columns, which this layout makes contiguous. Every cell receives
// exactly the operations, in exactly the order, that it would receive in
// the table itself; only the order in which independent cells are visited
// differs, so the results are the same to the last bit.
#ifndef COMPPERM_LINALG_DIAGOBG_H
#define COMPPERM_LINALG_DIAGOBG_H

#include <cstddef>

#include "compperm.h"

namespace compperm {
namespace diagobg {

// Column c of the working copy of order n.
inline double *column(double *a, int n, int c) {
  return a + static_cast<std::size_t>(c - 1) * (static_cast<std::size_t>(n) + 1);
}

// Stages 1 and 2: Householder reduction of the symmetric matrix in a (lower
// triangle and diagonal) to tridiagonal form, then accumulation of the
// reflections. Afterwards d[1..n] is the diagonal, e[2..n] the off-diagonal
// of the tridiagonal form and a the orthogonal matrix of the reduction. u is
// scratch of n + 1 slots; e arrives zero-filled. Needs n >= 2.
void tridiagonalise(int n, double *a, double *u, vec d, vec e);

// Stage 3: QL iterations with implicit shifts on the tridiagonal form,
// every rotation applied to the columns of a. Returns false, leaving d, e
// and a in an unspecified state, when an eigenvalue has not split off after
// max_sweeps sweeps. Needs n >= 2.
bool ql_implicit(int n, double *a, vec d, vec e);

// Sweeps allowed per eigenvalue before the iteration is declared a failure.
constexpr int max_sweeps = 30;

}  // namespace diagobg
}  // namespace compperm

#endif
