// Calls compperm through R_GetCCallable from C++ (compperm_r.h): a random
// permutation from the integer-vector toolkit and getpermutation.
#include <R.h>
#include <Rinternals.h>

#include <compperm_r.h>

extern "C" SEXP rc_permutation(SEXP n, SEXP k) {
  if (!Rf_isInteger(n) || Rf_length(n) != 1 || INTEGER(n)[0] < 1 ||
      !Rf_isInteger(k) || Rf_length(k) != 1)
    Rf_error("'n' must be one integer >= 1 and 'k' one integer");
  const int size = INTEGER(n)[0];
  // R's vector and every function first: an R error (which jumps past
  // this frame; R_GetCCallable stops with one when a name is not provided)
  // can then no longer strand compperm's vector.
  SEXP res = PROTECT(Rf_allocVector(INTSXP, size));
  const auto vecintalloc = COMPPERM_CALLABLE(vecintalloc);
  const auto getpermutation = COMPPERM_CALLABLE(getpermutation);
  const auto freeintvec = COMPPERM_CALLABLE(freeintvec);
  intvec perm = nullptr;
  vecintalloc(&perm, size);
  if (perm == nullptr) Rf_error("no memory for the permutation");
  getpermutation(perm, INTEGER(k)[0]);
  for (int i = 1; i <= size; ++i) INTEGER(res)[i - 1] = perm[i];
  freeintvec(perm);
  UNPROTECT(1);
  return res;
}

extern "C" SEXP rc_fetch_callables(SEXP names) {
  for (R_xlen_t i = 0; i < Rf_xlength(names); ++i)
    if (R_GetCCallable("compperm", CHAR(STRING_ELT(names, i))) == nullptr)
      return Rf_ScalarLogical(FALSE);
  return Rf_ScalarLogical(TRUE);
}
