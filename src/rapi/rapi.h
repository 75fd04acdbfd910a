// The routines that only R calls (.Call), and the R headers they need. Only
// the sources of src/rapi/ include R's headers; the library below them is
// plain C++ and builds without R (the CMake build leaves this folder out).
//
// A .Call routine receives R objects, so unlike a .C entry point it can see
// the type and length of every argument: it checks them (stopping with an
// R error that names the argument) before handing plain arrays to a worker.
#ifndef COMPPERM_RAPI_H
#define COMPPERM_RAPI_H

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

// The parameter list of a routine of n SEXP arguments.
#define COMPPERM_SEXPS_0 void
#define COMPPERM_SEXPS_1 SEXP
#define COMPPERM_SEXPS_2 SEXP, SEXP
#define COMPPERM_SEXPS_3 SEXP, SEXP, SEXP
#define COMPPERM_SEXPS_4 SEXP, SEXP, SEXP, SEXP
#define COMPPERM_SEXPS_5 SEXP, SEXP, SEXP, SEXP, SEXP
#define COMPPERM_SEXPS_6 SEXP, SEXP, SEXP, SEXP, SEXP, SEXP
#define COMPPERM_SEXPS_7 SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP
#define COMPPERM_SEXPS_8 SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP
#define COMPPERM_SEXPS_9 SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP
#define COMPPERM_SEXPS_10 \
  SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP
#define COMPPERM_SEXPS_11 \
  SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP
#define COMPPERM_SEXPS_12 \
  SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP

#define COMPPERM_CALL(name, nargs) \
  extern "C" SEXP name(COMPPERM_SEXPS_##nargs);
#include "call_routines.h"
#undef COMPPERM_CALL

#endif
