# inertia_test() against a plain R loop of the same test, both in one run:
# 10^5 rows x 20 columns, 10 classes, nperm 999 (target: inertia_test at
# least 4x faster than the loop).
#
# The plain loop is the one a careful R user writes: the columns centred
# with the row weights and multiplied by them once, then per permutation
# sample() of the class labels (dealing rows to class positions is the same
# as dealing class labels to rows) and two rowsum() calls.
#
# Usage: R_LIBS=<library with compperm> Rscript bench/inertia-speed.R [nperm]
library(compperm)
args <- commandArgs(trailingOnly = TRUE)
nperm <- if (length(args)) as.integer(args[1L]) else 999L
set.seed(1)
n <- 1e5
p <- 20
X <- matrix(rnorm(n * p), n, p)
classes <- sample(1:10, n, TRUE)
w <- rep(1 / n, n)
q <- rep(1, p)

plain_loop <- function() {
  Xw <- sweep(X, 2L, colSums(X * w) / sum(w)) * w
  s <- numeric(nperm)
  for (b in seq_len(nperm)) {
    k <- classes[sample.int(n)]
    M <- rowsum(Xw, k, reorder = FALSE)
    wk <- as.vector(rowsum(w, k, reorder = FALSE))
    s[b] <- sum(t((M / wk)^2 * wk) * q)
  }
  s
}

time_of <- function(f, reps = 3L) {
  t <- vapply(seq_len(reps), function(i) { gc(); system.time(f())[["elapsed"]] }, 0)
  min(t)
}

cat(sprintf("cores: %d; load average: %s\n", parallel::detectCores(),
            readLines("/proc/loadavg", warn = FALSE)))
res <- inertia_test(X, classes, nperm = nperm)
t_native <- time_of(function() inertia_test(X, classes, nperm = nperm))
t_plain <- time_of(plain_loop)
cat(sprintf("%d x %d, 10 classes, nperm %d (best of 3)\n", as.integer(n), p, nperm))
cat(sprintf("plain R loop:  %.2f s\ninertia_test:  %.2f s\nratio:         %.2fx (target >= 4)\n",
            t_plain, t_native, t_plain / t_native))
plain <- plain_loop()
cat(sprintf("observed inertia %.17g; p-value %.4f (inertia_test), %.4f (plain loop)\n",
            res$statistic, res$p.value,
            (sum(plain >= res$statistic * (1 - 1e-9)) + 1) / (nperm + 1)))
