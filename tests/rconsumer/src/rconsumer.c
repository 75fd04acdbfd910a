/* Calls compperm through R_GetCCallable, as compperm_r.h describes: a host
   entry point (Vinter) and the table toolkit (taballoc, prodmatABC,
   freetab), from C. */
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>

#include <compperm_r.h>

/* V of each column of the integer-valued matrix x (rows: groups). */
SEXP rc_column_variances(SEXP x, SEXP total) {
  SEXP dims = Rf_getAttrib(x, R_DimSymbol);
  if (!Rf_isReal(x) || Rf_length(dims) != 2 || !Rf_isInteger(total) ||
      Rf_length(total) != 1)
    Rf_error("'x' must be a double matrix and 'total' one integer");
  int nrow = INTEGER(dims)[0], ncol = INTEGER(dims)[1];
  /* Vinter reads the table row-major. */
  SEXP data = PROTECT(Rf_allocVector(REALSXP, (R_xlen_t)nrow * ncol));
  for (int i = 0; i < nrow; i++)
    for (int j = 0; j < ncol; j++)
      REAL(data)[(R_xlen_t)i * ncol + j] = REAL(x)[i + (R_xlen_t)j * nrow];
  SEXP res = PROTECT(Rf_allocVector(REALSXP, ncol));
  static void (*vinter)(double *, int *, int *, int *, double *) = NULL;
  if (vinter == NULL) vinter = COMPPERM_CALLABLE(Vinter);
  vinter(REAL(data), &nrow, &ncol, INTEGER(total), REAL(res));
  UNPROTECT(2);
  return res;
}

/* Copies the column-major R matrix m into a compperm table (1-based),
   obtained from alloc (compperm's taballoc); null when that fails. */
static tab to_tab(SEXP m, void (*alloc)(tab *, int, int)) {
  SEXP dims = Rf_getAttrib(m, R_DimSymbol);
  int nrow = INTEGER(dims)[0], ncol = INTEGER(dims)[1];
  tab t = NULL;
  alloc(&t, nrow, ncol);
  if (t == NULL) return NULL;
  for (int i = 1; i <= nrow; i++)
    for (int j = 1; j <= ncol; j++)
      t[i][j] = REAL(m)[(i - 1) + (R_xlen_t)(j - 1) * nrow];
  return t;
}

SEXP rc_product(SEXP a, SEXP b) {
  SEXP da = Rf_getAttrib(a, R_DimSymbol), db = Rf_getAttrib(b, R_DimSymbol);
  if (!Rf_isReal(a) || !Rf_isReal(b) || Rf_length(da) != 2 ||
      Rf_length(db) != 2 || INTEGER(da)[1] != INTEGER(db)[0])
    Rf_error("'a' and 'b' must be conformable double matrices");
  int n = INTEGER(da)[0], q = INTEGER(db)[1];
  /* R's matrix first: an R error (which jumps past this frame) can then no
     longer strand compperm's tables. */
  SEXP res = PROTECT(Rf_allocMatrix(REALSXP, n, q));
  /* Every function fetched before any table exists: R_GetCCallable stops
     with an R error when a name is not provided. */
  void (*alloc)(tab *, int, int) = COMPPERM_CALLABLE(taballoc);
  void (*multiply)(tab, tab, tab) = COMPPERM_CALLABLE(prodmatABC);
  void (*release)(tab) = COMPPERM_CALLABLE(freetab);
  tab ta = to_tab(a, alloc), tb = to_tab(b, alloc), tc = NULL;
  alloc(&tc, n, q);
  if (ta == NULL || tb == NULL || tc == NULL) {
    release(ta); /* null accepted */
    release(tb);
    release(tc);
    Rf_error("no memory for the tables");
  }
  multiply(ta, tb, tc);
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= q; j++)
      REAL(res)[(i - 1) + (R_xlen_t)(j - 1) * n] = tc[i][j];
  release(ta);
  release(tb);
  release(tc);
  UNPROTECT(1);
  return res;
}

SEXP rc_permutation(SEXP n, SEXP k);      /* permutation.cpp */
SEXP rc_fetch_callables(SEXP names);      /* permutation.cpp */
SEXP rc_run_counts(SEXP cat, SEXP grp, SEXP sub, SEXP unit, SEXP null,
                   SEXP seed);            /* run.c */

static const R_CallMethodDef call_methods[] = {
    {"rc_column_variances", (DL_FUNC)&rc_column_variances, 2},
    {"rc_product", (DL_FUNC)&rc_product, 2},
    {"rc_permutation", (DL_FUNC)&rc_permutation, 2},
    {"rc_fetch_callables", (DL_FUNC)&rc_fetch_callables, 1},
    {"rc_run_counts", (DL_FUNC)&rc_run_counts, 6},
    {NULL, NULL, 0}};

void R_init_rconsumer(DllInfo *dll) {
  R_registerRoutines(dll, NULL, call_methods, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
}
