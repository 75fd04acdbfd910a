// The routines for R (.Call, R only) of the across and across-within tests
// on the units' counts: the observed values, the counts and the rows of a
// range of permutations of a seeded run, and the working storage of a
// call, from the units' non-zero cells (stats/unit_cells.h) through the
// workers the records use (engine/engine.h), so that a count design and its
// records give the same results under one seed.
//
// `cells` is the list R builds for a count design: cell_unit, cell_cat
// (integer codes) and cell_count (whole numbers as doubles) of the ncell
// cells, sorted by unit and then category; unit_grp (and unit_sub for
// acrosswithin), one code per unit; ncat, ngrp, nunit (and nsub).
//
// Every argument is checked, type, length, order and every code and count,
// before any storage is obtained; each routine checks, runs the engine and
// reports as routine.h says, and the R wrapper turns the NULL of an
// interrupt into an interrupt in R (R/engine-cells.R).
#include "rapi.h"
#include "args.h"
#include "cells_args.h"
#include "interrupt.h"
#include "model_names.h"
#include "routine.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "../host/cells.h"
#include "../engine/engine.h"
#include "../random/stream.h"

namespace {

using compperm::cells_design;

using namespace compperm::rapi;

using run_args = engine_run<cells_design>;

// The null model (one the records method serves from cells: those that
// deal out whole units) and its cells design (subgroups at depth 3).
const char *read_model(SEXP null, SEXP cells, run_args &a) {
  const char *e = read_null(null, compperm::engine::method::records,
                            compperm::engine::form::cells,
                            " for the units' cells", a.null);
  return e ? e
           : read_cells(cells, compperm::engine::facts_of(a.null).depth >= 3,
                        a.d);
}

// A run's arguments; the last permutation number stays within 2^53.
const char *read_run(SEXP null, SEXP cells, SEXP seed, SEXP first, SEXP count,
                     run_args &a) {
  const char *e = read_model(null, cells, a);
  return e ? e : read_seeded_run(seed, first, count, a);
}

}  // namespace

// list(V = ncat doubles, f = ncat doubles, T = 3 doubles) of the observed
// cells: those of the records they tally.
extern "C" SEXP compperm_cells_observed(SEXP null, SEXP cells) {
  run_args a;
  stop_on(read_model(null, cells, a));
  return observed_result(a);
}

// The ncat + 3 counts of permutations first..first+count-1 of the run
// seeded by the text `seed` (categories, then T1, T2, T3).
extern "C" SEXP compperm_cells_counts(SEXP null, SEXP cells, SEXP seed,
                                      SEXP first, SEXP count) {
  run_args a;
  stop_on(read_run(null, cells, seed, first, count, a));
  return run_counts(a);
}

// The count x ncat matrix of the permuted V of permutations
// first..first+count-1 (row i: permutation first + i - 1).
extern "C" SEXP compperm_cells_rows(SEXP null, SEXP cells, SEXP seed,
                                    SEXP first, SEXP count) {
  run_args a;
  stop_on(read_run(null, cells, seed, first, count, a));
  return run_rows(a);
}

// list(bytes, block, block_what, kept) of one call of compperm_cells_counts
// (form "counts") or compperm_cells_rows (form "rows") with `count`
// permutations, as compperm_storage gives it for records: the engine's own
// lists of blocks, with the vectors the rows form obtains from R.
extern "C" SEXP compperm_cells_storage(SEXP null, SEXP cells, SEXP form,
                                       SEXP count) {
  run_args a;
  double c = 0;
  bool counts = false;
  const char *e = read_model(null, cells, a);
  if (e == nullptr) e = read_whole(count, "count", 0, INT_MAX - 1, c);
  if (e == nullptr) e = read_form(form, counts);
  stop_on(e);
  return storage_result(a.null, a.d, counts, static_cast<int>(c));
}
