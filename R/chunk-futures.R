# Chunks as futures of the user's plan, one future per chunk, dispatched by
# a loop of our own so that an interrupt can neither cut a message to or
# from a worker in half nor leave the workers' results to the next caller
# unannounced.
#
# A message to or from a worker (a future launched, polled or collected) is
# sent and read with interrupts suspended: an interrupt in the middle of one
# would leave the connection out of step, and the next future on that
# worker would read the rest of the old message ("communication ... out of
# sync"). The loop takes an interrupt only while it sleeps between polls.
# The chunks running when it stops (at most one per worker) are kept; the
# next run that needs the workers first collects them, saying so when it
# has to wait for them.

# The futures of chunks left running by an interrupted (or failed) run.
abandoned <- new.env(parent = emptyenv())
abandoned$futures <- list()

# Runs fun(i, ...) for i in 1..n as futures, at most as many at a time as
# the plan has free workers, calling p() as each ends; returns the results
# in order. An error of a chunk stops the run with that error.
run_futures <- function(n, fun, p, ...) {
  args <- list(...)
  collect_abandoned()
  out <- vector("list", n)
  running <- list()
  on.exit(if (length(running))
    abandoned$futures <- c(abandoned$futures, unname(running)), add = TRUE)
  launch <- function(i) {
    globals <- list(fun = fun, i = i, args = args)
    suspendInterrupts(future::future(do.call(fun, c(list(i), args)), globals = globals,
                                     packages = "compperm", seed = NULL,
                                     label = sprintf("compperm-chunk-%d", i)))
  }
  todo <- seq_len(n)
  while (length(todo) || length(running)) {
    if (length(todo) && free_workers(length(running)) > 0L) {
      running[[as.character(todo[1L])]] <- launch(todo[1L])
      todo <- todo[-1L]
      next
    }
    ended <- FALSE
    for (key in names(running)) {
      f <- running[[key]]
      if (!suspendInterrupts(future::resolved(f, timeout = 0))) next
      running[[key]] <- NULL
      out[[as.integer(key)]] <- suspendInterrupts(future::value(f))
      p()
      ended <- TRUE
    }
    if (!ended) Sys.sleep(chunk_wait_s)
  }
  out
}

# The workers of the plan free for a new chunk: future's count where the
# plan gives one, else the workers less the chunks this run has running.
free_workers <- function(running) {
  free <- tryCatch(suspendInterrupts(future::nbrOfFreeWorkers()),
                   error = function(e) future::nbrOfWorkers() - running)
  as.integer(free)
}

# Collects the chunks an interrupted run left on the workers, waiting for
# those still running (about a second at most each) and saying so; their
# results are dropped, and so are futures whose workers are gone.
collect_abandoned <- function() {
  if (!length(abandoned$futures)) return(invisible())
  said <- FALSE
  while (length(abandoned$futures)) {
    keep <- list()
    for (f in abandoned$futures) {
      done <- tryCatch(suspendInterrupts(future::resolved(f, timeout = 0)),
                       error = function(e) TRUE)
      if (done) tryCatch(suspendInterrupts(future::value(f)), error = function(e) NULL)
      else keep <- c(keep, list(f))
    }
    abandoned$futures <- keep
    if (!length(keep)) break
    if (!said) {
      message(sprintf(paste("waiting for %d chunk%s of an interrupted run to end on",
                            "the workers (about a second each at most)"),
                      length(keep), if (length(keep) > 1L) "s" else ""))
      said <- TRUE
    }
    Sys.sleep(chunk_wait_s)
  }
  invisible()
}
