# testinter1 / testinter2 through .C, as user code calls them.

call_between <- function(name, cat, ncat, grp, ngrp, npermut, res,
                         nrec = length(cat)) {
  .C(name, cat = as.integer(cat), as.integer(ncat), grp = as.integer(grp),
     as.integer(ngrp), as.integer(nrec), as.integer(npermut), res = res,
     NAOK = TRUE, PACKAGE = "compperm")
}

# Records (category, group): (1,1) (1,1) (2,2) (3,2): V = (.25, .0625, .0625).
small <- list(cat = c(1, 1, 2, 3), grp = c(1, 1, 2, 2), ncat = 3, ngrp = 2)

test_that("testinter1 sets max(npermut, 1) rows and leaves the rest", {
  d <- small
  for (np in c(5L, 1L, 0L, -2L)) {
    rows <- max(np, 1L)
    n <- rows * d$ncat
    out <- call_between("testinter1", d$cat, d$ncat, d$grp, d$ngrp, np,
                        with_sentinels(n, fill = 9))
    expect_sentinels(out$res, n)
    m <- matrix(out$res[seq_len(n)], nrow = rows, byrow = TRUE)
    expect_identical(m[1, ], c(.25, .0625, .0625))
    # Every permuted table keeps its margins, so each V lies in [0, .25].
    expect_true(all(m >= 0 & m <= .25))
    expect_identical(out$cat, as.integer(d$cat))
    expect_identical(out$grp, as.integer(d$grp))
  }
})

test_that("two records in two groups reach the observed value every time", {
  np <- 25L
  out <- call_between("testinter2", c(1, 2), 2, c(1, 2), 2, np,
                      with_sentinels(5))
  expect_identical(out$res[1:5], rep(as.double(np), 5))
  expect_sentinels(out$res, 5)
  # The output is added to: a second call on it doubles every count.
  again <- call_between("testinter2", c(1, 2), 2, c(1, 2), 2, np, out$res)
  expect_identical(again$res[1:5], rep(2 * np, 5))
  expect_sentinels(again$res, 5)
})

test_that("testinter2 counts lie between 0 and npermut and add up", {
  set.seed(1)
  cat <- sample(1:4, 80, replace = TRUE)
  grp <- rep(1:4, 20)
  np <- 30L
  a <- call_between("testinter2", cat, 4, grp, 4, np, with_sentinels(7))$res
  expect_sentinels(a, 7)
  expect_true(all(a[1:7] >= 0 & a[1:7] <= np & a[1:7] == round(a[1:7])))
  b <- call_between("testinter2", cat, 4, grp, 4, np, a)$res
  expect_true(all(b[1:7] - a[1:7] >= 0 & b[1:7] - a[1:7] <= np))
  # No permutation: the output stays as it arrived.
  z <- call_between("testinter2", cat, 4, grp, 4, 0L, with_sentinels(7, fill = 2))
  expect_identical(z$res[1:7], rep(2, 7))
})

test_that("testinter1/2 mark bad input with NaN and write nowhere else", {
  d <- small
  cases <- list(
    list(what = "category 0", cat = c(1, 0, 2, 3)),
    list(what = "category above ncat", cat = c(1, 1, 4, 3)),
    list(what = "category NA", cat = c(1, NA, 2, 3)),
    list(what = "group above ngrp", grp = c(1, 1, 3, 2)),
    list(what = "group NA", grp = c(NA, 1, 2, 2)),
    list(what = "ngrp 0", ngrp = 0),
    list(what = "ngrp NA", ngrp = NA),
    list(what = "nrec negative", nrec = -1)
  )
  for (k in cases) {
    a <- modifyList(list(cat = d$cat, grp = d$grp, ngrp = d$ngrp,
                         nrec = length(d$cat)), k[-1])
    r1 <- call_between("testinter1", a$cat, d$ncat, a$grp, a$ngrp, 3L,
                       with_sentinels(9), nrec = a$nrec)$res
    r2 <- call_between("testinter2", a$cat, d$ncat, a$grp, a$ngrp, 3L,
                       with_sentinels(6), nrec = a$nrec)$res
    expect_true(all(is.nan(r1[1:9])), info = k$what)
    expect_true(all(is.nan(r2[1:6])), info = k$what)
    expect_sentinels(r1, 9)
    expect_sentinels(r2, 6)
  }
  # ncat negative or NA gives the output no size: nothing is written.
  for (nc in c(-1L, NA_integer_)) {
    r1 <- call_between("testinter1", d$cat, nc, d$grp, d$ngrp, 3L,
                       with_sentinels(9))$res
    r2 <- call_between("testinter2", d$cat, nc, d$grp, d$ngrp, 3L,
                       with_sentinels(6))$res
    expect_identical(r1, with_sentinels(9))
    expect_identical(r2, with_sentinels(6))
  }
})

test_that("permutations that tie with the observed value are counted", {
  # Groups 1 and 3 hold two records each, (2, 2) and (1, 1); group 2 holds
  # (2, 1, 2). Exchanging the records of groups 1 and 3 gives the observed
  # table with two rows exchanged: the same V mathematically, summed in
  # another order, an ulp or two below for category 2.
  cat <- c(2, 2, 2, 1, 2, 1, 1)
  grp <- c(1, 1, 2, 2, 2, 3, 3)
  np <- 400L
  with_seed_text("ties-1", {
    # testinter1 with np + 1 rows draws permutations 1..np, exactly those
    # testinter2 counts over with the same text.
    rows <- matrix(call_between("testinter1", cat, 2, grp, 3, np + 1L,
                                double((np + 1) * 2))$res,
                   ncol = 2, byrow = TRUE)
    counts <- call_between("testinter2", cat, 2, grp, 3, np, double(5))$res
  })
  V <- rows[1, ]
  perm <- rows[-1, , drop = FALSE]
  tied <- sapply(1:2, function(j) sum(reaches(perm[, j], V[j])))
  expect_identical(counts[1:2], as.double(tied))
  # Not vacuous: some permutations fall just below V(2) and are counted
  # only thanks to the margin.
  expect_gt(tied[2], sum(perm[, 2] >= V[2]))
  expect_true(any(perm[, 2] < V[2] & perm[, 2] > V[2] * (1 - 1e-12)))
})

test_that("the same seed text gives the same permutations, another text others", {
  set.seed(3)
  cat <- sample(1:4, 60, replace = TRUE)
  grp <- rep(1:3, 20)
  run <- function(text) with_seed_text(text, call_between(
    "testinter1", cat, 4, grp, 3, 50L, double(50 * 4))$res)
  a <- run("S-1")
  expect_identical(run("S-1"), a)
  b <- run("S-2")
  expect_identical(b[1:4], a[1:4])  # the observed row
  expect_false(identical(b, a))
})

test_that("a T2 whose observed value is NaN (one category) is NaN, not a count", {
  # Every record carries category 1: f = 1, T2 = 0/0; V, T1, T3 are 0 and
  # count every permutation.
  out <- call_between("testinter2", c(1, 1, 1, 1), 1, c(1, 1, 2, 2), 2, 6L,
                      with_sentinels(4))
  expect_identical(out$res[c(1, 2, 4)], c(6, 6, 6))
  expect_true(is.nan(out$res[3]))
  expect_sentinels(out$res, 4)
})

test_that("p-values agree with a plain R permutation test within Monte Carlo error", {
  # 120 records in 3 groups, category 1 somewhat more common in group 1.
  set.seed(11)
  grp <- rep(1:3, each = 40)
  cat <- ifelse(runif(120) < ifelse(grp == 1, 0.45, 0.3), 1L,
                sample(2:4, 120, replace = TRUE))
  profile_var <- function(cat) {
    p <- matrix(tabulate(grp + 3L * (cat - 1L), 12L), 3L) / length(cat)
    r <- rowSums(p)
    cc <- colSums(p)
    colSums(r * (p / r - rep(cc, each = 3))^2)
  }
  B <- 4000L
  observed <- profile_var(cat)
  reference <- rowSums(vapply(seq_len(B), function(b)
    reaches(profile_var(sample(cat)), observed), logical(4)))
  counts <- with_seed_text("mc-1", call_between("testinter2", cat, 4, grp, 3,
                                                B, double(7))$res)
  p_engine <- (counts[1:4] + 1) / (B + 1)
  p_ref <- (reference + 1) / (B + 1)
  # Two independent estimates of one p: their difference has variance
  # 2 p (1 - p) / B.
  p <- (p_engine + p_ref) / 2
  expect_true(all(abs(p_engine - p_ref) <= 4 * sqrt(2 * p * (1 - p) / B) + 1 / B))
  expect_lt(min(p_ref), 0.2)  # not only p-values near 1
})
