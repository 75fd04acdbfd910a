# The engine's shuffle (Fisher-Yates on the counter-based streams of
# permutation k, group g) checked as a statistician would: every order of
# a small set equally likely, consecutive permutations (and neighbouring
# groups' streams) independent, where a record lands uniform over 10^5
# positions, and the p-values of engine_counts within Monte Carlo error of
# a plain R test with sample() on a nested design. Every run is seeded, so
# each check gives the same verdict on every run; the bounds are set so
# that a correct shuffle fails one about once in 10^4 seeds.

# Permutations first..first + count - 1, one a row.
perms <- function(...) t(engine_permutations(...))

# The chi-square goodness-of-fit p-value of counts against equal cells.
uniform_p <- function(counts)
  stats::pchisq(sum((counts - mean(counts))^2 / mean(counts)),
                length(counts) - 1L, lower.tail = FALSE)

# The chi-square test of independence of two factors, its p-value.
independent_p <- function(x, y)
  suppressWarnings(stats::chisq.test(table(x, y))$p.value)

test_that("every order of four items is equally likely", {
  p <- perms(1, 1, 48000, 4)
  expect_true(all(rowSums(2^p) == 30))   # each row holds 1..4 once
  orders <- table(p %*% 4^(0:3))
  expect_length(orders, 24L)
  expect_gt(uniform_p(as.vector(orders)), 1e-4)
})

test_that("consecutive permutations, and the streams of neighbouring groups, are independent", {
  B <- 20000L
  a <- perms(2, 1, B + 1L, 5)
  # Where item 1 goes in permutation k against permutation k + 1.
  at1 <- apply(a, 1, function(r) which(r == 1L))
  expect_gt(independent_p(at1[-1L], at1[-(B + 1L)]), 1e-4)
  # The whole order of permutation k against that of k + 1, by its first
  # two slots (20 cells a side).
  two <- paste(a[, 1], a[, 2])
  expect_gt(independent_p(two[-1L], two[-(B + 1L)]), 1e-4)
  # Permutation k of group 1 against permutation k of group 2.
  g1 <- perms(2, 1, B, 5, 1)
  g2 <- perms(2, 1, B, 5, 2)
  expect_gt(independent_p(g1[, 1], g2[, 1]), 1e-4)
  expect_gt(independent_p(g1[, 1], a[seq_len(B), 1]), 1e-4)
})

test_that("at 10^5 records, where a record lands is uniform over the positions", {
  skip_under_valgrind()
  n <- 1e5
  B <- 2000L
  # The slot that receives record r, for a record at the start, the middle
  # and the end (a biased bounded draw shows most at the far end), and the
  # record that slot n receives (the last exchange of Fisher-Yates), in 20
  # bins of 5 000 positions; the permutations come 100 at a time.
  records <- c(1, n / 2, n)
  slot <- matrix(0L, B, 3L)
  last <- integer(B)
  for (first in seq(1L, B, by = 100L)) {
    p <- engine_permutations(3, first, 100L, n)   # one a column
    for (r in 1:3) {
      at <- which(p == records[r])
      slot[first - 1L + (at - 1L) %/% n + 1L, r] <- (at - 1L) %% n + 1L
    }
    last[first - 1L + 1:100] <- p[n, ]
  }
  for (r in 1:3)
    expect_gt(uniform_p(tabulate((slot[, r] - 1) %/% 5000 + 1, 20L)), 1e-4)
  expect_gt(uniform_p(tabulate((last - 1) %/% 5000 + 1, 20L)), 1e-4)
})

test_that("within-group p-values of engine_counts agree with a plain R test using sample()", {
  skip_under_valgrind()
  set.seed(8)
  # 6 groups of 4 units of 30 records; category 1 a little more common in
  # the first two units of every group.
  unit <- rep(1:24, each = 30)
  grp <- (unit - 1L) %/% 4L + 1L
  boost <- (unit - 1L) %% 4L < 2L
  cat <- ifelse(runif(720) < ifelse(boost, 0.34, 0.25), 1L, sample(2:4, 720, TRUE))
  codes <- list(cat = cat, ncat = 4L, grp = grp, ngrp = 6L, unit = unit,
                nunit = 24L, nrec = 720L)
  B <- 2000L
  count <- compperm:::engine_counts("within", codes, 4, 1, B)
  observed <- engine_observed("within", codes)
  # Plain R: shuffle the categories inside each group, pool the groups'
  # unit-by-category profile variances with weights n_g / n.
  # The 6 groups' 4 x 4 tables as one array, units x categories x groups.
  slot <- (unit - 1L) %% 4L + 1L
  n_g <- 120
  pooled_V <- function(cat) {
    x <- array(tabulate(slot + 4L * (cat - 1L) + 16L * (grp - 1L), 96L), c(4L, 4L, 6L))
    V <- numeric(4)
    for (g in 1:6) {
      p <- x[, , g] / n_g
      r <- rowSums(p)
      cc <- colSums(p)
      V <- V + colSums(r * (p / r - rep(cc, each = 4L))^2) * n_g / 720
    }
    V
  }
  expect_equal(pooled_V(cat), observed$V, tolerance = 1e-12)
  groups <- split(seq_along(cat), grp)
  set.seed(9)
  reached <- vapply(seq_len(B), function(b) {
    from <- unlist(lapply(groups, function(i) i[sample.int(length(i))]), use.names = FALSE)
    pooled_V(cat[from]) >= observed$V - 1e-9 * abs(observed$V)
  }, logical(4))
  p_ref <- (rowSums(reached) + 1) / (B + 1)
  p_engine <- (count[1:4] + 1) / (B + 1)
  p <- (p_engine + p_ref) / 2
  expect_true(all(abs(p_engine - p_ref) <= 4 * sqrt(2 * p * (1 - p) / B) + 1 / B),
              info = paste(format(p_engine), format(p_ref), collapse = "; "))
  expect_true(any(p_ref > 0.02 & p_ref < 0.98))
})
