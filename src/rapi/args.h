// Reading and checking what R passes to the routines of src/rapi/.
//
// Each reader checks one argument (type, length, range; every code of a
// level) and returns nullptr, or the message of what is wrong with it,
// naming the argument and the first offending value. The message lives in
// one buffer until the next check fails: a routine raises its R error from
// it only once no C++ object is alive (Rf_error jumps past destructors).
#ifndef COMPPERM_RAPI_ARGS_H
#define COMPPERM_RAPI_ARGS_H

#include "rapi.h"
#include "../engine/check.h"
#include "../stats/design.h"

#include <cstdint>

namespace compperm {
namespace rapi {

// The message buffer, filled printf-style; returns it.
const char *fail(const char *fmt, ...);
// The buffer itself (for a text a routine hands back to R).
char *message_buffer();
constexpr int message_size = 512;

// The element of the list `codes` named `name`, or R_NilValue.
SEXP element(SEXP codes, const char *name);

// codes$name as one integer that is not NA.
const char *read_size(SEXP codes, const char *name, int &out);

// codes$name as an integer vector of nrec codes (their values are the
// engine's check: engine/check.h).
const char *read_codes(SEXP codes, const char *name, int nrec,
                       const int *&out);

// The message of a fault in the codes of 'list$name' (engine/check.h):
// the range they must lie in and the first element outside (NA or the
// code).
const char *codes_fault(const char *list, const char *name,
                        const engine::fault &f);

// The message of a fault of the records design read from the list codes.
const char *records_fault(const engine::fault &f);

// The design of the list codes: cat, ncat, grp, ngrp and nrec (at least 1)
// always; unit, nunit with units; sub, nsub with subgroups. R's types and
// lengths checked here, the sizes and codes by engine::check_records. Sets
// units_by_code (design.h): the front end numbers units by their codes.
const char *read_design(SEXP codes, bool units, bool subgroups, design &d);

// A whole number given as one double or integer in lo..hi.
const char *read_whole(SEXP x, const char *name, double lo, double hi,
                       double &out);

// The seed text: one string, not NA.
const char *read_seed(SEXP seed, const char *&out);

// x as one string, not NA (the text of a choice such as 'null').
const char *read_string(SEXP x, const char *name, const char *&out);

// The range first..first + count - 1 of a run: first in 1..2^53, count in
// 0..2^31 - 2, the last at most 2^53 (every number exact in a double).
const char *read_range(SEXP first, SEXP count, double &f, double &c);

// The key of the seed text and the range of a seeded run.
const char *read_seeded_range(SEXP seed, SEXP first, SEXP count,
                              std::uint64_t &key, double &f, double &c);

// The form of a storage question: "counts" (counts true) or "rows".
const char *read_form(SEXP form, bool &counts);

}  // namespace rapi
}  // namespace compperm

#endif
