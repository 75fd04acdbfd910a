// Reading, checking, copying and writing at the host boundary.
#include "host.h"

#include <limits>

#include "../engine/check.h"

namespace compperm {
namespace host {

// Turns the host's pointers into a design, works out which output positions a call owns, and runs
// a worker through an accumulator into them. The runners keep one order: layout first, then the
// check of sizes and codes, then the worker; a failure of either of the last two ends in mark_nan
// over the whole layout. The last functions copy between the host's arrays, indexed from 0, and
// the library's, indexed from 1.
design read_design(const int *cat, const int *ncat, const int *grp,
                   const int *ngrp, const int *sub, const int *nsub,
                   const int *unit, const int *nunit, const int *nrec,
                   const int *npermut) {
  design d;
  d.cat = cat;
  d.ncat = *ncat;
  d.grp = grp;
  d.ngrp = *ngrp;
  d.has_sub = nsub != nullptr;
  if (d.has_sub) {
    d.sub = sub;
    d.nsub = *nsub;
  }
  d.has_unit = nunit != nullptr;
  if (d.has_unit) {
    d.unit = unit;
    d.nunit = *nunit;
  }
  d.nrec = *nrec;
  d.npermut = *npermut;
  return d;
}

design read_groups(const int *cat, const int *ncat, const int *grp,
                   const int *ngrp, const int *nrec, const int *npermut) {
  return read_design(cat, ncat, grp, ngrp, nullptr, nullptr, nullptr, nullptr,
                     nrec, npermut);
}

design read_units(const int *cat, const int *ncat, const int *grp,
                  const int *ngrp, const int *unit, const int *nunit,
                  const int *nrec, const int *npermut) {
  return read_design(cat, ncat, grp, ngrp, nullptr, nullptr, unit, nunit,
                     nrec, npermut);
}

bool usable(const design &d) {
  engine::fault f;
  return engine::check_records(d, f);
}

output rows_output(double *res, int ncat, index nrows, write_mode mode) {
  // With ncat = 4 and 1000 rows the size is 4000; nrows is 64-bit, so the product is too.
  return output{res, ncat > 0 ? nrows * ncat : 0, mode, ncat <= 0};
}

output counts_output(double *res, int ncat, int npermut) {
  // NA is negative as an int, so it is excluded by name and goes on to fail the check and be
  // marked. ncat = 0 still has the three positions after the categories.
  const bool nothing = ncat < 0 || (npermut <= 0 && !is_na(npermut));
  return output{res, nothing ? 0 : static_cast<index>(ncat) + 3,
                write_mode::add, nothing};
}

namespace {

bool rows_ran(const design &d, index nrows, double *res, rows_worker worker) {
  rows_accumulator acc(res, d.ncat, d.nrec);
  key_sort_permuter src;
  // 1000 rows ask for 999 permutations, row 0 being the observed table; subtracting before the
  // cast keeps nrows = INT_MAX + 1 in range.
  return worker(d, static_cast<int>(nrows - 1), src, acc);
}

bool counts_ran(const design &d, bool pooled, double *res,
                counts_worker worker) {
  counts_accumulator acc(res, d.ncat, d.npermut, d.nrec, pooled);
  key_sort_permuter src;
  return acc.ok() && worker(d, d.npermut, src, acc);
}

}  // namespace

void run_rows(const design &d, index nrows, write_mode mode, double *res,
              rows_worker worker) {
  const output out = rows_output(res, d.ncat, nrows, mode);
  if (out.nothing) return;
  // The order matters: rows_ran sets up its accumulator from d, so it may start only once usable
  // has passed.
  if (!usable(d) || !rows_ran(d, nrows, res, worker)) mark_nan(out);
}

void run_counts(const design &d, bool pooled, double *res,
                counts_worker worker) {
  const output out = counts_output(res, d.ncat, d.npermut);
  if (out.nothing) return;
  if (!usable(d) || !counts_ran(d, pooled, res, worker)) mark_nan(out);
}

void mark_nan(const output &out) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  double *res = out.res;
  for (index i = 0; i < out.size; ++i) {
    if (out.mode == write_mode::set)
      res[i] = nan;
    else
      res[i] = res[i] + nan;
  }
}

void write_row(const double *v, int n, double *res, index offset,
               write_mode mode) {
  for (int j = 1; j <= n; ++j) {
    if (mode == write_mode::set)
      res[offset + j - 1] = v[j];
    else
      res[offset + j - 1] = res[offset + j - 1] + v[j];
  }
}

void copy_table(const double *data, int nrow, int ncol, tab t) {
  for (index i = 0; i < nrow; ++i) {
    double *row = t[i + 1];
    // With ncol = 3, i = 1 and j = 2, data[5] goes to t[2][3].
    const double *src = data + i * ncol;
    for (index j = 0; j < ncol; ++j) row[j + 1] = src[j];
  }
}

void copy_vector(const double *src, int n, vec v) {
  for (index i = 0; i < n; ++i) v[i + 1] = src[i];
}

}  // namespace host
}  // namespace compperm
