# The tables method of the between and within null models: its profile
# variance against worked tables and the native observed values, its null
# distribution against permutations of the records, its exact fixtures, and
# the cost rule's choice.

ns <- asNamespace("compperm")

# The codes comptest passes to the entry points, for plain vectors.
codes_of <- function(cat, grp, unit = NULL) {
  cc <- ns$as_codes(cat, "category")
  gg <- ns$as_codes(grp, "group")
  u <- if (!is.null(unit)) ns$nest_codes(gg$codes, ns$as_codes(unit, "unit")$codes)
  list(cat = as.integer(cc$codes), ncat = length(cc$levels),
       grp = as.integer(gg$codes), ngrp = length(gg$levels),
       unit = as.integer(u), nunit = if (is.null(u)) NA_integer_ else max(u),
       nrec = length(cat))
}

# Counts of a plain reference: B shuffles by sample() of the categories
# among all records (between) or within each group (within), each measured
# with the same statistics and tie rule as the tables.
reference_counts <- function(null, codes, B) {
  model <- if (null == "between") ns$between_tables(codes) else ns$within_tables(codes)
  Tobs <- ns$tables_summary(matrix(model$V, 1L), model$f)[1L, ]
  perm <- t(vapply(seq_len(B), function(b) {
    shuffled <- codes
    if (null == "between") shuffled$cat <- sample(codes$cat)
    else for (idx in split(seq_len(codes$nrec), codes$grp))
      shuffled$cat[idx] <- codes$cat[idx][sample.int(length(idx))]
    m <- if (null == "between") ns$between_tables(shuffled) else ns$within_tables(shuffled)
    c(m$V, ns$tables_summary(matrix(m$V, 1L), if (null == "between") m$f else model$f)[1L, ])
  }, numeric(codes$ncat + 3L)))
  ns$count_reaching(perm, c(model$V, Tobs))
}

# Counts of the native engine's shuffled records, from its rows of permuted
# V, with the tie rule of the tables. T1, T2, T3 of every row take the
# observed frequencies: a permutation's own frequencies differ from them
# only by the rounding of their sums, far inside the tie rule's margin.
record_counts <- function(null, codes, B) {
  rows <- ns$run_rows(null, codes, B)
  f <- ns$engine_observed(null, codes)$f
  observed <- c(rows[1L, ], ns$summary_statistics(rows[1L, ], f))
  perm <- rows[-1L, , drop = FALSE]
  ns$count_reaching(cbind(perm, ns$tables_summary(perm, f)), observed)
}

# Two estimates k1 / B1 and k2 / B2 of one p-value agree when they are within
# 5 standard errors of the pooled estimate (a false alarm about once in two
# million comparisons); a p-value of 0 or 1 on both sides agrees exactly.
expect_same_p <- function(k1, B1, k2, B2, info) {
  p <- (k1 + k2) / (B1 + B2)
  se <- sqrt(p * (1 - p) * (1 / B1 + 1 / B2))
  diff <- abs(k1 / B1 - k2 / B2)
  z <- ifelse(se > 0, diff / se, ifelse(diff == 0, 0, Inf))
  expect_true(all(!is.na(z) & z < 5),
              info = sprintf("%s: z = %s", info, paste(round(z, 2), collapse = " ")))
}

test_that("the profile variance of many tables at once is each table's own", {
  # Rows (3, 1, 0), (1, 1, 2) over 8 records: V = (1/16, 0, 1/16), f =
  # (1/2, 1/4, 1/4); rows (2, 0), (0, 2) over 4: V = (1/4, 1/4).
  a <- rbind(c(3, 1, 0), c(1, 1, 2))
  b <- rbind(c(1, 1, 2), c(3, 1, 0))     # the same rows swapped
  x <- array(c(a, b), c(2L, 3L, 2L))
  m <- ns$tables_profile_variance(x, 8L)
  expect_identical(m$V, rbind(c(0.0625, 0, 0.0625), c(0.0625, 0, 0.0625)))
  expect_identical(m$f, rbind(c(0.5, 0.25, 0.25), c(0.5, 0.25, 0.25)))
  m2 <- ns$tables_profile_variance(array(rbind(c(2, 0), c(0, 2)), c(2L, 2L, 1L)), 4L)
  expect_identical(m2$V, rbind(c(0.25, 0.25)))
  # T1 = 1, T2 = ln 2, T3 = 1/2; a category of frequency 0 is left out, and
  # one of frequency 1 makes T2 NaN.
  expect_equal(ns$tables_summary(m2$V, m2$f)[1L, ], c(T1 = 1, T2 = log(2), T3 = 0.5))
  s <- ns$tables_summary(rbind(c(0, 0)), c(1, 0))
  expect_identical(s[1L, c("T1", "T3")], c(T1 = 0, T3 = 0))
  expect_true(is.nan(s[1L, "T2"]))
})

test_that("the observed values of the tables method are those of the records method", {
  set.seed(11)
  n <- 400
  grp <- sample(1:4, n, TRUE)
  cat <- sample(1:5, n, TRUE, prob = c(5, 4, 3, 2, 1))
  cat[grp == 2] <- sample(1:2, sum(grp == 2), TRUE)   # categories absent from a group
  unit <- sample(1:6, n, TRUE)
  unit[grp == 3] <- 1L                                # a group with a single unit
  for (null in c("between", "within")) {
    codes <- codes_of(cat, grp, if (null == "within") unit)
    native <- ns$run_rows(null, codes, 0L)[1L, ]
    tt <- ns$tables_test(null, codes, 1L)
    expect_identical(tt$V, native, info = null)
    expect_identical(unname(tt$T), ns$engine_observed(null, codes)$T,
                     info = null)
  }
})

test_that("tables, permuted records and the native engine give the same p-values", {
  skip_under_valgrind()
  set.seed(5)
  designs <- list(
    list(null = "between", n = 60, ngrp = 3, ncat = 3, units = 1),
    list(null = "between", n = 500, ngrp = 5, ncat = 6, units = 1, skew = TRUE),
    list(null = "between", n = 40, ngrp = 8, ncat = 2, units = 1),
    list(null = "within", n = 120, ngrp = 3, ncat = 3, units = 4),
    list(null = "within", n = 600, ngrp = 4, ncat = 5, units = 10, skew = TRUE),
    list(null = "within", n = 80, ngrp = 2, ncat = 4, units = 2))
  B <- 4000
  for (d in designs) {
    grp <- rep_len(seq_len(d$ngrp), d$n)
    prob <- if (isTRUE(d$skew)) seq_len(d$ncat) else rep(1, d$ncat)
    cat <- sample(seq_len(d$ncat), d$n, TRUE, prob)
    if (isTRUE(d$skew)) cat[grp == 1] <- pmin(cat[grp == 1], 2L)  # a real difference
    unit <- sample(seq_len(d$units), d$n, TRUE)
    codes <- codes_of(cat, grp, if (d$null == "within") unit)
    info <- sprintf("%s, %d records, %d groups, %d categories", d$null, d$n, d$ngrp, d$ncat)
    tt <- ns$tables_test(d$null, codes, B)
    expect_same_p(tt$count, B, reference_counts(d$null, codes, B), B, paste(info, "(sample)"))
    expect_same_p(tt$count, B, record_counts(d$null, codes, B), B, paste(info, "(records)"))
  }
})

test_that("designs whose every permutation gives the observed table have p-values of 1", {
  # Between: two records, one per group; within: every group's records in a
  # single unit, or of a single category.
  fixtures <- list(
    list(null = "between", cat = 1:2, grp = 1:2, unit = NULL),
    list(null = "within", cat = c(1, 2, 2, 1, 3, 3), grp = c(1, 1, 1, 2, 2, 2),
         unit = c(1, 1, 1, 1, 1, 1)),
    list(null = "within", cat = c(1, 1, 1, 2, 2, 2), grp = c(1, 1, 1, 2, 2, 2),
         unit = c(1, 2, 3, 1, 2, 3)))
  for (fx in fixtures) {
    codes <- codes_of(fx$cat, fx$grp, fx$unit)
    tt <- ns$tables_test(fx$null, codes, 99L, keep = TRUE)
    count <- tt$count[!is.nan(c(tt$V, tt$T))]
    expect_identical(count, rep(99, length(count)), info = fx$null)
    expect_identical(dim(tt$perm), c(99L, codes$ncat))
  }
})

test_that("consecutive tables are independent draws", {
  set.seed(3)
  codes <- codes_of(sample(1:3, 50, TRUE), rep(1:2, 25))
  B <- 9999
  v <- ns$tables_test("between", codes, B, keep = TRUE)$perm[, 1L]
  r <- stats::acf(v, lag.max = 5L, plot = FALSE)$acf[-1L]
  expect_true(all(abs(r) < 4 / sqrt(B)), info = paste(round(r, 3), collapse = " "))
})

test_that("the cost rule picks tables where the cells are few beside the records", {
  set.seed(8)
  design <- function(n, ngrp, units, ncat) {
    grp <- sample(ngrp, n, TRUE)
    unit <- (grp - 1L) * units + sample(units, n, TRUE)   # units nested in groups
    list(cat = sample(ncat, n, TRUE), ncat = as.integer(ncat),
         grp = grp, ngrp = as.integer(ngrp), unit = as.integer(unit),
         nunit = as.integer(ngrp * units), nrec = as.integer(n))
  }
  cases <- list(
    list("between", design(1e6, 20, 1, 10), "tables"),
    list("between", design(1e3, 50, 1, 30), "records"),      # 1500 cells, 1000 records
    list("within", design(1e6, 5, 20, 10), "tables"),        # 100 units
    list("within", design(1e5, 10, 2000, 20), "records"),    # 5 records a unit
    list("within", design(1e4, 2, 1, 5), "tables"),          # one unit a group: nothing to draw
    list("across", design(1e6, 5, 20, 10), "records"),
    list("acrosswithin", design(1e6, 5, 20, 10), "records"))
  for (k in cases) {
    expect_identical(ns$resolve_method("auto", k[[1L]], k[[2L]]), k[[3L]],
                     info = sprintf("%s, %d records", k[[1L]], k[[2L]]$nrec))
  }
  expect_identical(ns$resolve_method("records", "between", cases[[1L]][[2L]]), "records")
  expect_error(ns$resolve_method("tables", "across", cases[[6L]][[2L]]),
               "method = \"tables\" serves the between and within null models only")
})

test_that("comptest runs the method asked for, says which, and seeds the tables from R", {
  d <- pitfall
  for (null in c("between", "within")) {
    f <- if (null == "between") taxon ~ habitat else taxon ~ habitat / trap
    tab <- comptest(f, d, null = null, nperm = 4000, method = "tables", seed = 3)
    rec <- comptest(f, d, null = null, nperm = 4000, method = "records", seed = 3)
    expect_identical(tab$method, "tables")
    expect_identical(rec$method, "records")
    expect_identical(tab$V, rec$V, info = null)
    expect_identical(tab$T, rec$T, info = null)
    ok <- !is.na(tab$count)
    expect_same_p(tab$count[ok], 4000, rec$count[ok], 4000, paste("comptest", null))
    expect_match(capture.output(print(tab)), "by method \"tables\"", all = FALSE)
    expect_match(capture.output(print(summary(rec))), "Method: +\"records\"", all = FALSE)
  }
  expect_identical(comptest(taxon ~ habitat / trap, d, null = "across", nperm = 9)$method,
                   "records")
  expect_error(comptest(taxon ~ habitat / site / trap, d, nperm = 9, method = "tables"),
               "null = \"acrosswithin\" needs method = \"records\"")
  expect_error(comptest(taxon ~ habitat, d, method = "shuffle"), "'method' must be one of")

  # set.seed() fixes a run by tables, which takes one number from the
  # user's stream (a seed) and leaves the stream as that one draw left it; a
  # given seed leaves it untouched.
  run <- function(...) comptest(taxon ~ habitat, d, nperm = 99, method = "tables", keep = TRUE, ...)
  set.seed(9); a <- run(); after_a <- runif(1)
  set.seed(9); b <- run()
  expect_identical(a, b)
  set.seed(9); invisible(sample.int(.Machine$integer.max, 1L))
  expect_identical(after_a, runif(1))
  set.seed(9); invisible(run(seed = 5)); after_given <- runif(1)
  set.seed(9); expect_identical(after_given, runif(1))
  expect_identical(run(seed = a$seed)$perm, a$perm)
  expect_false(isTRUE(all.equal(run(seed = a$seed + 1)$perm, a$perm)))
})
