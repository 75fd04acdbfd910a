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
#include "../stats/design.h"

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

// codes$name as an integer vector of nrec codes in 1..size (size >= 1 and
// at most INT_MAX - 2, the most codes a table indexed by code can have).
const char *read_codes(SEXP codes, const char *name, int nrec, int size,
                       const int *&out);

// The design of the list codes: cat, ncat, grp, ngrp and nrec (at least 1)
// always; unit, nunit with units; sub, nsub with subgroups. Sets
// units_by_code (design.h): the front end numbers units by their codes.
const char *read_design(SEXP codes, bool units, bool subgroups, design &d);

// A whole number given as one double or integer in lo..hi.
const char *read_whole(SEXP x, const char *name, double lo, double hi,
                       double &out);

// The seed text: one string, not NA.
const char *read_seed(SEXP seed, const char *&out);

}  // namespace rapi
}  // namespace compperm

#endif
