# testacrosswithin1 / testacrosswithin2 through .C, as user code calls them.

# Group 1: subgroup 1 = units 1, 2 (category 1), subgroup 2 = units 3, 4
# (category 2, one record of category 1). Group 2: a single subgroup 3 =
# units 5, 6. Category 3 has no records.
aw_data <- list(
  cat  = c(1L, 1L, 1L, 2L, 2L, 1L, 2L, 1L, 2L),
  grp  = c(1L, 1L, 1L, 1L, 1L, 1L, 2L, 2L, 2L),
  sub  = c(1L, 1L, 1L, 2L, 2L, 2L, 3L, 3L, 3L),
  unit = c(1L, 1L, 2L, 3L, 4L, 4L, 5L, 6L, 6L),
  ncat = 3L, ngrp = 2L, nsub = 3L, nunit = 6L
)

call_aw <- function(name, d, npermut, res, nrec = length(d$cat)) {
  .C(name, cat = d$cat, d$ncat, grp = d$grp, d$ngrp, sub = d$sub, d$nsub,
     unit = d$unit, d$nunit, as.integer(nrec), as.integer(npermut),
     res = res, NAOK = TRUE, PACKAGE = "compperm")
}

test_that("testacrosswithin1 adds (npermut + 1) rows of ncat values", {
  d <- aw_data
  np <- 5L
  n <- (np + 1L) * d$ncat
  out <- call_aw("testacrosswithin1", d, np, with_sentinels(n, fill = 1))
  expect_sentinels(out$res, n)
  rows <- matrix(out$res[seq_len(n)] - 1, nrow = np + 1L, byrow = TRUE)
  # Row 0 by hand: group 1's subgroup table has rows (3, 0) and (1, 2) over
  # 6 records, weight 6/9; group 2 is a single subgroup, variance 0.
  p <- rbind(c(3, 0), c(1, 2)) / 6
  r <- rowSums(p); cc <- colSums(p)
  V <- colSums(r * (p / r - rep(cc, each = 2))^2)
  expect_equal(rows[1, 1:2], V * 6 / 9)
  expect_identical(rows[, 3], rep(0, np + 1L))
  expect_true(all(is.finite(rows)) && all(rows >= 0))
  for (k in c(0L, -1L)) {
    o <- call_aw("testacrosswithin1", d, k, with_sentinels(d$ncat))
    expect_equal(o$res[1:3], rows[1, ])
    expect_sentinels(o$res, d$ncat)
  }
  expect_identical(out$cat, d$cat)
  expect_identical(out$grp, d$grp)
  expect_identical(out$sub, d$sub)
  expect_identical(out$unit, d$unit)
})

test_that("testacrosswithin2 counts permutations, npermut times for an empty category", {
  d <- aw_data
  np <- 30L
  out <- call_aw("testacrosswithin2", d, np, with_sentinels(d$ncat + 3L))
  counts <- out$res[seq_len(d$ncat + 3L)]
  expect_sentinels(out$res, d$ncat + 3L)
  expect_true(all(counts >= 0 & counts <= np & counts == round(counts)))
  expect_identical(counts[3], as.double(np))
  zero <- call_aw("testacrosswithin2", d, 0L, with_sentinels(6, fill = 2))
  expect_identical(zero$res[1:6], rep(2, 6))
})

test_that("a group with a single subgroup has variance zero", {
  d <- list(cat = c(1L, 2L, 2L, 1L, 3L), grp = rep(2L, 5), sub = rep(1L, 5),
            unit = c(1L, 1L, 2L, 3L, 3L), ncat = 3L, ngrp = 2L, nsub = 1L,
            nunit = 3L)
  np <- 6L
  out <- call_aw("testacrosswithin1", d, np, double((np + 1L) * 3L))
  expect_equal(out$res, rep(0, (np + 1L) * 3L))
  counts <- call_aw("testacrosswithin2", d, np, double(6))$res
  expect_identical(counts[1:3], rep(as.double(np), 3))
})

test_that("bad codes and sizes give NaN over the layout and nothing beyond", {
  d <- aw_data
  np <- 2L
  n1 <- (np + 1L) * d$ncat
  n2 <- d$ncat + 3L
  bad <- list(
    list(field = "cat", value = NA_integer_),
    list(field = "grp", value = 3L),
    list(field = "sub", value = 0L),
    list(field = "sub", value = 4L),
    list(field = "unit", value = 7L)
  )
  for (b in bad) {
    e <- d
    e[[b$field]][3] <- b$value
    r1 <- call_aw("testacrosswithin1", e, np, with_sentinels(n1))$res
    r2 <- call_aw("testacrosswithin2", e, np, with_sentinels(n2))$res
    expect_true(all(is.nan(r1[seq_len(n1)])), info = deparse(b))
    expect_true(all(is.nan(r2[seq_len(n2)])), info = deparse(b))
    expect_sentinels(r1, n1)
    expect_sentinels(r2, n2)
  }
  e <- d; e$nsub <- -2L
  r <- call_aw("testacrosswithin1", e, np, with_sentinels(n1))$res
  expect_true(all(is.nan(r[seq_len(n1)])))
  expect_sentinels(r, n1)
  r <- call_aw("testacrosswithin2", d, np, with_sentinels(n2), nrec = NA_integer_)$res
  expect_true(all(is.nan(r[seq_len(n2)])))
  expect_sentinels(r, n2)
})
