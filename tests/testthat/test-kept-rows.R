# Counts of a run's permutations formed from its kept rows by the engine,
# against the same counts written out in R.

# The counts as R formed them before the engine did: T1, T2, T3 of every
# row from the observed frequencies, summed a column at a time in category
# order, then the rows reaching the observed values by the tie rule.
plain_kept_counts <- function(perm, V, f) {
  stats_of <- function(x) {
    t1 <- t2 <- t3 <- numeric(nrow(x))
    for (j in seq_len(ncol(x))) {
      if (!is.na(f[j]) && f[j] > 0) {
        t1 <- t1 + x[, j] / f[j]
        t2 <- t2 + (log(1 / f[j]) * x[, j]) / (1 - f[j])
        t3 <- t3 + x[, j]
      }
    }
    cbind(t1, t2, t3)
  }
  c(count_reaching(perm, V), count_reaching(stats_of(perm), stats_of(matrix(V, 1L))[1L, ]))
}

test_that("the engine's counts from kept rows are R's to the bit", {
  set.seed(31)
  for (case in 1:40) {
    B <- sample(c(1, 2, 17, 500), 1)
    m <- sample(1:12, 1)
    x <- matrix(round(runif((B + 1) * m), sample(c(2, 8), 1)), B + 1)
    if (case %% 3 == 0) x[sample(length(x), 3)] <- NaN
    f <- runif(m)
    f <- f / sum(f)
    if (case %% 4 == 0) f[1] <- 0                     # takes no part
    if (case %% 5 == 0 && m > 1) f[2] <- 1            # 0/0 in T2: NaN
    if (case %% 7 == 0) f[m] <- NaN
    V <- x[1, ]
    perm <- x[-1, , drop = FALSE]
    expect_identical(counts_from_rows(perm, V, f), plain_kept_counts(perm, V, f),
                     info = paste("case", case))
  }
  # The kept rows of pitfall under every null model, with the engine's
  # observed values and frequencies.
  codes <- list(between = taxon ~ habitat, across = taxon ~ habitat / trap,
                within = taxon ~ habitat / trap, acrosswithin = taxon ~ habitat / site / trap)
  for (null in names(codes)) {
    res <- comptest(codes[[null]], data = pitfall, null = null, nperm = 199, keep = TRUE,
                    seed = 3, progress = FALSE, method = "records")
    cd <- comptest_codes(pitfall[all.vars(codes[[null]])], design_terms(codes[[null]]))
    obs <- engine_observed(null, cd)
    expect_identical(counts_from_rows(res$perm, obs$V, obs$f),
                     plain_kept_counts(unname(res$perm), obs$V, obs$f), info = null)
  }
})

test_that("the kept-rows routine checks what R passes it", {
  perm <- matrix(c(0.1, 0.2, 0.3, 0.4), 2)
  expect_error(.Call(C_compperm_kept_counts, as.vector(perm), c(1, 1), c(.5, .5)),
               "'perm' must be a double matrix")
  expect_error(.Call(C_compperm_kept_counts, perm, 1, c(.5, .5)),
               "'V' must be a double vector of 2 values")
  expect_error(.Call(C_compperm_kept_counts, perm, c(1, 1), c(1L, 1L)),
               "'f' must be a double vector of 2 values")
  expect_identical(.Call(C_compperm_kept_counts, matrix(0, 0, 2), c(1, 1), c(.5, .5)),
                   rep(0, 5))
})
