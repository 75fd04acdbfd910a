// Reading and checking what R passes to the routines of src/rapi/.
#include "args.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "../random/stream.h"

namespace compperm {
namespace rapi {

namespace {
// One static buffer holds every error text, so a message is good only until the next fail()
// overwrites it, and no caller frees it.
char message[message_size];
}  // namespace

// Returning the buffer lets a reader end with "return fail(...)": throughout these readers a
// non-null result is the error and null means success. Text longer than the buffer is cut, still
// zero-terminated.
const char *fail(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(message, sizeof message, fmt, args);
  va_end(args);
  return message;
}

char *message_buffer() { return message; }

// Linear search in which the first of duplicate names wins. An absent name gives R_NilValue, which
// the callers' type tests then turn into an error. VECTOR_ELT needs a list, so read_design tests
// that before any lookup.
SEXP element(SEXP codes, const char *name) {
  SEXP names = Rf_getAttrib(codes, R_NamesSymbol);
  if (TYPEOF(names) != STRSXP) return R_NilValue;
  for (R_xlen_t i = 0; i < XLENGTH(names); ++i)
    if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0)
      return VECTOR_ELT(codes, i);
  return R_NilValue;
}

const char *read_size(SEXP codes, const char *name, int &out) {
  SEXP x = element(codes, name);
  // The type is tested before INTEGER() touches the data; a double such as 5 is refused where 5L
  // passes.
  if (TYPEOF(x) != INTSXP || XLENGTH(x) != 1 || INTEGER(x)[0] == NA_INTEGER)
    return fail("'codes$%s' must be one integer, not NA", name);
  out = INTEGER(x)[0];
  return nullptr;
}

// On success out points into R's own vector, not at a copy, so it is usable only while that vector
// stays protected.
const char *read_codes(SEXP codes, const char *name, int nrec, int size,
                       const int *&out) {
  SEXP x = element(codes, name);
  if (TYPEOF(x) != INTSXP || XLENGTH(x) != nrec)
    return fail("'codes$%s' must be an integer vector of codes$nrec = %d codes",
                name, nrec);
  // The cap leaves room for size + 2 in an int: 2147483645 + 2 is exactly INT_MAX.
  if (size < 1 || size > INT_MAX - 2)
    return fail("the number of levels of 'codes$%s' must lie in 1..2^31 - 3, not %d",
                name, size);
  if (const char *e = check_codes("codes", name, INTEGER(x), nrec, size)) return e;
  out = INTEGER(x);
  return nullptr;
}

const char *check_codes(const char *list, const char *name, const int *v,
                        int n, int size) {
  // NA_INTEGER is the smallest int, so v[i] < 1 already catches it; it is told apart only for the
  // wording. Positions are reported from 1, as R counts.
  for (int i = 0; i < n; ++i)
    if (v[i] < 1 || v[i] > size)
      return v[i] == NA_INTEGER
                 ? fail("'%s$%s' must hold codes in 1..%d: element %d is NA",
                        list, name, size, i + 1)
                 : fail("'%s$%s' must hold codes in 1..%d: element %d is %d",
                        list, name, size, i + 1, v[i]);
  return nullptr;
}

const char *read_design(SEXP codes, bool units, bool subgroups, design &d) {
  if (TYPEOF(codes) != VECSXP) return fail("'codes' must be a list");
  const char *e;
  // nrec comes first because each code vector's length is checked against it, and each size
  // precedes the codes it bounds. The || chains stop at the first failure, leaving its message in
  // e.
  if ((e = read_size(codes, "nrec", d.nrec))) return e;
  if (d.nrec < 1) return fail("'codes$nrec' must be at least 1, not %d", d.nrec);
  if ((e = read_size(codes, "ncat", d.ncat)) ||
      (e = read_codes(codes, "cat", d.nrec, d.ncat, d.cat)) ||
      (e = read_size(codes, "ngrp", d.ngrp)) ||
      (e = read_codes(codes, "grp", d.nrec, d.ngrp, d.grp)))
    return e;
  // The front end's codes number units by one rule in every form; the
  // within test numbers its rows by them too (design.h: units_by_code).
  d.units_by_code = true;
  // The flag is set before the reads, so after an error d is partly filled and must not be used.
  if (units) {
    d.has_unit = true;
    if ((e = read_size(codes, "nunit", d.nunit)) ||
        (e = read_codes(codes, "unit", d.nrec, d.nunit, d.unit)))
      return e;
  }
  if (subgroups) {
    d.has_sub = true;
    if ((e = read_size(codes, "nsub", d.nsub)) ||
        (e = read_codes(codes, "sub", d.nrec, d.nsub, d.sub)))
      return e;
  }
  return nullptr;
}

const char *read_whole(SEXP x, const char *name, double lo, double hi,
                       double &out) {
  double v;
  // An integer NA fails this test and ends in the "one number" error instead of passing as a huge
  // negative value.
  if (TYPEOF(x) == INTSXP && XLENGTH(x) == 1 && INTEGER(x)[0] != NA_INTEGER)
    v = INTEGER(x)[0];
  else if (TYPEOF(x) == REALSXP && XLENGTH(x) == 1)
    v = REAL(x)[0];
  else
    return fail("'%s' must be one number", name);
  // Written as a negated range test so that NaN and NA_real_, for which every comparison is false,
  // are refused too.
  if (!(v >= lo && v <= hi) || v != std::floor(v))
    return fail("'%s' must be a whole number in %.0f..%.0f, not %.17g", name,
                lo, hi, v);
  out = v;
  return nullptr;
}

const char *read_seed(SEXP seed, const char *&out) {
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

// A count of 0 passes with any valid first. With first = 2^53, count 1 passes (0 > 0 is false) and
// count 2 fails (1 > 0).
const char *read_range(SEXP first, SEXP count, double &f, double &c) {
  const double most = 9007199254740992.0;  // 2^53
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
  // Reached only once seed and range have both passed, so key is untouched on error, though f and
  // c may already be set.
  key = run_key(text);
  return nullptr;
}

const char *read_form(SEXP form, bool &counts) {
  if (TYPEOF(form) != STRSXP || XLENGTH(form) != 1 ||
      STRING_ELT(form, 0) == NA_STRING)
    return fail("'form' must be \"rows\" or \"counts\"");
  const char *s = CHAR(STRING_ELT(form, 0));
  // The match is exact and case-sensitive: "rows" gives false, "counts" true, and "Counts" is an
  // error that leaves counts false.
  counts = std::strcmp(s, "counts") == 0;
  if (!counts && std::strcmp(s, "rows") != 0)
    return fail("'form' must be \"rows\" or \"counts\", not \"%s\"", s);
  return nullptr;
}

}  // namespace rapi
}  // namespace compperm
