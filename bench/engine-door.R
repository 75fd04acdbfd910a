# What a comptest() call spends at the engine's door, against the counting
# it drives, both sides timed in one run with the calls interleaved (so that
# a change of the machine's load falls on both):
#   1. pitfall, between, 999 permutations: comptest() against
#      chisq.test(table(...), simulate.p.value = TRUE, B = 999), median of
#      at least 50 calls each (target: comptest / chisq.test <= 1.2);
#   2. across, 10^5 records, 500 units in 10 groups, 20 categories, 999
#      permutations: the whole comptest() call against the engine's counting
#      call alone (target: whole / counting <= 1.5);
#   3. across, 2 x 10^6 records, 400 units in 10 groups, 40 categories, 49
#      permutations: the work before counting (the whole call less the
#      counting call) against the counting call (target: <= 0.3);
#   4. within on a 1 500 x 1 500 sparse count matrix (dgCMatrix, 1% of the
#      cells non-zero), 1 500 units in 10 groups: method = "auto" against
#      "records" and "tables" (target: auto <= 1.2 x the faster of the two).
# The counting call is the engine's range call on the same input, for the
# method the comptest() call ran, with the input built beforehand as a
# caller holding codes builds it (the design the engine forms at its door
# is part of it: such a caller pays it). Medians of `reps` calls (at least
# 9) for 2 to 4.
#
# Usage: R_LIBS=<library with compperm> Rscript bench/engine-door.R [reps] [cases]
# (cases: which of 1 to 4 to run, e.g. 1 or 1,3; all by default).
library(compperm)

# The engine's counting call, the one place this bench reaches inside the
# package: returns a function of no arguments that counts permutations
# 1..nperm of the run seeded by `seed` under `null` by `method`, its input
# built here, once, from `records` (a data frame: category, group and, for
# the nested null models, unit). Where the seam is renamed, edit this
# function alone.
counting_call <- function(null, method, records, nperm, seed = 1) {
  ns <- asNamespace("compperm")
  codes_of <- function(x) if (is.factor(x)) as.integer(x) else match(x, sort(unique(x)))
  nested <- ncol(records) > 2L
  if (exists("engine", ns, inherits = FALSE) &&
      identical(names(formals(ns$engine))[1:2], c("input", "run"))) {
    # One routine: list(form = "records", the codes as they are, the sizes)
    # and the run; first and count ask for one range.
    cat <- codes_of(records[[1L]])
    grp <- codes_of(records[[2L]])
    unit <- if (nested) codes_of(records[[3L]])
    input <- list(form = "records", cat = cat, grp = grp, sub = NULL, unit = unit,
                  ncat = max(cat), ngrp = max(grp), nsub = NA_integer_,
                  nunit = if (nested) max(unit) else NA_integer_,
                  nrec = nrow(records), nested = FALSE)
    run <- list(null = null, method = method, seed = as.double(seed), nperm = nperm,
                exact = FALSE, exact_max = 1e6, effects = FALSE, keep_rows = FALSE,
                available = NA_real_, local_ns = 0)
    return(function() ns$engine(input, run, 1, nperm))
  }
  # The routines of today: the codes comptest() builds, then the counts
  # routine of the method.
  labels <- names(records)
  design <- list(labels = labels, depth = length(labels) - 1L)
  codes <- ns$comptest_codes(records, design)
  count <- if (method == "tables") ns$tables_counts else ns$engine_counts
  function() count(null, codes, seed, 1L, nperm)
}

args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args)) max(9L, as.integer(args[1])) else 9L
cases <- if (length(args) > 1L) as.integer(strsplit(args[2], ",", fixed = TRUE)[[1L]]) else 1:4

nproc <- tryCatch(as.integer(system2("nproc", stdout = TRUE)),
                  error = function(e) parallel::detectCores())

# Seconds of one call of f.
seconds <- function(f) {
  t0 <- Sys.time()
  f()
  as.double(Sys.time()) - as.double(t0)
}

# Medians of n calls of each function of `fs`, the calls interleaved
# (f1, f2, ..., f1, f2, ...) after one call of each to warm up.
medians <- function(fs, n) {
  for (f in fs) invisible(f())
  t <- matrix(NA_real_, n, length(fs), dimnames = list(NULL, names(fs)))
  for (i in seq_len(n)) for (k in seq_along(fs)) t[i, k] <- seconds(fs[[k]])
  apply(t, 2L, stats::median)
}

ms <- function(s) sprintf("%.3f ms", 1e3 * s)
verdict <- function(ratio, limit)
  sprintf("%.2f (target <= %.1f: %s)", ratio, limit, if (ratio <= limit) "met" else "NOT MET")

# A seeded comptest() call; quiet drops the warnings that nperm is too small
# for an adjusted p-value below 0.05 (cases 3 and 4: few permutations,
# many categories), which are expected here.
run_comptest <- function(..., quiet = FALSE) {
  if (quiet) return(suppressWarnings(comptest(..., seed = 1, progress = FALSE)))
  comptest(..., seed = 1, progress = FALSE)
}

cat(sprintf("engine door: nproc %d, future plan sequential, R %s, compperm %s\n",
            nproc, getRversion(), packageVersion("compperm")))

# 1. pitfall, between, 999 permutations, against chisq.test.
if (1L %in% cases) {
data(pitfall, package = "compperm", envir = environment())
whole <- function() run_comptest(taxon ~ habitat, pitfall, nperm = 999)
peer <- function() stats::chisq.test(table(pitfall$habitat, pitfall$taxon),
                                     simulate.p.value = TRUE, B = 999)
method <- whole()$method
counting <- counting_call("between", method, pitfall[c("taxon", "habitat")], 999)
m <- medians(list(comptest = whole, chisq = peer, counting = counting), max(50L, reps))
cat(sprintf(paste0("\n1. pitfall, between, 999 permutations (method %s), median of %d calls\n",
                  "   comptest %s, chisq.test %s, counting call %s\n",
                  "   comptest / chisq.test = %s; counting / chisq.test = %.2f\n"),
            method, max(50L, reps), ms(m[["comptest"]]), ms(m[["chisq"]]),
            ms(m[["counting"]]), verdict(m[["comptest"]] / m[["chisq"]], 1.2),
            m[["counting"]] / m[["chisq"]]))
}

# Records of units nested in groups: n records, nunit units (unit u in
# group ceiling(u / (nunit / ngrp))), ncat categories whose shares drift
# from unit to unit.
across_records <- function(n, nunit, ngrp, ncat) {
  set.seed(26)
  unit <- sample(nunit, n, replace = TRUE)
  grp <- (unit - 1L) %/% (nunit %/% ngrp) + 1L
  tilt <- stats::rnorm(nunit, sd = 0.3)
  cat <- pmin(ncat, pmax(1L, as.integer(round(ncat / 2 + tilt[unit] * ncat / 4 +
                                                 stats::rnorm(n, sd = ncat / 5)))))
  data.frame(category = factor(cat, seq_len(ncat)), group = factor(grp),
             unit = factor(unit))
}

# 2. and 3. across: the whole call against the counting call.
across_case <- function(title, records, nperm, limit, before) {
  whole <- function() run_comptest(category ~ group / unit, records, null = "across",
                                   nperm = nperm, quiet = TRUE)
  method <- whole()$method
  counting <- counting_call("across", method, records, nperm)
  m <- medians(list(whole = whole, counting = counting), reps)
  lead <- sprintf("   whole %s, counting call %s", ms(m[["whole"]]), ms(m[["counting"]]))
  line <- if (before)
    sprintf("%s, before counting %s\n   before / counting = %s\n", lead,
            ms(m[["whole"]] - m[["counting"]]),
            verdict((m[["whole"]] - m[["counting"]]) / m[["counting"]], limit))
  else sprintf("%s\n   whole / counting = %s\n", lead,
               verdict(m[["whole"]] / m[["counting"]], limit))
  cat(sprintf("\n%s (method %s), median of %d calls\n%s", title, method, reps, line))
}
if (2L %in% cases)
across_case("2. across, 10^5 records, 500 units in 10 groups, 20 categories, 999 permutations",
            across_records(1e5, 500L, 10L, 20L), 999, 1.5, before = FALSE)
if (3L %in% cases)
across_case("3. across, 2 x 10^6 records, 400 units in 10 groups, 40 categories, 49 permutations",
            across_records(2e6, 400L, 10L, 40L), 49, 0.3, before = TRUE)

# 4. within on a sparse count matrix: auto against each method.
if (!4L %in% cases) {
  invisible(NULL)
} else if (requireNamespace("Matrix", quietly = TRUE)) {
  set.seed(26)
  n <- 1500L
  nz <- sample(n * n, n * n / 100)
  M <- Matrix::sparseMatrix(i = (nz - 1L) %% n + 1L, j = (nz - 1L) %/% n + 1L,
                            x = as.double(sample(10L, length(nz), replace = TRUE)),
                            dims = c(n, n), dimnames = list(NULL, sprintf("c%04d", 1:n)))
  units <- data.frame(group = factor((seq_len(n) - 1L) %/% (n / 10) + 1L))
  nperm <- 99
  fs <- lapply(c(auto = "auto", records = "records", tables = "tables"), function(method)
    function() run_comptest(M ~ group, units, null = "within", nperm = nperm,
                            method = method, quiet = TRUE))
  ran <- fs$auto()$method
  m <- medians(fs, reps)
  faster <- min(m[["records"]], m[["tables"]])
  cat(sprintf(paste0("\n4. within, 1 500 x 1 500 dgCMatrix at 1%% (%d non-zero cells, ",
                    "%s records), 10 groups, %d permutations, median of %d calls\n",
                    "   auto (ran %s) %s, records %s, tables %s\n",
                    "   records / tables = %.2f; auto / faster = %s\n"),
              length(nz), format(sum(M@x), big.mark = ","), nperm, reps, ran,
              ms(m[["auto"]]), ms(m[["records"]]), ms(m[["tables"]]),
              m[["records"]] / m[["tables"]], verdict(m[["auto"]] / faster, 1.2)))
} else {
  cat("\n4. within on a sparse count matrix: skipped (package Matrix not installed)\n")
}
