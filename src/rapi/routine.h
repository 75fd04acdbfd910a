// The shape every routine for R of the engine's runs shares: it checks its
// arguments, raises the R error of the first fault while no C++ object is
// alive (Rf_error jumps past destructors), runs the engine in a scope of
// its own with the interrupt poll (interrupt.h), and reports: its result,
// NULL after an interrupt (the R wrapper raises the interrupt in R), or an
// R error when the engine could not obtain its storage.
#ifndef COMPPERM_RAPI_ROUTINE_H
#define COMPPERM_RAPI_ROUTINE_H

#include <cstdint>
#include <cstdio>

#include "rapi.h"
#include "args.h"
#include "interrupt.h"
#include "../engine/design.h"
#include "../engine/engine.h"
#include "../storage/sizes.h"

namespace compperm {
namespace rapi {

using engine::outcome;

// Raises the R error of the message e of a check, if there is one.
inline void stop_on(const char *e) {
  if (e != nullptr) Rf_errorcall(R_NilValue, "%s", e);
}

// A run's arguments, read and checked: the null model, the design
// (records or the units' cells), the key of the seed text and the range
// first..first + count - 1.
template <typename Design>
struct engine_run {
  engine::null_model null = engine::null_model::between;
  Design d;
  std::uint64_t key = 0, first = 1;
  int count = 0;
};

// The seed and the range of a run whose model and design are read.
template <typename Design>
const char *read_seeded_run(SEXP seed, SEXP first, SEXP count,
                            engine_run<Design> &a) {
  double f = 0, c = 0;
  if (const char *e = read_seeded_range(seed, first, count, a.key, f, c))
    return e;
  a.first = static_cast<std::uint64_t>(f);
  a.count = static_cast<int>(c);
  return nullptr;
}

// The R value of a run that ended: res, NULL after an interrupt, an R
// error when its storage could not be obtained.
inline SEXP finish(outcome o, SEXP res) {
  if (o == outcome::stopped) return R_NilValue;
  if (o == outcome::no_storage)
    Rf_errorcall(R_NilValue,
                 "the engine could not obtain the working storage of this call");
  return res;
}

// list(V = ncat doubles, f = ncat doubles, T = 3 doubles), protected once
// (the caller unprotects it).
inline SEXP observed_list(int ncat) {
  SEXP res = PROTECT(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(res, 0, Rf_allocVector(REALSXP, ncat));
  SET_VECTOR_ELT(res, 1, Rf_allocVector(REALSXP, ncat));
  SET_VECTOR_ELT(res, 2, Rf_allocVector(REALSXP, 3));
  SEXP names = Rf_allocVector(STRSXP, 3);
  Rf_setAttrib(res, R_NamesSymbol, names);
  SET_STRING_ELT(names, 0, Rf_mkChar("V"));
  SET_STRING_ELT(names, 1, Rf_mkChar("f"));
  SET_STRING_ELT(names, 2, Rf_mkChar("T"));
  return res;
}

// The ncat + 3 counts (categories, then T1, T2, T3) that run(poll, out)
// writes for count >= 1 permutations; zeros for none.
template <typename F>
SEXP counts_result(int ncat, int count, F run) {
  SEXP res = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(ncat) + 3));
  for (int j = 0; j < ncat + 3; ++j) REAL(res)[j] = 0.0;
  outcome o = outcome::done;
  if (count > 0) {
    interrupt_poll poll;
    o = run(&poll, REAL(res));
  }
  UNPROTECT(1);
  return finish(o, res);
}

// The count x ncat matrix that run(poll, work, out) writes, with working
// rows of (count + 1) * ncat doubles obtained from R.
template <typename F>
SEXP rows_result(int ncat, int count, F run) {
  SEXP res = PROTECT(Rf_allocMatrix(REALSXP, count, ncat));
  SEXP work = PROTECT(
      Rf_allocVector(REALSXP, (static_cast<R_xlen_t>(count) + 1) * ncat));
  outcome o = outcome::done;
  {
    interrupt_poll poll;
    o = run(&poll, REAL(work), REAL(res));
  }
  UNPROTECT(2);
  return finish(o, res);
}

// The one design of a run (engine/design.h) from the design as read: the
// R routines' codes are nested already, and checked, as the cells are.
// False when its storage cannot be obtained. Built inside a scope that
// ends before any R error (Rf_error jumps past its destructor).
inline bool tally(const design &d, engine::tallied_design &t) {
  engine::record_codes r;
  r.cat = d.cat;
  r.grp = d.grp;
  r.sub = d.has_sub ? d.sub : nullptr;
  r.unit = d.has_unit ? d.unit : nullptr;
  r.nrec = d.nrec;
  r.ncat = d.ncat;
  r.ngrp = d.ngrp;
  r.nsub = d.has_sub ? d.nsub : 0;
  r.nunit = d.has_unit ? d.nunit : 0;
  r.nested = true;
  engine::fault f;
  return t.from_records(r, f);
}
inline bool tally(const cells_design &d, engine::tallied_design &t) {
  engine::fault f;
  return t.from_cells(d, f);
}

// f(t) on the tallied design of the run's design, no_storage when it
// cannot be built.
template <typename Design, typename F>
outcome on_tallied(const Design &d, F f) {
  engine::tallied_design t;
  return tally(d, t) ? f(t) : outcome::no_storage;
}

// The engine's observed values of the run's design, as observed_list.
template <typename Design>
SEXP observed_result(const engine_run<Design> &a) {
  SEXP res = observed_list(a.d.ncat);
  const outcome o = on_tallied(a.d, [&](const engine::tallied_design &t) {
    return engine::observed(a.null, engine::method::records, t,
                            REAL(VECTOR_ELT(res, 0)), REAL(VECTOR_ELT(res, 1)),
                            REAL(VECTOR_ELT(res, 2)));
  });
  UNPROTECT(1);
  return finish(o, res);
}

// The engine's counts of the run's range, as counts_result.
template <typename Design>
SEXP run_counts(const engine_run<Design> &a) {
  return counts_result(a.d.ncat, a.count, [&](interrupt_poll *poll, double *out) {
    return on_tallied(a.d, [&](const engine::tallied_design &t) {
      return engine::counts(a.null, engine::method::records, t, a.key, a.first,
                            a.count, poll, out);
    });
  });
}

// The engine's rows of the run's range, as rows_result.
template <typename Design>
SEXP run_rows(const engine_run<Design> &a) {
  return rows_result(a.d.ncat, a.count,
                     [&](interrupt_poll *poll, double *work, double *out) {
                       return on_tallied(a.d, [&](const engine::tallied_design &t) {
                         return engine::rows(a.null, engine::method::records, t,
                                             a.key, a.first, a.count, poll, work,
                                             out);
                       });
                     });
}

// list(bytes, block, block_what) and, with kept, kept: doubles but
// block_what, protected once (the caller unprotects it).
inline SEXP storage_list(bool kept) {
  const int n = kept ? 4 : 3;
  SEXP res = PROTECT(Rf_allocVector(VECSXP, n));
  SEXP names = Rf_allocVector(STRSXP, n);
  Rf_setAttrib(res, R_NamesSymbol, names);
  const char *fields[] = {"bytes", "block", "block_what", "kept"};
  for (int i = 0; i < n; ++i) SET_STRING_ELT(names, i, Rf_mkChar(fields[i]));
  SET_VECTOR_ELT(res, 0, Rf_allocVector(REALSXP, 1));
  SET_VECTOR_ELT(res, 1, Rf_allocVector(REALSXP, 1));
  if (kept) SET_VECTOR_ELT(res, 3, Rf_allocVector(REALSXP, 1));
  return res;
}

// The tally's bytes and block into the list, and what the block holds into
// the message buffer, from which put_what makes block_what once the tally
// is gone (making an R string may jump).
inline void put_tally(SEXP res, const storage_tally &t) {
  REAL(VECTOR_ELT(res, 0))[0] = t.bytes;
  REAL(VECTOR_ELT(res, 1))[0] = t.block;
  std::snprintf(message_buffer(), message_size, "%s", t.what.c_str());
}
inline void put_what(SEXP res) {
  SET_VECTOR_ELT(res, 2, Rf_mkString(message_buffer()));
}

// list(bytes, block, block_what, kept) of one call of the engine's counts
// (counts true) or rows on the design d (records or cells) with count
// permutations: its lists of blocks, the canonical records it deals
// (between, within), with the rows form's working rows and result, which
// come from R; kept, the permuted rows the call keeps (the pooled counts),
// 0 when its storage does not grow with count.
template <typename Design>
SEXP storage_result(engine::null_model null, const Design &d, bool counts,
                    int count) {
  SEXP res = storage_list(true);
  outcome o;
  {
    storage_tally t;
    o = on_tallied(d, [&](const engine::tallied_design &td) {
      t.bytes += td.records_bytes(null);
      return engine::storage(null, engine::method::records, td, counts, count, t);
    });
    if (!counts) t.bytes += (2 * static_cast<double>(count) + 1) * d.ncat * sizeof(double);
    put_tally(res, t);
    REAL(VECTOR_ELT(res, 3))[0] = counts && engine::pooled(null) ? count : 0;
  }
  put_what(res);
  UNPROTECT(1);
  return finish(o, res);
}

}  // namespace rapi
}  // namespace compperm

#endif
