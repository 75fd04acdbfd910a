// The routine of a whole run for R (.Call, R only):
//
//   compperm_engine(input, run, first, count)
//
// builds the design once (engine/design.h), plans the run (engine/run.h)
// and, for a range first..first + count - 1, runs it: R decides nothing the
// engine decides (the method, enumeration, effects, storage, the seed's
// key), and a call goes down into the engine once.
//
// input  list(form = "records", cat, grp, sub, unit, ncat, ngrp, nsub,
//        nunit, nrec, nested): integer codes (factors as they are, read in
//        place) of nrec records; sub, nsub only for acrosswithin, unit,
//        nunit from within and across on; nested FALSE when sub and unit
//        are the levels of their variables (the engine nests them, drops
//        unused categories and groups), TRUE when they are nested already.
//        Or list(form = "cells", cell_unit, cell_cat, cell_count, unit_grp,
//        unit_sub, ncat, ngrp, nsub, nunit): a count design by its units'
//        cells (cells_args.h). Or a table of counts, read in place:
//        list(form = "table", layout ("by_column", "by_row", "entries",
//        "dense"), ptr, row, col (integers from 0, NULL where the layout
//        has none), x (the counts, doubles or integers), nrow, ncol,
//        row_unit (each row's unit, 0 for a row left out), unit_grp,
//        unit_sub, ngrp, nsub, nunit, by_entry): engine/design.h,
//        count_table, which the engine sorts into its cells.
// run    list(null, method ("auto", "records", "tables"), seed (a whole
//        number, a double), nperm, exact and effects (NA: the engine
//        decides; TRUE; FALSE), exact_max, keep_rows, available (bytes, NA:
//        unknown), local_ns (the whole run is done in the plan's call when
//        its estimated cost is below this many nanoseconds; 0: never)).
// first, count   NULL and NULL: the plan; numbers: the range.
//
// The plan is the list
//   V, f, T        the observed values (doubles: ncat, ncat, 3);
//   method         "records" or "tables", the method that runs;
//   enumerate      TRUE for a complete enumeration;
//   arrangements   the number of arrangements (Inf beyond 2^53; NA where
//                  enumeration was not weighed);
//   nperm          the permutations of the run (integer);
//   cost_ns        the estimated cost of one permutation, in ns;
//   storage        list(bytes, bytes_per_perm, block, block_what, kept):
//                  a call of c permutations needs bytes - (nperm - c) x
//                  bytes_per_perm bytes; its largest block of a 32-bit
//                  length, in slots, and what it holds; the permuted rows
//                  it keeps (0 where they do not grow with c);
//   effects        "none", "exact" (their exact moments, in moments) or
//                  "pass" (the share and the sums of every range);
//   effect_levels  the levels (rows) of the effects (integer);
//   moments        list(share, mean, sd, z), effect_levels x ncat
//                  matrices, where effects is "exact", else NULL;
//   design         list(sizes = c(records, categories, groups, subgroups,
//                  units, cells), doubles, NA for a level the design lacks;
//                  unit_records: each unit's records (doubles);
//                  kept_cat, kept_grp: the codes, as passed, of the
//                  categories and groups kept; unit_grp, unit_sub (NULL
//                  without subgroups), unit_label: per unit its group,
//                  subgroup and label code as passed; sub_grp, sub_label:
//                  per subgroup (NULL without));
//   refused        NULL, or the refusal R words with its labels:
//                  "single_group", "single_category" (the design, its kept
//                  codes, says which), "missing_codes" (a code is NA: R
//                  takes its missing-value path; missing says where);
//   missing        list(what = "cat" | "grp" | "sub" | "unit", at = the
//                  record, from 1), where refused is "missing_codes";
//   fault          list(what = "count" | "total" | "empty", at, value),
//                  where refused is "counts" (a table's counts): a bad
//                  count, the count at which the records' total reaches
//                  2^53, or a unit whose counts are all 0; at is the
//                  count's place from 1 (column x nrow + row + 1, or the
//                  entry with by_entry; NA where not known) or the unit,
//                  value the count;
//   ran            TRUE when the whole run was done in this call; then
//   count | rows   the ncat + 3 counts (categories, T1, T2, T3), or the
//                  nperm x ncat permuted V with keep_rows;
//   share, limbs   with effects "pass": the observed shares (effect_levels
//                  x ncat) and the 8 x effect_levels x ncat limbs of the
//                  sums over the run (engine/effects.h).
// Fields that do not apply are NULL. A range gives list(count, rows, share,
// limbs) of its permutations, as above. NULL after an interrupt (the R
// wrapper raises it: R/engine.R, engine_result). Every other refusal, of an
// argument or of the engine, is an R error with the words of the check or
// of the engine.
//
// The design, the plan and the engine's message live on the heap behind an
// external pointer whose finalizer releases them: an R allocation that
// fails (it jumps past every C++ frame) then leaves nothing behind, and an
// error this routine raises releases them first.
#include "rapi.h"
#include "args.h"
#include "cells_args.h"
#include "interrupt.h"
#include "model_names.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "../engine/design.h"
#include "../engine/models.h"
#include "../engine/run.h"

namespace {

namespace eng = compperm::engine;
using namespace compperm::rapi;

// What the routine reads from its arguments, before any storage: plain
// values and pointers into R's vectors.
struct reading {
  eng::run_params p;
  double local_ns = 0;
  bool cells = false;
  bool table = false;
  eng::record_codes r;
  compperm::cells_design cd;
  eng::count_table t;
  bool range = false;
  std::uint64_t first = 1;
  int count = 0;
};

// --- reading the arguments ----------------------------------------------------

// x as one logical: NA gives `automatic`, TRUE yes, FALSE no.
const char *read_choice(SEXP x, const char *name, eng::choice &out) {
  if (TYPEOF(x) != LGLSXP || XLENGTH(x) != 1)
    return fail("'%s' must be NA, TRUE or FALSE", name);
  const int v = LOGICAL(x)[0];
  out = v == NA_LOGICAL ? eng::choice::automatic
        : v ? eng::choice::yes
            : eng::choice::no;
  return nullptr;
}

// x as TRUE or FALSE.
const char *read_flag(SEXP x, const char *name, bool &out) {
  if (TYPEOF(x) != LGLSXP || XLENGTH(x) != 1 || LOGICAL(x)[0] == NA_LOGICAL)
    return fail("'%s' must be TRUE or FALSE", name);
  out = LOGICAL(x)[0] != 0;
  return nullptr;
}

// x as one number (double or integer); NA as NaN where na is true, else
// refused; at least `lo` otherwise.
const char *read_number(SEXP x, const char *name, bool na, double lo,
                        double &out) {
  double v;
  if (TYPEOF(x) == INTSXP && XLENGTH(x) == 1)
    v = INTEGER(x)[0] == NA_INTEGER ? NAN : INTEGER(x)[0];
  else if (TYPEOF(x) == REALSXP && XLENGTH(x) == 1)
    v = REAL(x)[0];
  else
    return fail("'%s' must be one number", name);
  if (std::isnan(v)) {
    if (!na) return fail("'%s' must be a number, not NA", name);
  } else if (!(v >= lo)) {
    return fail("'%s' must be at least %.17g, not %.17g", name, lo, v);
  }
  out = v;
  return nullptr;
}

// run$method: "auto", or a method of the engine's table.
const char *read_method(SEXP x, eng::run_params &p) {
  const char *s = nullptr;
  if (const char *e = read_string(x, "run$method", s)) return e;
  p.method_auto = std::strcmp(s, "auto") == 0;
  if (p.method_auto || eng::method_named(s, p.m)) return nullptr;
  return fail("'run$method' must be \"auto\", \"%s\" or \"%s\", not \"%s\"",
              eng::method_names[0], eng::method_names[1], s);
}

// The run list. The seed goes to the engine as it is: seed_key refuses
// what is not a whole number in [-2^53, 2^53] (plan_run, bad_seed).
const char *read_run(SEXP run, reading &a) {
  if (TYPEOF(run) != VECSXP) return fail("'run' must be a list");
  eng::run_params &p = a.p;
  double nperm = 0;
  bool keep = false;
  const char *e;
  if ((e = read_null(element(run, "null"), eng::method::records,
                     eng::form::records, "", p.null)) ||
      (e = read_method(element(run, "method"), p)) ||
      (e = read_number(element(run, "seed"), "run$seed", true, -INFINITY,
                       p.seed)) ||
      (e = read_whole(element(run, "nperm"), "run$nperm", -INT_MAX, INT_MAX,
                      nperm)) ||
      (e = read_choice(element(run, "exact"), "run$exact", p.exact)) ||
      (e = read_number(element(run, "exact_max"), "run$exact_max", false, 1,
                       p.exact_max)) ||
      (e = read_choice(element(run, "effects"), "run$effects", p.effects)) ||
      (e = read_flag(element(run, "keep_rows"), "run$keep_rows", keep)) ||
      (e = read_number(element(run, "available"), "run$available", true, 0,
                       p.available)) ||
      (e = read_number(element(run, "local_ns"), "run$local_ns", false, 0,
                       a.local_ns)))
    return e;
  p.nperm = static_cast<int>(nperm);
  p.keep_rows = keep;
  return nullptr;
}

// input$name as the number of levels of a variable (its range is the
// engine's check).
const char *read_levels(SEXP input, const char *name, int &out) {
  char label[32];
  std::snprintf(label, sizeof label, "input$%s", name);
  double v = 0;
  if (const char *e = read_whole(element(input, name), label, -INT_MAX,
                                 INT_MAX, v))
    return e;
  out = static_cast<int>(v);
  return nullptr;
}

// input$name as nrec integer codes (a factor's codes as they are).
const char *read_record_codes(SEXP input, const char *name, std::int64_t nrec,
                              const int *&out) {
  SEXP x = element(input, name);
  if (TYPEOF(x) != INTSXP || XLENGTH(x) != nrec)
    return fail("'input$%s' must be an integer vector or a factor of input$nrec = %.0f codes",
                name, static_cast<double>(nrec));
  out = INTEGER(x);
  return nullptr;
}

// The records of input: sizes first, then the codes the null model's
// depth needs (units from depth 2, subgroups at depth 3).
const char *read_records(SEXP input, int depth, eng::record_codes &r) {
  double nrec = 0;
  bool nested = false;
  const char *e;
  if ((e = read_whole(element(input, "nrec"), "input$nrec", 1,
                      eng::seed_limit, nrec)) ||
      (e = read_levels(input, "ncat", r.ncat)) ||
      (e = read_levels(input, "ngrp", r.ngrp)) ||
      (depth >= 2 && (e = read_levels(input, "nunit", r.nunit))) ||
      (depth >= 3 && (e = read_levels(input, "nsub", r.nsub))) ||
      (e = read_flag(element(input, "nested"), "input$nested", nested)))
    return e;
  r.nrec = static_cast<std::int64_t>(nrec);
  r.nested = nested;
  if ((e = read_record_codes(input, "cat", r.nrec, r.cat)) ||
      (e = read_record_codes(input, "grp", r.nrec, r.grp)) ||
      (depth >= 2 && (e = read_record_codes(input, "unit", r.nrec, r.unit))) ||
      (depth >= 3 && (e = read_record_codes(input, "sub", r.nrec, r.sub))))
    return e;
  return nullptr;
}

// input$name as an integer vector of n elements (n < 0: any length, into
// n), or NULL where `none` allows it (out null).
const char *read_table_ints(SEXP input, const char *name, bool none,
                            std::int64_t &n, const int *&out) {
  SEXP x = element(input, name);
  out = nullptr;
  if (none && Rf_isNull(x)) return nullptr;
  if (TYPEOF(x) != INTSXP || (n >= 0 && XLENGTH(x) != n))
    return n >= 0 ? fail("'input$%s' must be an integer vector of %.0f elements", name,
                         static_cast<double>(n))
                  : fail("'input$%s' must be an integer vector", name);
  n = XLENGTH(x);
  out = INTEGER(x);
  return nullptr;
}

// The table of counts of input (engine/design.h, count_table): R's types
// and lengths here, the layout and the counts the engine's.
const char *read_table(SEXP input, int depth, eng::count_table &t) {
  using L = eng::count_table::layout;
  const char *lay = nullptr;
  const char *e;
  if ((e = read_string(element(input, "layout"), "input$layout", lay))) return e;
  if (std::strcmp(lay, "by_column") == 0) t.lay = L::by_column;
  else if (std::strcmp(lay, "by_row") == 0) t.lay = L::by_row;
  else if (std::strcmp(lay, "entries") == 0) t.lay = L::entries;
  else if (std::strcmp(lay, "dense") == 0) t.lay = L::dense;
  else
    return fail("'input$layout' must be \"by_column\", \"by_row\", \"entries\" or \"dense\", not \"%s\"",
                lay);
  t.has_sub = depth >= 3;
  bool by_entry = false;
  if ((e = read_levels(input, "nrow", t.nrow)) || (e = read_levels(input, "ncol", t.ncol)) ||
      (e = read_levels(input, "ngrp", t.ngrp)) || (e = read_levels(input, "nunit", t.nunit)) ||
      (t.has_sub && (e = read_levels(input, "nsub", t.nsub))) ||
      (e = read_flag(element(input, "by_entry"), "input$by_entry", by_entry)))
    return e;
  t.by_entry = by_entry;
  if (t.nrow < 1 || t.nunit < 1)
    return fail("'input$nrow' and 'input$nunit' must be at least 1");
  SEXP x = element(input, "x");
  if (TYPEOF(x) == REALSXP) t.x = REAL(x);
  else if (TYPEOF(x) == INTSXP) t.xi = INTEGER(x);
  else return fail("'input$x' must be a double or an integer vector of counts");
  t.nx = XLENGTH(x);
  std::int64_t nptr = t.lay == L::by_column ? static_cast<std::int64_t>(t.ncol) + 1
                      : t.lay == L::by_row  ? static_cast<std::int64_t>(t.nrow) + 1
                                            : -1;
  std::int64_t nx = t.nx, nrow = t.nrow, nunit = t.nunit;
  const bool ptr = nptr >= 0, rows = t.lay == L::by_column || t.lay == L::entries,
             cols = t.lay == L::by_row || t.lay == L::entries;
  if ((ptr && (e = read_table_ints(input, "ptr", false, nptr, t.ptr))) ||
      (rows && (e = read_table_ints(input, "row", false, nx, t.row))) ||
      (cols && (e = read_table_ints(input, "col", false, nx, t.col))) ||
      (e = read_table_ints(input, "row_unit", false, nrow, t.row_unit)) ||
      (e = read_table_ints(input, "unit_grp", false, nunit, t.unit_grp)) ||
      (t.has_sub && (e = read_table_ints(input, "unit_sub", false, nunit, t.unit_sub))))
    return e;
  return nullptr;
}

// input, of the form input$form says.
const char *read_input(SEXP input, reading &a) {
  if (TYPEOF(input) != VECSXP) return fail("'input' must be a list");
  const char *form = nullptr;
  if (const char *e = read_string(element(input, "form"), "input$form", form))
    return e;
  const int depth = eng::facts_of(a.p.null).depth;
  a.cells = std::strcmp(form, "cells") == 0;
  if (a.cells) return read_cells(input, depth >= 3, a.cd);
  a.table = std::strcmp(form, "table") == 0;
  if (a.table) return read_table(input, depth, a.t);
  if (std::strcmp(form, "records") != 0)
    return fail("'input$form' must be \"records\", \"cells\" or \"table\", not \"%s\"",
                form);
  return read_records(input, depth, a.r);
}

// first and count: both NULL (the plan) or a range.
const char *read_call_range(SEXP first, SEXP count, reading &a) {
  if (Rf_isNull(first) && Rf_isNull(count)) return nullptr;
  if (Rf_isNull(first) || Rf_isNull(count))
    return fail("'first' and 'count' must both be NULL (the plan) or both be numbers (a range)");
  double f = 0, c = 0;
  if (const char *e = read_range(first, count, f, c)) return e;
  a.range = true;
  a.first = static_cast<std::uint64_t>(f);
  a.count = static_cast<int>(c);
  return nullptr;
}

// --- the engine's objects, behind an external pointer --------------------------

struct call_state {
  eng::tallied_design d;
  eng::run_plan plan;
  eng::message msg;
  interrupt_poll poll;
};

void release_state(SEXP guard) {
  delete static_cast<call_state *>(R_ExternalPtrAddr(guard));
  R_ClearExternalPtr(guard);
}

// Releases the call's objects and raises text as the R error.
[[noreturn]] void stop_with(SEXP guard, const char *text) {
  if (text != message_buffer()) fail("%s", text);
  release_state(guard);
  Rf_errorcall(R_NilValue, "%s", message_buffer());
}

// The engine's words for a refusal, or the status's name where it gave
// none.
const char *engine_words(const call_state &s, eng::status st) {
  return s.msg.text[0] != '\0' ? s.msg.text : eng::status_text(st);
}

// The name, in input, of the codes a fault of the records form is in.
const char *codes_name(eng::part where) {
  switch (where) {
    case eng::part::cat: case eng::part::ncat: return "cat";
    case eng::part::grp: case eng::part::ngrp: return "grp";
    case eng::part::sub: case eng::part::nsub: return "sub";
    case eng::part::unit: case eng::part::nunit: return "unit";
    default: return nullptr;
  }
}

// Whether the fault is an NA code of the records (R's missing values).
bool missing_code(const eng::fault &f) {
  return codes_name(f.where) != nullptr && f.at >= 0 &&
         f.value == static_cast<double>(NA_INTEGER);
}

// Whether the fault is one of a table's counts or units that R words with
// the table's names (the plan's field "fault").
bool table_count_fault(const eng::fault &f) {
  return f.where == eng::part::cell_count || f.where == eng::part::cell_total ||
         f.where == eng::part::unit_empty;
}

// The words of a fault of a table's layout or codes (the faults of its
// counts are R's to word: table_count_fault).
const char *table_fault(const eng::fault &f) {
  const long long at = static_cast<long long>(f.at + 1);
  switch (f.where) {
    case eng::part::table:
      return f.at < 0 ? fail("'input' is not a usable table: its layout does not match its sizes")
                      : fail("'input' is not a usable table: element %lld of its pointers or indices is %.0f, out of place",
                             at, f.value);
    case eng::part::unit:
      return fail("'input$row_unit' must hold codes in 0..%d, each unit in one row: element %lld is %.0f",
                  f.size, at, f.value);
    case eng::part::grp: return codes_fault("input", "unit_grp", f);
    case eng::part::sub: return codes_fault("input", "unit_sub", f);
    case eng::part::ncat: return fail("'input$ncol' must lie in 1..2^31 - 3, not %.0f", f.value);
    case eng::part::ngrp: return fail("'input$ngrp' must lie in 1..2^31 - 3, not %.0f", f.value);
    case eng::part::nsub: return fail("'input$nsub' must lie in 1..2^31 - 3, not %.0f", f.value);
    case eng::part::nunit: return fail("'input$nunit' must lie in 1..2^31 - 3, not %.0f", f.value);
    case eng::part::ncell:
      return fail("the design has %.0f non-zero cells of units x categories, more than 2^31 - 1",
                  f.value);
    case eng::part::sub_nesting:
      return fail("'input$unit_sub' must nest in the groups: subgroup %.0f of unit %lld holds units of another group",
                  f.value, at);
    case eng::part::none:
      return fail("the engine could not obtain the working storage of this call");
    default:
      return fail("'input' is not a usable table");
  }
}

// The plan's field "fault" of a table's count fault (table_count_fault).
SEXP count_fault_list(const eng::fault &f) {
  const char *fields[] = {"what", "at", "value", ""};
  SEXP where = PROTECT(Rf_mkNamed(VECSXP, fields));
  SET_VECTOR_ELT(where, 0, Rf_mkString(f.where == eng::part::cell_count   ? "count"
                                       : f.where == eng::part::cell_total ? "total"
                                                                          : "empty"));
  SET_VECTOR_ELT(where, 1, Rf_ScalarReal(f.at < 0 ? NA_REAL : static_cast<double>(f.at) + 1));
  SET_VECTOR_ELT(where, 2, Rf_ScalarReal(f.value));
  UNPROTECT(1);
  return where;
}

// The words of a fault of the design built from input (the cells form's
// own checks are read_cells'; what is left is nesting).
const char *design_fault(const eng::fault &f, bool cells) {
  const char *name = codes_name(f.where);
  const long long at = static_cast<long long>(f.at + 1);
  switch (f.where) {
    case eng::part::none:
      return fail("the engine could not obtain the working storage of this call");
    case eng::part::sub_nesting:
      return cells
          ? fail("'cells$unit_sub' must nest in the groups: subgroup %.0f of unit %lld holds units of another group",
                 f.value, at)
          : fail("'input$sub' is nested (input$nested is TRUE) but subgroup %.0f of record %lld holds records of another group",
                 f.value, at);
    case eng::part::unit_nesting:
      return fail("'input$unit' is nested (input$nested is TRUE) but unit %.0f of record %lld holds records of another %s",
                  f.value, at, cells ? "group" : "group or subgroup");
    default:
      break;
  }
  if (f.where == eng::part::nrec)
    return fail("'input$nrec' must be at least 1, not %.0f", f.value);
  if (f.where == eng::part::ncell)
    return fail("the design has %.0f non-zero cells of units x categories, more than 2^31 - 1",
                f.value);
  if (name != nullptr && f.at >= 0) return codes_fault(cells ? "cells" : "input", name, f);
  if (name != nullptr && f.value > eng::max_levels)
    return fail("the levels of 'input$%s' nested in their groups number %.0f, more than 2^31 - 3",
                name, f.value);
  if (name != nullptr)
    return fail("'input$n%s' must lie in 1..2^31 - 3, not %.0f", name, f.value);
  return fail("'input' is not a usable design");
}

// --- the R values ---------------------------------------------------------------

const char *plan_fields[] = {
    "V", "f", "T", "method", "enumerate", "arrangements", "nperm", "cost_ns",
    "storage", "effects", "effect_levels", "moments", "design", "refused",
    "missing", "ran", "count", "rows", "share", "limbs", "fault", ""};
enum plan_field {
  P_V, P_f, P_T, P_method, P_enumerate, P_arrangements, P_nperm, P_cost,
  P_storage, P_effects, P_levels, P_moments, P_design, P_refused, P_missing,
  P_ran, P_count, P_rows, P_share, P_limbs, P_fault
};
const char *range_fields[] = {"count", "rows", "share", "limbs", ""};

// n doubles, or a rows x cols matrix of doubles (a long vector where it is
// one), set into list[at].
double *put_reals(SEXP list, int at, R_xlen_t n) {
  SEXP x = Rf_allocVector(REALSXP, n);
  SET_VECTOR_ELT(list, at, x);
  return REAL(x);
}
double *put_matrix(SEXP list, int at, int rows, int cols) {
  SEXP x = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(rows) * cols);
  SET_VECTOR_ELT(list, at, x);
  SEXP dim = Rf_allocVector(INTSXP, 2);
  INTEGER(dim)[0] = rows;
  INTEGER(dim)[1] = cols;
  Rf_setAttrib(x, R_DimSymbol, dim);
  return REAL(x);
}

// n ints from x into list[at] (NULL where x is null).
void put_ints(SEXP list, int at, const int *x, int n) {
  if (x == nullptr) return;
  SEXP v = Rf_allocVector(INTSXP, n);
  SET_VECTOR_ELT(list, at, v);
  if (n > 0) std::memcpy(INTEGER(v), x, sizeof(int) * static_cast<size_t>(n));
}

// The design's sizes and per-level codes (see the top of this file).
SEXP design_list(const eng::tallied_design &d) {
  const char *fields[] = {"sizes",     "kept_cat",   "kept_grp", "unit_grp",
                          "unit_sub",  "unit_label", "sub_grp",  "sub_label",
                          "unit_records", ""};
  SEXP res = PROTECT(Rf_mkNamed(VECSXP, fields));
  const char *size_names[] = {"records", "categories", "groups",
                              "subgroups", "units", "cells", ""};
  SEXP sizes = Rf_mkNamed(REALSXP, size_names);
  SET_VECTOR_ELT(res, 0, sizes);
  double *z = REAL(sizes);
  z[0] = static_cast<double>(d.nrec());
  z[1] = d.ncat();
  z[2] = d.ngrp();
  z[3] = d.has_sub() ? d.nsub() : NA_REAL;
  z[4] = d.has_unit() ? d.nunit() : NA_REAL;
  z[5] = d.ncell();
  put_ints(res, 1, d.kept_cat(), d.ncat());
  put_ints(res, 2, d.kept_grp(), d.ngrp());
  put_ints(res, 3, d.unit_grp(), d.nunit());
  if (d.has_sub()) put_ints(res, 4, d.unit_sub(), d.nunit());
  put_ints(res, 5, d.unit_label(), d.nunit());
  if (d.has_sub()) {
    put_ints(res, 6, d.sub_grp(), d.nsub());
    put_ints(res, 7, d.sub_label(), d.nsub());
  }
  // Each unit's records, the sum of its cells (exact: below 2^53).
  const compperm::cells_design &c = d.cells();
  double *records = put_reals(res, 8, c.nunit);
  for (int v = 0; v < c.nunit; ++v) records[v] = 0.0;
  for (int q = 0; q < c.ncell; ++q) records[c.unit[q] - 1] += c.count[q];
  UNPROTECT(1);
  return res;
}

// list(bytes, bytes_per_perm, block, block_what, kept) of the plan.
SEXP storage_list(const eng::run_plan &plan) {
  const char *fields[] = {"bytes", "bytes_per_perm", "block", "block_what",
                          "kept", ""};
  SEXP res = PROTECT(Rf_mkNamed(VECSXP, fields));
  SET_VECTOR_ELT(res, 0, Rf_ScalarReal(plan.bytes));
  SET_VECTOR_ELT(res, 1, Rf_ScalarReal(plan.bytes_per_perm));
  SET_VECTOR_ELT(res, 2, Rf_ScalarReal(plan.block));
  SET_VECTOR_ELT(res, 3, Rf_mkString(plan.block_what));
  SET_VECTOR_ELT(res, 4, Rf_ScalarReal(plan.kept));
  UNPROTECT(1);
  return res;
}

// The outputs of a range of count permutations in list (its fields at
// count_at, rows_at, share_at, limbs_at), into out; the working rows as a
// vector protected here (one more to unprotect: returned in nprot).
void range_outputs(SEXP list, int count_at, int ncat, int count,
                   const eng::run_params &p, const eng::run_plan &plan,
                   eng::range_out &out, int &nprot) {
  if (p.keep_rows) {
    out.rows = put_matrix(list, count_at + 1, count, ncat);
    SEXP work = PROTECT(Rf_allocVector(
        REALSXP, (static_cast<R_xlen_t>(count) + 1) * ncat));
    ++nprot;
    out.work = REAL(work);
  } else {
    out.counts = put_reals(list, count_at, static_cast<R_xlen_t>(ncat) + 3);
    for (int j = 0; j < ncat + 3; ++j) out.counts[j] = 0.0;
  }
  if (plan.effects_pass) {
    out.share = put_matrix(list, count_at + 2, plan.effect_levels, ncat);
    const R_xlen_t cells = static_cast<R_xlen_t>(plan.effect_levels) * ncat;
    out.limbs = put_reals(list, count_at + 3, 8 * cells);
    for (R_xlen_t i = 0; i < 8 * cells; ++i) out.limbs[i] = 0.0;
  }
}

// Whether the plan's call runs the whole run: its estimated cost below
// local_ns, its storage within the bytes available, kept rows within a
// matrix R holds.
bool runs_here(const reading &a, const eng::run_plan &plan, int ncat) {
  if (!(a.local_ns > 0)) return false;
  if (!(static_cast<double>(plan.nperm) * plan.cost_ns < a.local_ns)) return false;
  if (!std::isnan(a.p.available) && plan.bytes > a.p.available) return false;
  return !a.p.keep_rows ||
         static_cast<double>(plan.nperm) * ncat <= static_cast<double>(INT_MAX);
}

// The plan's list for a design the engine refused in R's words.
SEXP refused_plan(SEXP res, SEXP guard, const char *why) {
  SET_VECTOR_ELT(res, P_refused, Rf_mkString(why));
  SET_VECTOR_ELT(res, P_ran, Rf_ScalarLogical(FALSE));
  release_state(guard);
  UNPROTECT(2);
  return res;
}

}  // namespace

extern "C" SEXP compperm_engine(SEXP input, SEXP run, SEXP first, SEXP count) {
  reading a;
  const char *e = read_run(run, a);
  if (e == nullptr) e = read_input(input, a);
  if (e == nullptr) e = read_call_range(first, count, a);
  if (e != nullptr) Rf_errorcall(R_NilValue, "%s", e);

  // The objects that outlive an R allocation, released by the guard.
  SEXP guard = PROTECT(R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(guard, release_state, TRUE);
  call_state *s = new (std::nothrow) call_state;
  if (s == nullptr)
    stop_with(guard, "the engine could not obtain the working storage of this call");
  R_SetExternalPtrAddr(guard, s);

  SEXP res = PROTECT(Rf_mkNamed(VECSXP, a.range ? range_fields : plan_fields));
  int nprot = 2;

  eng::fault f;
  const bool built = a.table   ? s->d.from_table(a.t, f)
                     : a.cells ? s->d.from_cells(a.cd, f)
                               : s->d.from_records(a.r, f);
  if (!built && a.table) {
    if (a.range || !table_count_fault(f)) stop_with(guard, table_fault(f));
    SET_VECTOR_ELT(res, P_fault, count_fault_list(f));
    return refused_plan(res, guard, "counts");
  }
  if (!built) {
    if (!a.range && missing_code(f)) {
      const char *fields[] = {"what", "at", ""};
      SEXP where = Rf_mkNamed(VECSXP, fields);
      SET_VECTOR_ELT(res, P_missing, where);
      SET_VECTOR_ELT(where, 0, Rf_mkString(codes_name(f.where)));
      SET_VECTOR_ELT(where, 1, Rf_ScalarReal(static_cast<double>(f.at) + 1));
      return refused_plan(res, guard, "missing_codes");
    }
    stop_with(guard, design_fault(f, a.cells));
  }
  const eng::tallied_design &d = s->d;
  const int ncat = d.ncat();

  // The plan, with the observed values in the plan's call.
  double *V = nullptr, *fr = nullptr, *T = nullptr;
  if (!a.range) {
    V = put_reals(res, P_V, ncat);
    fr = put_reals(res, P_f, ncat);
    T = put_reals(res, P_T, 3);
    SET_VECTOR_ELT(res, P_design, design_list(d));
  }
  eng::status st = eng::plan_run(d, a.p, s->plan, V, fr, T, &s->poll, s->msg);
  if (st == eng::status::interrupted) {
    release_state(guard);
    UNPROTECT(nprot);
    return R_NilValue;
  }
  if (!a.range && (st == eng::status::single_group ||
                   st == eng::status::single_category)) {
    SET_VECTOR_ELT(res, P_V, R_NilValue);
    SET_VECTOR_ELT(res, P_f, R_NilValue);
    SET_VECTOR_ELT(res, P_T, R_NilValue);
    return refused_plan(res, guard, eng::status_text(st));
  }
  if (st != eng::status::ok) stop_with(guard, engine_words(*s, st));
  const eng::run_plan &plan = s->plan;

  bool ran = false;
  std::uint64_t from = a.first;
  int n = a.count;
  if (!a.range) {
    SET_VECTOR_ELT(res, P_method, Rf_mkString(eng::name_of(plan.m)));
    SET_VECTOR_ELT(res, P_enumerate, Rf_ScalarLogical(plan.enumerate));
    SET_VECTOR_ELT(res, P_arrangements,
                   Rf_ScalarReal(std::isnan(plan.arrangements) ? NA_REAL
                                                               : plan.arrangements));
    SET_VECTOR_ELT(res, P_nperm, Rf_ScalarInteger(plan.nperm));
    SET_VECTOR_ELT(res, P_cost, Rf_ScalarReal(plan.cost_ns));
    SET_VECTOR_ELT(res, P_storage, storage_list(plan));
    const bool exact = plan.effects && !plan.effects_pass;
    SET_VECTOR_ELT(res, P_effects,
                   Rf_mkString(!plan.effects ? "none" : exact ? "exact" : "pass"));
    SET_VECTOR_ELT(res, P_levels, Rf_ScalarInteger(plan.effect_levels));
    if (exact) {
      const char *fields[] = {"share", "mean", "sd", "z", ""};
      SEXP m = Rf_mkNamed(VECSXP, fields);
      SET_VECTOR_ELT(res, P_moments, m);
      double *share = put_matrix(m, 0, plan.effect_levels, ncat);
      double *mean = put_matrix(m, 1, plan.effect_levels, ncat);
      double *sd = put_matrix(m, 2, plan.effect_levels, ncat);
      double *z = put_matrix(m, 3, plan.effect_levels, ncat);
      st = eng::exact_moments(a.p.null, d, share, mean, sd, z, s->msg);
      if (st != eng::status::ok) stop_with(guard, engine_words(*s, st));
    }
    ran = runs_here(a, plan, ncat);
    from = 1;
    n = plan.nperm;
  }

  if (a.range || ran) {
    eng::range_out out;
    range_outputs(res, a.range ? 0 : P_count, ncat, n, a.p, plan, out, nprot);
    st = eng::run_range(d, a.p, plan, from, n, &s->poll, out, s->msg);
    if (st == eng::status::interrupted) {
      release_state(guard);
      UNPROTECT(nprot);
      return R_NilValue;
    }
    if (st != eng::status::ok) stop_with(guard, engine_words(*s, st));
  }
  if (!a.range) SET_VECTOR_ELT(res, P_ran, Rf_ScalarLogical(ran));
  release_state(guard);
  UNPROTECT(nprot);
  return res;
}
