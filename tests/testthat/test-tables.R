# The tables method of the between and within null models: the sampler's
# tables against stats::r2dtable, the observed values against the records
# method's, its null distribution against permutations of the records, its
# seeds (independent of R's generator, distinct for distinct seeds), exact
# fixtures, the routines' checks, the storage check, and the cost rule.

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

# Profile variance of a count table, plainly: V_j = sum_i r_i (p_ij / r_i -
# f_j)^2 with p = x / total, r and f its row and column sums.
plain_variance <- function(x, total) {
  p <- x / total
  r <- rowSums(p)
  colSums(r * sweep(p / r, 2L, colSums(p))^2)
}

# V of the records as plain R measures them: the groups x categories table
# (between), or the pooled sum over groups of n_g / nrec times V of the
# group's units x categories table (within).
plain_V <- function(null, codes) {
  cat <- factor(codes$cat, seq_len(codes$ncat))
  if (null == "between") return(plain_variance(table(codes$grp, cat), codes$nrec))
  V <- numeric(codes$ncat)
  for (idx in split(seq_len(codes$nrec), codes$grp))
    V <- V + length(idx) / codes$nrec *
      plain_variance(table(codes$unit[idx], cat[idx]), length(idx))
  V
}

# Counts of a plain reference: B shuffles by sample() of the categories
# among all records (between) or within each group (within), each measured
# in plain R, with the tie rule; T1, T2, T3 from the observed frequencies.
reference_counts <- function(null, codes, B) {
  obs <- tables_observed(null, codes)
  perm <- t(vapply(seq_len(B), function(b) {
    shuffled <- codes
    if (null == "between") shuffled$cat <- sample(codes$cat)
    else for (idx in split(seq_len(codes$nrec), codes$grp))
      shuffled$cat[idx] <- codes$cat[idx][sample.int(length(idx))]
    plain_V(null, shuffled)
  }, numeric(codes$ncat)))
  ns$counts_from_rows(perm, obs$V, obs$f)
}

# Counts of the native engine's shuffled records, from its rows of permuted V.
record_counts <- function(null, codes, B) {
  rows <- run_rows(null, codes, B)
  obs <- tables_observed(null, codes)
  ns$counts_from_rows(rows[-1L, , drop = FALSE], obs$V, obs$f)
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

# The value of expr evaluated under R's generator `kind` (the previous kind
# put back afterwards).
with_rng_kind <- function(kind, expr) {
  old <- RNGkind()[1L]
  on.exit(RNGkind(old))
  RNGkind(kind)
  set.seed(1)
  expr
}

# Two samples of a discrete value agree by Pearson's test of homogeneity,
# the values seen fewer than 10 times in all pooled into one class.
expect_same_distribution <- function(a, b, info) {
  keys <- c(a, b)
  seen <- table(keys)
  rare <- names(seen)[seen < 10]
  keys[keys %in% rare] <- "rare"
  side <- rep(1:2, c(length(a), length(b)))
  test <- suppressWarnings(stats::chisq.test(table(keys, side)))
  expect_gt(test$p.value, 1e-4, label = sprintf("%s: p-value of homogeneity", info))
}

test_that("the sampler's tables follow the law of r2dtable's", {
  skip_under_valgrind()
  # Whole tables of a 3 x 4 design with small totals, a cell of a 4 x 5
  # design with larger ones, and a 2 x 2 design.
  B <- 20000
  key <- function(x) apply(x, 3L, paste, collapse = " ")
  margins <- list(list(r = c(3, 4, 5), c = c(2, 3, 3, 4), whole = TRUE),
                  list(r = c(10, 25, 5, 40), c = c(12, 8, 30, 20, 10), whole = FALSE),
                  list(r = c(30, 12), c = c(20, 22), whole = FALSE))
  set.seed(2)
  for (m in margins) {
    ours <- random_tables(B, m$r, m$c, seed = 17)
    theirs <- array(unlist(stats::r2dtable(B, m$r, m$c)), c(length(m$r), length(m$c), B))
    expect_identical(apply(ours, 3L, rowSums), matrix(m$r, length(m$r), B))
    expect_identical(apply(ours, 3L, colSums), matrix(m$c, length(m$c), B))
    info <- sprintf("%s x %s", length(m$r), length(m$c))
    if (m$whole) expect_same_distribution(key(ours), key(theirs), paste(info, "tables"))
    expect_same_distribution(ours[1L, 1L, ], theirs[1L, 1L, ], paste(info, "cell 1, 1"))
    expect_same_distribution(ours[2L, 2L, ], theirs[2L, 2L, ], paste(info, "cell 2, 2"))
  }
})

test_that("the observed values of the tables method are those of the records method", {
  set.seed(11)
  n <- 400
  grp <- sample(1:4, n, TRUE)
  cat <- sample(1:5, n, TRUE, prob = c(5, 4, 3, 2, 1))
  cat[grp == 2] <- sample(1:2, sum(grp == 2), TRUE)   # categories absent from a group
  unit <- sample(1:6, n, TRUE)
  unit[grp == 3] <- 1L                                # a group with a single unit
  designs <- list(random = list(cat = cat, grp = grp, unit = unit),
                  pitfall = list(cat = pitfall$taxon, grp = pitfall$habitat,
                                 unit = pitfall$trap))
  for (name in names(designs)) for (null in c("between", "within")) {
    d <- designs[[name]]
    codes <- codes_of(d$cat, d$grp, if (null == "within") d$unit)
    # The .C entry points number a group's units by their first records,
    # the front end's runs by their codes: the two agree on the records in
    # unit order.
    ordered <- codes
    if (null == "within") {
      o <- order(codes$unit)
      ordered[c("cat", "grp", "unit")] <- list(codes$cat[o], codes$grp[o], codes$unit[o])
    }
    native <- run_rows(null, ordered, 0L)[1L, ]
    engine <- engine_observed(null, codes)
    obs <- tables_observed(null, codes)
    info <- paste(name, null)
    expect_identical(obs$V, native, info = info)
    expect_identical(obs, engine, info = info)
    expect_equal(obs$V, unname(plain_V(null, codes)), info = info)
  }
})

test_that("tables, permuted records and plain sample() give the same p-values", {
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
    count <- ns$tables_counts(d$null, codes, 99, 1, B)
    expect_same_p(count, B, reference_counts(d$null, codes, B), B, paste(info, "(sample)"))
    expect_same_p(count, B, record_counts(d$null, codes, B), B, paste(info, "(records)"))
  }
})

test_that("a range of tables is the same in any call, and the counts are those of the rows", {
  set.seed(4)
  codes <- codes_of(sample(1:4, 300, TRUE), sample(1:3, 300, TRUE), sample(1:5, 300, TRUE))
  for (null in c("between", "within")) {
    whole <- tables_rows(null, codes, 8, 1, 50)
    expect_identical(dim(whole), c(50L, 4L))
    expect_identical(rbind(tables_rows(null, codes, 8, 1, 20),
                           tables_rows(null, codes, 8, 21, 30)), whole, info = null)
    counts <- ns$tables_counts(null, codes, 8, 1, 20) + ns$tables_counts(null, codes, 8, 21, 30)
    expect_identical(counts, ns$tables_counts(null, codes, 8, 1, 50), info = null)
    if (null == "within") {   # every table's statistics take the observed F
      obs <- tables_observed(null, codes)
      expect_identical(counts, ns$counts_from_rows(whole, obs$V, obs$f))
    }
    expect_identical(ns$tables_counts(null, codes, 8, 1, 0), numeric(4 + 3))
  }
})

test_that("a seeded run by tables depends on its seed alone, and every seed has its own", {
  f <- taxon ~ habitat
  run <- function(seed, kind = "Mersenne-Twister", null = "between", nperm = 999)
    with_rng_kind(kind, comptest(if (null == "between") f else taxon ~ habitat / trap, pitfall,
                             null = null, nperm = nperm, method = "tables", seed = seed,
                             keep = TRUE, progress = FALSE))
  for (null in c("between", "within")) {
    a <- run(1, null = null)
    expect_identical(run(1, "L'Ecuyer-CMRG", null = null)$perm, a$perm, info = null)
    expect_identical(run(1, "Knuth-TAOCP-2002", null = null)$count, a$count, info = null)
    expect_false(identical(run(2, null = null)$perm, a$perm), info = null)
    s <- 123456
    expect_false(identical(run(s, null = null, nperm = 99)$perm,
                           run(s + 2^31 - 1, null = null, nperm = 99)$perm), info = null)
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
    obs <- tables_observed(fx$null, codes)
    count <- ns$tables_counts(fx$null, codes, 1, 1, 99)
    expect_identical(count[!is.nan(c(obs$V, obs$T))],
                     rep(99, sum(!is.nan(c(obs$V, obs$T)))), info = fx$null)
    expect_identical(dim(tables_rows(fx$null, codes, 1, 1, 99)), c(99L, codes$ncat))
  }
})

test_that("consecutive tables are independent draws", {
  set.seed(3)
  codes <- codes_of(sample(1:3, 50, TRUE), rep(1:2, 25))
  B <- 9999
  v <- tables_rows("between", codes, 5, 1, B)[, 1L]
  r <- stats::acf(v, lag.max = 5L, plot = FALSE)$acf[-1L]
  expect_true(all(abs(r) < 4 / sqrt(B)), info = paste(round(r, 3), collapse = " "))
})

test_that("the routines check every argument", {
  codes <- codes_of(c(1, 2, 1, 2), c(1, 1, 2, 2), c(1, 2, 1, 2))
  bad <- function(name, value) { x <- codes; x[[name]] <- value; x }
  cases <- list(
    list(quote(ns$tables_counts("across", codes, 1, 1, 5)), "\"between\" or \"within\""),
    list(quote(ns$tables_counts("between", bad("cat", c(1L, 2L, 3L, 1L)), 1, 1, 5)),
         "'codes\\$cat' must hold codes in 1..2: element 3 is 3"),
    list(quote(ns$tables_counts("between", bad("cat", c(1, 2, 1, 2)), 1, 1, 5)),
         "'codes\\$cat' must be an integer vector"),
    list(quote(ns$tables_counts("within", bad("unit", c(1L, NA, 1L, 2L)), 1, 1, 5)),
         "'codes\\$unit' must hold codes in 1..4: element 2 is NA"),
    list(quote(ns$tables_counts("between", bad("nrec", 3L), 1, 1, 5)),
         "'codes\\$cat' must be an integer vector of codes\\$nrec = 3"),
    list(quote(tables_rows("between", codes, 1, 0, 5)), "'first' must be a whole number"),
    list(quote(tables_rows("between", codes, 1, 1, 2.5)), "'count' must be a whole number"),
    list(quote(.Call(ns$C_compperm_tables_counts, "between", codes, 1, 1, 5)),
         "'seed' must be one string"),
    list(quote(random_tables(5, c(2, 3), c(1, 3), 1)), "same total"),
    list(quote(random_tables(5, c(2, -3), c(1, -2), 1)), "'row' must hold whole numbers"))
  for (k in cases) expect_error(eval(k[[1L]]), k[[2L]], info = deparse(k[[1L]]))
})

test_that("the tables method checks its storage before it runs, and it does not grow with nperm", {
  codes <- codes_of(rep(1:3, 40), rep(1:4, 30), rep(1:6, 20))
  expect_error(ns$check_storage(tables_method_storage("within", codes, "counts", 1e6),
                                "the within test", available = 100),
               "the within test needs .* more than the 100 bytes of memory available")
  b <- tables_sizes("between", codes)$bytes
  expect_gt(b, 0)
  expect_lt(b, 1e5)
  for (null in c("between", "within"))
    expect_identical(tables_method_storage(null, codes, "counts", 1e6)$bytes,
                     tables_method_storage(null, codes, "counts", 10)$bytes)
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
  # The method of the engine's plan for codes nested already (acrosswithin:
  # two subgroups of ten units in each group).
  resolve_method <- function(method, null, codes) {
    input <- c(list(form = "records", nested = TRUE), codes)
    if (null == "acrosswithin") {
      input$sub <- as.integer((codes$unit - 1L) %/% 10L + 1L)
      input$nsub <- as.integer(codes$nunit / 10)
    }
    run <- ns$run_list(null, method, 1, 999L, FALSE, FALSE, FALSE, codes$ncat)
    run$local_ns <- 0
    ns$engine(input, run)$method
  }
  for (k in cases) {
    expect_identical(resolve_method("auto", k[[1L]], k[[2L]]), k[[3L]],
                     info = sprintf("%s, %d records", k[[1L]], k[[2L]]$nrec))
  }
  expect_identical(resolve_method("records", "between", cases[[1L]][[2L]]), "records")
  expect_error(resolve_method("tables", "across", cases[[6L]][[2L]]),
               "method = \"tables\" serves the between and within null models only")
})

test_that("comptest runs the method asked for and says which", {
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

  # set.seed() fixes a run by tables through the one number it takes from
  # the user's stream (a seed), and the stream moves on by that one draw; a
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
})
