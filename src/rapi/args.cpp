// Reading and checking what R passes to the routines of src/rapi/.
#include "args.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "../engine/models.h"
#include "../random/stream.h"

namespace compperm {
namespace rapi {

namespace {
// Static storage, so the text outlives the frames that Rf_errorcall jumps past. All readers share
// it, so a second failure overwrites the first.
char message[message_size];
}  // namespace

const char *fail(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // vsnprintf cuts a text longer than the buffer and still ends it with a null byte. No argument
  // may point into the buffer itself, as source and target would overlap; stop_with in engine.cpp
  // compares the pointers before it calls this.
  std::vsnprintf(message, sizeof message, fmt, args);
  va_end(args);
  return message;
}

char *message_buffer() { return message; }

SEXP element(SEXP codes, const char *name) {
  // A list without names gives NULL here, which ends the search as not found. The callers then see
  // the type of R_NilValue, so a missing element fails their type test like one of the wrong type.
  SEXP names = Rf_getAttrib(codes, R_NamesSymbol);
  if (TYPEOF(names) != STRSXP) return R_NilValue;
  // Names must match in full, unlike the partial matching of R's $ on lists; of duplicate names
  // the first wins.
  for (R_xlen_t i = 0; i < XLENGTH(names); ++i)
    if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0)
      return VECTOR_ELT(codes, i);
  return R_NilValue;
}

const char *read_size(SEXP codes, const char *name, int &out) {
  SEXP x = element(codes, name);
  if (TYPEOF(x) != INTSXP || XLENGTH(x) != 1 || INTEGER(x)[0] == NA_INTEGER)
    return fail("'codes$%s' must be one integer, not NA", name);
  out = INTEGER(x)[0];
  return nullptr;
}

const char *read_codes(SEXP codes, const char *name, int nrec,
                       const int *&out) {
  SEXP x = element(codes, name);
  if (TYPEOF(x) != INTSXP || XLENGTH(x) != nrec)
    return fail("'codes$%s' must be an integer vector of codes$nrec = %d codes",
                name, nrec);
  // Points into R's own vector without a copy, so it is valid only while R keeps that vector
  // alive.
  out = INTEGER(x);
  return nullptr;
}

const char *codes_fault(const char *list, const char *name,
                        const engine::fault &f) {
  // The fault carries its value as a double. NA_INTEGER is the smallest int, which a double holds
  // exactly, so the cast gives it back and the test for NA works.
  const int v = static_cast<int>(f.value);
  return v == NA_INTEGER
             ? fail("'%s$%s' must hold codes in 1..%d: element %lld is NA",
                    list, name, f.size, static_cast<long long>(f.at + 1))
             : fail("'%s$%s' must hold codes in 1..%d: element %lld is %d",
                    list, name, f.size, static_cast<long long>(f.at + 1), v);
}

const char *records_fault(const engine::fault &f) {
  using engine::part;
  const char *level = nullptr;  // the codes a size or fault is of
  switch (f.where) {
    case part::ncat: case part::cat: level = "cat"; break;
    case part::ngrp: case part::grp: level = "grp"; break;
    case part::nunit: case part::unit: level = "unit"; break;
    case part::nsub: case part::sub: level = "sub"; break;
    case part::nrec:
      return fail("'codes$nrec' must be at least 1, not %.0f", f.value);
    default:
      return fail("'codes' is not a usable design");
  }
  // A size and its codes share one level name, so the position tells them apart: negative for a
  // size, otherwise the element's index from 0.
  if (f.at < 0)
    return fail("the number of levels of 'codes$%s' must lie in 1..2^31 - 3, not %.0f",
                level, f.value);
  return codes_fault("codes", level, f);
}

const char *read_design(SEXP codes, bool units, bool subgroups, design &d) {
  // Must come before any call of element, which reads its argument with VECTOR_ELT.
  if (TYPEOF(codes) != VECSXP) return fail("'codes' must be a list");
  d.has_unit = units;
  d.has_sub = subgroups;
  const char *e;
  // The chain stops at the first reader that returns a message, leaving it in e; nunit and nsub
  // are left untouched when their level is not asked for.
  if ((e = read_size(codes, "nrec", d.nrec)) ||
      (e = read_size(codes, "ncat", d.ncat)) ||
      (e = read_size(codes, "ngrp", d.ngrp)) ||
      (units && (e = read_size(codes, "nunit", d.nunit))) ||
      (subgroups && (e = read_size(codes, "nsub", d.nsub))))
    return e;
  // The sizes before the vectors, so that a bad nrec is named as such
  // rather than as every vector's length.
  engine::fault f;
  if (!engine::check_record_sizes(d, f)) return records_fault(f);
  if ((e = read_codes(codes, "cat", d.nrec, d.cat)) ||
      (e = read_codes(codes, "grp", d.nrec, d.grp)) ||
      (units && (e = read_codes(codes, "unit", d.nrec, d.unit))) ||
      (subgroups && (e = read_codes(codes, "sub", d.nrec, d.sub))))
    return e;
  if (!engine::check_records(d, f)) return records_fault(f);
  // The front end's codes number units by one rule in every form; the
  // within test numbers its rows by them too (design.h: units_by_code).
  d.units_by_code = true;
  return nullptr;
}

const char *read_whole(SEXP x, const char *name, double lo, double hi,
                       double &out) {
  double v;
  // An integer NA falls through to the refusal below, while a double NA passes on to the range
  // test.
  if (TYPEOF(x) == INTSXP && XLENGTH(x) == 1 && INTEGER(x)[0] != NA_INTEGER)
    v = INTEGER(x)[0];
  else if (TYPEOF(x) == REALSXP && XLENGTH(x) == 1)
    v = REAL(x)[0];
  else
    return fail("'%s' must be one number", name);
  // The negated form also refuses NaN, for which both comparisons are false. With bounds 1..10,
  // 2.5 is in range but differs from its floor, 2, and is refused.
  if (!(v >= lo && v <= hi) || v != std::floor(v))
    return fail("'%s' must be a whole number in %.0f..%.0f, not %.17g", name,
                lo, hi, v);
  out = v;
  return nullptr;
}

const char *read_seed(SEXP seed, const char *&out) {
  // NA_STRING is compared by pointer because its characters read "NA": without this test a missing
  // seed would pass as that text.
  if (TYPEOF(seed) != STRSXP || XLENGTH(seed) != 1 ||
      STRING_ELT(seed, 0) == NA_STRING)
    return fail("'seed' must be one string (the seed as text)");
  out = CHAR(STRING_ELT(seed, 0));
  return nullptr;
}

const char *read_string(SEXP x, const char *name, const char *&out) {
  if (TYPEOF(x) != STRSXP || XLENGTH(x) != 1 || STRING_ELT(x, 0) == NA_STRING)
    return fail("'%s' must be one string", name);
  out = CHAR(STRING_ELT(x, 0));
  return nullptr;
}

// With first = 2^53, a count of 1 passes (0 > 0 is false) and a count of 2 is refused (1 > 0). A
// count of 0 is an empty range and skips the test. The bound on count lets callers cast it to int.
const char *read_range(SEXP first, SEXP count, double &f, double &c) {
  const double most = engine::seed_limit;  // 2^53, the last permutation number
  const char *e;
  if ((e = read_whole(first, "first", 1, most, f)) ||
      (e = read_whole(count, "count", 0, INT_MAX - 1, c)))
    return e;
  // Compared as c - 1 > 2^53 - f, both sides exact: f + c - 1 itself
  // rounds to even above 2^53 (2^53 + 1 would pass as 2^53).
  if (c > 0 && c - 1 > most - f)
    return fail("'first' + 'count' - 1 must be at most 2^53, not %.17g",
                f + (c - 1));
  return nullptr;
}

const char *read_seeded_range(SEXP seed, SEXP first, SEXP count,
                              std::uint64_t &key, double &f, double &c) {
  const char *text = nullptr;
  const char *e;
  if ((e = read_seed(seed, text)) || (e = read_range(first, count, f, c)))
    return e;
  // Reached only once read_seed has succeeded, so text is set.
  key = run_key(text);
  return nullptr;
}

const char *read_form(SEXP form, bool &counts) {
  if (TYPEOF(form) != STRSXP || XLENGTH(form) != 1 ||
      STRING_ELT(form, 0) == NA_STRING)
    return fail("'form' must be \"rows\" or \"counts\"");
  const char *s = CHAR(STRING_ELT(form, 0));
  // Written before the form is known to be valid, so counts has a meaning only when nullptr is
  // returned.
  counts = std::strcmp(s, "counts") == 0;
  if (!counts && std::strcmp(s, "rows") != 0)
    return fail("'form' must be \"rows\" or \"counts\", not \"%s\"", s);
  return nullptr;
}

}  // namespace rapi
}  // namespace compperm
