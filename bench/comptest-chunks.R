# What parallel workers gain and what chunking costs, both sides in one run
# (comptest(method = "records"), progress off):
#   1. between, 10^6 records in 10 groups x 20 categories, nperm 999 (about
#      4 s sequential): multisession workers started beforehand, 8 and 4 of
#      them, against sequential: at least 6x on 8 workers and 3.5x on 4,
#      identical counts, on a machine with at least 9 free cores (the bench
#      says so when it has fewer: then the figures are not held to the
#      targets);
#   2. runs that take under 0.5 s sequentially (several designs and nperm)
#      stay in the calling process under the same plans: median no slower
#      than sequential;
#   3. the run of 1. sequential, chunked, against one engine call with
#      every permutation (the same work without chunks): at most 1.05x;
#      keep = TRUE against keep = FALSE: at most 1.3x.
# For each run the bench prints the chunk plan the run used (recorded from
# the run itself) and, under the workers, how many chunks carried the
# design (a run sends it to each worker once).
# Each figure is the median over the repetitions, the sides rotating in
# order so that a change of load favours none. The machine's cores and
# load are printed beside the figures, as other work on the machine moves
# them.
#
# The workers are background R sessions on this machine, as
# plan(multisession) makes them, started once and kept across the plan
# switches (a plan made with plan(multisession) would stop its workers at
# every switch). As the README advises for R 4.2, the main process's
# sockets to them send without waiting to fill a packet
# (options(socketOptions = "no-delay")); with "delay" given they wait, as
# by default.
#
# Usage: R_LIBS=<library with compperm> Rscript bench/comptest-chunks.R [reps] [delay]
library(compperm)
library(future)
ns <- asNamespace("compperm")

args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1L) as.integer(args[1]) else 5L
nodelay <- !(length(args) >= 2L && args[2] == "delay")

cores <- parallel::detectCores()
load_now <- function() as.numeric(strsplit(readLines("/proc/loadavg"), " ")[[1]][1])
elapsed <- function(expr) system.time(expr)[["elapsed"]]

# The chunk plan of the last run that cut its permutations into chunks, as
# run_chunks() received it (NULL for a run the plan's own call did whole).
.seen <- new.env()
invisible(suppressMessages(trace("run_chunks", where = ns, print = FALSE,
  tracer = quote({
    assign("plan", plan, envir = .seen)
    assign("entered", Sys.time(), envir = .seen)
  }))))
planned <- function(code) {
  .seen$plan <- NULL
  force(code)
  .seen$plan
}
# The seconds a call takes before its first chunk (reading and coding the
# data, the engine's plan and observed values), paid alike on every side.
before_chunks <- function(code) {
  start <- Sys.time()
  force(code)
  as.numeric(.seen$entered - start, units = "secs")
}
plan_words <- function(p) {
  if (is.null(p)) return("done whole in the plan's own call, in the calling process")
  if (p$local) return("one chunk in the calling process")
  sprintf("%d chunks of %d-%d permutations (blocks of %d) %s",
          length(p$count), min(p$count), max(p$count), p$block,
          if (inherits(plan(), "uniprocess")) "in the calling process" else "on the workers")
}

# The chunks of a run that carried the design, and all its chunks sent.
carried <- function(code) {
  op <- options(compperm.trace = TRUE)
  on.exit(options(op))
  said <- utils::capture.output(force(code), type = "message")
  c(design = sum(grepl("^compperm: design ", said)),
    launch = sum(grepl("^compperm: launch ", said)))
}

# (Short runs warn that their nperm leaves no Holm-adjusted p-value below
# 0.05; the warning is not what is measured.)
run <- function(d, nperm, keep = FALSE)
  suppressWarnings(comptest(k ~ g, d, nperm = nperm, seed = 1, keep = keep,
                            progress = FALSE, method = "records"))
between <- function(n, ngrp, ncat)
  data.frame(k = sample(ncat, n, TRUE), g = sample(ngrp, n, TRUE))

# Median seconds of each of `sides` (a named list of functions), each under
# its own future plan (plans, named alike), their order rotating from one
# repetition to the next: list(times, results of each side's last call).
versus <- function(sides, plans) {
  k <- length(sides)
  times <- matrix(NA_real_, reps, k, dimnames = list(NULL, names(sides)))
  results <- vector("list", k)
  names(results) <- names(sides)
  for (r in seq_len(reps)) {
    for (j in (seq_len(k) + r - 2L) %% k + 1L) {
      plan(plans[[j]])
      times[r, j] <- elapsed(results[[j]] <- sides[[j]]())
    }
  }
  list(times = apply(times, 2L, median), results = results)
}

set.seed(1)
if (nodelay) options(socketOptions = "no-delay")
free <- cores - load_now()
cat(sprintf("%d cores (nproc %s); load %.2f: %.1f free; %d repetitions; main sockets no-delay: %s\n",
            cores, system("nproc", intern = TRUE), load_now(), free, reps, nodelay))
if (free < 9)
  cat("   too few free cores to measure the targets of 1. (9 needed: 8 workers and the",
      "calling process): its figures are not held to them\n")
cl8 <- parallelly::makeClusterPSOCK(8)
cl4 <- parallelly::makeClusterPSOCK(4)
plans <- list(sequential = tweak(sequential), w8 = tweak(cluster, workers = cl8),
              w4 = tweak(cluster, workers = cl4))

# 1. The parallel targets.
d1 <- between(1e6, 10, 20)
for (p in plans[-1L]) { plan(p); invisible(run(d1, 99)) }   # start the workers' packages
v <- versus(list(sequential = function() run(d1, 999), w8 = function() run(d1, 999),
                 w4 = function() run(d1, 999)), plans)
t <- v$times
cat(sprintf("1. between, 10^6 records, 10 groups x 20 categories, nperm 999 (load %.2f):\n",
            load_now()))
plan(plans$sequential)
cat(sprintf("   sequential %.3f s (%.3f s of it before the first chunk): %s\n",
            t[["sequential"]], before_chunks(run(d1, 999)), plan_words(planned(run(d1, 999)))))
for (w in c("w8", "w4")) {
  plan(plans[[w]])
  used <- planned(sent <- carried(res <- run(d1, 999)))
  target <- if (w == "w8") 6 else 3.5
  ratio <- t[["sequential"]] / t[[w]]
  cat(sprintf(paste("   %d workers %.3f s: %.2fx (target >= %.1f: %s); identical counts: %s;",
                    "%s; the design sent with %d of %d chunks\n"),
              if (w == "w8") 8L else 4L, t[[w]], ratio, target,
              if (free < 9) "not held, too few free cores"
              else if (ratio >= target) "met" else "NOT met",
              identical(v$results[[w]]$count, v$results$sequential$count) &&
                identical(res$count, v$results$sequential$count),
              plan_words(used), sent[["design"]], sent[["launch"]]))
}

# 2. Short runs stay in the calling process.
cat(sprintf(paste("2. runs under 0.5 s sequentially, workers / sequential (at most 1, the",
                  "same work in the calling process; load %.2f):\n"),
            load_now()))
short <- list(list(1e4, 5, 10, 999), list(1e5, 10, 20, 999), list(1e5, 10, 20, 1999),
              list(2e5, 20, 50, 999), list(1e6, 10, 20, 49))
worst <- 0
for (s in short) {
  d <- between(s[[1]], s[[2]], s[[3]])
  v <- versus(list(sequential = function() run(d, s[[4]]), w8 = function() run(d, s[[4]]),
                   w4 = function() run(d, s[[4]])), plans)
  t <- v$times
  if (t[["sequential"]] >= 0.5) next
  plan(plans$w8)
  where <- plan_words(planned(run(d, s[[4]])))
  worst <- max(worst, t[["w8"]] / t[["sequential"]], t[["w4"]] / t[["sequential"]])
  cat(sprintf("   %7d records, %2d x %2d, nperm %5d: sequential %.3f s, 8 workers %.2fx, 4 workers %.2fx: %s\n",
              as.integer(s[[1]]), s[[2]], s[[3]], as.integer(s[[4]]), t[["sequential"]],
              t[["w8"]] / t[["sequential"]], t[["w4"]] / t[["sequential"]], where))
}
cat(sprintf("   worst %.2fx\n", worst))

# 3. The cost of chunks in a sequential run: the same permutations in one
# engine call, on the input and run list the comptest() call passed on.
plan(sequential)
.seen$input <- NULL
invisible(suppressMessages(trace("run_chunks", where = ns, print = FALSE,
  tracer = quote({
    assign("plan", plan, envir = .seen)
    assign("input", design, envir = .seen)
    assign("run", list(...)$run, envir = .seen)
  }))))
invisible(run(d1, 999))
direct <- function() ns$engine(.seen$input, .seen$run, 1L, 999L)
v <- versus(list(chunked = function() run(d1, 999), one = direct), plans[c(1L, 1L)])
cat(sprintf(paste("3. between, 10^6 records, nperm 999, sequential: chunked %.3f s, one call",
                  "%.3f s: %.3fx (at most 1.05); identical counts: %s\n"),
            v$times[["chunked"]], v$times[["one"]], v$times[["chunked"]] / v$times[["one"]],
            identical(unname(v$results$chunked$count), unname(v$results$one$count))))
v <- versus(list(keep = function() run(d1, 999, keep = TRUE), counts = function() run(d1, 999)),
            plans[c(1L, 1L)])
cat(sprintf("   keep = TRUE %.3f s, keep = FALSE %.3f s: %.3fx (at most 1.3); identical counts: %s\n",
            v$times[["keep"]], v$times[["counts"]], v$times[["keep"]] / v$times[["counts"]],
            identical(v$results$keep$count, v$results$counts$count)))
cat(sprintf("load average at the end: %.2f\n", load_now()))
plan(sequential)
parallel::stopCluster(cl8)
parallel::stopCluster(cl4)
