// .Call routine for R: holds the interrupt signal back while a message to
// or from a worker of a parallel plan is in transit (R/chunk-futures.R).
//
// suspendInterrupts() does not cover those messages: R waits on a socket in
// a select() that takes SIGINT at once, suspended or not, and an interrupt
// there leaves half a message in the connection, which the next future on
// that worker reads as its own ("out of sync"). Blocking SIGINT in the
// process's signal mask keeps it pending instead: the message completes,
// and when the mask is restored R's own handler receives the signal and
// raises the interrupt at its next check, outside the message.
#include "rapi.h"
#include "interrupt.h"

#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#endif

// hold: TRUE to block SIGINT, FALSE to unblock it. Returns whether it was
// blocked before, so that a caller restores what it found (holds nest);
// NA where signals cannot be blocked (Windows), where it does nothing.
//
// An interrupt that R has already received but not yet raised would still
// be raised by the first select() of the message, so blocking is followed
// by a check for one (with the signal blocked, none can arrive after it):
// if there is one, the mask is restored and NULL returned, and the R
// wrapper raises the interrupt before any message has begun.
extern "C" SEXP compperm_hold_interrupts(SEXP hold) {
  if (TYPEOF(hold) != LGLSXP || XLENGTH(hold) != 1 || LOGICAL(hold)[0] == NA_LOGICAL)
    Rf_error("'hold' must be TRUE or FALSE");
#ifndef _WIN32
  sigset_t set, old;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  if (pthread_sigmask(LOGICAL(hold)[0] ? SIG_BLOCK : SIG_UNBLOCK, &set, &old) != 0)
    return Rf_ScalarLogical(NA_LOGICAL);
  const bool was = sigismember(&old, SIGINT) == 1;
  if (LOGICAL(hold)[0] &&
      R_ToplevelExec(compperm::rapi::check_interrupt, nullptr) == FALSE) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return R_NilValue;
  }
  return Rf_ScalarLogical(was);
#else
  return Rf_ScalarLogical(NA_LOGICAL);
#endif
}
