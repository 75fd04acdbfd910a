// Between-class inertia test: host entry point testinter (the statistic:
// stats/inertia.h).
//
// The classes stay with the row positions; a permutation deals the rows of
// the table, each with its weight, to the positions: row i of the permuted
// table is row P[i] of the table as passed and carries weight W[P[i]]. The
// column weights never move. res[0] is the statistic of the table as passed
// and res[j] that of permutation j (inertia.h gives the statistic).
#include <climits>
#include <cstdint>

#include "compperm.h"

#include "host.h"
#include "../random/permutation.h"
#include "../random/source.h"
#include "../stats/inertia.h"
#include "../stats/nested_groups.h"
#include "../storage/owned.h"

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

// Row length of the packed rows: the weight and p products, rounded up to
// whole cache lines of 8 doubles (-1 when p is too large for that).
int packed_stride(int p) {
  return p > INT_MAX - 8 ? -1 : (p + 1 + 7) / 8 * 8;
}

// Row r of the table, packed for the permutation loop: W_r, then X_rj * W_r
// for j = 1..p (inertia_classwise reads them).
void pack_rows(const double *rowwt, const double *data, int nrow, int ncol,
               int stride, double *rows) {
  for (int r = 0; r < nrow; ++r) {
    double *line = rows + static_cast<std::int64_t>(r) * stride;
    const double *x = data + static_cast<std::int64_t>(r) * ncol;
    const double wr = rowwt[r];
    line[0] = wr;
    for (int j = 0; j < ncol; ++j) line[j + 1] = x[j] * wr;
  }
}

// res[0..npermut] (res[0] only when npermut <= 0), set. False (nothing
// written) when working storage could not be obtained. Permutation j reads
// row P[i] of X with weight W[P[i]] at position i directly, which is what
// copying the rows and weights into a permuted table and weight vector
// (matpermut, vecpermut) and measuring that would give, value for value.
// The positions are bucketed by class once (classes stay with positions),
// and every value is taken class by class from the packed rows.
bool inertia_values(int npermut, const double *rowwt, const double *colwt,
                    int nclass, const double *rowclass, const double *data,
                    int nrow, int ncol, double *res) {
  const int stride = packed_stride(ncol);
  if (stride < 0 || nclass > INT_MAX - 2) return false;
  compperm::owned_lines rows(static_cast<std::int64_t>(nrow) * stride);
  compperm::owned_vec Q(ncol);
  compperm::owned_intvec code(nrow), start(nclass + 1), order(nrow);
  compperm::owned_intvec P(nrow), keys(nrow);
  compperm::owned_tab M(nclass, ncol);
  compperm::owned_vec w(nclass);
  if (!rows.ok() || !Q.ok() || !code.ok() || !start.ok() || !order.ok() ||
      !P.ok() || !keys.ok() || !M.ok() || !w.ok())
    return false;
  pack_rows(rowwt, data, nrow, ncol, stride, rows.get());
  compperm::host::copy_vector(colwt, ncol, Q.get());
  for (int i = 0; i < nrow; ++i)
    code[i + 1] = static_cast<int>(rowclass[i]);  // truncation toward zero
  // Positions 0..nrow-1 by class, then numbered from 1.
  int *pos = order.get() + 1;
  compperm::bucket_by_group(code.get() + 1, nrow, nclass, start.get(), pos);
  for (int i = 0; i < nrow; ++i) ++pos[i];
  auto value = [&](const int *from) {
    return compperm::inertia_classwise(rows.get(), stride, ncol, from, pos,
                                       start.get(), nclass, Q.get(), M.get(),
                                       w.get());
  };
  res[0] = value(nullptr);
  for (int j = 1; j <= npermut; ++j) {
    compperm::draw_permutation(P.get(), j, keys.get());
    res[j] = value(P.get());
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
      !inertia_values(perms, rowwt, colwt, ncl, rowclass, data, nr, nc, res))
    host::mark_nan(out);
}

}  // extern "C"
