# The cost rule of comptest(method = "auto") and the speed of the tables
# method against the records method, both sides in one run.
#
# 1. Records: native seconds per record and permutation (between and within).
# 2. Tables: seconds of drawing and measuring 999 tables over a grid of
#    shapes and mean cell counts, fitted by t / B = cell * cells +
#    sqrt * sqrt(records * cells) (least squares through the origin).
#    The fitted constants are printed beside those the package uses.
# 3. Targets, comptest() calls: between, 10^6 records (20 groups, 10
#    categories), nperm 999: tables >= 100x faster than records, and auto
#    picks tables; within, 10^6 records in 100 units (5 groups), nperm 999:
#    auto >= 10x faster than records.
#
# Usage: R_LIBS=<library with compperm> Rscript bench/tables-cost.R [quick]
# ("quick" times the records side of the targets with 99 permutations and
# scales to 999.)
library(compperm)
ns <- asNamespace("compperm")
quick <- identical(commandArgs(trailingOnly = TRUE), "quick")
elapsed <- function(f) { gc(); system.time(f())[["elapsed"]] }
best <- function(f, reps = 3L) min(vapply(seq_len(reps), function(i) elapsed(f), 0))

design <- function(n, ngrp, units, ncat) {
  grp <- sample(ngrp, n, TRUE)
  unit <- (grp - 1L) * units + sample(units, n, TRUE)
  list(cat = sample(ncat, n, TRUE), ncat = as.integer(ncat), grp = grp,
       ngrp = as.integer(ngrp), unit = as.integer(unit),
       nunit = as.integer(ngrp * units), nrec = as.integer(n))
}

set.seed(1)
cat(sprintf("cores: %d; load average: %s\n", parallel::detectCores(),
            paste(readLines("/proc/loadavg", warn = FALSE), collapse = "")))

# 1. Records.
cat("\nrecords method, ns per record and permutation (nperm 19):\n")
rec <- NULL
for (null in c("between", "within")) for (n in c(1e5, 1e6)) {
  d <- design(n, 5, 20, 10)
  t <- best(function() ns$run_counts(null, d, 19L))
  rec <- c(rec, 1e9 * t / (19 * n))
  cat(sprintf("  %-8s %8d records: %5.1f\n", null, as.integer(n), 1e9 * t / (19 * n)))
}

# 2. Tables.
cat("\ntables method, 999 tables (draw and measure):\n")
grid <- NULL
for (shape in list(c(20, 10), c(100, 10), c(10, 100), c(50, 200), c(5, 5)))
  for (m in c(0.5, 5, 50, 500, 5000)) {
    nr <- shape[1L]; nc <- shape[2L]; n <- round(m * nr * nc)
    if (n < 2 * max(nr, nc) || n * 999 > 5e10) next
    r <- rep(n %/% nr, nr); r[1L] <- r[1L] + n - sum(r)
    cs <- rep(n %/% nc, nc); cs[1L] <- cs[1L] + n - sum(cs)
    codes <- list(cat = rep(seq_len(nc), cs), ncat = as.integer(nc), grp = rep_len(seq_len(nr), n), ngrp = as.integer(nr), nrec = as.integer(n))
    t <- best(function() ns$tables_counts("between", codes, 1, 1, 999L))
    grid <- rbind(grid, data.frame(cells = nr * nc, n = n, t = t / 999))
    cat(sprintf("  %4d x %4d, mean count %7.1f: %.3f s, %6.1f ns a cell\n",
                nr, nc, m, t, 1e9 * t / (999 * nr * nc)))
  }
fit <- stats::lm(I(1e9 * t) ~ 0 + cells + I(sqrt(n * cells)), grid)
cat(sprintf("\nfitted: record %.0f, cell %.0f, sqrt %.1f ns\n", mean(rec),
            coef(fit)[[1L]], coef(fit)[[2L]]))
cat(sprintf("in use: record %.0f, cell %.0f, sqrt %.1f ns\n", ns$method_cost[["record"]],
            ns$method_cost[["cell"]], ns$method_cost[["sqrt"]]))

# 3. Targets, through comptest() itself (formula, codes, chunks and all).
target <- function(null, d, nperm = 999L) {
  f <- if (null == "between") category ~ group else category ~ group / unit
  data <- data.frame(category = d$cat, group = d$grp, unit = d$unit)
  run <- function(method, B = nperm)
    comptest(f, data, null = null, nperm = B, method = method, seed = 1, progress = FALSE)
  rec_perm <- if (quick) 99L else nperm
  t_rec <- best(function() run("records", rec_perm), 1L) * nperm / rec_perm
  chosen <- run("auto", 9L)$method
  t_auto <- best(function() run("auto"))
  t_tab <- best(function() run("tables"))
  cat(sprintf("%-8s %d records, %s: records %.2f s%s, tables %.3f s, auto (%s) %.3f s; records / tables = %.0fx, records / auto = %.0fx\n",
              null, d$nrec, if (null == "between") sprintf("%d groups", d$ngrp)
                            else sprintf("%d units in %d groups", d$nunit, d$ngrp),
              t_rec, if (quick) " (scaled)" else "", t_tab,
              chosen, t_auto, t_rec / t_tab, t_rec / t_auto))
}
cat("\ntargets, nperm 999:\n")
target("between", design(1e6, 20, 1, 10))
target("within", design(1e6, 5, 20, 10))
