// .Call routine for R: the step-down min-P adjusted p-values of comptest's
// categories (stats/minp.h), from the observed values and the kept rows.
#include "rapi.h"

#include <cmath>
#include <climits>

#include "interrupt.h"
#include "../stats/minp.h"

// observed: a double vector of m values; perm: a double matrix of B >= 1
// rows and m columns, row b permutation b. Every value finite or NaN (NA).
// Returns the m adjusted p-values, NA where the observed value is NaN or NA;
// NULL when an interrupt stopped it (R/engine.R: engine_result raises it).
extern "C" SEXP compperm_minp(SEXP observed, SEXP perm) {
  if (TYPEOF(observed) != REALSXP)
    Rf_error("'observed' must be a double vector");
  if (TYPEOF(perm) != REALSXP || !Rf_isMatrix(perm))
    Rf_error("'perm' must be a double matrix");
  const R_xlen_t m = XLENGTH(observed);
  const int *dim = INTEGER(Rf_getAttrib(perm, R_DimSymbol));
  const int nperm = dim[0];
  if (static_cast<R_xlen_t>(dim[1]) != m)
    Rf_error("'perm' has %d columns for %lld observed values", dim[1],
             static_cast<long long>(m));
  if (nperm < 1) Rf_error("'perm' must have at least one row");
  if (XLENGTH(perm) != static_cast<R_xlen_t>(nperm) * m || nperm == INT_MAX)
    Rf_error("'perm' has %lld values, not rows x columns",
             static_cast<long long>(XLENGTH(perm)));
  const double *o = REAL(observed), *x = REAL(perm);
  for (R_xlen_t j = 0; j < m; ++j)
    if (std::isinf(o[j]))
      Rf_error("observed value %lld is infinite", static_cast<long long>(j + 1));
  const R_xlen_t len = XLENGTH(perm);
  for (R_xlen_t i = 0; i < len; ++i)
    if (std::isinf(x[i]))
      Rf_error("'perm' holds an infinite value in row %lld, column %lld",
               static_cast<long long>(i % nperm + 1),
               static_cast<long long>(i / nperm + 1));
  SEXP adj = PROTECT(Rf_allocVector(REALSXP, m));
  double *a = REAL(adj);
  bool ok, stopped;
  {
    compperm::rapi::interrupt_poll poll;
    ok = compperm::minp_adjust(o, x, nperm, static_cast<int>(m), a, &poll);
    stopped = poll.stopped();
  }
  if (!ok) {
    UNPROTECT(1);
    if (stopped) return R_NilValue;
    Rf_error("cannot obtain the working storage of the min-P adjustment "
             "(%d rows)", nperm + 1);
  }
  for (R_xlen_t j = 0; j < m; ++j)
    if (std::isnan(o[j])) a[j] = NA_REAL;
  UNPROTECT(1);
  return adj;
}
