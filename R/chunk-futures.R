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
#
# A run's design (the engine's input: for 10^6 records some 8 MB of codes)
# goes to each worker once, not with every chunk. Every run has a key of
# its own (run_key()); a chunk's future carries the key and its range, and
# the design only where this may be the worker's first chunk of the run:
# the first chunks of the run, one per worker (the loop launches no more
# at a time than the plan has free workers, so they land on distinct
# workers), and every chunk under a plan whose futures do not run in
# lasting workers. A worker holds the design of the last run it saw
# (held_design, one run at a time, so its memory stays that of one
# design); a chunk without the design that lands on a worker holding
# another run's (a restarted worker, futures that landed unevenly) returns
# at once a marker of the missing design (missing_design), and the loop
# sends that chunk again with the design. The results do not depend on
# which worker ran what.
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
# the tests that interrupt it there; and, for the tests of how the design
# travels, "compperm: design i" before a chunk i that carries the design
# and "compperm: missing i" when chunk i came back for want of it.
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

# The design a worker holds: the key of the run it belongs to and the
# design itself (NULL both until a run's first chunk on this worker).
held_design <- new.env(parent = emptyenv())
held_design$key <- NULL
held_design$value <- NULL

# What a chunk returns, at once, from a worker that lacks its run's design.
missing_design <- structure(list(), class = "compperm_missing_design")

# The runs this process has sent to workers, for their keys.
runs <- new.env(parent = emptyenv())
runs$count <- 0

# A key no other run shares: this machine and process, the moment and the
# number of the run in this process (drawing no random number, so the
# user's random stream is left alone).
run_key <- function() {
  runs$count <- runs$count + 1
  sprintf("%s/%d/%.0f/%.0f", Sys.info()[["nodename"]], Sys.getpid(),
          as.numeric(Sys.time()) * 1e6, runs$count)
}

# The design as it travels to a worker: each integer vector of codes in
# 0..65535 (those of groups and categories, and of the units of most
# designs) sent as one or two bytes a code, a quarter or a half of R's
# four, in little-endian order whatever the machines; the worker unpacks
# it once, on arrival (unpack_design). Other parts go as they are.
pack_design <- function(design) {
  if (!is.list(design) || is.object(design)) return(design)
  structure(lapply(design, pack_codes), class = "compperm_packed_design")
}

unpack_design <- function(design) {
  if (!inherits(design, "compperm_packed_design")) return(design)
  lapply(unclass(design), unpack_codes)
}

# x packed (an integer vector of at least 4096 values, all in 0..65535, a
# factor's codes too, its attributes kept aside), or x itself.
pack_codes <- function(x) {
  if (typeof(x) != "integer" || length(x) < 4096L) return(x)
  r <- range(unclass(x))
  if (anyNA(r) || r[1L] < 0L || r[2L] > 65535L) return(x)
  size <- if (r[2L] <= 255L) 1L else 2L
  keep <- attributes(x)
  attributes(x) <- NULL
  bytes <- if (size == 1L) as.raw(x) else writeBin(x, raw(), size = 2L, endian = "little")
  structure(list(bytes = bytes, size = size, n = length(x), attributes = keep),
            class = "compperm_packed_codes")
}

unpack_codes <- function(x) {
  if (!inherits(x, "compperm_packed_codes")) return(x)
  y <- if (x$size == 1L) as.integer(x$bytes)
       else readBin(x$bytes, "integer", n = x$n, size = 2L, signed = FALSE, endian = "little")
  attributes(y) <- x$attributes
  y
}

# Chunk i of the run `key`, where the chunk's future runs: fun(i, design,
# ...) (fun(i, ...) for a run without a design to share, key NULL), on
# the design this worker holds for the run, else on the one the chunk
# carries (unpacked), which is then held for the run's next chunks on
# this worker, unless the future runs in the calling process itself
# (home, its process id), whose memory should not keep it after the run.
# A chunk without it, on a worker holding another run's design or none,
# returns missing_design.
chunk_in_worker <- function(key, design, home, fun, i, args) {
  if (is.null(key)) return(do.call(fun, c(list(i), args)))
  if (identical(held_design$key, key)) {
    design <- held_design$value
  } else if (is.null(design)) {
    return(missing_design)
  } else {
    keep <- Sys.getpid() != home
    # The last run's design let go first (so that the worker holds at most
    # one besides the arriving one), its key before it: a half-made change
    # never pairs a key with another run's design.
    if (keep) {
      held_design$key <- NULL
      held_design$value <- NULL
    }
    design <- unpack_design(design)
    if (keep) {
      held_design$value <- design
      held_design$key <- key
    }
  }
  do.call(fun, c(list(i, design), args))
}

# Runs fun(i, design, ...) (fun(i, ...) where design is NULL) for i in
# 1..n as futures, at most as many at a time as the plan has free
# workers, calling p() as each ends; returns the results in order. The
# design goes with the first chunk each worker is likely to run (see
# above), with every chunk under multicore (whose forked workers hold the
# calling process's memory already, so sending costs nothing) and, once
# more chunks than the plan has workers have come back for want of it,
# with every chunk after (a plan whose workers keep nothing between
# futures). An error of a chunk stops the run with that error.
run_futures <- function(n, fun, p, ..., design = NULL) {
  args <- list(...)
  collect_abandoned()
  key <- if (!is.null(design)) run_key()
  home <- Sys.getpid()
  workers <- future::nbrOfWorkers()
  every <- inherits(future::plan(), "multicore")
  # The design in the form it travels in, made when first sent (as it is
  # under multicore, where it does not travel).
  sent <- NULL
  carried <- function() {
    if (is.null(sent)) sent <<- if (every) design else pack_design(design)
    sent
  }
  shipped <- 0
  missed <- 0
  out <- vector("list", n)
  running <- list()
  on.exit(if (length(running))
    abandoned$futures <- c(abandoned$futures, unname(running)), add = TRUE)
  # Chunk i sent to a worker (with the design where `carry`), and noted as
  # running in the same exchange. Its future is a call that holds what it
  # needs as values, with no globals: a cluster plan sends each global in
  # a message of its own and waits for the worker's answer, milliseconds
  # each, tens of them on a busy machine.
  launch <- function(i, carry) {
    call <- as.call(list(chunk_in_worker, key, if (carry) carried(), home, fun, i, args))
    if (carry) trace_chunk("design", i)
    trace_chunk("launch", i)
    exchange(running[[as.character(i)]] <<-
      future::future(call, substitute = FALSE, globals = FALSE, packages = "compperm",
                     seed = NULL, label = sprintf("compperm-chunk-%d", i)))
  }
  # The result of the chunk running under `name`, read, and the chunk no
  # longer running.
  collect <- function(name) {
    trace_chunk("collect", as.integer(name))
    exchange({
      f <- running[[name]]
      running[[name]] <<- NULL
      future::value(f)
    })
  }
  todo <- seq_len(n)
  # The chunks that came back for want of the design, to go again with it.
  again <- integer()
  while (length(todo) || length(running)) {
    if (length(todo) && free_workers(length(running)) > 0L) {
      i <- todo[1L]
      carry <- !is.null(design) && (every || shipped < workers || i %in% again)
      launch(i, carry)
      shipped <- shipped + carry
      todo <- todo[-1L]
      next
    }
    ended <- FALSE
    for (k in names(running)) {
      if (!exchange(future::resolved(running[[k]], timeout = 0))) next
      value <- collect(k)
      i <- as.integer(k)
      ended <- TRUE
      if (inherits(value, "compperm_missing_design")) {
        trace_chunk("missing", i)
        missed <- missed + 1
        every <- every || missed > workers
        again <- c(again, i)
        todo <- c(i, todo)
        next
      }
      out[i] <- list(value)
      p()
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
