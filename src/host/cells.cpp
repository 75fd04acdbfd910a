// Reading, checking and running the designs given by their units' counts.
#include "cells.h"

#include "../engine/check.h"

namespace compperm {
namespace host {

// Gathers the caller's pointers into a cells_design, has the engine check it, and runs a worker
// into rows or counts. Both runners fix the output positions first, so a design that fails the
// check or a worker that fails still has a known range to fill with NaN.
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
  engine::fault f;
  return engine::check_cells(d, f);
}

// d is taken by value because the check writes the total of the counts into d.nrec; the caller's
// copy stays as it was.
void run_cells_rows(cells_design d, index nrows, write_mode mode, double *res,
                    cells_rows_worker worker) {
  const output out = rows_output(res, d.ncat, nrows, mode);
  if (out.nothing) return;
  if (!cells_usable(d)) return mark_nan(out);
  rows_accumulator acc(res, d.ncat, d.nrec);
  key_sort_permuter src;
  if (!worker(d, static_cast<int>(nrows - 1), src, acc)) mark_nan(out);
}

void run_cells_counts(cells_design d, bool pooled, double *res,
                      cells_counts_worker worker) {
  const output out = counts_output(res, d.ncat, d.npermut);
  if (out.nothing) return;
  if (!cells_usable(d)) return mark_nan(out);
  // Built after the check, since d.nrec is 0 until the counts are summed.
  counts_accumulator acc(res, d.ncat, d.npermut, d.nrec, pooled);
  key_sort_permuter src;
  if (!acc.ok() || !worker(d, d.npermut, src, acc)) mark_nan(out);
}

}  // namespace host
}  // namespace compperm
