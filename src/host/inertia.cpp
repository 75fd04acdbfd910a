// Between-class inertia test: host entry point testinter (the statistic:
// stats/inertia.h).
//
// The sizes and class codes are read and checked here; the worker
// (stats/inertia.h: inertia_test) computes the statistic of the table as
// passed and of every permutation of its rows.
#include "compperm.h"

#include "host.h"
#include "../random/source.h"
#include "../stats/inertia.h"

namespace {

// Sizes the test can use: one row at least, no negative column count, one
// class at least, and one weight per row and per column and one class code
// per row.
bool sizes_valid(int nrowwt, int ncolwt, int nclass, int nrowclass, int nrow,
                 int ncol) {
  return nrow >= 1 && ncol >= 0 && nclass >= 1 && nrowwt == nrow &&
         ncolwt == ncol && nrowclass == nrow;
}

// Every code, truncated toward zero, names a class 1..nclass: 1 <= x <
// nclass + 1, compared in double so that NaN, infinities and values beyond
// the int range fail before any conversion.
bool classes_valid(const double *rowclass, int n, int nclass) {
  const double upper = static_cast<double>(nclass) + 1.0;
  for (int i = 0; i < n; ++i) {
    const double x = rowclass[i];
    if (!(x >= 1.0 && x < upper)) return false;
  }
  return true;
}

}  // namespace

extern "C" {

// res[0..max(npermut, 0)], set. The output always has a size, so every
// failure marks it: an NA npermut, sizes that disagree or are out of range (nrow < 1,
// ncol < 0, nclass < 1, nrowwt != nrow, ncolwt != ncol, nrowclass != nrow),
// a class code that is NaN or truncates outside 1..nclass, or storage that
// cannot be obtained set all max(npermut, 0) + 1 positions to NaN.
void testinter(int *npermut, double *rowwt, int *nrowwt, double *colwt,
               int *ncolwt, int *nclass, double *rowclass, int *nrowclass,
               double *data, int *nrow, int *ncol, double *res) {
  using namespace compperm;
  const call_scope scope;  // one salt and clock for the call
  const int np = *npermut, nrw = *nrowwt, ncw = *ncolwt, ncl = *nclass;
  const int nrc = *nrowclass, nr = *nrow, nc = *ncol;
  const int perms = np > 0 ? np : 0;
  // perms + 1 rows of one value.
  const host::output out =
      host::rows_output(res, 1, host::index{perms} + 1, host::write_mode::set);
  if (host::is_na(np) || !sizes_valid(nrw, ncw, ncl, nrc, nr, nc) ||
      !classes_valid(rowclass, nrc, ncl) ||
      !inertia_test(perms, rowwt, colwt, ncl, rowclass, data, nr, nc, res))
    host::mark_nan(out);
}

}  // extern "C"
