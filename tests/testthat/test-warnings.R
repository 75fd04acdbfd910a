# The warnings given before a run whose adjusted p-values cannot reach
# 0.05: the smallest p-value a design allows (its symmetries: exchanging
# bins of the same size leaves every statistic as it is), checked against
# brute force over every arrangement; the warning for the categories and
# for T1, T2, T3 under each adjustment, given exactly when 0.05 is out of
# reach; a design with nothing to permute said so in plain words; and the
# floors of pairwise tables, pair by pair and term by term.

skip_r_side_under_valgrind()

# --- brute force --------------------------------------------------------------

# Every way of dealing the items 1..n into bins of the given sizes, one row
# per way: the bin of each item.
deals <- function(sizes) {
  n <- sum(sizes)
  if (length(sizes) == 1L) return(matrix(1L, 1L, n))
  first <- utils::combn(n, sizes[1L], simplify = FALSE)
  rest <- deals(sizes[-1L])
  do.call(rbind, lapply(first, function(in1) {
    out <- matrix(1L, nrow(rest), n)
    out[, -in1] <- rest + 1L
    out
  }))
}

# The profile variance of every category of a bins x categories table, as
# ?comptest writes it: V_j = sum_i r_i (p_ij / r_i - c_j)^2.
profile_v <- function(tab) {
  p <- tab / sum(tab)
  r <- rowSums(p)
  cc <- colSums(p)
  colSums(r * (p / r - matrix(cc, nrow(p), ncol(p), byrow = TRUE))^2)
}

# V (per category) and T1, T2, T3 of one arrangement: `bin` the bin of
# each record within its block; per block a table of bins by categories,
# the blocks' V added with weights n_g / n (one block: the whole design).
plain_stats <- function(k, block, bin, f) {
  n <- length(k)
  V <- 0
  for (b in unique(block)) {
    at <- block == b
    V <- V + sum(at) / n * profile_v(table(bin[at], k[at]))
  }
  c(V, T1 = sum(V / f), T2 = sum(log(1 / f) * V / (1 - f)), T3 = sum(V))
}

# The smallest p-value any arrangement of the data's items can have, over
# every statistic, by brute force: for each statistic, the share of all
# arrangements whose value reaches the largest (the tie rule of
# ?comptest); also the number of arrangements.
#   d      records: k, g, and u (the unit) or s, u (subgroup, unit)
#   null   the null model
brute_floor <- function(d, null) {
  k <- factor(d$k)
  # Items, their blocks and the bins' sizes; the arrangement of item i
  # places every record of item i.
  if (null == "between") {
    item <- seq_len(nrow(d)); block_of_item <- rep(1L, nrow(d)); bin_key <- d$g
  } else if (null == "across") {
    item <- match(d$u, unique(d$u)); block_of_item <- rep(1L, max(item)); bin_key <- d$g
  } else if (null == "within") {
    item <- seq_len(nrow(d)); block_of_item <- match(d$g, unique(d$g)); bin_key <- d$u
  } else {
    item <- match(d$u, unique(d$u)); block_of_item <- match(d$g, unique(d$g))[!duplicated(item)]
    bin_key <- d$s
  }
  record_block <- if (null %in% c("between", "across")) rep(1L, nrow(d))
                  else match(d$g, unique(d$g))
  f <- if (null %in% c("between", "across")) as.vector(table(k)) / nrow(d)
       else as.vector(table(k))
  # Per block: its items and the sizes of its bins (in items).
  blocks <- lapply(sort(unique(block_of_item)), function(b) {
    its <- which(block_of_item == b)
    first <- match(its, item)
    list(items = its, sizes = as.vector(table(bin_key[first])))
  })
  ways <- lapply(blocks, function(b) deals(b$sizes))
  grid <- as.matrix(expand.grid(lapply(ways, function(w) seq_len(nrow(w)))))
  stats <- t(apply(grid, 1L, function(r) {
    item_bin <- integer(max(item))
    for (b in seq_along(blocks)) item_bin[blocks[[b]]$items] <- ways[[b]][r[b], ]
    plain_stats(k, record_block, item_bin[item], f)
  }))
  reach <- apply(stats, 2L, function(x) {
    if (anyNA(x)) return(NA_real_)
    top <- max(x)
    sum(x >= top - 1e-9 * abs(top))
  })
  list(floor = min(reach, na.rm = TRUE) / nrow(stats), arrangements = nrow(stats))
}

# Small designs of each null model; every unit's composition differs from
# the others', so that no tie but the symmetries' is forced.
floor_designs <- list(
  list(null = "between", why = "2 groups of 3 records",
       d = data.frame(k = c("a", "a", "b", "a", "b", "b"), g = rep(c("x", "y"), each = 3))),
  list(null = "between", why = "groups of 3 and 4 records",
       d = data.frame(k = c("a", "a", "a", "b", "b", "b", "b"), g = rep(c("x", "y"), 3:4))),
  list(null = "between", why = "3 groups of 2, 2, 1 records",
       d = data.frame(k = c("a", "b", "a", "c", "b"), g = c("x", "x", "y", "y", "z"))),
  list(null = "across", why = "2 groups of 3 units (issue)",
       d = data.frame(k = c("a", "b", "c", "a", "a", "b", "c", "c", "b", "a", "c", "c"),
                      g = rep(c("x", "y"), each = 6), u = rep(1:6, each = 2))),
  list(null = "across", why = "3 groups of 2, 2, 1 units",
       d = data.frame(k = c("a", "b", "a", "a", "a", "b", "b", "c", "c"),
                      g = c("x", "x", "x", "y", "y", "y", "y", "y", "z"),
                      u = c(1, 1, 2, 3, 3, 4, 4, 4, 5))),
  list(null = "across", why = "3 groups of 2, 3, 1 units",
       d = data.frame(k = c("a", "b", "a", "b", "c", "a", "c", "b", "b", "c", "a"),
                      g = c("x", "x", "x", "y", "y", "y", "y", "y", "z", "z", "z"),
                      u = c(1, 2, 2, 3, 4, 4, 5, 5, 6, 6, 6))),
  list(null = "within", why = "units of 2, 2, 1 and of 1, 2 records",
       d = data.frame(k = c("a", "b", "b", "a", "c", "b", "a", "c"),
                      g = rep(c("x", "y"), c(5, 3)), u = c(1, 1, 2, 2, 3, 4, 5, 5))),
  list(null = "acrosswithin", why = "subgroups of 2, 2 and of 1, 2 units",
       d = data.frame(k = c("a", "b", "a", "c", "b", "b", "a", "c", "c", "a", "b", "a"),
                      g = rep(c("x", "y"), c(8, 4)),
                      s = c(1, 1, 1, 1, 2, 2, 2, 2, 3, 4, 4, 4),
                      u = c(1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 6, 7))))

test_that("the floor of a design's p-values is K / A, as brute force over every arrangement finds", {
  for (c in floor_designs) {
    f <- switch(c$null, between = k ~ g, across = , within = k ~ g / u, acrosswithin = k ~ g / s / u)
    res <- suppressWarnings(comptest(f, c$d, null = c$null, exact = TRUE, adjust = "none",
                                     progress = FALSE))
    brute <- brute_floor(c$d, c$null)
    expect_identical(res$exact$arrangements, as.double(brute$arrangements), info = c$why)
    # The bound holds for every statistic and is reached by one of them.
    expect_identical(res$exact$floor, brute$floor, info = c$why)
    expect_true(all(c(res$p.value, res$T.p.value) >= res$exact$floor, na.rm = TRUE),
                info = c$why)
  }
})

# --- the warning of comptest --------------------------------------------------

# The warnings comptest gives before its run (the run replaced by a stop,
# so that they are seen to come first).
warnings_before_run <- function(...) {
  seen <- character(0)
  with_namespace_value("comptest_run", function(...) stop("the run started"),
    withCallingHandlers(
      expect_error(comptest(..., progress = FALSE), "the run started"),
      warning = function(w) {
        seen <<- c(seen, conditionMessage(w))
        invokeRestart("muffleWarning")
      }))
  seen
}

# Two groups of three units, three categories: 20 arrangements in pairs
# that give the same statistics, so no p-value below 2 / 20 = 0.1.
six_units <- floor_designs[[4L]]$d
# Two groups of four units, one record each (test-exact.R's hand design):
# 70 arrangements in pairs, floor 2 / 70 = 0.029, reached by the data where
# a fills one group's units.
eight_units <- data.frame(k = rep(c("a", "b"), each = 4), g = rep(c("x", "y"), each = 4),
                          u = 1:8)
# Groups of 3 and 4 records: 35 arrangements, no symmetry, floor 1 / 35.
seven_records <- floor_designs[[2L]]$d

test_that("the warning gives the true floor of the categories and of T1, T2, T3, under each adjustment", {
  cases <- list(
    list(f = k ~ g / u, d = six_units, null = "across", adjust = "none",
         msg = "the design has 20 arrangements of the units, in sets of 2 that give the same statistics (exchanging groups with the same number of units leaves every statistic as it is): no p-value of the 3 categories or of T1, T2, T3 can be below 2 / 20 = 0.1, above 0.05, whatever nperm"),
    list(f = k ~ g / u, d = six_units, null = "across", adjust = "holm",
         msg = "no Holm-adjusted p-value of the 3 categories can be below 3 x 2 / 20 = 0.3, and no p-value of T1, T2, T3 below 2 / 20 = 0.1, above 0.05, whatever nperm"),
    list(f = k ~ g / u, d = six_units, null = "across", adjust = "minP",
         msg = "no min-P adjusted p-value of the 3 categories can be below 2 / 20 = 0.1, and no p-value of T1, T2, T3 below 2 / 20 = 0.1"),
    # Monte Carlo on the same design: the p-value it estimates is bound alike.
    list(f = k ~ g / u, d = six_units, null = "across", adjust = "none", exact = FALSE,
         msg = "no p-value of the 3 categories or of T1, T2, T3 can be below 2 / 20 = 0.1, above 0.05, whatever nperm"),
    # Categories out of reach under Holm, T1, T2, T3 not.
    list(f = k ~ g / u, d = eight_units, null = "across", adjust = "holm",
         msg = "no Holm-adjusted p-value of the 2 categories can be below 2 x 2 / 70 = 0.0571, above 0.05, whatever nperm"),
    list(f = k ~ g, d = seven_records, null = "between", adjust = "holm",
         msg = "the design has only 35 arrangements of the records' categories: no Holm-adjusted p-value of the 2 categories can be below 2 / 35 = 0.0571, above 0.05, whatever nperm"),
    # nperm, not the design, bounds a Monte Carlo run of a large one.
    list(f = taxon ~ habitat, d = pitfall, null = "between", adjust = "holm", nperm = 10,
         msg = "nperm = 10 is too small: no Holm-adjusted p-value of the 6 categories can be below 6 / 11 = 0.545, and no p-value of T1, T2, T3 below 1 / 11 = 0.0909, above 0.05; nperm = 119 or more would allow it"))
  for (c in cases) {
    seen <- warnings_before_run(c$f, c$d, null = c$null, adjust = c$adjust,
                                nperm = if (is.null(c$nperm)) 999 else c$nperm,
                                exact = if (is.null(c$exact)) "auto" else c$exact)
    expect_length(seen, 1L)
    expect_match(seen, c$msg, fixed = TRUE, info = paste(c$null, c$adjust))
  }
  # A design given as counts (a units by categories matrix) is bound alike.
  M <- as.matrix(table(six_units$u, six_units$k))
  units <- data.frame(g = rep(c("x", "y"), each = 3))
  seen <- warnings_before_run(M ~ g, units, null = "across", adjust = "none")
  expect_match(seen, "no p-value of the 3 categories or of T1, T2, T3 can be below 2 / 20 = 0.1, above 0.05",
               fixed = TRUE)
})

test_that("no warning where a p-value below 0.05 can be reached, and the floor is reached", {
  # Floor 2 / 70 without adjustment, 1 / 35 for the unequal groups: no
  # warning, and the most extreme data reach the floor.
  expect_silent(res <- comptest(k ~ g / u, eight_units, null = "across", adjust = "none",
                                progress = FALSE))
  expect_identical(unname(res$p.value), rep(2 / 70, 2))
  expect_identical(res$exact$floor, 2 / 70)
  expect_silent(res <- comptest(k ~ g, seven_records, adjust = "none", progress = FALSE))
  expect_identical(unname(res$p.value), rep(1 / 35, 2))
  # Under Holm the floor 2 x 2 / 70 is the adjusted p-value of those data.
  res <- suppressWarnings(comptest(k ~ g / u, eight_units, null = "across", progress = FALSE))
  expect_identical(unname(res$p.adjusted), rep(2 * (2 / 70), 2))
  # Monte Carlo: 6 categories at nperm = 119 (6 / 120 = 0.05) are just
  # enough, as 19 are for min-P.
  expect_silent(comptest(taxon ~ habitat, pitfall, nperm = 119, seed = 1, progress = FALSE))
  expect_silent(comptest(taxon ~ habitat, pitfall, nperm = 19, seed = 1, adjust = "minP",
                         progress = FALSE))
})

test_that("a design with nothing to permute says so in plain words, once", {
  cases <- list(
    # Every group one unit: every arrangement only relabels the groups.
    list(f = k ~ g / u, null = "across",
         d = data.frame(k = c("a", "b", "c", "a", "b", "c"), g = 1:3, u = 1:3)[c(1:3, 1:3), ],
         msg = "the design has nothing to permute: every arrangement of its units only exchanges groups with the same number of units, which leaves every statistic as it is, so every p-value is 1"),
    list(f = k ~ g, null = "between",
         d = data.frame(k = c("a", "b", "a", "b"), g = 1:4),
         msg = "the design has nothing to permute: every arrangement of its records' categories only exchanges groups with the same number of records"),
    # Every group one subgroup: one arrangement.
    list(f = k ~ g / s / u, null = "acrosswithin",
         d = data.frame(k = c("a", "b", "c", "a", "b", "c"), g = rep(1:2, each = 3),
                        s = rep(1:2, each = 3), u = c(1, 2, 2, 3, 3, 4)),
         msg = "the design has nothing to permute: its units within groups can be arranged in one way only, so every p-value is 1"),
    # Within with one unit per group: the null model's own check says it.
    list(f = k ~ g / u, null = "within",
         d = data.frame(k = c("a", "b", "c", "a", "b", "c"), g = rep(1:2, each = 3), u = 1),
         msg = "no group of 'g' has two units of 'u': the within design has nothing to permute"))
  for (c in cases) {
    seen <- warnings_before_run(c$f, c$d, null = c$null)
    expect_length(seen, 1L)
    expect_match(seen, c$msg, fixed = TRUE, info = c$null)
    expect_false(any(grepl("below", seen)), info = c$null)
  }
})

# --- pairwise tables ----------------------------------------------------------

# The warnings of a pairwise table.
pairwise_warnings <- function(...) {
  seen <- character(0)
  res <- withCallingHandlers(comptest_pairwise(..., progress = FALSE),
    warning = function(w) {
      seen <<- c(seen, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  list(res = res, seen = seen)
}

test_that("each pair has its floor and each term the Holm factor of its own pairs", {
  # Four groups of three units: each pair's p-values are at least 2 / 20,
  # so Holm over the 6 pairs gives at least 0.6, whatever nperm.
  four <- data.frame(k = rep(c("a", "b", "c", "a", "c", "b"), 4),
                     g = rep(c("w", "x", "y", "z"), each = 6), u = rep(1:12, each = 2))
  w <- pairwise_warnings(k ~ g / u, four, null = "across", seed = 1)
  expect_length(w$seen, 1L)
  expect_match(w$seen, "no p-value adjusted over the 6 pairs can be below 6 x 0.1 = 0.6, above 0.05, whatever nperm",
               fixed = TRUE)
  expect_true(min(w$res$p.adjusted) >= 0.6)
  # Category c only in group y: tested by 2 of the 3 pairs (Holm factor 2),
  # so 2 / 59 at nperm = 58 is within reach, and is reached; the other
  # terms, tested by 3 pairs, are not.
  three <- data.frame(k = c(rep(c("a", "b"), 10), rep("c", 12), rep("a", 8),
                            rep(c("a", "b"), 10)),
                      g = rep(c("x", "y", "z"), each = 20))
  w <- pairwise_warnings(k ~ g, three, nperm = 58, seed = 1)
  expect_length(w$seen, 1L)
  expect_match(w$seen, "nperm = 58 is too small: for 5 of the 6 terms no p-value adjusted over the pairs that test it can be below 0.05: 3 / 59 = 0.0508 for a, b, T1, T2, T3; nperm = 59 or more would allow it",
               fixed = TRUE)
  expect_true(min(w$res$p.adjusted[w$res$term == "c"], na.rm = TRUE) < 0.05)
  # Enough permutations for every term: no warning, and no pair's own.
  w <- pairwise_warnings(taxon ~ habitat, pitfall, nperm = 59, seed = 1)
  expect_length(w$seen, 0L)
})
