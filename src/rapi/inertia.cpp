// .Call routine for R: the inertia test's observed value and a range of its
// permutations, dealt on the counter-based streams of the run's seed text
// (stats/inertia.h: inertia_dealt), so that a range gives the same values
// in whichever call computes it.
//
// Every argument is checked before any storage is obtained; an R error is
// raised only where no C++ object is alive (a longjmp would skip its
// destructor).
#include "rapi.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "args.h"
#include "interrupt.h"
#include "../random/permuter.h"
#include "../random/stream.h"
#include "../stats/inertia.h"

// X: the n x p double matrix (n >= 1, p >= 0); row_w (n) and col_w (p):
// double weights; classes: n integer codes in 1..nclass; nclass: one
// integer >= 1; seed: the run's seed text; first, count: the permutations
// first..first + count - 1 of the run (first >= 1, count >= 0, the last at
// most 2^53). Returns count + 1 doubles: the observed inertia, then the
// permutations' in order; NULL after an interrupt.
extern "C" SEXP compperm_inertia(SEXP X, SEXP row_w, SEXP col_w, SEXP classes,
                                 SEXP nclass, SEXP seed, SEXP first,
                                 SEXP count) {
  if (TYPEOF(X) != REALSXP || !Rf_isMatrix(X))
    Rf_error("'X' must be a double matrix");
  const int *dim = INTEGER(Rf_getAttrib(X, R_DimSymbol));
  const int n = dim[0], p = dim[1];
  if (n < 1) Rf_error("'X' must have at least one row");
  if (TYPEOF(row_w) != REALSXP || XLENGTH(row_w) != n)
    Rf_error("'row.w' must be a double vector of %d weights, one per row", n);
  if (TYPEOF(col_w) != REALSXP || XLENGTH(col_w) != p)
    Rf_error("'col.w' must be a double vector of %d weights, one per column", p);
  using compperm::rapi::read_whole;
  double k = 0, f = 0, c = 0;
  const char *e =
      read_whole(nclass, "nclass", 1, INT_MAX / compperm::inertia_block, k);
  if (e != nullptr) Rf_errorcall(R_NilValue, "%s", e);
  const int K = static_cast<int>(k);
  if (TYPEOF(classes) != INTSXP || XLENGTH(classes) != n)
    Rf_error("'classes' must be an integer vector of %d codes, one per row", n);
  const int *cl = INTEGER(classes);
  for (int r = 0; r < n; ++r)
    if (cl[r] < 1 || cl[r] > K) {
      if (cl[r] == NA_INTEGER)
        Rf_error("'classes' must hold codes in 1..%d: element %d is NA", K, r + 1);
      Rf_error("'classes' must hold codes in 1..%d: element %d is %d", K, r + 1,
               cl[r]);
    }
  const char *text = nullptr;
  if ((e = compperm::rapi::read_seed(seed, text)) != nullptr ||
      (e = compperm::rapi::read_range(first, count, f, c)) != nullptr)
    Rf_errorcall(R_NilValue, "%s", e);
  const int npermut = static_cast<int>(c);
  SEXP res = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(npermut) + 1));
  bool done = false, stopped = false;
  {
    compperm::stream_permuter src(
        compperm::run_key(text),
        static_cast<std::uint64_t>(f));
    compperm::rapi::interrupt_poll poll;
    src.set_poll(&poll);
    done = compperm::inertia_dealt(npermut, src, REAL(row_w), REAL(col_w), K,
                                   cl, REAL(X), n, p, REAL(res));
    stopped = poll.stopped();
  }
  UNPROTECT(1);
  if (stopped) return R_NilValue;
  if (!done)
    Rf_error("the engine could not obtain the working storage of the inertia "
             "test (%d rows x %d columns)", n, p);
  return res;
}
