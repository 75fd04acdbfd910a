// .Call routine for R: the counts of a run's permutations from its kept
// rows (stats/kept_rows.h).
#include "rapi.h"

#include "../stats/kept_rows.h"

// perm: a double matrix, one row per permutation and one column per
// category; V and f: double vectors of one value per column (the observed
// values and the frequencies the statistics take). Returns the ncat + 3
// counts, categories then T1, T2, T3.
extern "C" SEXP compperm_kept_counts(SEXP perm, SEXP V, SEXP f) {
  if (TYPEOF(perm) != REALSXP || !Rf_isMatrix(perm))
    Rf_error("'perm' must be a double matrix");
  const int *dim = INTEGER(Rf_getAttrib(perm, R_DimSymbol));
  const int nperm = dim[0], ncat = dim[1];
  if (TYPEOF(V) != REALSXP || XLENGTH(V) != ncat)
    Rf_error("'V' must be a double vector of %d values, one per column", ncat);
  if (TYPEOF(f) != REALSXP || XLENGTH(f) != ncat)
    Rf_error("'f' must be a double vector of %d values, one per column", ncat);
  if (XLENGTH(perm) != static_cast<R_xlen_t>(nperm) * ncat || ncat > R_LEN_T_MAX - 3)
    Rf_error("'perm' has %lld values, not rows x columns",
             static_cast<long long>(XLENGTH(perm)));
  SEXP count = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(ncat) + 3));
  if (!compperm::count_kept_rows(REAL(V), REAL(f), REAL(perm), nperm, ncat,
                                 REAL(count))) {
    UNPROTECT(1);
    Rf_error("cannot obtain the working storage for counting %d kept rows",
             nperm);
  }
  UNPROTECT(1);
  return count;
}
