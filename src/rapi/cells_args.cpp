// Reading and checking a design given by its units' cells (cells_args.h).
#include "cells_args.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "args.h"
#include "../host/cells.h"

namespace compperm {
namespace rapi {

namespace {

// cells$name as one integer in 1..2^31 - 3 (the most codes a table
// indexed by code can have).
const char *cell_size(SEXP cells, const char *name, int &out) {
  SEXP x = element(cells, name);
  if (TYPEOF(x) != INTSXP || XLENGTH(x) != 1 || INTEGER(x)[0] == NA_INTEGER)
    return fail("'cells$%s' must be one integer, not NA", name);
  out = INTEGER(x)[0];
  if (out < 1 || out > INT_MAX - 2)
    return fail("'cells$%s' must lie in 1..2^31 - 3, not %d", name, out);
  return nullptr;
}

// cells$name as an integer vector of n codes in 1..size (n < 0: any
// length below 2^31, returned in n).
const char *cell_codes(SEXP cells, const char *name, int &n, int size,
                       const int *&out) {
  SEXP x = element(cells, name);
  if (TYPEOF(x) != INTSXP) return fail("'cells$%s' must be an integer vector", name);
  if (n < 0) {
    if (XLENGTH(x) > INT_MAX - 2)
      return fail("'cells$%s' must have fewer than 2^31 - 2 elements", name);
    n = static_cast<int>(XLENGTH(x));
  } else if (XLENGTH(x) != n) {
    return fail("'cells$%s' must have %d elements, not %.0f", name, n,
                static_cast<double>(XLENGTH(x)));
  }
  if (const char *e = check_codes("cells", name, INTEGER(x), n, size)) return e;
  out = INTEGER(x);
  return nullptr;
}

// The cells in (unit, category) order, no cell twice, and their counts
// whole numbers >= 1 summing below 2^53.
const char *check_cells(const cells_design &d) {
  const double most = static_cast<double>(compperm::max_cells_total);
  double sum = 0.0;
  for (int q = 0; q < d.ncell; ++q) {
    if (q > 0 && (d.unit[q] < d.unit[q - 1] ||
                  (d.unit[q] == d.unit[q - 1] && d.cat[q] <= d.cat[q - 1])))
      return fail("the cells must be sorted by unit and then category, each once: cell %d (unit %d, category %d) follows (unit %d, category %d)",
                  q + 1, d.unit[q], d.cat[q], d.unit[q - 1], d.cat[q - 1]);
    const double x = d.count[q];
    if (!(x >= 1.0 && x < most) || x != std::floor(x))
      return fail("'cells$cell_count' must hold whole numbers from 1 to below 2^53: element %d is %.17g",
                  q + 1, x);
    sum += x;
    if (!(sum < most))
      return fail("'cells$cell_count' must sum to less than 2^53");
  }
  return nullptr;
}

}  // namespace

bool is_cells(SEXP codes) {
  SEXP form = element(codes, "form");
  return TYPEOF(form) == STRSXP && XLENGTH(form) == 1 &&
         STRING_ELT(form, 0) != NA_STRING &&
         std::strcmp(CHAR(STRING_ELT(form, 0)), "cells") == 0;
}

const char *read_cells(SEXP cells, bool subgroups, cells_design &d) {
  if (TYPEOF(cells) != VECSXP) return fail("'cells' must be a list");
  const char *e;
  int n = -1;
  if ((e = cell_size(cells, "ncat", d.ncat)) ||
      (e = cell_size(cells, "ngrp", d.ngrp)) ||
      (e = cell_size(cells, "nunit", d.nunit)) ||
      (e = cell_codes(cells, "cell_unit", n, d.nunit, d.unit)))
    return e;
  if (n < 1) return fail("'cells$cell_unit' must hold at least one cell");
  d.ncell = n;
  SEXP count = element(cells, "cell_count");
  if (TYPEOF(count) != REALSXP || XLENGTH(count) != n)
    return fail("'cells$cell_count' must be a double vector of %d counts", n);
  d.count = REAL(count);
  int units = d.nunit;
  if ((e = cell_codes(cells, "cell_cat", n, d.ncat, d.cat)) ||
      (e = cell_codes(cells, "unit_grp", units, d.ngrp, d.grp)))
    return e;
  if (subgroups) {
    d.has_sub = true;
    if ((e = cell_size(cells, "nsub", d.nsub)) ||
        (e = cell_codes(cells, "unit_sub", units, d.nsub, d.sub)))
      return e;
  }
  if ((e = check_cells(d))) return e;
  // The host's rule, the same checks once more (and the total).
  if (!compperm::host::cells_usable(d)) return fail("'cells' is not a usable design");
  return nullptr;
}

}  // namespace rapi
}  // namespace compperm
