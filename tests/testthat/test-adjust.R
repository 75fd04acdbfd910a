# The multiplicity adjustments of the per-category p-values, on observed
# values and permuted rows given directly.

# A plain reference of the step-down min-P adjustment: every count by a
# direct comparison with all B + 1 values, every minimum over its set
# written out.
reference_minp <- function(observed, perm) {
  x <- rbind(observed, perm)
  n <- nrow(x)
  use <- which(!is.na(observed))
  count <- function(b, j) {
    v <- x[b, j]
    if (is.na(v)) return(n)
    sum(x[, j] >= v - 1e-9 * abs(v), na.rm = TRUE)
  }
  c <- matrix(0, n, length(use))
  for (i in seq_along(use)) for (b in seq_len(n)) c[b, i] <- count(b, use[i])
  ord <- order(c[1, ], use)
  adj <- numeric(length(use))
  for (i in seq_along(ord)) {
    rest <- ord[i:length(ord)]
    q <- apply(c[, rest, drop = FALSE], 1, min)
    adj[i] <- max(sum(q <= c[1, ord[i]]), c[1, ord[i]]) / n
    if (i > 1) adj[i] <- max(adj[i], adj[i - 1])
  }
  out <- rep(NA_real_, length(observed))
  out[use[ord]] <- adj
  out
}

test_that("a hand-worked fixture: raw, Holm and min-P p-values", {
  # Four permutations of three categories. Counts over the five rows
  # (observed first):
  #   a: 10 1 2 3 4 -> 1 5 4 3 2      b: 5 6 4 7 3 -> 3 2 4 1 5
  #   c: 1 2 3 .5 2 -> 4 3 1 5 3
  # Raw p: a 1/5, b 3/5, c 4/5. Successive minima, sets {c}, {b, c},
  # {a, b, c}: hits 4 (<= 4), 5 (<= 3), 3 (<= 1), so min-P 3/5, 1, 1.
  o <- c(a = 10, b = 5, c = 1)
  perm <- rbind(c(1, 6, 2), c(2, 4, 3), c(3, 7, 0.5), c(4, 3, 2))
  p <- raw_pvalues(o, perm)
  expect_identical(p, c(a = 0.2, b = 0.6, c = 0.8))
  expect_equal(adjust_holm(p), c(a = 0.6, b = 1, c = 1))
  expect_identical(adjust_minp(o, perm), c(a = 0.6, b = 1, c = 1))
  expect_identical(adjust_pvalues("none", p), p)

  # Min-P below Holm: two categories that always move together count as one.
  o <- c(a = 10, b = 10.5)
  perm <- cbind(1:9, 1:9 + 0.5)
  expect_identical(raw_pvalues(o, perm), c(a = 0.1, b = 0.1))
  expect_identical(adjust_holm(raw_pvalues(o, perm)), c(a = 0.2, b = 0.2))
  expect_identical(adjust_minp(o, perm), c(a = 0.1, b = 0.1))
})

test_that("Holm gives p.adjust's values bit for bit, with ties, NA, NaN and names", {
  # p-values on a coarse grid (many ties, some above 1 after the product),
  # NA and NaN among them, with and without names, integer and double,
  # of every length from 0 to 40 (one and zero defined values included).
  set.seed(26)
  for (i in 1:400) {
    m <- sample(0:40, 1L)
    p <- round(runif(m), sample(c(1L, 2L, 15L), 1L))
    p[sample(m, rbinom(1L, m, 0.2))] <- sample(c(NA, NaN), 1L)
    if (i %% 3L == 0L) names(p) <- sprintf("c%d", seq_len(m))
    if (i %% 7L == 0L) p <- as.integer(p > 0.5)
    expect_identical(adjust_holm(p), stats::p.adjust(p, "holm"), info = i)
  }
  expect_identical(adjust_holm(c(a = NA, b = 0.2)), c(a = NA, b = 0.2))
  expect_identical(adjust_holm(c(b = 0.01, a = 0.01, c = 0.04)), c(b = 3 * 0.01, a = 3 * 0.01, c = 0.04))
})

test_that("ties are counted by the relative rule and NaN statistics are left out", {
  # 0.1 + 0.2 is one ulp above 0.3: a permuted 0.3 ties with it and counts.
  o <- c(x = 0.1 + 0.2, y = NaN, z = 2)
  perm <- cbind(c(0.3, 0.1, 0.3 * (1 - 2e-9)), c(1, 2, 3), c(2 * (1 - 5e-10), NaN, 1))
  expect_identical(raw_pvalues(o, perm), c(x = 0.5, y = NA, z = 0.5))
  expect_identical(adjust_minp(o, perm), setNames(reference_minp(o, perm), names(o)))
  expect_identical(adjust_holm(raw_pvalues(o, perm)), c(x = 1, y = NA, z = 1))
  # Every category undefined: nothing to adjust.
  expect_identical(adjust_minp(c(a = NaN, b = NaN), matrix(1, 3, 2)), c(a = NA_real_, b = NA_real_))
  expect_error(adjust_minp(1:3 + 0, matrix(1, 4, 2)), "one value per column")
})

test_that("min-P agrees with a plain reference; adjusted >= raw and monotone in the raw order", {
  set.seed(14)
  fixtures <- list(
    continuous = list(B = 49, m = 7, digits = 8, shift = c(3, 2)),
    ties = list(B = 30, m = 6, digits = 0, shift = c(2, 0)),     # values on a coarse grid
    one_perm = list(B = 1, m = 3, digits = 3, shift = 0),
    nan = list(B = 25, m = 5, digits = 1, shift = 1, nan = TRUE)
  )
  for (name in names(fixtures)) {
    fx <- fixtures[[name]]
    common <- rnorm(fx$B + 1)             # correlated categories
    x <- matrix(rnorm((fx$B + 1) * fx$m), fx$B + 1) + common
    x <- round(x, fx$digits)
    o <- x[1, ] + c(fx$shift, rep(0, fx$m - length(fx$shift)))
    perm <- x[-1, , drop = FALSE]
    if (isTRUE(fx$nan)) {
      o[2] <- NaN
      perm[c(3, 7), 4] <- NaN
    }
    names(o) <- letters[seq_len(fx$m)]
    p <- raw_pvalues(o, perm)
    adj <- adjust_minp(o, perm)
    expect_identical(unname(adj), reference_minp(o, perm), info = name)
    for (a in list(adj, adjust_holm(p))) {
      ok <- !is.na(p)
      expect_identical(is.na(a), !ok, info = name)
      expect_true(all(a[ok] >= p[ok] & a[ok] <= 1), info = name)
      ord <- order(p[ok])
      expect_true(all(diff(a[ok][ord]) >= 0), info = name)
    }
    # At most k of the B + 1 values of a category have P <= k / (B + 1), so
    # the min-P step over a set of s categories is at most s times the raw
    # p-value: min-P is never above Holm.
    expect_true(all(adj <= adjust_holm(p) * (1 + 1e-12), na.rm = TRUE), info = name)
  }
})

# The adjustment as R formed it before the engine took it over: every
# column's counts by one sort and findInterval, all kept in a (B + 1) x k
# table. The engine must give the very same doubles.
sorted_minp <- function(observed, perm) {
  at_or_above <- function(x) {
    s <- sort(x)
    k <- length(s) - findInterval(tie_floor(x), s, left.open = TRUE)
    k[is.na(x)] <- length(x)
    k
  }
  n <- nrow(perm) + 1L
  adj <- stats::setNames(rep(NA_real_, length(observed)), names(observed))
  use <- which(!is.na(observed))
  if (!length(use)) return(adj)
  counts <- matrix(0L, n, length(use))
  for (i in seq_along(use)) counts[, i] <- at_or_above(c(observed[[use[i]]], perm[, use[i]]))
  ord <- order(counts[1L, ], use)
  q <- rep.int(n, n)
  hits <- integer(length(use))
  for (i in rev(seq_along(ord))) {
    q <- pmin.int(q, counts[, ord[i]])
    hits[i] <- sum(q <= counts[1L, ord[i]])
  }
  adj[use[ord]] <- pmax(cummax(hits), counts[1L, ord]) / n
  adj
}

test_that("the engine's min-P is the sort-and-count adjustment to the bit", {
  set.seed(20261224)
  for (case in 1:60) {
    B <- sample(c(1:5, 19, 99, 999), 1)
    m <- sample(1:30, 1)
    grid <- sample(c(0, 1, 3, 8), 1)              # 0: continuous values
    x <- matrix(rnorm((B + 1) * m), B + 1) + rnorm(B + 1)
    if (grid > 0) x <- round(x, grid - 1)         # many exact ties
    if (case %% 3 == 0) x[sample(length(x), max(1, length(x) %/% 20))] <- NaN
    if (case %% 4 == 0) x[, 1] <- x[1, 1] * (1 + c(0, runif(B, -3e-9, 3e-9)))  # near ties
    if (case %% 5 == 0) x <- x * 0                # +0 and -0 (equal), some NaN
    o <- stats::setNames(x[1, ], paste0("c", seq_len(m)))
    perm <- x[-1, , drop = FALSE]
    expect_identical(adjust_minp(o, perm), sorted_minp(o, perm), info = paste("case", case))
  }
  # The kept rows of pitfall under every null model.
  for (null in c("between", "across", "within", "acrosswithin")) {
    f <- if (null == "acrosswithin") taxon ~ habitat / site / trap
         else if (null == "between") taxon ~ habitat else taxon ~ habitat / trap
    res <- comptest(f, data = pitfall, null = null, nperm = 999, keep = TRUE,
                    seed = 7, progress = FALSE, method = "records", adjust = "minP")
    expect_identical(res$p.adjusted, comptest(f, data = pitfall, null = null, nperm = 999,
                                              seed = 7, progress = FALSE, method = "records",
                                              adjust = "minP")$p.adjusted, info = null)
    expect_identical(adjust_minp(res$V, res$perm), sorted_minp(res$V, res$perm), info = null)
  }
})

test_that("the engine's min-P routine checks what R passes it", {
  o <- c(0.1, 0.2)
  perm <- matrix(c(0.1, 0.3, 0.2, 0.1), 2)
  expect_error(.Call(C_compperm_minp, 1:2, perm), "'observed' must be a double vector")
  expect_error(.Call(C_compperm_minp, o, as.vector(perm)), "'perm' must be a double matrix")
  expect_error(.Call(C_compperm_minp, o, matrix(1L, 2, 2)), "'perm' must be a double matrix")
  expect_error(.Call(C_compperm_minp, c(o, 0.3), perm), "2 columns for 3 observed values")
  expect_error(.Call(C_compperm_minp, o, matrix(0, 0, 2)), "at least one row")
  expect_error(.Call(C_compperm_minp, c(0.1, Inf), perm), "observed value 2 is infinite")
  perm[2, 2] <- -Inf
  expect_error(.Call(C_compperm_minp, o, perm), "infinite value in row 2, column 2")
  expect_silent(.Call(C_compperm_minp, o, matrix(0, 1, 2)))
})

test_that("rows that all equal the observed one give adjusted p-values of 1", {
  o <- c(a = 0.25, b = 0.25, c = 0)
  perm <- matrix(o, 9, 3, byrow = TRUE)
  expect_identical(raw_pvalues(o, perm), c(a = 1, b = 1, c = 1))
  expect_identical(adjust_minp(o, perm), c(a = 1, b = 1, c = 1))
  expect_identical(adjust_holm(raw_pvalues(o, perm)), c(a = 1, b = 1, c = 1))
})

# Data sets whose B + 1 rows are exchangeable (every category null), with
# categories correlated through a common term; `effects` categories of the
# observed row shifted up.
exchangeable_rows <- function(B, m, effects = 0, shift = 0) {
  x <- matrix(rnorm((B + 1) * m), B + 1) + 0.8 * rnorm(B + 1)
  o <- x[1, ] + c(rep(shift, effects), rep(0, m - effects))
  list(o = o, perm = x[-1, , drop = FALSE])
}

test_that("under the global null both adjustments keep the family-wise error at 0.05", {
  skip_under_valgrind()
  # 999 permutations: with fewer, 20 categories leave neither adjustment a
  # p-value as small as 0.05 (Holm's smallest is 20 / (B + 1)), and the
  # check would pass for any method.
  set.seed(2)
  sets <- 400
  wrong <- c(holm = 0, minP = 0)
  for (s in seq_len(sets)) {
    d <- exchangeable_rows(B = 999, m = 20)
    p <- raw_pvalues(d$o, d$perm)
    wrong["holm"] <- wrong["holm"] + any(adjust_holm(p) <= 0.05)
    wrong["minP"] <- wrong["minP"] + any(adjust_minp(d$o, d$perm) <= 0.05)
  }
  # Three standard errors of a rate of 0.05 over 400 sets: 0.033.
  expect_true(all(wrong / sets <= 0.05 + 3 * sqrt(0.05 * 0.95 / sets)),
              label = paste(names(wrong), wrong / sets, collapse = ", "))
})

test_that("with a few real effects among many categories, min-P rejects at least as many as Holm", {
  # 4 effects among 40 correlated categories, 1999 permutations (Holm's
  # smallest possible p-value is then 40 / 2000, so it can reject).
  set.seed(3)
  rejected <- matrix(0, 5, 2, dimnames = list(NULL, c("holm", "minP")))
  for (s in 1:5) {
    d <- exchangeable_rows(B = 1999, m = 40, effects = 4, shift = 5)
    p <- raw_pvalues(d$o, d$perm)
    rejected[s, ] <- c(sum(adjust_holm(p) <= 0.05), sum(adjust_minp(d$o, d$perm) <= 0.05))
  }
  expect_true(all(rejected[, "minP"] >= rejected[, "holm"]))
  expect_gt(sum(rejected[, "minP"]), sum(rejected[, "holm"]))
})

test_that("min-P refuses, before running, when its kept values are beyond reach", {
  expect_error(check_minp_memory(1e7, 100),
               "adjust = \"minP\".*about 8.24 GB.*compperm.minP.memory.*use adjust = \"holm\"")
  expect_error(check_minp_memory(2^31 - 2, 2),
               "4,294,967,294 values.*largest 32-bit size.*adjust = \"holm\"")
  expect_silent(check_minp_memory(9999, 225))
  withr_limit <- options(compperm.minP.memory = 1e6)
  on.exit(options(withr_limit))
  expect_error(check_minp_memory(9999, 225), "limit of option compperm.minP.memory \\(0.001 GB\\)")
})

# comptest(adjust = ): the adjustments on runs of every null model.

adjust_designs <- list(
  between = taxon ~ habitat,
  across = taxon ~ habitat / trap,
  within = taxon ~ habitat / trap,
  acrosswithin = taxon ~ habitat / site / trap
)

test_that("every null model: the adjustments are formed from the permutations of the raw p-values", {
  for (null in names(adjust_designs)) {
    run <- function(adjust, keep = FALSE)
      comptest(adjust_designs[[null]], pitfall, null = null, nperm = 199, seed = 7,
               adjust = adjust, keep = keep, progress = FALSE)
    none <- run("none")
    holm <- run("holm")
    minp <- run("minP", keep = TRUE)
    minp_dropped <- run("minP")
    info <- null
    for (r in list(holm, minp, minp_dropped)) {
      expect_identical(r$p.value, none$p.value, info = info)
      expect_identical(r$T.p.value, none$T.p.value, info = info)
      expect_identical(r$count, none$count, info = info)
    }
    expect_identical(none$p.adjusted, none$p.value, info = info)
    expect_equal(holm$p.adjusted, p.adjust(holm$p.value, "holm"), info = info)
    # The kept rows are the counted permutations, and min-P is their
    # adjustment, by the plain reference.
    expect_identical(raw_pvalues(minp$V, minp$perm), minp$p.value, info = info)
    expect_identical(unname(minp$p.adjusted), reference_minp(minp$V, minp$perm), info = info)
    expect_identical(names(minp$p.adjusted), names(minp$V), info = info)
    # Without keep the rows serve the adjustment and are dropped.
    expect_null(minp_dropped$perm, info = info)
    expect_identical(minp_dropped$p.adjusted, minp$p.adjusted, info = info)
    expect_identical(c(none$adjust, holm$adjust, minp$adjust), c("none", "holm", "minP"))
    expect_true(all(minp$p.adjusted >= minp$p.value &
                      minp$p.adjusted <= holm$p.adjusted * (1 + 1e-12)), info = info)
  }
  expect_identical(comptest(taxon ~ habitat, pitfall, nperm = 9, progress = FALSE)$adjust,
                   "holm")
})

test_that("fixtures whose every permutation equals the observed data give adjusted p = 1", {
  fixtures <- list(
    between = list(f = k ~ g, d = data.frame(k = c("a", "b"), g = c("x", "y"))),
    across = list(f = k ~ g / u, d = data.frame(k = c("a", "a", "b", "b"),
                                                g = c(1, 1, 2, 2), u = c(1, 1, 1, 1))),
    within = list(f = k ~ g / u, d = data.frame(k = rep(c("a", "b"), each = 4),
                                                g = rep(1:2, each = 4), u = c(1, 1, 2, 2))),
    acrosswithin = list(f = k ~ g / s / u,
                        d = data.frame(k = rep(c("a", "b"), 8), g = rep(1:2, each = 8),
                                       s = rep(rep(1:2, each = 4), 2),
                                       u = rep(rep(1:2, each = 2), 4)))
  )
  for (null in names(fixtures)) {
    for (adjust in c("holm", "minP")) {
      fx <- fixtures[[null]]
      res <- comptest(fx$f, fx$d, null = null, nperm = 25, adjust = adjust, progress = FALSE)
      expect_identical(res$p.adjusted, c(a = 1, b = 1), info = paste(null, adjust))
    }
  }
})

test_that("with a few real effects among many categories, min-P rejects at least as many as Holm", {
  # 30 categories in two groups; the first four are twice as common in the
  # second group.
  set.seed(5)
  n <- 3000
  g <- rep(1:2, each = n / 2)
  base <- rep(1, 30)
  effect <- replace(base, 1:4, 2)
  k <- c(sample.int(30, n / 2, TRUE, base), sample.int(30, n / 2, TRUE, effect))
  d <- data.frame(k = factor(k), g = g)
  holm <- comptest(k ~ g, d, nperm = 1999, seed = 1, adjust = "holm", progress = FALSE)
  minp <- comptest(k ~ g, d, nperm = 1999, seed = 1, adjust = "minP", progress = FALSE)
  expect_gte(sum(holm$p.adjusted <= 0.05), 1)
  expect_gte(sum(minp$p.adjusted <= 0.05), sum(holm$p.adjusted <= 0.05))
  # Without adjustment chance adds rejections among the 26 null categories.
  expect_true(all(which(minp$p.adjusted <= 0.05) %in% 1:4))
})

test_that("adjust is checked, and min-P refuses before running when its rows are beyond reach", {
  expect_error(comptest(taxon ~ habitat, pitfall, adjust = "bonferroni"),
               "'adjust' must be one of \"holm\", \"minP\", \"none\", not \"bonferroni\"")
  expect_error(comptest(taxon ~ habitat, pitfall, adjust = NA),
               "'adjust' must be one of")
  expect_error(comptest(taxon ~ habitat, pitfall, adjust = c("holm", "minP")),
               "'adjust' must be one of.*not of length 2")
  # 2^31 - 2 permutations would run for hours: the refusal comes first.
  expect_error(comptest(taxon ~ habitat, pitfall, nperm = 2^31 - 2, adjust = "minP"),
               "adjust = \"minP\".*use adjust = \"holm\"")
  old <- options(compperm.minP.memory = 1e4)
  on.exit(options(old))
  expect_error(comptest(taxon ~ habitat, pitfall, nperm = 999, adjust = "minP"),
               "compperm.minP.memory.*use adjust = \"holm\"")
  expect_s3_class(comptest(taxon ~ habitat, pitfall, nperm = 999, progress = FALSE), "comptest")
})

test_that("print, summary and as.data.frame show the adjusted p-values", {
  res <- comptest(taxon ~ habitat, pitfall, nperm = 99, seed = 3, adjust = "minP",
                  progress = FALSE)
  out <- capture.output(print(res))
  expect_match(out, "Pr\\(>=V\\) +Pr\\(adj\\)", all = FALSE)
  expect_match(out, "^Pr\\(adj\\): adjusted for 6 categories by Westfall and Young's step-down min-P$",
               all = FALSE)
  expect_match(capture.output(print(summary(res))), "^Adjusted: for 6 categories by Westfall",
               all = FALSE)
  expect_match(capture.output(print(summary(res))), "count +99% low +99% high +Pr\\(>=V\\) +Pr\\(adj\\)",
               all = FALSE)
  df <- as.data.frame(res)
  expect_identical(df$p.adjusted, c(unname(res$p.adjusted), NA, NA, NA))
  none <- comptest(taxon ~ habitat, pitfall, nperm = 99, seed = 3, adjust = "none",
                   progress = FALSE)
  expect_false(any(grepl("Pr(adj)", capture.output(print(none)), fixed = TRUE)))
  expect_identical(as.data.frame(none)$p.adjusted, c(unname(none$p.value), NA, NA, NA))
})
