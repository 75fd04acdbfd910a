# testacross1 / testacross2 through .C, as user code calls them.

call_across <- function(name, d, npermut, res, nrec = length(d$cat)) {
  .C(name, cat = as.integer(d$cat), as.integer(d$ncat),
     grp = as.integer(d$grp), as.integer(d$ngrp), unit = as.integer(d$unit),
     as.integer(d$nunit), as.integer(nrec), as.integer(npermut), res = res,
     NAOK = TRUE, PACKAGE = "compperm")
}

# Two units in two groups: unit 1 holds two records of category 1, unit 2
# two of category 2. Observed V = (.25, .25); a permutation keeps or swaps
# the units, both giving the same V.
two_units <- list(cat = c(1, 1, 2, 2), grp = c(1, 1, 2, 2),
                  unit = c(1, 1, 2, 2), ncat = 2, ngrp = 2, nunit = 2)

test_that("testacross1 sets npermut + 1 rows", {
  for (np in c(5L, 0L, -1L)) {
    n <- (max(np, 0L) + 1L) * 2L
    out <- call_across("testacross1", two_units, np, with_sentinels(n))
    expect_identical(out$res[seq_len(n)], rep(.25, n))
    expect_sentinels(out$res, n)
    expect_identical(out$unit, as.integer(two_units$unit))
    expect_identical(out$cat, as.integer(two_units$cat))
    expect_identical(out$grp, as.integer(two_units$grp))
  }
})

test_that("two units in two groups: every count equals npermut, and adds up", {
  np <- 17L
  out <- call_across("testacross2", two_units, np, with_sentinels(5))
  expect_identical(out$res[1:5], rep(as.double(np), 5))
  expect_sentinels(out$res, 5)
  again <- call_across("testacross2", two_units, np, out$res)
  expect_identical(again$res[1:5], rep(2 * np, 5))
  zero <- call_across("testacross2", two_units, 0L, with_sentinels(5, fill = 1))
  expect_identical(zero$res, with_sentinels(5, fill = 1))
})

test_that("a unit belongs to the group of its last record", {
  # Unit 2's records carry groups 1 then 2: the same as all in group 2.
  mixed <- list(cat = c(1, 2, 2, 1), grp = c(1, 1, 2, 2),
                unit = c(1, 2, 2, 3), ncat = 2, ngrp = 2, nunit = 3)
  plain <- modifyList(mixed, list(grp = c(1, 2, 2, 2)))
  expect_identical(call_across("testacross1", mixed, 0L, double(2))$res,
                   call_across("testacross1", plain, 0L, double(2))$res)
})

test_that("testacross1/2 mark bad input with NaN and write nowhere else", {
  d <- list(cat = c(1, 2, 1, 2, 2), grp = c(1, 1, 2, 2, 2),
            unit = c(1, 1, 2, 3, 3), ncat = 2, ngrp = 2, nunit = 3)
  cases <- list(
    list(what = "unit 0", unit = c(1, 0, 2, 3, 3)),
    list(what = "unit above nunit", unit = c(1, 1, 2, 3, 4)),
    list(what = "unit NA", unit = c(1, 1, NA, 3, 3)),
    list(what = "category NA", cat = c(1, 2, NA, 2, 2)),
    list(what = "group 0", grp = c(1, 1, 2, 0, 2)),
    list(what = "nunit 0", nunit = 0),
    list(what = "nunit NA", nunit = NA),
    list(what = "ngrp negative", ngrp = -2)
  )
  for (k in cases) {
    a <- modifyList(d, k[-1])
    r1 <- call_across("testacross1", a, 2L, with_sentinels(6))$res
    r2 <- call_across("testacross2", a, 2L, with_sentinels(5))$res
    expect_true(all(is.nan(r1[1:6])), info = k$what)
    expect_true(all(is.nan(r2[1:5])), info = k$what)
    expect_sentinels(r1, 6)
    expect_sentinels(r2, 5)
  }
  r <- call_across("testacross1", d, 2L, with_sentinels(6), nrec = -3)$res
  expect_true(all(is.nan(r[1:6])))
  expect_sentinels(r, 6)
  neg <- modifyList(d, list(ncat = -1))
  expect_identical(call_across("testacross1", neg, 2L, with_sentinels(6))$res,
                   with_sentinels(6))
  expect_identical(call_across("testacross2", neg, 2L, with_sentinels(5))$res,
                   with_sentinels(5))
})

test_that("undefined observed values give NaN counts, as the rows give NaN", {
  # Unit 1's records carry groups 1 then 2, so group 1 receives no unit:
  # its row is zero, and V, T1, T2, T3 are NaN.
  rows <- .C("testacross1", c(1L, 2L, 1L, 2L), 2L, c(1L, 1L, 2L, 2L), 2L,
             c(1L, 1L, 1L, 2L), 2L, 4L, 0L, res = double(2))$res
  expect_true(all(is.nan(rows)))
  counts <- .C("testacross2", c(1L, 2L, 1L, 2L), 2L, c(1L, 1L, 2L, 2L), 2L,
               c(1L, 1L, 1L, 2L), 2L, 4L, 3L, res = double(5))$res
  expect_true(all(is.nan(counts)))
})
