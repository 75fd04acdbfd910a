// The routines for R (.Call, R only) of the across and across-within tests
// on the units' counts: the observed values, the counts and the rows of a
// range of permutations of a seeded run, and the working storage of a
// call, from the units' non-zero cells (stats/unit_cells.h) through the
// workers the records use (host/engine.h), so that a count design and its
// records give the same results under one seed.
//
// `cells` is the list R builds for a count design: cell_unit, cell_cat
// (integer codes) and cell_count (whole numbers as doubles) of the ncell
// cells, sorted by unit and then category; unit_grp (and unit_sub for
// acrosswithin), one code per unit; ncat, ngrp, nunit (and nsub).
//
// Every argument is checked, type, length, order and every code and count,
// before any storage is obtained; an R error is raised only where no C++
// object is alive, so each routine checks, then runs the engine in a scope
// of its own, then reports. On an interrupt the engine returns through
// every destructor and the routine returns NULL, which the R wrapper turns
// into an interrupt in R (R/engine-cells.R).
#include "rapi.h"
#include "args.h"
#include "cells_args.h"
#include "interrupt.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "../host/cells.h"
#include "../host/engine.h"
#include "../random/stream.h"

namespace {

using compperm::cells_design;
using compperm::engine::null_model;
using compperm::engine::outcome;
using compperm::rapi::element;
using compperm::rapi::fail;
using compperm::rapi::read_seed;
using compperm::rapi::read_whole;

// "across" or "acrosswithin", the null models that deal out whole units.
const char *read_null(SEXP null, null_model &out) {
  if (TYPEOF(null) != STRSXP || XLENGTH(null) != 1 ||
      STRING_ELT(null, 0) == NA_STRING)
    return fail("'null' must be one string");
  const char *s = CHAR(STRING_ELT(null, 0));
  if (std::strcmp(s, "across") == 0) out = null_model::across;
  else if (std::strcmp(s, "acrosswithin") == 0) out = null_model::acrosswithin;
  else return fail("'null' must be \"across\" or \"acrosswithin\" for the units' cells, not \"%s\"", s);
  return nullptr;
}

// The cells design for the null model (acrosswithin has subgroups).
const char *read_cells(SEXP cells, null_model null, cells_design &d) {
  return compperm::rapi::read_cells(cells, null == null_model::acrosswithin, d);
}

struct run_args {
  null_model null = null_model::across;
  cells_design d;
  std::uint64_t key = 0, first = 1;
  int count = 0;
};

// A run's arguments; the last permutation number stays within 2^53.
const char *read_run(SEXP null, SEXP cells, SEXP seed, SEXP first, SEXP count,
                     run_args &a) {
  const char *e;
  const char *text = nullptr;
  double f = 0, c = 0;
  if ((e = read_null(null, a.null)) || (e = read_cells(cells, a.null, a.d)) ||
      (e = read_seed(seed, text)) ||
      (e = read_whole(first, "first", 1, 9007199254740992.0, f)) ||
      (e = read_whole(count, "count", 0, INT_MAX - 1, c)))
    return e;
  if (c > 0 && f + (c - 1) > 9007199254740992.0)
    return fail("'first' + 'count' - 1 must stay within 2^53, not %.17g", f + c - 1);
  a.key = compperm::run_key(text);
  a.first = static_cast<std::uint64_t>(f);
  a.count = static_cast<int>(c);
  return nullptr;
}

SEXP finish(outcome o, SEXP res) {
  if (o == outcome::stopped) return R_NilValue;
  if (o == outcome::no_storage)
    Rf_errorcall(R_NilValue,
                 "the engine could not obtain the working storage of this call");
  return res;
}

}  // namespace

// list(V = ncat doubles, f = ncat doubles, T = 3 doubles) of the observed
// cells: those of the records they tally.
extern "C" SEXP compperm_cells_observed(SEXP null, SEXP cells) {
  run_args a;
  const char *e = read_null(null, a.null);
  if (e == nullptr) e = read_cells(cells, a.null, a.d);
  if (e != nullptr) Rf_errorcall(R_NilValue, "%s", e);
  SEXP res = PROTECT(Rf_allocVector(VECSXP, 3));
  SEXP V = Rf_allocVector(REALSXP, a.d.ncat);
  SET_VECTOR_ELT(res, 0, V);
  SEXP f = Rf_allocVector(REALSXP, a.d.ncat);
  SET_VECTOR_ELT(res, 1, f);
  SEXP T = Rf_allocVector(REALSXP, 3);
  SET_VECTOR_ELT(res, 2, T);
  SEXP names = Rf_allocVector(STRSXP, 3);
  Rf_setAttrib(res, R_NamesSymbol, names);
  SET_STRING_ELT(names, 0, Rf_mkChar("V"));
  SET_STRING_ELT(names, 1, Rf_mkChar("f"));
  SET_STRING_ELT(names, 2, Rf_mkChar("T"));
  const outcome o =
      compperm::engine::observed(a.null, a.d, REAL(V), REAL(f), REAL(T));
  UNPROTECT(1);
  return finish(o, res);
}

// The ncat + 3 counts of permutations first..first+count-1 of the run
// seeded by the text `seed` (categories, then T1, T2, T3).
extern "C" SEXP compperm_cells_counts(SEXP null, SEXP cells, SEXP seed,
                                      SEXP first, SEXP count) {
  run_args a;
  const char *e = read_run(null, cells, seed, first, count, a);
  if (e != nullptr) Rf_errorcall(R_NilValue, "%s", e);
  SEXP res = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(a.d.ncat) + 3));
  outcome o = outcome::done;
  if (a.count == 0) {
    for (int j = 0; j < a.d.ncat + 3; ++j) REAL(res)[j] = 0.0;
  } else {
    compperm::rapi::interrupt_poll poll;
    o = compperm::engine::counts(a.null, a.d, a.key, a.first, a.count, &poll,
                                 REAL(res));
  }
  UNPROTECT(1);
  return finish(o, res);
}

// The count x ncat matrix of the permuted V of permutations
// first..first+count-1 (row i: permutation first + i - 1).
extern "C" SEXP compperm_cells_rows(SEXP null, SEXP cells, SEXP seed,
                                    SEXP first, SEXP count) {
  run_args a;
  const char *e = read_run(null, cells, seed, first, count, a);
  if (e != nullptr) Rf_errorcall(R_NilValue, "%s", e);
  SEXP res = PROTECT(Rf_allocMatrix(REALSXP, a.count, a.d.ncat));
  SEXP work = PROTECT(Rf_allocVector(
      REALSXP, (static_cast<R_xlen_t>(a.count) + 1) * a.d.ncat));
  outcome o = outcome::done;
  {
    compperm::rapi::interrupt_poll poll;
    o = compperm::engine::rows(a.null, a.d, a.key, a.first, a.count, &poll,
                               REAL(work), REAL(res));
  }
  UNPROTECT(2);
  return finish(o, res);
}

// list(bytes, block, block_what, kept) of one call of compperm_cells_counts
// (form "counts") or compperm_cells_rows (form "rows") with `count`
// permutations, as compperm_storage gives it for records: the engine's own
// lists of blocks, with the vectors the rows form obtains from R.
extern "C" SEXP compperm_cells_storage(SEXP null, SEXP cells, SEXP form,
                                       SEXP count) {
  run_args a;
  double c = 0;
  const char *e = read_null(null, a.null);
  if (e == nullptr) e = read_cells(cells, a.null, a.d);
  if (e == nullptr) e = read_whole(count, "count", 0, INT_MAX - 1, c);
  bool counts = false;
  if (e == nullptr) {
    if (TYPEOF(form) != STRSXP || XLENGTH(form) != 1 ||
        STRING_ELT(form, 0) == NA_STRING)
      e = fail("'form' must be \"rows\" or \"counts\"");
    else if (std::strcmp(CHAR(STRING_ELT(form, 0)), "counts") == 0)
      counts = true;
    else if (std::strcmp(CHAR(STRING_ELT(form, 0)), "rows") != 0)
      e = fail("'form' must be \"rows\" or \"counts\", not \"%s\"",
               CHAR(STRING_ELT(form, 0)));
  }
  if (e != nullptr) Rf_errorcall(R_NilValue, "%s", e);
  SEXP res = PROTECT(Rf_allocVector(VECSXP, 4));
  SEXP names = Rf_allocVector(STRSXP, 4);
  Rf_setAttrib(res, R_NamesSymbol, names);
  const char *fields[] = {"bytes", "block", "block_what", "kept"};
  for (int i = 0; i < 4; ++i) SET_STRING_ELT(names, i, Rf_mkChar(fields[i]));
  SEXP bytes = Rf_allocVector(REALSXP, 1);
  SET_VECTOR_ELT(res, 0, bytes);
  SEXP block = Rf_allocVector(REALSXP, 1);
  SET_VECTOR_ELT(res, 1, block);
  SEXP kept = Rf_allocVector(REALSXP, 1);
  SET_VECTOR_ELT(res, 3, kept);
  outcome o;
  {
    compperm::storage_tally t;
    o = compperm::engine::storage(a.null, a.d, counts, static_cast<int>(c), t);
    if (!counts) t.bytes += (2 * c + 1) * a.d.ncat * sizeof(double);
    REAL(bytes)[0] = t.bytes;
    REAL(block)[0] = t.block;
    std::snprintf(compperm::rapi::message_buffer(), compperm::rapi::message_size,
                  "%s", t.what.c_str());
    REAL(kept)[0] = counts && compperm::engine::pooled(a.null) ? c : 0;
  }
  SET_VECTOR_ELT(res, 2, Rf_mkString(compperm::rapi::message_buffer()));
  UNPROTECT(1);
  return finish(o, res);
}
