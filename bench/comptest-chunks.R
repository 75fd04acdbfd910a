# What chunking costs and what parallel workers gain, both sides in one run
# (comptest(method = "records"), progress off):
#   1. across, 10^5 records in 500 units (10 groups, 20 categories), nperm
#      99 999: plan(multisession, workers = 4), the workers started
#      beforehand, against sequential: at least 3.5x faster, identical
#      counts;
#   2. runs that take under 0.5 s sequentially (several designs and nperm):
#      under the same multisession plan never more than 1.2x the sequential
#      time (the short ones run in the calling process);
#   3. between, 10^6 records (5 groups, 10 categories), nperm 999:
#      sequential chunked comptest() against one engine call with every
#      permutation (the same work without chunks): at most 1.05x; keep =
#      TRUE against keep = FALSE: at most 1.3x.
# Each figure is the median over the repetitions, the two sides alternating
# in order, so that a change of load favours neither. The machine's core
# count and load average are printed beside the figures, as other work on
# the machine moves them.
#
# Usage: R_LIBS=<library with compperm> Rscript bench/comptest-chunks.R [reps] [workers] [nodelay]
library(compperm)
library(future)
ns <- asNamespace("compperm")

args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1L) as.integer(args[1]) else 5L
workers <- if (length(args) >= 2L) as.integer(args[2]) else 4L
nodelay <- length(args) >= 3L && args[3] == "nodelay"

load_now <- function() sprintf("%.2f", as.numeric(strsplit(readLines("/proc/loadavg"), " ")[[1]][1]))
elapsed <- function(expr) system.time(expr)[["elapsed"]]

# Records in units nested in groups: unit u belongs to group u mod ngrp + 1.
design <- function(n, nunit, ngrp, ncat) {
  u <- sample(nunit, n, TRUE)
  data.frame(k = sample(ncat, n, TRUE), g = u %% ngrp + 1L, u = u)
}
run <- function(d, null, nperm, keep = FALSE) {
  f <- if (null == "between") k ~ g else k ~ g / u
  comptest(f, d, null = null, nperm = nperm, seed = 1, keep = keep, progress = FALSE,
           method = "records")
}

# Median seconds of a() and b(), alternating their order, each under its
# own future plan: list(a, b, results of the last a and b).
versus <- function(a, b, plan_a, plan_b) {
  ta <- tb <- numeric(reps)
  for (r in seq_len(reps)) {
    side_a <- function() { plan(plan_a); ta[r] <<- elapsed(ra <<- a()) }
    side_b <- function() { plan(plan_b); tb[r] <<- elapsed(rb <<- b()) }
    if (r %% 2 == 1) { side_a(); side_b() } else { side_b(); side_a() }
  }
  list(a = median(ta), b = median(tb), ra = ra, rb = rb)
}

set.seed(1)
cat(sprintf("%d cores; %d rep(s); %d workers; main sockets no-delay: %s; load %s\n",
            parallel::detectCores(), reps, workers, nodelay, load_now()))
# The workers of multisession (background R sessions on this machine), made
# once and kept across the plan switches of the comparisons: a plan made
# with plan(multisession) would stop its workers at every switch. With
# "nodelay" given, the main process's sockets to them send without
# waiting to fill a packet (TCP_NODELAY): without it, R 4.2 holds the tail
# of every future's message about 40 ms (see README).
if (nodelay) options(socketOptions = "no-delay")
cluster_of <- parallelly::makeClusterPSOCK(workers)
multi <- tweak(cluster, workers = cluster_of)
plan(multi)
invisible(run(design(1e5, 500, 10, 20), "across", 99999))   # start the workers
seq_plan <- tweak(sequential)

# 1. The parallel target.
d1 <- design(1e5, 500, 10, 20)
v <- versus(function() run(d1, "across", 99999), function() run(d1, "across", 99999),
            seq_plan, multi)
codes <- ns$comptest_codes(d1, list(labels = c("k", "g", "u"), depth = 2L))
# The cost the run plans with: the counting and, where the run forms
# effects, their pass (as comptest_run() adds them).
cost <- ns$null_method("across", "records")$cost(codes) +
  if (ns$effects_available("across", codes)) ns$effects_pass_cost(codes) else 0
chunks <- ns$chunk_plan(99999, cost, workers)
cat(sprintf(paste("1. across, 10^5 records, 500 units, nperm 99 999 (%d chunks):",
                  "sequential %.3f s, multisession %.3f s: %.2fx (target >= 3.5); identical: %s\n"),
            length(chunks$count), v$a, v$b, v$a / v$b, identical(v$ra$count, v$rb$count)))

# 2. Short runs.
cat("2. runs under 0.5 s sequentially, multisession / sequential (limit 1.2):\n")
short <- list(list(1e4, 100, 5, 10, "between", 999), list(1e5, 500, 10, 20, "between", 999),
              list(1e5, 500, 10, 20, "across", 9999), list(1e5, 500, 10, 20, "within", 399),
              list(1e5, 500, 10, 20, "within", 999), list(2e5, 2000, 20, 50, "across", 9999),
              list(1e5, 500, 10, 20, "between", 1999), list(1e5, 500, 10, 20, "across", 49999))
worst <- 0
for (s in short) {
  d <- design(s[[1]], s[[2]], s[[3]], s[[4]])
  v <- versus(function() run(d, s[[5]], s[[6]]), function() run(d, s[[5]], s[[6]]),
              seq_plan, multi)
  if (v$a >= 0.5) next
  worst <- max(worst, v$b / v$a)
  cat(sprintf("   %-8s %7d records, %5d units, nperm %6d: sequential %.3f s, multisession %.3f s: %.2fx\n",
              s[[5]], as.integer(s[[1]]), as.integer(s[[2]]), as.integer(s[[6]]), v$a, v$b, v$b / v$a))
}
cat(sprintf("   worst %.2fx (limit 1.2)\n", worst))

# 3. The cost of chunks in a sequential run.
plan(sequential)
d3 <- data.frame(k = sample(10L, 1e6, TRUE), g = sample(5L, 1e6, TRUE))
codes3 <- ns$comptest_codes(d3, list(labels = c("k", "g"), depth = 1L))
direct <- function() ns$engine_counts("between", codes3, 1, 1, 999)
v <- versus(function() run(d3, "between", 999), direct, seq_plan, seq_plan)
cat(sprintf(paste("3. between, 10^6 records, nperm 999: chunked %.3f s, one call %.3f s:",
                  "%.3fx (limit 1.05); counts identical: %s\n"),
            v$a, v$b, v$a / v$b, identical(unname(v$ra$count), v$rb)))
v <- versus(function() run(d3, "between", 999, keep = TRUE), function() run(d3, "between", 999),
            seq_plan, seq_plan)
cat(sprintf("   keep = TRUE %.3f s, keep = FALSE %.3f s: %.3fx (limit 1.3); counts identical: %s\n",
            v$a, v$b, v$a / v$b, identical(v$ra$count, v$rb$count)))
cat(sprintf("load average at the end: %s\n", load_now()))
parallel::stopCluster(cluster_of)
