// The R front end's runs of the composition tests (.Call, R only): the
// observed values of a design, and the counts or rows of a range of
// permutations of a seeded run (engine/engine.h), on the one design of the
// run that the codes build (engine/design.h): between and within deal its
// canonical records, so the order of the codes changes no result.
//
// Every argument is checked here, type and length and every code, before
// any storage is obtained; each routine checks, runs the engine in a scope
// of its own with the interrupt poll, and reports (routine.h), and the R
// wrapper raises an interrupt in R (R/engine.R).
#include "rapi.h"
#include "args.h"
#include "interrupt.h"
#include "model_names.h"
#include "routine.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "../engine/arrangements.h"
#include "../engine/effects.h"
#include "../engine/places.h"
#include "../engine/engine.h"
#include "../host/host.h"
#include "../random/enumerate.h"
#include "../stats/inertia.h"

namespace {

using compperm::design;
using compperm::engine::outcome;

using namespace compperm::rapi;

// A run's arguments, read and checked.
using run_args = engine_run<design>;

// The null model (any the records method serves from records) and the
// design it needs: units from depth 2 (group / unit), subgroups at depth 3.
const char *read_model(SEXP null, SEXP codes, run_args &a) {
  const char *e = read_null(null, compperm::engine::method::records,
                            compperm::engine::form::records, "", a.null);
  if (e != nullptr) return e;
  const int depth = compperm::engine::facts_of(a.null).depth;
  return read_design(codes, depth >= 2, depth >= 3, a.d);
}

const char *read_run(SEXP null, SEXP codes, SEXP seed, SEXP first, SEXP count,
                     run_args &a) {
  const char *e = read_model(null, codes, a);
  return e ? e : read_seeded_run(seed, first, count, a);
}

}  // namespace

// list(V = ncat doubles, f = ncat doubles, T = 3 doubles) of the observed
// records.
extern "C" SEXP compperm_observed(SEXP null, SEXP codes) {
  run_args a;
  stop_on(read_model(null, codes, a));
  return observed_result(a);
}

// The ncat + 3 counts of permutations first..first+count-1 of the run
// seeded by the text `seed` (categories, then T1, T2, T3).
extern "C" SEXP compperm_counts(SEXP null, SEXP codes, SEXP seed, SEXP first,
                                SEXP count) {
  run_args a;
  stop_on(read_run(null, codes, seed, first, count, a));
  return run_counts(a);
}

// The count x ncat matrix of the permuted V of permutations
// first..first+count-1 (row i: permutation first + i - 1).
extern "C" SEXP compperm_rows(SEXP null, SEXP codes, SEXP seed, SEXP first,
                              SEXP count) {
  run_args a;
  stop_on(read_run(null, codes, seed, first, count, a));
  return run_rows(a);
}

// The n x count matrix whose column i is permutation first + i - 1 of
// stream g of the run seeded by `seed`, as positions: column i holds
// pi(1..n), the source's carry applied to 1..n (what the workers apply to
// their items). The range as every run's (read_range: the last permutation
// at most 2^53).
extern "C" SEXP compperm_permutations(SEXP seed, SEXP first, SEXP count,
                                      SEXP n, SEXP g) {
  const char *text = nullptr;
  double f = 0, c = 0, len = 0, stream = 0;
  const char *e = read_seed(seed, text);
  if (e == nullptr) e = read_range(first, count, f, c);
  if (e == nullptr) e = read_whole(n, "n", 0, INT_MAX - 1, len);
  if (e == nullptr) e = read_whole(g, "g", 0, INT_MAX, stream);
  if (e == nullptr && c * len > 4294967296.0)
    e = fail("'count' x 'n' must be at most 2^32, not %.0f", c * len);
  stop_on(e);
  const int rows = static_cast<int>(c), m = static_cast<int>(len);
  SEXP res = PROTECT(Rf_allocMatrix(INTSXP, m, rows));
  {
    compperm::stream_permuter src(compperm::run_key(text),
                                  static_cast<std::uint64_t>(f));
    for (int k = 1; k <= rows; ++k) {
      // Column k as the 1-based slots 1..m of the carry.
      int *a = INTEGER(res) + static_cast<R_xlen_t>(k - 1) * m - 1;
      for (int i = 1; i <= m; ++i) a[i] = i;
      src.carry(m, a, k, static_cast<int>(stream), nullptr);
    }
  }
  UNPROTECT(1);
  return res;
}

// list(bytes, block, block_what, kept): the working storage of one call of
// compperm_counts (form "counts") or compperm_rows (form "rows") with
// `count` permutations, from the engine's own lists of blocks, with the
// vectors the rows form obtains from R; the largest block of a 32-bit
// length, in slots, and what it holds; and the number of permuted rows the
// call keeps in its storage (the nested designs' counts pool every group
// before counting), 0 when the storage does not grow with count.
extern "C" SEXP compperm_storage(SEXP null, SEXP codes, SEXP form, SEXP count) {
  run_args a;
  double c = 0;
  bool counts = false;
  const char *e = read_model(null, codes, a);
  if (e == nullptr) e = read_whole(count, "count", 0, INT_MAX - 1, c);
  if (e == nullptr) e = read_form(form, counts);
  stop_on(e);
  return storage_result(a.null, a.d, counts, static_cast<int>(c));
}

// list(bytes, block, block_what) of one call of the inertia test (form
// "inertia": nrow rows x ncol columns in nclass classes) or of Vinter (form
// "vinter", nclass ignored), from the engine's lists of blocks.
extern "C" SEXP compperm_matrix_storage(SEXP form, SEXP nrow, SEXP ncol,
                                       SEXP nclass) {
  double r = 0, c = 0, k = 0;
  const char *e = read_whole(nrow, "nrow", 0, INT_MAX - 1, r);
  if (e == nullptr) e = read_whole(ncol, "ncol", 0, INT_MAX - 9, c);
  if (e == nullptr) e = read_whole(nclass, "nclass", 0, INT_MAX - 2, k);
  bool inertia = false;
  if (e == nullptr) {
    const char *f = TYPEOF(form) == STRSXP && XLENGTH(form) == 1 &&
                            STRING_ELT(form, 0) != NA_STRING
                        ? CHAR(STRING_ELT(form, 0))
                        : "";
    inertia = std::strcmp(f, "inertia") == 0;
    if (!inertia && std::strcmp(f, "vinter") != 0)
      e = fail("'form' must be \"inertia\" or \"vinter\"");
  }
  stop_on(e);
  SEXP res = storage_list(false);
  {
    compperm::storage_tally t;
    if (inertia)
      // inertia_test's runs: the labels dealt on the stream permuter.
      compperm::inertia_dealt_storage(static_cast<int>(r), static_cast<int>(c),
                                      static_cast<int>(k), 0, t);
    else
      compperm::host::vinter_storage(static_cast<int>(r), static_cast<int>(c), t);
    put_tally(res, t);
  }
  put_what(res);
  UNPROTECT(1);
  return res;
}

// --- complete enumeration -----------------------------------------------------

namespace {

// The null model and design, and a range first..first+count-1 of its
// arrangements (count >= 1, the last at most the number of arrangements).
const char *read_exact(SEXP null, SEXP codes, SEXP first, SEXP count,
                       run_args &a) {
  const char *e;
  double f = 0, c = 0, A = 0;
  if ((e = read_model(null, codes, a)) ||
      (e = read_whole(first, "first", 1, compperm::max_arrangements, f)) ||
      (e = read_whole(count, "count", 1, INT_MAX - 1, c)))
    return e;
  const outcome o = on_tallied(a.d, [&](const compperm::engine::tallied_design &t) {
    return compperm::engine::arrangements(a.null, t, A);
  });
  if (o != outcome::done)
    return fail("the engine could not obtain the working storage of this call");
  if (f + c - 1 > A)
    return fail("arrangements %.0f..%.0f asked of a design that has %.0f", f,
                f + c - 1, A);
  a.first = static_cast<std::uint64_t>(f);
  a.count = static_cast<int>(c);
  return nullptr;
}

}  // namespace

// The number of distinct arrangements of the null model on the codes (a
// double; Inf beyond 2^53).
extern "C" SEXP compperm_arrangements(SEXP null, SEXP codes) {
  run_args a;
  stop_on(read_model(null, codes, a));
  double A = 0;
  const outcome o = on_tallied(a.d, [&](const compperm::engine::tallied_design &t) {
    return compperm::engine::arrangements(a.null, t, A);
  });
  return finish(o, Rf_ScalarReal(A));
}

// The ncat + 3 counts of arrangements first..first+count-1 reaching the
// observed values (categories, then T1, T2, T3).
extern "C" SEXP compperm_exact_counts(SEXP null, SEXP codes, SEXP first,
                                      SEXP count) {
  run_args a;
  stop_on(read_exact(null, codes, first, count, a));
  return counts_result(a.d.ncat, a.count, [&](interrupt_poll *poll, double *out) {
    return on_tallied(a.d, [&](const compperm::engine::tallied_design &t) {
      return compperm::engine::exact_counts(a.null, t, a.first, a.count, poll,
                                            out);
    });
  });
}

// The count x ncat matrix of the V of arrangements first..first+count-1.
extern "C" SEXP compperm_exact_rows(SEXP null, SEXP codes, SEXP first,
                                    SEXP count) {
  run_args a;
  stop_on(read_exact(null, codes, first, count, a));
  return rows_result(a.d.ncat, a.count,
                     [&](interrupt_poll *poll, double *work, double *out) {
                       return on_tallied(a.d, [&](const compperm::engine::tallied_design &t) {
                         return compperm::engine::exact_rows(a.null, t, a.first, a.count,
                                                             poll, work, out);
                       });
                     });
}

// --- effects ------------------------------------------------------------------

// list(share, limbs) of the levels the null model permutes (engine/effects.h)
// over permutations first..first+count-1: of the run seeded by `seed`, or,
// with `exact` TRUE, of the enumeration. The levels x categories cells must
// number at most the engine's effects cap (engine/models.h).
extern "C" SEXP compperm_effects(SEXP null, SEXP codes, SEXP seed, SEXP first,
                                 SEXP count, SEXP exact) {
  run_args a;
  const char *e = nullptr;
  if (TYPEOF(exact) != LGLSXP || XLENGTH(exact) != 1 || LOGICAL(exact)[0] == NA_LOGICAL)
    e = fail("'exact' must be TRUE or FALSE");
  const bool enumerate = e == nullptr && LOGICAL(exact)[0] == TRUE;
  if (e == nullptr)
    e = enumerate ? read_exact(null, codes, first, count, a)
                  : read_run(null, codes, seed, first, count, a);
  int levels = 0;
  if (e == nullptr) {
    levels = compperm::engine::effect_levels(a.null, a.d);
    if (static_cast<double>(levels) * a.d.ncat > compperm::engine::effects_cap)
      e = fail("the levels x categories of the effects, %.0f, must be at most %.0f",
               static_cast<double>(levels) * a.d.ncat,
               compperm::engine::effects_cap);
  }
  stop_on(e);
  const R_xlen_t cells = static_cast<R_xlen_t>(levels) * a.d.ncat;
  SEXP res = PROTECT(Rf_allocVector(VECSXP, 2));
  SEXP share = Rf_allocMatrix(REALSXP, levels, a.d.ncat);
  SET_VECTOR_ELT(res, 0, share);
  SEXP limbs = Rf_allocVector(REALSXP, 8 * cells);
  SET_VECTOR_ELT(res, 1, limbs);
  SEXP names = Rf_allocVector(STRSXP, 2);
  Rf_setAttrib(res, R_NamesSymbol, names);
  SET_STRING_ELT(names, 0, Rf_mkChar("share"));
  SET_STRING_ELT(names, 1, Rf_mkChar("limbs"));
  outcome o = outcome::done;
  {
    interrupt_poll poll;
    o = on_tallied(a.d, [&](const compperm::engine::tallied_design &t) {
      if (!enumerate) {
        compperm::stream_permuter src(a.key, a.first);
        return compperm::engine::effects(a.null, t, src, a.count, &poll,
                                         REAL(share), REAL(limbs));
      }
      const compperm::engine::places p(a.null, t);
      if (!p.ok()) return outcome::no_storage;
      compperm::enumerating_permuter src(p.nstream, p.start_of(), p.labels_of(),
                                         p.maxlabel, a.first);
      return src.ok() ? compperm::engine::effects(a.null, t, src, a.count, &poll,
                                                  REAL(share), REAL(limbs))
                      : outcome::no_storage;
    });
  }
  UNPROTECT(1);
  return finish(o, res);
}
