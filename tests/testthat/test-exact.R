# Complete enumeration: the number of arrangements of each null model,
# exact p-values against hand counts and brute force over every
# permutation, Holm and min-P over the enumerated set, agreement with Monte
# Carlo, the choice of "auto", TRUE and FALSE, and the bound refused before
# any work.

# Eight units, one record each, four in each group: category a in three
# of group x's units and one of group y's (t = 3 a's in x). Every
# statistic depends on t alone and is symmetric in t and 4 - t, so the
# arrangements at or above the data are those with t in {0, 1, 3, 4}:
# choose(4, t) choose(4, 4 - t) = 1 + 16 + 16 + 1 = 34 of the 70.
hand_units <- function(x_a = 3)
  data.frame(k = c(rep("a", x_a), rep("b", 4 - x_a), rep("a", 4 - x_a), rep("b", x_a)),
             g = rep(c("x", "y"), each = 4), u = 1:8)

test_that("exact p-values equal hand counts, ties included", {
  # (Two groups of four units: each value comes from at least 2 of the 70
  # arrangements, so Holm over 2 categories cannot reach 0.05.)
  expect_warning(res <- comptest(k ~ g / u, hand_units(3), null = "across", exact = TRUE),
                 "2 x 2 / 70 = 0.0571", fixed = TRUE)
  expect_identical(res$exact, list(enumerated = TRUE, arrangements = 70,
                                   items = "units", floor = 2 / 70))
  expect_identical(res$nperm, 70L)
  expect_identical(unname(res$count), rep(34, 5))
  expect_identical(unname(c(res$p.value, res$T.p.value)), rep(34 / 70, 5))
  expect_identical(unname(res$p.adjusted), p.adjust(rep(34 / 70, 2), "holm"))
  # The most extreme split: t = 4 reached only by t in {0, 4}.
  res <- comptest(k ~ g / u, hand_units(4), null = "across", adjust = "none")
  expect_identical(unname(res$count), rep(2, 5))
  expect_identical(unname(res$p.value), rep(2 / 70, 2))
  out <- capture.output(print(res))
  expect_match(out, "^exact: all 70 arrangements of the units by method", all = FALSE)
  expect_match(out, "^p-value = \\(number of arrangements at or above observed\\) / 70$",
               all = FALSE)
  expect_false(any(grepl("Monte Carlo", out)))
  # Under enumeration the intervals are the p-values themselves.
  df <- as.data.frame(res)
  expect_identical(df$conf.low, df$p.value)
  expect_identical(df$conf.high, df$p.value)
})

# The share of all the permutations of the items (within each stream) whose
# V, T reach the observed ones: each arrangement is the image of equally
# many permutations, so this is the exact p-value.
brute_force <- function(d, f, null, permute) {
  design <- compperm:::design_terms(f)
  obs <- engine_observed(null, compperm:::comptest_codes(d, design))
  o <- c(obs$V, obs$T)
  vals <- t(vapply(permute(d), function(e) {
    r <- engine_observed(null, compperm:::comptest_codes(e, design))
    c(r$V, r$T)
  }, o))
  colMeans(sweep(vals, 2, o - 1e-9 * abs(o), `>=`))
}

test_that("every null model's exact p-values are the shares of all permutations", {
  set.seed(7)
  # between: 7 records, groups of 3 and 4; every one of the 7! orders of
  # the categories.
  b <- data.frame(k = c("a", "b", "a", "c", "b", "a", "c"), g = rep(c("x", "y"), c(3, 4)))
  P7 <- perms(7)
  between <- function(d) lapply(seq_len(nrow(P7)), function(i) { d$k <- d$k[P7[i, ]]; d })
  # within: two groups of 5 records in two units each; the records'
  # categories permuted within each group, all 5! x 5! pairs of orders.
  w <- data.frame(k = c("a", "b", "b", "a", "c", "a", "a", "b", "c", "c"),
                  g = rep(1:2, each = 5), u = c(1, 1, 2, 2, 2, 3, 3, 3, 4, 4))
  P5 <- perms(5)
  within <- function(d) {
    out <- vector("list", nrow(P5)^2)
    i <- 0
    for (p in seq_len(nrow(P5))) for (q in seq_len(nrow(P5))) {
      e <- d
      e$k[1:5] <- d$k[1:5][P5[p, ]]
      e$k[6:10] <- d$k[6:10][P5[q, ]]
      i <- i + 1
      out[[i]] <- e
    }
    out
  }
  # acrosswithin: two groups of four units in two subgroups each: units
  # dealt among the subgroups of their group (4! x 4! permutations).
  aw <- data.frame(k = sample(c("a", "b", "c"), 24, TRUE), g = rep(1:2, each = 12),
                   s = rep(1:4, each = 6), u = rep(1:8, each = 3))
  P4 <- perms(4)
  acrosswithin <- function(d) {
    out <- list()
    for (p in seq_len(nrow(P4))) for (q in seq_len(nrow(P4))) {
      e <- d
      sub_of <- c(1, 1, 2, 2, 3, 3, 4, 4)  # subgroup of each unit slot
      perm <- c(P4[p, ], 4 + P4[q, ])     # slot v takes unit perm[v]
      e$s <- sub_of[match(d$u, perm)]
      out[[length(out) + 1L]] <- e
    }
    out
  }
  across_d <- hand_units(3)
  across_d$k[2] <- "c"
  across <- function(d) lapply(seq_len(ncol(utils::combn(8, 4))), function(i) {
    e <- d
    e$g <- ifelse(e$u %in% utils::combn(8, 4)[, i], "x", "y")
    e
  })
  cases <- list(
    list(null = "between", f = k ~ g, d = b, permute = between, A = 35),
    list(null = "within", f = k ~ g / u, d = w, permute = within, A = 10 * 10),
    list(null = "acrosswithin", f = k ~ g / s / u, d = aw, permute = acrosswithin, A = 36),
    list(null = "across", f = k ~ g / u, d = across_d, permute = across, A = 70))
  for (k in cases) {
    res <- suppressWarnings(comptest(k$f, k$d, null = k$null, exact = TRUE, keep = TRUE))
    expect_identical(res$exact$arrangements, k$A, info = k$null)
    expect_identical(nrow(res$perm), as.integer(k$A), info = k$null)
    expect_equal(unname(c(res$p.value, res$T.p.value)),
                 unname(brute_force(k$d, k$f, k$null, k$permute)),
                 tolerance = 1e-14, info = k$null)
    # The same counts in chunks of any size.
    small <- with_small_chunks(suppressWarnings(
      comptest(k$f, k$d, null = k$null, exact = TRUE, progress = FALSE)))
    expect_identical(small$count, res$count, info = k$null)
  }
})

# Westfall and Young's step-down min-P over rows X (every arrangement, the
# data's own among them, as rows) with observed values o: the plain
# definition, for a reference.
minp_reference <- function(o, X) {
  A <- nrow(X)
  P <- apply(X, 2, function(x) vapply(x, function(v) sum(x >= v - 1e-9 * abs(v)), 0))
  p0 <- vapply(seq_along(o), function(j) sum(X[, j] >= o[j] - 1e-9 * abs(o[j])), 0)
  r <- order(p0)
  adj <- numeric(length(o))
  for (i in seq_along(r)) {
    q <- apply(P[, r[i:length(r)], drop = FALSE], 1, min)
    adj[r[i]] <- sum(q <= p0[r[i]]) / A
  }
  cummax(pmax(adj[r], p0[r] / A))[order(r)]
}

test_that("min-P and Holm run over the enumerated set", {
  set.seed(3)
  d <- data.frame(k = sample(c("a", "b", "c", "d"), 60, TRUE, prob = 4:1),
                  g = rep(1:3, each = 20), u = rep(1:9, times = c(5, 8, 7, 6, 6, 8, 9, 5, 6)))
  d$g <- rep(1:3, each = 3)[d$u]
  res <- comptest(k ~ g / u, d, null = "across", adjust = "minP", keep = TRUE)
  expect_identical(res$exact$arrangements, 1680)
  expect_equal(unname(res$p.adjusted), minp_reference(unname(res$V), res$perm),
               tolerance = 1e-15)
  holm <- comptest(k ~ g / u, d, null = "across")
  expect_identical(holm$p.adjusted, p.adjust(holm$p.value, "holm"))
  expect_true(all(res$p.adjusted <= holm$p.adjusted + 1e-15))
})

test_that("exact and Monte Carlo p-values agree within Monte Carlo error", {
  set.seed(11)
  d <- data.frame(k = sample(c("a", "b", "c"), 50, TRUE), u = rep(1:9, length.out = 50))
  d$g <- rep(1:3, each = 3)[d$u]
  ex <- comptest(k ~ g / u, d, null = "across", exact = TRUE)
  expect_identical(ex$exact$arrangements, 1680)
  mc <- comptest(k ~ g / u, d, null = "across", exact = FALSE, nperm = 9999, seed = 5,
                 progress = FALSE)
  expect_false(mc$exact$enumerated)
  p <- unname(c(ex$p.value, ex$T.p.value))
  q <- unname(c(mc$p.value, mc$T.p.value))
  # Four standard errors, and the 1 / (nperm + 1) the Monte Carlo p-value
  # adds.
  expect_true(all(abs(q - p) <= 4 * sqrt(p * (1 - p) / 9999) + 1 / 10000),
              info = paste(p, q, collapse = "; "))
})

test_that("auto enumerates small designs; TRUE beyond the bound is refused before any work", {
  d <- hand_units(3)
  expect_true(comptest(k ~ g / u, d, null = "across", adjust = "none")$exact$enumerated)
  expect_false(comptest(k ~ g / u, d, null = "across", exact = FALSE, nperm = 99,
                        adjust = "none")$exact$enumerated)
  # auto: at most max(nperm, 10000) arrangements; pitfall's are far more.
  pit <- comptest(taxon ~ habitat / trap, pitfall, null = "across", nperm = 119)
  expect_false(pit$exact$enumerated)
  expect_true(pit$exact$arrangements > 1e15)
  # TRUE beyond the option's bound stops with the number, before any work.
  old <- options(compperm.exact.max = 69)
  on.exit(options(old))
  with_namespace_value("comptest_run", function(...) stop("the run started"), {
    expect_error(comptest(k ~ g / u, d, null = "across", exact = TRUE),
                 "exact = TRUE: the across design has 70 arrangements of the units, more than 69 \\(option compperm.exact.max\\); use exact = FALSE")
    expect_error(comptest(taxon ~ habitat, pitfall, exact = TRUE),
                 "the between design has more than 2^53 arrangements", fixed = TRUE)
  })
  options(compperm.exact.max = 70)
  expect_identical(comptest(k ~ g / u, d, null = "across", exact = TRUE, adjust = "none")$nperm,
                   70L)
  for (bad in list("yes", NA, 1, c(TRUE, FALSE)))
    expect_error(comptest(k ~ g / u, d, null = "across", exact = bad),
                 "'exact' must be \"auto\", TRUE or FALSE", info = deparse(bad))
  options(compperm.exact.max = "many")
  expect_error(comptest(k ~ g / u, d, null = "across", exact = TRUE),
               "option 'compperm.exact.max' must be a single number")
  options(old)
  # The tables method draws tables: TRUE is refused with it, auto leaves it.
  expect_error(comptest(k ~ g, d, method = "tables", exact = TRUE),
               "exact = TRUE enumerates the arrangements of records by method \"records\"")
  expect_false(suppressWarnings(comptest(k ~ g, d, method = "tables", nperm = 99))$exact$enumerated)
})

test_that("an enumeration too small for any adjusted p-value to reach 0.05 warns first", {
  d <- data.frame(k = c("a", "b", "a", "b"), g = c("x", "x", "y", "y"))
  with_namespace_value("comptest_run", function(...) stop("the run started"),
    expect_warning(expect_error(comptest(k ~ g, d), "the run started"),
                   "the design has 6 arrangements of the records' categories, in sets of 2 that give the same statistics (exchanging groups with the same number of records leaves every statistic as it is): no Holm-adjusted p-value of the 2 categories can be below 2 x 2 / 6 = 0.667, and no p-value of T1, T2, T3 below 2 / 6 = 0.333, above 0.05, whatever nperm",
                   fixed = TRUE))
})
