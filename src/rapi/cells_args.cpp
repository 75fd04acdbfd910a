// Reading and checking a design given by its units' cells (cells_args.h).
#include "cells_args.h"

#include <climits>
#include <cstring>

#include "args.h"
#include "../engine/check.h"

namespace compperm {
namespace rapi {

namespace {

// cells$name as one integer, not NA (its range is the engine's check).
const char *cell_size(SEXP cells, const char *name, int &out) {
  SEXP x = element(cells, name);
  if (TYPEOF(x) != INTSXP || XLENGTH(x) != 1 || INTEGER(x)[0] == NA_INTEGER)
    return fail("'cells$%s' must be one integer, not NA", name);
  out = INTEGER(x)[0];
  return nullptr;
}

// cells$name as an integer vector of n codes (n < 0: any length below
// 2^31 - 2, returned in n).
const char *cell_codes(SEXP cells, const char *name, int &n, const int *&out) {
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
  out = INTEGER(x);
  return nullptr;
}

// The message of a size outside 1..2^31 - 3 (the most codes a table
// indexed by code can have).
const char *size_fault(const char *name, const engine::fault &f) {
  return fail("'cells$%s' must lie in 1..2^31 - 3, not %.0f", name, f.value);
}

// The message of a fault of the cells design d read from the list cells.
const char *cells_fault(const engine::fault &f, const cells_design &d) {
  using engine::part;
  const int q = static_cast<int>(f.at);
  switch (f.where) {
    case part::ncat: return size_fault("ncat", f);
    case part::ngrp: return size_fault("ngrp", f);
    case part::nunit: return size_fault("nunit", f);
    case part::nsub: return size_fault("nsub", f);
    case part::ncell: return fail("'cells$cell_unit' must hold at least one cell");
    case part::unit: return codes_fault("cells", "cell_unit", f);
    case part::cat: return codes_fault("cells", "cell_cat", f);
    case part::grp: return codes_fault("cells", "unit_grp", f);
    case part::sub: return codes_fault("cells", "unit_sub", f);
    case part::cell_order:
      return fail("the cells must be sorted by unit and then category, each once: cell %d (unit %d, category %d) follows (unit %d, category %d)",
                  q + 1, d.unit[q], d.cat[q], d.unit[q - 1], d.cat[q - 1]);
    case part::cell_count:
      return fail("'cells$cell_count' must hold whole numbers from 1 to below 2^53: element %d is %.17g",
                  q + 1, f.value);
    case part::cell_total:
      return fail("'cells$cell_count' must sum to less than 2^53");
    default:
      return fail("'cells' is not a usable design");
  }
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
  d.has_sub = subgroups;
  const char *e;
  if ((e = cell_size(cells, "ncat", d.ncat)) ||
      (e = cell_size(cells, "ngrp", d.ngrp)) ||
      (e = cell_size(cells, "nunit", d.nunit)) ||
      (subgroups && (e = cell_size(cells, "nsub", d.nsub))))
    return e;
  // The sizes before the vectors: the units' vectors are nunit long.
  engine::fault f;
  if (!engine::check_cell_sizes(d, f)) return cells_fault(f, d);
  int n = -1, units = d.nunit;
  if ((e = cell_codes(cells, "cell_unit", n, d.unit))) return e;
  d.ncell = n;
  SEXP count = element(cells, "cell_count");
  if (TYPEOF(count) != REALSXP || XLENGTH(count) != n)
    return fail("'cells$cell_count' must be a double vector of %d counts", n);
  d.count = REAL(count);
  if ((e = cell_codes(cells, "cell_cat", n, d.cat)) ||
      (e = cell_codes(cells, "unit_grp", units, d.grp)) ||
      (subgroups && (e = cell_codes(cells, "unit_sub", units, d.sub))))
    return e;
  // The engine's check, which also sums the counts into d.nrec.
  if (!engine::check_cells(d, f)) return cells_fault(f, d);
  return nullptr;
}

}  // namespace rapi
}  // namespace compperm
