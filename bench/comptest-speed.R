# The cost of comptest()'s R layer against the permutations it drives.
#
# Between-group test on 10^6 records (20 groups, 10 categories, as factors
# in a data frame). A call with nperm = 1 does all the preparation (formula,
# model frame, codes, checks, the observed row) and one permutation; a call
# with nperm = 11 does ten permutations more. The preparation must cost at
# most five permutations:
#   t(nperm = 1) <= 5 * (t(nperm = 11) - t(nperm = 1)) / 10.
#
# Usage: R_LIBS=<library with compperm> Rscript bench/comptest-speed.R [reps]
library(compperm)

args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args)) as.integer(args[1]) else 5L
n <- 1e6
set.seed(1)
records <- data.frame(
  category = factor(sample(sprintf("c%02d", 1:10), n, replace = TRUE)),
  group = factor(sample(sprintf("g%02d", 1:20), n, replace = TRUE))
)

time_call <- function(nperm) {
  t <- numeric(reps)
  for (r in seq_len(reps)) {
    gc()
    t[r] <- system.time(comptest(category ~ group, records, nperm = nperm))[["elapsed"]]
  }
  median(t)
}

invisible(comptest(category ~ group, records, nperm = 1))   # warm up
t1 <- time_call(1)
t11 <- time_call(11)
per_perm <- (t11 - t1) / 10
cat(sprintf("records: %d, groups: 20, categories: 10, cores: %s, median of %d runs\n",
            as.integer(n), parallel::detectCores(), reps))
cat(sprintf("t(nperm = 1)  = %.3f s\n", t1))
cat(sprintf("t(nperm = 11) = %.3f s\n", t11))
cat(sprintf("one permutation = %.4f s; t(nperm = 1) = %.2f permutations (limit 5)\n",
            per_perm, t1 / per_perm))
cat(if (t1 <= 5 * per_perm) "within the limit\n" else "OVER THE LIMIT\n")

