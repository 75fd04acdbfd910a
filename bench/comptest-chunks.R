# The cost of running comptest()'s permutations (method = "records") in
# chunks, and what parallel workers gain, on the between test at 10^6 records (5 groups, 10
# categories), nperm = 999:
#   1. sequential chunked comptest() against one unchunked .C call of
#      testinter2 with all 999 permutations (the same work with no chunks):
#      at most 1.05x;
#   2. plan(multisession, workers = 8) against sequential: at least 5x
#      faster, with identical counts;
#   3. keep = TRUE against keep = FALSE: at most 1.3x.
# The machine's core count and load average are printed beside the figures,
# as other work on the machine moves them.
#
# Usage: R_LIBS=<library with compperm> Rscript bench/comptest-chunks.R [reps] [workers]
library(compperm)
library(future)

args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1L) as.integer(args[1]) else 1L
workers <- if (length(args) >= 2L) as.integer(args[2]) else 8L
n <- 1e6
nperm <- 999L
set.seed(1)
records <- data.frame(category = sample(10L, n, replace = TRUE),
                      group = sample(5L, n, replace = TRUE))

load_now <- function() sprintf("%.2f", as.numeric(strsplit(readLines("/proc/loadavg"), " ")[[1]][1]))
# Elapsed and processor (user + system) seconds of the process: other work
# on the machine stretches the first, hardly the second.
timed <- function(expr) {
  t <- system.time(expr)
  c(elapsed = t[["elapsed"]], cpu = t[["user.self"]] + t[["sys.self"]])
}
elapsed <- function(expr) system.time(expr)[["elapsed"]]

run <- function(keep = FALSE)
  comptest(category ~ group, records, nperm = nperm, seed = 1, keep = keep, progress = FALSE,
           method = "records")

# One call of testinter2 with every permutation, under one seed text.
direct <- function() {
  Sys.setenv(COMPPERM_SEED = "direct")
  on.exit(Sys.unsetenv("COMPPERM_SEED"))
  .C("testinter2", records$category, 10L, records$group, 5L, as.integer(n), nperm,
     res = double(13), PACKAGE = "compperm")$res
}

cat(sprintf("between, %d records, 5 groups, 10 categories, nperm = %d; %d cores; %d rep(s)\n",
            as.integer(n), nperm, parallel::detectCores(), reps))
invisible(comptest(category ~ group, records[1:1000, ], nperm = 9, progress = FALSE,
                   method = "records"))

t_seq <- t_direct <- t_keep <- matrix(0, reps, 2, dimnames = list(NULL, c("elapsed", "cpu")))
for (r in seq_len(reps)) {
  cat(sprintf("rep %d, load %s\n", r, load_now()))
  # Alternate the order, so that a change of load does not favour one side.
  if (r %% 2 == 1) {
    t_direct[r, ] <- timed(direct())
    t_seq[r, ] <- timed(seq_res <- run())
  } else {
    t_seq[r, ] <- timed(seq_res <- run())
    t_direct[r, ] <- timed(direct())
  }
  t_keep[r, ] <- timed(keep_res <- run(keep = TRUE))
}
med <- function(t, what) median(t[, what])
plan(multisession, workers = workers)
invisible(run())                            # start the workers, load the package
t_par <- numeric(reps)
for (r in seq_len(reps)) {
  cat(sprintf("rep %d (parallel), load %s\n", r, load_now()))
  t_par[r] <- elapsed(par_res <- run())
}
plan(sequential)

cost <- compperm:::null_method("between", "records")$cost(list(nrec = n, ngrp = 5L, ncat = 10L))
chunks <- length(compperm:::chunk_plan(nperm, cost, workers)$count)
cat(sprintf("chunks: %d\n", chunks))
for (what in c("elapsed", "cpu")) {
  cat(sprintf("%s seconds:\n", what))
  cat(sprintf("  one unchunked .C call:        %7.2f s\n", med(t_direct, what)))
  cat(sprintf("  sequential chunked comptest:  %7.2f s  (%.3fx the unchunked call; limit 1.05)\n",
              med(t_seq, what), med(t_seq, what) / med(t_direct, what)))
  cat(sprintf("  keep = TRUE:                  %7.2f s  (%.3fx keep = FALSE; limit 1.3)\n",
              med(t_keep, what), med(t_keep, what) / med(t_seq, what)))
}
cat(sprintf("multisession, %d workers:        %7.2f s elapsed (%.2fx faster than sequential; at least 5)\n",
            workers, median(t_par), med(t_seq, "elapsed") / median(t_par)))
cat(sprintf("identical counts parallel/sequential: %s; keep/no keep: %s\n",
            identical(par_res$count, seq_res$count), identical(keep_res$count, seq_res$count)))
cat(sprintf("load average at the end: %s\n", load_now()))
