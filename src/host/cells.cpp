// Reading, checking and running the designs given by their units' counts.
#include "cells.h"

#include <climits>
#include <cmath>

namespace compperm {
namespace host {

namespace {

// The upper limit keeps n + 1 and n + 2 within int. R's NA integer is INT_MIN, so it fails the
// lower test.
bool size_usable(int n) { return n >= 1 && n <= INT_MAX - 2; }

// True when every code[0..n-1] lies in 1..hi.
bool codes_in_range(const int *code, int n, int hi) {
  for (int i = 0; i < n; ++i)
    if (code[i] < 1 || code[i] > hi) return false;
  return true;
}

// The cells' codes in range and strictly increasing in (unit, category),
// their counts whole numbers >= 1 summing below 2^53; the sum into total.
bool cells_in_order(const cells_design &d, std::int64_t &total) {
  const double most = static_cast<double>(max_cells_total);
  double sum = 0.0;  // exact: every partial sum stays below 2^53 + 2^53
  for (int q = 0; q < d.ncell; ++q) {
    const int u = d.unit[q], j = d.cat[q];
    if (u < 1 || u > d.nunit || j < 1 || j > d.ncat) return false;
    // Equal neighbours fail too, so no (unit, category) pair can come twice: (1,3) then (2,1)
    // passes, (1,3) then (1,3) does not.
    if (q > 0 && (u < d.unit[q - 1] || (u == d.unit[q - 1] && j <= d.cat[q - 1])))
      return false;
    const double x = d.count[q];
    // The range test is negated so that NaN, which fails every comparison, is refused; 2.5 passes
    // it but differs from its floor, 2.
    if (!(x >= 1.0 && x < most) || x != std::floor(x)) return false;
    sum += x;
    if (!(sum < most)) return false;
  }
  total = static_cast<std::int64_t>(sum);
  return true;
}

}  // namespace

cells_design read_cells(const int *unit, const int *cat, const double *count,
                        const int *ncell, const int *ncat, const int *grp,
                        const int *ngrp, const int *sub, const int *nsub,
                        const int *nunit, const int *npermut) {
  cells_design d;
  d.unit = unit;
  d.cat = cat;
  d.count = count;
  d.ncell = *ncell;
  d.ncat = *ncat;
  d.grp = grp;
  d.ngrp = *ngrp;
  // nsub alone decides whether there are subgroups; when it is null, sub is not looked at.
  d.has_sub = nsub != nullptr;
  if (d.has_sub) {
    d.sub = sub;
    d.nsub = *nsub;
  }
  d.nunit = *nunit;
  d.npermut = *npermut;
  return d;
}

bool cells_usable(cells_design &d) {
  if (is_na(d.npermut) || d.ncell < 1) return false;
  if (!size_usable(d.ncat) || !size_usable(d.ngrp) || !size_usable(d.nunit) ||
      (d.has_sub && !size_usable(d.nsub)))
    return false;
  // The sizes are checked first because nunit bounds these scans.
  if (!codes_in_range(d.grp, d.nunit, d.ngrp) ||
      (d.has_sub && !codes_in_range(d.sub, d.nunit, d.nsub)))
    return false;
  return cells_in_order(d, d.nrec);
}

// d is a copy because cells_usable writes the total into d.nrec; the caller's design stays as
// read. The accumulator takes that total, so it must be built after the check.
void run_cells_rows(cells_design d, index nrows, write_mode mode, double *res,
                    cells_rows_worker worker) {
  const output out = rows_output(res, d.ncat, nrows, mode);
  if (out.nothing) return;
  if (!cells_usable(d)) return mark_nan(out);
  rows_accumulator acc(res, d.ncat, d.nrec);
  key_sort_permuter src;
  // nrows includes the observed row, so the worker gets one less: npermut = 999 gives 1000 rows
  // and 999 permutations, and npermut = 0 gives one row and none.
  if (!worker(d, static_cast<int>(nrows - 1), src, acc)) mark_nan(out);
}

void run_cells_counts(cells_design d, bool pooled, double *res,
                      cells_counts_worker worker) {
  const output out = counts_output(res, d.ncat, d.npermut);
  if (out.nothing) return;
  if (!cells_usable(d)) return mark_nan(out);
  counts_accumulator acc(res, d.ncat, d.npermut, d.nrec, pooled);
  key_sort_permuter src;
  // The accumulator's own storage is tested first, so the worker never runs into one that failed
  // to allocate.
  if (!acc.ok() || !worker(d, d.npermut, src, acc)) mark_nan(out);
}

}  // namespace host
}  // namespace compperm
