# testwithin1 / testwithin2 through .C, as user code calls them.

# Group 1: units 1 and 2, category 1 in unit 1 and 2 in unit 2 mostly;
# group 2: one unit. Category 3 has no records.
within_data <- list(
  cat  = c(1L, 1L, 2L, 2L, 1L, 2L, 1L, 2L),
  grp  = c(1L, 1L, 1L, 1L, 1L, 2L, 2L, 2L),
  unit = c(1L, 1L, 2L, 2L, 2L, 3L, 3L, 3L),
  ncat = 3L, ngrp = 2L, nunit = 3L
)

call_within <- function(name, d, npermut, res, nrec = length(d$cat)) {
  .C(name, cat = d$cat, d$ncat, grp = d$grp, d$ngrp, unit = d$unit, d$nunit,
     as.integer(nrec), as.integer(npermut), res = res, NAOK = TRUE,
     PACKAGE = "compperm")
}

test_that("testwithin1 adds (npermut + 1) rows of ncat values", {
  d <- within_data
  np <- 5L
  n <- (np + 1L) * d$ncat
  out <- call_within("testwithin1", d, np, with_sentinels(n, fill = 1))
  expect_sentinels(out$res, n)
  rows <- matrix(out$res[seq_len(n)] - 1, nrow = np + 1L, byrow = TRUE)
  # Row 0 by hand: group 1's table has rows (2, 0) and (1, 2) over 5
  # records, weight 5/8; group 2 is a single unit, variance 0.
  p <- rbind(c(2, 0), c(1, 2)) / 5
  r <- rowSums(p); cc <- colSums(p)
  V <- colSums(r * (p / r - rep(cc, each = 2))^2)
  expect_equal(rows[1, 1:2], V * 5 / 8)
  # The category without records has variance 0 in every row, and every
  # permuted row keeps within the range a variance can take.
  expect_identical(rows[, 3], rep(0, np + 1L))
  expect_true(all(is.finite(rows)) && all(rows >= 0))
  # npermut = 0 (or below) adds the observed row only.
  for (k in c(0L, -3L)) {
    o <- call_within("testwithin1", d, k, with_sentinels(d$ncat))
    expect_equal(o$res[1:3], rows[1, ])
    expect_sentinels(o$res, d$ncat)
  }
  # The inputs come back as they went in.
  expect_identical(out$cat, d$cat)
  expect_identical(out$grp, d$grp)
  expect_identical(out$unit, d$unit)
})

test_that("testwithin2 counts permutations, npermut times for an empty category", {
  d <- within_data
  np <- 40L
  out <- call_within("testwithin2", d, np, with_sentinels(d$ncat + 3L))
  counts <- out$res[seq_len(d$ncat + 3L)]
  expect_sentinels(out$res, d$ncat + 3L)
  expect_true(all(counts >= 0 & counts <= np & counts == round(counts)))
  expect_identical(counts[3], as.double(np))
  # Added to: a second call on the same output adds its counts.
  again <- call_within("testwithin2", d, np, out$res)
  expect_true(all(again$res[1:6] >= counts))
  expect_true(all(again$res[1:6] <= counts + np))
  # No permutation, no count.
  zero <- call_within("testwithin2", d, 0L, with_sentinels(6, fill = 3))
  expect_identical(zero$res[1:6], rep(3, 6))
})

test_that("a group lying in a single unit has variance zero", {
  d <- list(cat = c(1L, 2L, 2L, 3L, 1L), grp = rep(1L, 5), unit = rep(2L, 5),
            ncat = 3L, ngrp = 1L, nunit = 2L)
  np <- 6L
  out <- call_within("testwithin1", d, np, double((np + 1L) * 3L))
  expect_equal(out$res, rep(0, (np + 1L) * 3L))
  counts <- call_within("testwithin2", d, np, double(6))$res
  expect_identical(counts[1:3], rep(as.double(np), 3))
})

test_that("bad codes and sizes give NaN over the layout and nothing beyond", {
  d <- within_data
  np <- 3L
  n1 <- (np + 1L) * d$ncat
  n2 <- d$ncat + 3L
  bad <- list(
    list(field = "cat", value = 0L),
    list(field = "cat", value = 4L),
    list(field = "grp", value = NA_integer_),
    list(field = "unit", value = 9L),
    list(field = "unit", value = -1L)
  )
  for (b in bad) {
    e <- d
    e[[b$field]][2] <- b$value
    r1 <- call_within("testwithin1", e, np, with_sentinels(n1))$res
    r2 <- call_within("testwithin2", e, np, with_sentinels(n2))$res
    expect_true(all(is.nan(r1[seq_len(n1)])), info = deparse(b))
    expect_true(all(is.nan(r2[seq_len(n2)])), info = deparse(b))
    expect_sentinels(r1, n1)
    expect_sentinels(r2, n2)
  }
  r <- call_within("testwithin1", d, np, with_sentinels(n1), nrec = -1L)$res
  expect_true(all(is.nan(r[seq_len(n1)])))
  expect_sentinels(r, n1)
  e <- d; e$ngrp <- NA_integer_
  r <- call_within("testwithin2", e, np, with_sentinels(n2))$res
  expect_true(all(is.nan(r[seq_len(n2)])))
  expect_sentinels(r, n2)
})

test_that("two groups of equal size draw their own permutations under one seed text", {
  # One group of 12 records in 3 units, and the same group twice (each copy
  # weighted half). Were the copies' permutations the same, every row of the
  # pair would equal the lone group's row.
  one <- list(cat = rep(c(1L, 2L, 3L, 1L), 3), grp = rep(1L, 12),
              unit = rep(1:3, each = 4), ncat = 3L, ngrp = 1L, nunit = 3L)
  two <- list(cat = c(one$cat, one$cat), grp = rep(1:2, each = 12),
              unit = c(one$unit, one$unit + 3L), ncat = 3L, ngrp = 2L,
              nunit = 6L)
  np <- 40L
  n <- (np + 1L) * 3L
  with_seed_text("equal-groups", {
    alone <- call_within("testwithin1", one, np, double(n))$res
    pair <- call_within("testwithin1", two, np, double(n))$res
  })
  expect_identical(pair[1:3], alone[1:3])
  differs <- rowSums(matrix(pair != alone, ncol = 3, byrow = TRUE)) > 0
  expect_gt(sum(differs), np / 4)
})
