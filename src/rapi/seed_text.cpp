// The seed text of R's native calls, set without the process environment:
// R code that calls the .C entry points sets the text for the calls that
// follow and puts the previous one back when they are done (in an on.exit,
// so also on an error or an interrupt). While it is set it wins over
// COMPPERM_SEED, which stays for .C calls made by hand and for native
// callers.
#include "rapi.h"

#include "../random/source.h"

// set_seed_text(text): text NULL clears the text, a character string of one
// non-empty, non-NA element sets it (copied). Returns the text that was set
// before, NULL when none was.
extern "C" SEXP set_seed_text(SEXP text) {
  const bool clear = Rf_isNull(text);
  if (!clear && (!Rf_isString(text) || Rf_xlength(text) != 1 ||
                 STRING_ELT(text, 0) == NA_STRING ||
                 CHAR(STRING_ELT(text, 0))[0] == '\0'))
    Rf_error("'text' must be NULL or one non-empty string");
  const char *before = compperm::seed_text_set();
  // The answer is formed before anything changes: an R error raised by the
  // allocation then leaves the text as it was.
  SEXP previous = before == nullptr ? R_NilValue : Rf_mkString(before);
  PROTECT(previous);
  const bool stored =
      compperm::use_seed_text(clear ? nullptr : CHAR(STRING_ELT(text, 0)));
  UNPROTECT(1);
  if (!stored) Rf_error("no memory for the seed text");
  return previous;
}
