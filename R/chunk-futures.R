# Chunks as futures of the user's plan, one future per chunk, dispatched by
# a loop of our own so that an interrupt can neither cut a message to or
# from a worker in half nor leave the workers' results to the next caller
# unannounced.
#
# A message to or from a worker (a future launched, polled or collected) is
# an exchange (exchange()): sent and read with interrupts suspended and, on
# Unix, SIGINT blocked. Suspending alone is not enough: R waits on a
# worker's socket in a select() that takes an interrupt even while
# interrupts are suspended, and an interrupt there would leave the
# connection out of step, the next future on that worker reading the rest
# of the old message ("Unexpected result ... out of sync", or a wait that
# never ends). Where SIGINT cannot be blocked (Windows), an exchange cut by
# an interrupt is noted, and the next run that needs the workers restarts
# them first, saying so. The loop takes an interrupt only between
# exchanges. The chunks running when it stops (at most one per worker) are
# kept; the next run that needs the workers first collects them, saying so
# when it has to wait for them.
# The futures of chunks left running by an interrupted (or failed) run, and
# whether an interrupt cut an exchange with the workers (cut).
abandoned <- new.env(parent = emptyenv())
abandoned$futures <- list()
abandoned$cut <- FALSE

# Whether exchanges block SIGINT (FALSE only in the tests of what follows
# a cut exchange).
exchange_holds <- TRUE

# Whether option compperm.trace is TRUE: the loop then writes a line to
# stderr at each moment an interrupt can land ("compperm: launch i" before
# chunk i is sent, "compperm: collect i" before its result is read), for
# the tests that interrupt it there.
trace_chunk <- function(what, i)
  if (isTRUE(getOption("compperm.trace")))
    cat(sprintf("compperm: %s %d\n", what, i), file = stderr())

# Evaluates expr, a message to or from the workers, as one exchange: with
# interrupts suspended and SIGINT held back (an interrupt meanwhile is
# raised once the exchange is complete). An error inside is the exchange's
# outcome; only an interrupt that ends it early leaves abandoned$cut set.
exchange <- function(expr) {
  # NULL: an interrupt had arrived before the exchange began.
  held <- engine_result(.Call(C_compperm_hold_interrupts, exchange_holds))
  on.exit(if (!is.na(held)) .Call(C_compperm_hold_interrupts, held))
  abandoned$cut <- TRUE
  out <- withCallingHandlers(suspendInterrupts(expr),
                             error = function(e) abandoned$cut <- FALSE)
  abandoned$cut <- FALSE
  out
}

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
  # Chunk i sent to a worker, and noted as running in the same exchange.
  launch <- function(i) {
    globals <- list(fun = fun, i = i, args = args)
    trace_chunk("launch", i)
    exchange(running[[as.character(i)]] <<-
      future::future(do.call(fun, c(list(i), args)), globals = globals,
                     packages = "compperm", seed = NULL,
                     label = sprintf("compperm-chunk-%d", i)))
  }
  # The result of the chunk of `key` read, and the chunk no longer running.
  collect <- function(key) {
    trace_chunk("collect", as.integer(key))
    exchange({
      f <- running[[key]]
      running[[key]] <<- NULL
      out[[as.integer(key)]] <<- future::value(f)
    })
  }
  todo <- seq_len(n)
  while (length(todo) || length(running)) {
    if (length(todo) && free_workers(length(running)) > 0L) {
      launch(todo[1L])
      todo <- todo[-1L]
      next
    }
    ended <- FALSE
    for (key in names(running)) {
      if (!exchange(future::resolved(running[[key]], timeout = 0))) next
      collect(key)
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
  free <- tryCatch(exchange(future::nbrOfFreeWorkers()),
                   error = function(e) future::nbrOfWorkers() - running)
  as.integer(free)
}

# After an interrupt cut an exchange (where SIGINT cannot be held back),
# some worker's connection may hold part of a message: the plan's workers
# are stopped and started afresh (setting the plan again), with a message,
# and the chunks left on the old ones are forgotten. Until that has
# completed, cut stays set, so an interrupt during the restart leaves it to
# the next run.
restart_workers <- function() {
  message("an interrupt cut a message to or from a worker of the plan: ",
          "restarting the plan's workers")
  strategy <- future::plan("list")
  abandoned$futures <- list()
  future::plan(future::sequential)
  future::plan(strategy)
  abandoned$cut <- FALSE
  invisible()
}

# Collects the chunks an interrupted run left on the workers, waiting for
# those still running (about a second at most each) and saying so; their
# results are dropped, and so are futures whose workers are gone. The
# workers are restarted instead where an exchange was cut.
collect_abandoned <- function() {
  if (abandoned$cut) restart_workers()
  if (!length(abandoned$futures)) return(invisible())
  said <- FALSE
  while (length(abandoned$futures)) {
    keep <- list()
    for (f in abandoned$futures) {
      done <- tryCatch(exchange(future::resolved(f, timeout = 0)),
                       error = function(e) TRUE)
      if (done) tryCatch(exchange(future::value(f)), error = function(e) NULL)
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
