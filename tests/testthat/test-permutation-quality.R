# comptest's engine permutations (method = "records") as a statistician
# needs them, across chunks and across calls: p-values within Monte Carlo
# error of a plain R permutation test with sample(), no correlation between
# consecutive kept rows (chunk boundaries included), none between the chunks
# or between calls with neighbouring seeds, and no repeated rows.

# 20 000 records in 3 groups, category 1 a little more common in group 1:
# 2 000 permutations (about 1 ms each) run in chunks of 1 111 and 889.
set.seed(21)
quality <- local({
  grp <- rep(1:3, length.out = 2e4)
  cat <- ifelse(runif(2e4) < ifelse(grp == 1, 0.265, 0.25), 1L,
                sample(2:4, 2e4, replace = TRUE))
  data.frame(k = cat, g = grp)
})

# Correlation of x with itself `lag` rows later.
lag_cor <- function(x, lag) cor(x[-seq_len(lag)], x[seq_len(length(x) - lag)])

test_that("p-values agree with a plain R permutation test using sample()", {
  skip_under_valgrind()
  B <- 2000L
  res <- comptest(k ~ g, quality, nperm = B, seed = 5, progress = FALSE,
                  method = "records")
  grp <- quality$g
  profile_var <- function(cat) {
    p <- matrix(tabulate(grp + 3L * (cat - 1L), 12L), 3L, 4L) / length(cat)
    r <- rowSums(p)
    cc <- colSums(p)
    colSums(r * (p / r - rep(cc, each = 3L))^2)
  }
  observed <- unname(res$V)
  set.seed(3)
  reached <- vapply(seq_len(B), function(b) {
    v <- profile_var(sample(quality$k))
    v >= observed - 1e-9 * abs(observed)
  }, logical(4))
  p_ref <- (rowSums(reached) + 1) / (B + 1)
  p_engine <- unname(res$p.value)
  # Two independent estimates of one p: their difference has variance
  # 2 p (1 - p) / B.
  p <- (p_engine + p_ref) / 2
  expect_true(all(abs(p_engine - p_ref) <= 4 * sqrt(2 * p * (1 - p) / B) + 1 / B),
              info = paste(format(p_engine), format(p_ref), collapse = "; "))
  expect_true(any(p_ref > 0.02 & p_ref < 0.98))   # some p-values in between
})

test_that("kept rows are uncorrelated within a call, across chunks and across calls", {
  skip_under_valgrind()
  B <- 2000L
  a <- comptest(k ~ g, quality, nperm = B, seed = 5, keep = TRUE, progress = FALSE,
                method = "records")$perm
  b <- comptest(k ~ g, quality, nperm = B, seed = 6, keep = TRUE, progress = FALSE,
                method = "records")$perm
  bound <- 4 / sqrt(B)
  for (j in 1:4) {
    # Consecutive permutations, the chunk boundary (rows 1111/1112) among them.
    for (lag in 1:5) expect_lt(abs(lag_cor(a[, j], lag)), bound)
    # Permutation k of chunk 1 against permutation k of the other chunks:
    # the same numbers, other seed texts.
    expect_lt(abs(cor(a[1:889, j], a[1111 + 1:889, j])), 4 / sqrt(889))
    # Neighbouring seeds, row by row.
    expect_lt(abs(cor(a[, j], b[, j])), bound)
  }
  rows <- function(x) apply(x, 1, function(r) paste(sprintf("%a", r), collapse = " "))
  all_rows <- c(rows(a), rows(b))
  # 20 000 records give far more distinct tables than 4 000 draws can repeat.
  expect_false(anyDuplicated(all_rows) > 0)
})
