# The R functions on inputs at the edges of what they take: categories
# named like the summary statistics, doubles that print alike, designs too
# large for the engine, tables and weights at the edge of double precision,
# formulas with redundant parentheses. Each gives the right result or
# stops with a message that names the argument and what is wrong with it.

# A result whose counts are known: the categories' 1..k, the statistics'
# 11, 12, 13, so that a count read from the wrong place shows.
with_counts <- function(res) {
  res$count[] <- c(seq_along(res$V), 11, 12, 13)
  res
}

test_that("summary and as.data.frame read the counts by position, whatever the categories are called", {
  d <- data.frame(stage = rep(c("T1", "T2", "T3", "T4"), times = c(30, 25, 25, 20)),
                  clinic = rep(c("A", "B", "C", "A"), 25))
  res <- with_counts(comptest(stage ~ clinic, d, nperm = 9))
  named <- list(
    `tumour stages T1..T4` = names(res$V),
    `statistic names in another order` = c("T3", "T1", "T2", "x"),
    `two categories of one name` = c("a", "a", "b", "b"))
  for (case in names(named)) {
    x <- res
    names(x$V) <- names(x$p.value) <- named[[case]]
    names(x$count) <- c(named[[case]], "T1", "T2", "T3")
    tables <- summary(x)$tables
    expect_identical(unname(tables$categories[, "count"]), c(1, 2, 3, 4), info = case)
    expect_identical(rownames(tables$categories), named[[case]], info = case)
    expect_identical(unname(tables$statistics[, "count"]), c(11, 12, 13), info = case)
    expect_identical(as.data.frame(x)$count, c(1, 2, 3, 4, 11, 12, 13), info = case)
    expect_output(print(summary(x)), "T1 +[0-9.e-]+ +11 ", info = case)
  }
})

test_that("a count against an undefined observed value shows as NA", {
  # Under "within" a single record of category z in a group makes its
  # frequency exactly 1 and T2 0/0.
  d <- data.frame(k = c("z", rep(c("a", "b"), length.out = 9), rep(c("a", "b"), 5)),
                  g = rep(1:2, each = 10), u = rep(1:4, each = 5))
  res <- comptest(k ~ g / u, d, null = "within", nperm = 9)
  expect_true(is.nan(res$T[["T2"]]))
  expect_identical(res$count[["T2"]], NA_real_)
  # Whatever the count holds, it is shown as NA: as comptest gives it, as
  # the engine marks it, and as a count of nothing would read.
  for (count in list(res$count[["T2"]], NaN, 0)) {
    x <- res
    x$count[["T2"]] <- count
    df <- as.data.frame(x)
    expect_identical(df$count[df$term == "T2"], NA_real_, info = count)
    expect_false(anyNA(df$count[df$term != "T2"]), info = count)
    expect_identical(summary(x)$tables$statistics["T2", "count"], NA_real_, info = count)
    expect_output(print(summary(x)), "T2 +NaN +NA +NA", info = count)
  }
})

test_that("variables are coded exactly as table() codes them", {
  values <- list(
    character = c("b", "a", NA, "b", "c"),
    integer = c(3L, 10L, 2L, NA, 10L),
    logical = c(TRUE, FALSE, NA, TRUE),
    `doubles printing alike` = c(0.1 + 0.2, 0.3, 1, NA, 1 / 3, 0.333333333333333),
    `doubles beyond 15 digits` = c(1e15 + 0.3, 1e15, 2.5, NaN, -0, 0),
    dates = as.Date(c("2024-03-01", NA, "2023-12-31", "2024-03-01")),
    `factor with unused levels` = factor(c("x", "z", "x"), levels = c("w", "x", "y", "z")))
  for (case in names(values)) {
    x <- values[[case]]
    # table() drops NA and NaN, and the levels no value uses.
    f <- droplevels(factor(x, exclude = c(NA, NaN)))
    codes <- compperm:::as_codes(x, "x")
    expect_identical(codes$levels, levels(f), info = case)
    expect_identical(as.integer(codes$codes), as.integer(f), info = case)
  }
})

test_that("doubles that print alike are one category, one group or one unit", {
  alike <- list(
    `0.1 + 0.2 and 0.3` = c(0.1 + 0.2, 0.3),
    `1/3 and 0.333333333333333` = c(1 / 3, 0.333333333333333),
    `1e15 + 0.3 and 1e15` = c(1e15 + 0.3, 1e15))
  for (case in names(alike)) {
    v <- alike[[case]]
    # As categories: those of table(), with its profile variances.
    d <- data.frame(k = c(v, 7, 7, v[2:1], 7, 5), g = rep(c("x", "y"), each = 4))
    res <- comptest(k ~ g, d, nperm = 3)
    expect_identical(names(res$V), levels(factor(d$k)), info = case)
    expect_identical(anyDuplicated(names(res$V)), 0L, info = case)
    expect_equal(unname(res$V), unname(profile_variance(table(d$g, d$k))), info = case)
    # As groups and as units.
    d <- data.frame(k = rep(c("a", "b"), 4), g = c(v, v, 2, 2, 2, 2),
                    u = c(v, v, v, v))
    expect_identical(comptest(k ~ g, d, nperm = 3)$sizes[["groups"]], 2L, info = case)
    expect_identical(comptest(k ~ g / u, d, null = "across", nperm = 3)$sizes[["units"]],
                     2L, info = case)
  }
})

test_that("working storage grows with the records, not with units x categories", {
  # 1 072 000 units of one record x 2 001 categories: a whole unit-by-category
  # table would need 17 GB; the units are held by their non-zero cells.
  n <- 1072000
  grp <- rep(1:2, length.out = n)
  codes <- list(cat = rep_len(seq_len(2001), n), ncat = 2001L, grp = grp, ngrp = 2L,
                sub = (seq_len(n) - 1L) %/% 2L %% 500L * 2L + grp, nsub = 1000L,
                unit = seq_len(n), nunit = as.integer(n), nrec = as.integer(n))
  for (null in c("across", "within", "acrosswithin"))
    for (form in c("rows", "counts"))
      expect_lt(engine_storage(null, codes, form, 1)$bytes, 2e8,
                label = paste(null, form))
  # A group table beyond 32-bit indexing stops before any permutation.
  m <- 50000
  d <- data.frame(k = seq_len(m), g = seq_len(m), u = seq_len(m))
  expect_error(comptest(k ~ g / u, d, null = "across", nperm = 1),
               "its group table .*, of 2 500 000 001 slots, is beyond the 2 147 483 646 slots")
})

test_that("working storage beyond the memory available stops, naming the size and the design", {
  # One design, 10^5 records in 4 groups of 10 subgroups of 100 units,
  # among 2 001 categories, sized by the engine for every null model's call
  # of 500 permutations, held against as much memory as it needs and a byte
  # less.
  n <- 1e5
  unit <- rep_len(seq_len(4000), n)
  sub <- (unit - 1L) %/% 100L + 1L
  codes <- list(cat = rep_len(seq_len(2001), n), ncat = 2001L,
                grp = (sub - 1L) %/% 10L + 1L, ngrp = 4L, sub = sub, nsub = 40L,
                unit = unit, nunit = 4000L, nrec = as.integer(n))
  designs <- c(between = "100 000 records in 4 groups x 2 001 categories",
               across = "4 000 units in 4 groups x 2 001 categories",
               within = "4 000 units in 4 groups x 2 001 categories and 500 permutations",
               acrosswithin = "4 000 units in 4 groups x 2 001 categories and 500 permutations")
  for (null in names(designs)) {
    c0 <- codes
    if (null == "between") c0$unit <- c0$sub <- integer()
    storage <- engine_storage(null, c0, "counts", 500)
    what <- sprintf("the %s test", null)
    expect_error(compperm:::check_storage(storage, what, available = storage$bytes - 1),
                 sprintf("^the %s test needs [0-9.]+ [kMG]B of working storage for %s, more than the",
                         null, designs[[null]]), info = null)
    expect_silent(compperm:::check_storage(storage, what, available = storage$bytes))
    expect_silent(compperm:::check_storage(storage, what, available = NA))
  }
  # The pooled counts keep every permutation's values: their storage grows
  # by 500 rows of 2 001 reals.
  grow <- engine_storage("within", codes, "counts", 1000)$bytes -
    engine_storage("within", codes, "counts", 500)$bytes
  expect_equal(grow, 500 * (8 + 2002 * 8))
  # A block beyond a 32-bit length is named with its size: across, 50 000
  # groups of one unit among 50 000 categories.
  m <- 50000L
  wide <- list(cat = seq_len(m), ncat = m, grp = seq_len(m), ngrp = m,
               unit = seq_len(m), nunit = m, nrec = m)
  storage <- engine_storage("across", wide, "counts", 1)
  expect_identical(storage$block, 2.5e9 + 1)
  expect_error(compperm:::check_storage(storage, "the across test", available = NA),
               paste("^the across test needs [0-9.]+ GB of working storage for 50 000 units",
                     "in 50 000 groups x 50 000 categories: its group table \\(categories",
                     "padded to a multiple of 4\\), of 2 500 000 001 slots, is beyond the",
                     "2 147 483 646 slots a 32-bit index reaches"))
  # Where the system tells it, the memory available is a positive number.
  available <- compperm:::memory_available()
  expect_true(is.na(available) || available > 0)
  expect_identical(compperm:::memory_available(tempfile()), NA_real_)
})

test_that("profile_variance without a total names the table and what is wrong with it", {
  cases <- list(
    list(quote(profile_variance(matrix(c(3, 1, 0, 2, 5, 4), 2) + 0.3)),
         "'table' must hold whole counts when no 'total' is given: table\\[1, 1\\] is 3.3, and the table sums to 16.8"),
    list(quote(profile_variance(matrix(c(1, 0.5, 2, 3), 2))), "table\\[2, 1\\] is 0.5"),
    list(quote(profile_variance(matrix(2e9, 2, 2))),
         "'table' sums to 8000000000, more than the largest 32-bit integer")
  )
  for (k in cases) expect_error(eval(k[[1]]), k[[2]], info = deparse(k[[1]]))
  # Shares of a given total need no whole counts.
  x <- matrix(c(3, 1, 0, 2, 5, 4), 2) + 0.3
  expect_true(all(is.finite(profile_variance(x, total = 17))))
})

test_that("inertia_test stops on weights and tables that overflow double precision", {
  X <- cbind(c(1, 2, 4, 3, 5, 9, 2, 0, 1, 7), c(0, 1, 1, 2, 3, 5, 8, 1, 3, 4))
  cl <- rep(1:2, 5)
  lopsided <- cbind(c(rep(1.5e308, 9), -1.5e308), 1)
  cases <- list(
    list(quote(inertia_test(X, cl, row.w = rep(1e308, 10))),
         "'row.w' sums to Inf, beyond the largest double"),
    list(quote(inertia_test(X, cl, row.w = rep(1e308, 10), center = FALSE)), "'row.w' sums to Inf"),
    list(quote(inertia_test(X, cl, col.w = c(1e308, 1e308))), "'col.w' sums to Inf"),
    list(quote(inertia_test(X * 1e300, cl)),
         "the inertia overflows double precision \\(observed Inf.*rescale 'X'$"),
    list(quote(inertia_test(X * 1e300, cl, center = FALSE)), "overflows.*rescale 'X'$"),
    list(quote(inertia_test(X, cl, col.w = c(1e307, 1e307), center = FALSE)),
         "overflows.*rescale 'col.w'$"),
    list(quote(inertia_test(matrix(1e308, 10, 2), cl, row.w = rep(1, 10))),
         "centring 'X' overflows double precision: the weighted sum of column 1"),
    list(quote(inertia_test(lopsided, cl)),
         "centring 'X' overflows double precision: X\\[10, 1\\] minus its column mean is -Inf")
  )
  for (k in cases) expect_error(eval(k[[1]]), k[[2]], info = deparse(k[[1]]))
  # Large but representable: the statistic is finite, and no error.
  res <- inertia_test(X * 1e150, cl, nperm = 9)
  expect_true(is.finite(res$statistic) && all(is.finite(res$perm)))
})

test_that("parentheses that only group the nesting are accepted", {
  same <- list(
    list(taxon ~ habitat, taxon ~ (habitat), (taxon) ~ ((habitat))),
    list(taxon ~ habitat / trap, taxon ~ (habitat / trap), taxon ~ (habitat) / (trap)),
    list(taxon ~ habitat / site / trap, taxon ~ habitat / (site / trap),
         taxon ~ (habitat / site) / trap, taxon ~ ((habitat) / ((site) / trap))))
  nulls <- c("between", "across", "acrosswithin")
  for (k in seq_along(same)) {
    ref <- comptest(same[[k]][[1]], pitfall, null = nulls[k], nperm = 3)
    for (f in same[[k]][-1]) {
      res <- comptest(f, pitfall, null = nulls[k], nperm = 3)
      info <- deparse(f)
      expect_identical(res$variables, ref$variables, info = info)
      expect_identical(res$sizes, ref$sizes, info = info)
      expect_identical(res$V, ref$V, info = info)
      expect_identical(res$T, ref$T, info = info)
    }
  }
  # Parentheses that change the terms are still refused.
  for (f in list(taxon ~ habitat / (site + trap), taxon ~ (habitat + site) / trap,
                 taxon ~ habitat / (site / trap / taxon)))
    expect_error(comptest(f, pitfall), "'formula' must be category ~ group", info = deparse(f))
})

test_that("the observed frequency accumulator of the nested nulls is the whole table's, bit for bit", {
  # The straightforward computation: the whole rows-by-categories table, and
  # f_gj summed over the rows of g in the engine's order (units by
  # increasing unit code, subgroups by first occurrence among the units in
  # increasing unit code), then F_j = f_gj n_g summed over groups.
  whole <- function(null, codes) {
    row <- if (null == "within") codes$unit else codes$sub
    x <- table(factor(row, seq_len(max(row))), factor(codes$cat, seq_len(codes$ncat)))
    n_g <- tabulate(codes$grp, codes$ngrp)
    first <- match(seq_len(max(row)), row)
    fg <- matrix(0, codes$ngrp, codes$ncat)
    rank <- if (null == "within") seq_len(max(row)) else tapply(codes$unit, codes$sub, min)
    for (r in order(rank)) {
      g <- codes$grp[first[r]]
      fg[g, ] <- fg[g, ] + as.vector(x[r, ]) / n_g[g]
    }
    f <- numeric(codes$ncat)
    for (g in seq_len(codes$ngrp)) f <- fg[g, ] * n_g[g] + f
    f
  }
  set.seed(3)
  for (i in 1:40) {
    nrec <- sample(1:300, 1)
    # Units nested in subgroups nested in groups, as comptest's codes are.
    unit <- sample(40, nrec, TRUE)
    sub <- unit %% 9
    codes <- list(cat = sample(12, nrec, TRUE), ncat = 12L, nrec = nrec,
                  unit = as.integer(factor(unit)), sub = as.integer(factor(sub)),
                  grp = as.integer(factor(sub %% (3 + i %% 2))))
    codes$ngrp <- max(codes$grp)
    codes$nunit <- max(codes$unit)
    codes$nsub <- max(codes$sub)
    for (null in c("within", "acrosswithin"))
      expect_identical(engine_observed(null, codes)$f, whole(null, codes),
                       info = paste(null, i))
  }
})
