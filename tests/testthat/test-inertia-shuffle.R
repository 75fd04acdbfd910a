# inertia_test()'s permutations: class labels dealt to the rows by the
# engine's Fisher-Yates shuffle, permutation k on the stream of its own
# number, checked as a statistician would and for independence of the
# chunking.

# The plain test with R's sample(): every permutation deals the class
# labels to the rows at random, as the engine does.
plain_inertia_perm <- function(X, classes, nperm) {
  w <- rep(1 / nrow(X), nrow(X))
  Xw <- sweep(X, 2L, colSums(X * w) / sum(w)) * w
  vapply(seq_len(nperm), function(b) {
    k <- classes[sample.int(length(classes))]
    M <- rowsum(Xw, k, reorder = FALSE)
    wk <- as.vector(rowsum(w, k, reorder = FALSE))
    sum((M / wk)^2 * wk)
  }, 0)
}

test_that("all splits of four rows into two pairs are equally likely", {
  # Centred (1, 2, 3, 4) in classes of two: the splits {12|34}, {13|24},
  # {14|23} give 1, 0.25 and 0, each with probability 1/3.
  res <- inertia_test(matrix(1:4, ncol = 1), c(1, 1, 2, 2), nperm = 6000,
                      seed = 11, progress = FALSE)
  split <- match(round(res$perm, 12), c(1, 0.25, 0))
  expect_false(anyNA(split))
  expect_gt(stats::chisq.test(tabulate(split, 3))$p.value, 1e-3)
  # Consecutive permutations are independent: the 3 x 3 table of
  # (split of k, split of k + 1) has no association.
  pairs <- table(split[-length(split)], split[-1L])
  expect_gt(suppressWarnings(stats::chisq.test(pairs))$p.value, 1e-3)
})

test_that("p-values and permuted values agree with a plain sample() test", {
  set.seed(5)
  n <- 300
  classes <- sample(1:4, n, TRUE)
  X <- matrix(rnorm(n * 3), n, 3)
  X[, 1] <- X[, 1] + 0.12 * classes              # a weak effect: p near 0.1
  nperm <- 4000
  res <- inertia_test(X, classes, nperm = nperm, seed = 2, progress = FALSE)
  plain <- plain_inertia_perm(X, classes, nperm)
  p_plain <- (sum(plain >= res$statistic * (1 - 1e-9)) + 1) / (nperm + 1)
  se <- sqrt(p_plain * (1 - p_plain) * 2 / nperm)
  expect_lt(abs(res$p.value - p_plain), 4 * se + 1e-3)
  # The whole permutation distributions agree (two-sample Kolmogorov-Smirnov).
  expect_gt(suppressWarnings(stats::ks.test(res$perm, plain))$p.value, 1e-3)
})

test_that("a seeded run is the same however it is chunked, and seeds differ", {
  set.seed(9)
  X <- matrix(rnorm(200 * 2), 200, 2)
  classes <- sample(letters[1:3], 200, TRUE)
  run <- function(seed = 4) inertia_test(X, classes, nperm = 499, seed = seed,
                                         progress = FALSE)
  one <- run()
  many <- with_namespace_value("chunk_local_ns", 0,
            with_namespace_value("chunk_target_ns", 1e4, run()))
  expect_identical(many$perm, one$perm)
  expect_identical(many$statistic, one$statistic)
  expect_false(identical(run(5)$perm, one$perm))
  # Independent of R's generator.
  old <- RNGkind("L'Ecuyer-CMRG")
  on.exit(RNGkind(old[1L]))
  expect_identical(run()$perm, one$perm)
})

test_that("the engine's inertia routine checks what R passes it", {
  X <- matrix(c(1, 2, 3, 4), 2)
  call <- function(X = matrix(c(1, 2, 3, 4), 2), rw = c(.5, .5), cw = c(1, 1),
                   cl = 1:2, k = 2L, seed = "1", first = 1, count = 3)
    .Call(C_compperm_inertia, X, rw, cw, cl, k, seed, first, count)
  expect_length(call(), 4)
  expect_error(call(X = 1:4), "'X' must be a double matrix")
  expect_error(call(rw = 1), "'row.w' must be a double vector of 2 weights")
  expect_error(call(cw = c(1L, 1L)), "'col.w' must be a double vector of 2 weights")
  expect_error(call(cl = c(1L, 3L)), "codes in 1..2: element 2 is 3")
  expect_error(call(cl = c(1L, NA)), "element 2 is NA")
  expect_error(call(cl = c(1, 2)), "'classes' must be an integer vector")
  expect_error(call(k = 0L), "'nclass' must be a whole number in 1..")
  expect_error(call(seed = NA_character_), "'seed' must be one string")
  expect_error(call(first = 0), "'first' must be a whole number in 1..")
  expect_error(call(count = -1), "'count' must be a whole number in 0..")
  expect_error(call(first = 2^53, count = 3), "at most 2\\^53")
})
