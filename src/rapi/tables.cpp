// The tables method's routines for R (.Call, R only): the observed values,
// the counts and the rows of a range of permutations of a seeded run, and
// the working storage of a call, for the between and within null models
// (stats/tables.h), on records or, where codes$form is "cells", on the
// units' cells of a count design (cells_args.h).
//
// Every argument is checked, type and length and every code, before any
// storage is obtained; each routine checks, runs the worker in a scope of
// its own with the interrupt poll, and reports (routine.h), and the R
// wrapper turns the NULL of an interrupt into an interrupt in R.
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
#include <cstring>

#include "../stats/tables.h"

namespace {

using compperm::design;

using namespace compperm::rapi;

// A null model the tables serve: between (the groups' table) or within
// (the units' tables in each group, depth 2).
const char *read_null(SEXP null, bool &within) {
  compperm::engine::null_model m;
  const char *e = compperm::rapi::read_null(
      null, compperm::engine::method::tables, compperm::engine::form::records,
      " for the tables method", m);
  if (e == nullptr) within = compperm::engine::facts_of(m).depth >= 2;
  return e;
}

// A run: the design (records in d, or the units' cells in cd), the key of
// the seed text, and the range first..first + count - 1 (first >= 1,
// first + count - 1 <= 2^53).
struct run_args {
  bool within = false;
  bool cells = false;
  design d;
  compperm::cells_design cd;
  std::uint64_t key = 0;
  std::int64_t first = 1, count = 0;
  int ncat() const { return cells ? cd.ncat : d.ncat; }
};

// The null model, then the design: cat, ncat, grp, ngrp, nrec and, for
// within, unit, nunit; or the units' cells.
const char *read_design(SEXP null, SEXP codes, run_args &a) {
  const char *e = read_null(null, a.within);
  if (e != nullptr) return e;
  a.cells = is_cells(codes);
  return a.cells ? read_cells(codes, false, a.cd)
                 : compperm::rapi::read_design(codes, a.within, false, a.d);
}

// f(model) on the tables model of the design in a, formed under the poll,
// in a scope of its own: outcome::stopped when the poll stopped the
// forming, outcome::no_storage when its storage could not be obtained.
template <typename F>
outcome with_model(const run_args &a, interrupt_poll *poll, F f) {
  if (a.cells) {
    const compperm::tables_model m(a.cd, a.within, poll);
    return m.stopped() ? outcome::stopped : m.ok() ? f(m) : outcome::no_storage;
  }
  const compperm::tables_model m(a.d, a.within, poll);
  return m.stopped() ? outcome::stopped : m.ok() ? f(m) : outcome::no_storage;
}

const char *read_run(SEXP null, SEXP codes, SEXP seed, SEXP first, SEXP count,
                     run_args &a) {
  double f = 0, c = 0;
  const char *e;
  if ((e = read_design(null, codes, a)) ||
      (e = read_seeded_range(seed, first, count, a.key, f, c)))
    return e;
  a.first = static_cast<std::int64_t>(f);
  a.count = static_cast<std::int64_t>(c);
  return nullptr;
}

// Runs the counts (rows false) or rows of a range into res.
outcome run(const run_args &a, bool rows, interrupt_poll *poll, double *res) {
  return with_model(a, poll, [&](const compperm::tables_model &m) {
    const bool done =
        rows ? compperm::tables_rows(m, a.key, a.first, a.count, res, poll)
             : compperm::tables_counts(m, a.key, a.first, a.count, res, poll);
    return done ? outcome::done : outcome::stopped;
  });
}

}  // namespace

// list(V = ncat doubles, f = ncat doubles, T = 3 doubles): the observed
// values as the tables tests measure them (the records tests' to the bit),
// or NULL after an interrupt (measuring the observed tables of a large
// design takes as long as a permutation).
extern "C" SEXP compperm_tables_observed(SEXP null, SEXP codes) {
  run_args a;
  stop_on(read_design(null, codes, a));
  const int ncat = a.ncat();
  SEXP res = observed_list(ncat);
  SEXP V = VECTOR_ELT(res, 0), f = VECTOR_ELT(res, 1), T = VECTOR_ELT(res, 2);
  outcome o;
  {
    interrupt_poll poll;
    o = with_model(a, &poll, [&](const compperm::tables_model &m) {
    for (int j = 0; j < ncat; ++j) {
      REAL(V)[j] = m.observed_V()[j + 1];
      REAL(f)[j] = m.observed_f()[j + 1];
    }
    const compperm::summary &S = m.observed_summary();
    REAL(T)[0] = S.t1;
    REAL(T)[1] = S.t2;
    REAL(T)[2] = S.t3;
    return outcome::done;
  });
  }
  UNPROTECT(1);
  return finish(o, res);
}

// The ncat + 3 counts of permutations first..first+count-1 (categories, then
// T1, T2, T3), or NULL after an interrupt.
extern "C" SEXP compperm_tables_counts(SEXP null, SEXP codes, SEXP seed,
                                       SEXP first, SEXP count) {
  run_args a;
  stop_on(read_run(null, codes, seed, first, count, a));
  return counts_result(a.ncat(), static_cast<int>(a.count),
                       [&](interrupt_poll *poll, double *out) {
                         return run(a, false, poll, out);
                       });
}

// The count x ncat matrix of the permuted V of permutations
// first..first+count-1 (row i: permutation first + i - 1), or NULL after an
// interrupt.
extern "C" SEXP compperm_tables_rows(SEXP null, SEXP codes, SEXP seed,
                                     SEXP first, SEXP count) {
  run_args a;
  stop_on(read_run(null, codes, seed, first, count, a));
  if (static_cast<double>(a.count) * a.ncat() > static_cast<double>(R_XLEN_T_MAX))
    Rf_errorcall(R_NilValue, "'count' x categories is too large for one matrix");
  SEXP res = PROTECT(Rf_allocMatrix(REALSXP, static_cast<int>(a.count), a.ncat()));
  outcome o = outcome::done;
  if (a.count > 0) {
    interrupt_poll poll;
    o = run(a, true, &poll, REAL(res));
  }
  UNPROTECT(1);
  return finish(o, res);
}

// Tables first..first+count-1 with row totals `row` and column totals `col`
// (whole numbers >= 0 given as doubles, of the same sum below 2^53), table k
// drawn from stream_at(key, k, 0): an nrow x ncol x count array (the range
// as every run's, read_range: the last table at most 2^53). The sampler as
// the tests and any caller holding margins see it.
extern "C" SEXP compperm_random_tables(SEXP row, SEXP col, SEXP seed, SEXP first,
                                       SEXP count) {
  const char *e = nullptr;
  double f = 0, c = 0, total[2] = {0, 0};
  SEXP margins[2] = {row, col};
  const char *names[2] = {"row", "col"};
  for (int m = 0; m < 2 && e == nullptr; ++m) {
    if (TYPEOF(margins[m]) != REALSXP || XLENGTH(margins[m]) < 1 ||
        XLENGTH(margins[m]) > INT_MAX - 1) {
      e = fail("'%s' must be a vector of at least one double", names[m]);
      break;
    }
    const double *v = REAL(margins[m]);
    for (R_xlen_t i = 0; i < XLENGTH(margins[m]); ++i) {
      if (!(v[i] >= 0 && v[i] < 9007199254740992.0) || v[i] != std::floor(v[i])) {
        e = fail("'%s' must hold whole numbers in 0..2^53: element %lld is %.17g", names[m],
                 static_cast<long long>(i + 1), v[i]);
        break;
      }
      total[m] += v[i];
    }
  }
  if (e == nullptr && !(total[0] == total[1] && total[0] < 9007199254740992.0))
    e = fail("'row' and 'col' must have the same total below 2^53, not %.17g and %.17g",
             total[0], total[1]);
  const char *text = nullptr;
  if (e == nullptr) e = read_seed(seed, text);
  if (e == nullptr) e = read_range(first, count, f, c);
  const double cells = static_cast<double>(XLENGTH(row)) * static_cast<double>(XLENGTH(col));
  if (e == nullptr && cells * c > static_cast<double>(R_XLEN_T_MAX))
    e = fail("'count' tables of %.0f cells are too many for one array", cells);
  stop_on(e);
  const int nr = static_cast<int>(XLENGTH(row)), nc = static_cast<int>(XLENGTH(col));
  SEXP res = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(cells * c)));
  SEXP dim = PROTECT(Rf_allocVector(INTSXP, 3));
  INTEGER(dim)[0] = nr;
  INTEGER(dim)[1] = nc;
  INTEGER(dim)[2] = static_cast<int>(c);
  Rf_setAttrib(res, R_DimSymbol, dim);
  outcome o = outcome::done;
  {
    const std::int64_t n = static_cast<std::int64_t>(nr) * nc;
    compperm::owned_array<std::int64_t> r(nr), cl(nc), x(n), rest(nc);
    compperm::log_factorials lf(static_cast<std::int64_t>(total[0]));
    if (!r.ok() || !cl.ok() || !x.ok() || !rest.ok()) {
      o = outcome::no_storage;
    } else {
      for (int i = 0; i < nr; ++i) r[i] = static_cast<std::int64_t>(REAL(row)[i]);
      for (int j = 0; j < nc; ++j) cl[j] = static_cast<std::int64_t>(REAL(col)[j]);
      const std::uint64_t key = compperm::run_key(text);
      double *out = REAL(res);
      interrupt_poll poll;
      compperm::work_poll inside(&poll);
      for (std::int64_t b = 0; b < static_cast<std::int64_t>(c); ++b) {
        compperm::stream s = compperm::stream_at(key, static_cast<std::uint64_t>(f) + b, 0);
        if (poll.stop() ||
            !compperm::draw_table(s, lf, r.get(), nr, cl.get(), nc, x.get(), rest.get(),
                                  &inside)) {
          o = outcome::stopped;
          break;
        }
        for (int i = 0; i < nr; ++i)
          for (int j = 0; j < nc; ++j)
            out[b * n + i + static_cast<std::int64_t>(nr) * j] =
                static_cast<double>(x[static_cast<std::int64_t>(i) * nc + j]);
      }
    }
  }
  UNPROTECT(2);
  return finish(o, res);
}

// list(bytes, cells, draws, walk, pooled): the peak bytes of working
// storage one call of the tables method obtains for the design, and what
// one permutation does (stats/tables.h: survey_tables), for the front end's
// storage check and cost rule; NA where the survey cannot obtain its own
// storage.
extern "C" SEXP compperm_tables_sizes(SEXP null, SEXP codes) {
  run_args a;
  stop_on(read_design(null, codes, a));
  std::int64_t bytes = -1;
  compperm::tables_work w;
  const bool ok = a.cells ? compperm::survey_tables(a.cd, a.within, bytes, w)
                          : compperm::survey_tables(a.d, a.within, bytes, w);
  const char *names[] = {"bytes", "cells", "draws", "walk", "pooled"};
  const double values[] = {ok ? static_cast<double>(bytes) : NA_REAL,
                           ok ? w.cells : NA_REAL, ok ? w.draws : NA_REAL,
                           ok ? w.walk : NA_REAL, ok ? w.pooled : NA_REAL};
  SEXP res = PROTECT(Rf_allocVector(VECSXP, 5));
  SEXP nm = PROTECT(Rf_allocVector(STRSXP, 5));
  for (int i = 0; i < 5; ++i) {
    SET_VECTOR_ELT(res, i, Rf_ScalarReal(values[i]));
    SET_STRING_ELT(nm, i, Rf_mkChar(names[i]));
  }
  Rf_setAttrib(res, R_NamesSymbol, nm);
  UNPROTECT(2);
  return res;
}
