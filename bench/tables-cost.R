# The cost rule of comptest(method = "auto"): both methods measured side by
# side in one run, their cost constants fitted, and auto's choice checked.
#
# 1. Records (engine_counts): ns per permutation over a grid of designs,
#    fitted by record * nrec + cell * (groups x categories) for between and
#    record * nrec + unit_cell * (units x categories) + cell * (groups x
#    categories) for within.
# 2. Tables (tables_counts): ns per permutation over a grid, fitted by
#    cell * cells + draw * draws + walk * walk + pool * pooled (the engine's
#    tables_sizes), least relative squares.
#    Both fits are printed beside the constants in use.
# 3. The designs of bench/ and the hard cases of the rule, through
#    comptest() itself (formula, codes, chunks and all): records, tables and
#    auto side by side, and auto's time over the faster method's (target:
#    at most 1.3, or at most 0.05 s slower).
#
# Usage: R_LIBS=<library with compperm> Rscript bench/tables-cost.R [quick]
# ("quick" skips the grids and runs part 3 only.)
library(compperm)
ns <- asNamespace("compperm")
quick <- identical(commandArgs(trailingOnly = TRUE), "quick")
elapsed <- function(f) { gc(FALSE); system.time(f())[["elapsed"]] }
best <- function(f, reps = 3L) min(vapply(seq_len(reps), function(i) elapsed(f), 0))

design <- function(n, ngrp, units, ncat) {
  grp <- sample(ngrp, n, TRUE)
  unit <- (grp - 1L) * units + sample(units, n, TRUE)
  list(cat = sample(ncat, n, TRUE), ncat = as.integer(ncat), grp = grp,
       ngrp = as.integer(ngrp), unit = as.integer(unit),
       nunit = as.integer(ngrp * units), nrec = as.integer(n))
}

# ns per permutation of fun(null, d, seed, first, count): the time of
# 1 + B permutations less that of one (the call's own cost: checks, the
# observed tables), B growing until the difference is some 0.15 s.
per_permutation <- function(fun, null, d) {
  once <- function(B) elapsed(function() fun(null, d, 1, 1, B))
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
    for (units in c(1, 2, 10, 100)) for (ncat in c(5, 50, 300)) for (m in c(0.1, 1, 10, 100, 1000)) {
      if (null == "between" && units != 2) next
      n <- round(m * (if (null == "between") ngrp else units * ngrp) * ncat)
      if (n < 1000 || n > 3e6) next
      d <- design(n, ngrp, units, ncat)
      s <- ns$tables_sizes(null, d)
      grid <- rbind(grid, data.frame(
        null = null, nrec = n, ngrp = ngrp, units = units, ncat = ncat,
        gc = ngrp * ncat, uc = ngrp * units * ncat,
        cells = s$cells, draws = s$draws, walk = s$walk, pooled = s$pooled,
        records = per_permutation(ns$engine_counts, null, d),
        tables = per_permutation(ns$tables_counts, null, d)))
    }
  # Least relative squares with non-negative constants.
  fit <- function(X, t) {
    X <- as.matrix(X) / t
    o <- stats::optim(rep(1, ncol(X)), function(b) sum((X %*% b - 1)^2),
                      method = "L-BFGS-B", lower = 0)
    stats::setNames(o$par, colnames(X))
  }
  if (nzchar(Sys.getenv("COMPPERM_BENCH_GRID"))) saveRDS(grid, Sys.getenv("COMPPERM_BENCH_GRID"))
  b <- grid[grid$null == "between", ]
  w <- grid[grid$null == "within", ]
  rb <- fit(b[, c("nrec", "gc")], b$records)
  rw <- fit(w[, c("nrec", "uc", "gc")], w$records)
  tt <- fit(grid[grid$tables > 2e4, c("cells", "draws", "walk", "pooled")],
            grid$tables[grid$tables > 2e4])
  cat("\nrecords, fitted ns: between", sprintf("%s %.2f", names(rb), rb),
      "; within", sprintf("%s %.2f", names(rw), rw), "\n")
  cat("tables, fitted ns:", sprintf("%s %.2f", names(tt), tt), "\n")
  cat("tables, in use:   ", sprintf("%s %.2f", names(ns$method_cost), ns$method_cost), "\n")
  grid$choice <- vapply(seq_len(nrow(grid)), function(i) {
    g <- grid[i, ]
    set.seed(i)
    ns$auto_method(g$null, design(g$nrec, g$ngrp, g$units, g$ncat))
  }, "")
  grid$over <- ifelse(grid$choice == "tables", grid$tables, grid$records) /
    pmin(grid$tables, grid$records)
  cat(sprintf("\ngrid of %d designs: auto's cost over the faster method's: median %.2f, max %.2f\n",
              nrow(grid), stats::median(grid$over), max(grid$over)))
  print(utils::head(grid[order(-grid$over), c("null", "nrec", "ngrp", "units", "ncat",
                                              "records", "tables", "choice", "over")], 8),
        row.names = FALSE, digits = 3)
}

# 3. Side by side through comptest().
cases <- list()
add <- function(name, f, data, null) cases[[name]] <<- list(f = f, data = data, null = null)
d <- design(1e6, 20, 1, 10)
add("between, 10^6 records, 20 x 10", category ~ group,
    data.frame(category = d$cat, group = d$grp), "between")
d <- design(1e6, 10, 1, 20)
add("between, 10^6 records, 10 x 20", category ~ group,
    data.frame(category = d$cat, group = d$grp), "between")
d <- design(1e3, 50, 1, 30)
add("between, 10^3 records, 50 x 30", category ~ group,
    data.frame(category = d$cat, group = d$grp), "between")
add("pitfall, between", taxon ~ habitat, pitfall, "between")
add("pitfall, within", taxon ~ habitat / trap, pitfall, "within")
d <- design(1e5, 100, 10, 20)
add("within, 10^5 records, 100 groups x 10 units, 20 categories", category ~ group / unit,
    data.frame(category = d$cat, group = d$grp, unit = d$unit), "within")
d <- design(1e6, 5, 20, 10)
add("within, 10^6 records, 5 groups x 20 units, 10 categories", category ~ group / unit,
    data.frame(category = d$cat, group = d$grp, unit = d$unit), "within")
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
  terms <- ns$design_terms(k$f)
  codes <- ns$comptest_codes(ns$comptest_records(
    call("comptest", formula = k$f, data = quote(data)), list2env(list(data = k$data)),
    k$f, terms$labels, NULL), terms)
  timed <- function(method) {
    est <- ns$null_method(k$null, method)$cost(codes)
    B <- if (est * 999 > 1e10) max(9, floor(1e10 / est)) else 999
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
