# The cost rule of comptest(method = "auto"): the records and tables
# methods timed side by side in one run through comptest() itself (formula,
# codes, chunks and all), and auto's choice -- made by the engine from the
# design -- checked against the faster of the two.
#
# 1. A grid of between and within designs: ns per permutation of each
#    method (the time of 1 + B permutations less that of 1, so the call's
#    own cost drops out), the method auto takes, and auto's cost over the
#    faster method's (median and worst printed).
# 2. The designs of bench/ and the hard cases of the rule at nperm 999:
#    records, tables and auto, and auto's time over the faster method's
#    (target: at most 1.3, or at most 0.05 s slower).
#
# Usage: R_LIBS=<library with compperm> Rscript bench/tables-cost.R [quick]
# ("quick" skips the grid and runs the comparison at nperm 999 only.)
library(compperm)
quick <- identical(commandArgs(trailingOnly = TRUE), "quick")
elapsed <- function(f) { gc(FALSE); system.time(f())[["elapsed"]] }
best <- function(f, reps = 3L) min(vapply(seq_len(reps), function(i) elapsed(f), 0))

# Records of n in ngrp groups of `units` units each, ncat categories.
design <- function(n, ngrp, units, ncat) {
  grp <- sample(ngrp, n, TRUE)
  data.frame(category = sample(ncat, n, TRUE), group = grp,
             unit = (grp - 1L) * units + sample(units, n, TRUE))
}
formula_of <- function(null) if (null == "between") category ~ group else category ~ group / unit
run_of <- function(d, null, method, nperm)
  comptest(formula_of(null), d, null = null, nperm = nperm, method = method, seed = 1,
           progress = FALSE)

# ns per permutation of one method on d.
per_permutation <- function(d, null, method) {
  once <- function(B) elapsed(function() run_of(d, null, method, B))
  t1 <- min(once(1), once(1))
  B <- 16
  repeat {
    t <- min(once(1 + B), once(1 + B)) - t1
    if (t > 0.15 || B >= 65536) break
    B <- B * 4
  }
  1e9 * max(t, 1e-4) / B
}

set.seed(1)
cat(sprintf("cores: %d; load average: %s\n", parallel::detectCores(),
            paste(readLines("/proc/loadavg", warn = FALSE), collapse = "")))

if (!quick) {
  grid <- NULL
  for (null in c("between", "within")) for (ngrp in c(2, 5, 50, 1000))
    for (units in c(1, 2, 10, 100)) for (ncat in c(5, 50, 300)) for (m in c(0.1, 1, 10, 100)) {
      if (null == "between" && units != 2) next
      n <- round(m * (if (null == "between") ngrp else units * ngrp) * ncat)
      if (n < 1000 || n > 1e6) next
      d <- design(n, ngrp, units, ncat)
      grid <- rbind(grid, data.frame(
        null = null, nrec = n, ngrp = ngrp, units = units, ncat = ncat,
        records = per_permutation(d, null, "records"),
        tables = per_permutation(d, null, "tables"),
        choice = run_of(d, null, "auto", 1)$method))
    }
  grid$over <- ifelse(grid$choice == "tables", grid$tables, grid$records) /
    pmin(grid$tables, grid$records)
  cat(sprintf("\ngrid of %d designs: auto's cost over the faster method's: median %.2f, max %.2f\n",
              nrow(grid), stats::median(grid$over), max(grid$over)))
  print(utils::head(grid[order(-grid$over), c("null", "nrec", "ngrp", "units", "ncat",
                                              "records", "tables", "choice", "over")], 8),
        row.names = FALSE, digits = 3)
}

# 2. Side by side through comptest().
cases <- list()
add <- function(name, f, data, null) cases[[name]] <<- list(f = f, data = data, null = null)
d <- design(1e6, 20, 1, 10)
add("between, 10^6 records, 20 x 10", category ~ group,
    d[c("category", "group")], "between")
d <- design(1e6, 10, 1, 20)
add("between, 10^6 records, 10 x 20", category ~ group,
    d[c("category", "group")], "between")
d <- design(1e3, 50, 1, 30)
add("between, 10^3 records, 50 x 30", category ~ group,
    d[c("category", "group")], "between")
add("pitfall, between", taxon ~ habitat, pitfall, "between")
add("pitfall, within", taxon ~ habitat / trap, pitfall, "within")
d <- design(1e5, 100, 10, 20)
add("within, 10^5 records, 100 groups x 10 units, 20 categories", category ~ group / unit,
    d, "within")
d <- design(1e6, 5, 20, 10)
add("within, 10^6 records, 5 groups x 20 units, 10 categories", category ~ group / unit,
    d, "within")
# Categories mostly in groups of one unit: 2 000 groups, 1 900 of them a
# single unit, 200 categories.
n <- 1e5
grp <- sample(2000, n, TRUE)
unit <- ifelse(grp <= 1900, 1L, sample(5, n, TRUE))
add("within, 10^5 records, 1 900 of 2 000 groups a single unit", category ~ group / unit,
    data.frame(category = sample(200, n, TRUE), group = grp, unit = unit), "within")
# Units of one record among many categories (bench/storage-peak.R, smaller).
n <- 2e4
add("within, 2 x 10^4 units of one record, 2 001 categories", k ~ g / u,
    data.frame(k = rep_len(seq_len(2001), n), g = rep(1:2, length.out = n), u = seq_len(n)),
    "within")
if (requireNamespace("vegan", quietly = TRUE)) {
  data(BCI, BCI.env, package = "vegan", envir = environment())
  counts <- as.matrix(BCI)
  plot_of <- rep(rep(seq_len(nrow(counts)), ncol(counts)), counts)
  bci <- data.frame(species = rep(rep(colnames(counts), each = nrow(counts)), counts),
                    habitat = BCI.env$Habitat[plot_of], plot = plot_of)
  add("BCI, between", species ~ habitat, bci, "between")
  add("BCI, within (plots in habitats)", species ~ habitat / plot, bci, "within")
}

# A method whose estimated run exceeds 10 s runs fewer permutations (at
# least 9), its time scaled to 999 (marked *).
cat("\ncomptest(), nperm 999, seconds (best of 3; * scaled from fewer permutations):\n")
for (name in names(cases)) {
  k <- cases[[name]]
  run <- function(method, nperm = 999)
    comptest(k$f, k$data, null = k$null, nperm = nperm, method = method, seed = 1,
             progress = FALSE)
  # The time of 999 permutations, from fewer where 9 permutations show
  # that 999 would take over 10 s.
  timed <- function(method) {
    t9 <- elapsed(function() run(method, 9))
    B <- if (t9 * 111 > 10) max(9, floor(9 * 10 / t9)) else 999
    t <- best(function() run(method, B), if (B < 999) 1L else 3L)
    c(t = t * 999 / B, scaled = B < 999)
  }
  chosen <- run("auto", 9)$method
  r <- timed("records")
  tb <- timed("tables")
  t <- c(records = r[["t"]], tables = tb[["t"]])
  t[["auto"]] <- if (chosen == "tables" && tb[["scaled"]] || chosen == "records" && r[["scaled"]])
    t[[chosen]] else best(function() run("auto"))
  fastest <- min(t[c("records", "tables")])
  ok <- t[["auto"]] <= 1.3 * fastest || t[["auto"]] - fastest <= 0.05
  cat(sprintf("  %-58s records %8.3f%s tables %8.3f%s auto (%s) %7.3f  auto / faster %.2f %s\n",
              name, t[["records"]], if (r[["scaled"]]) "*" else " ", t[["tables"]],
              if (tb[["scaled"]]) "*" else " ", chosen, t[["auto"]], t[["auto"]] / fastest,
              if (ok) "" else "OVER"))
}
