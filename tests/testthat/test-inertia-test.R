# inertia_test(): the statistic, its p-value and the checks of its input.

# s = sum_k w_k sum_j q_j m_kj^2 evaluated directly in R.
reference_inertia <- function(X, classes, w, q) {
  s <- 0
  for (k in unique(classes)) {
    in_k <- classes == k
    wk <- sum(w[in_k])
    m <- colSums(X[in_k, , drop = FALSE] * w[in_k]) / wk
    s <- s + wk * sum(q * m^2)
  }
  s
}

test_that("the four-row example gives 7.25 from zero and 1 once centred", {
  X <- matrix(c(1, 2, 3, 4), ncol = 1)
  # The three ways to split four rows into two pairs give these values.
  possible <- list(uncentred = c(6.25, 6.5, 7.25), centred = c(0, 0.25, 1))
  for (center in c(FALSE, TRUE)) {
    res <- inertia_test(X, c(1, 1, 2, 2), nperm = 50, center = center)
    expect_s3_class(res, "inertia_test")
    expect_equal(res$statistic[["inertia"]], if (center) 1 else 7.25)
    expect_length(res$perm, 50)
    near <- outer(res$perm, possible[[if (center) "centred" else "uncentred"]],
                  function(a, b) abs(a - b) < 1e-12)
    expect_true(all(rowSums(near) == 1))
    # The observed split is the largest: only its repeats count.
    expect_identical(res$count, sum(near[, 3]))
    expect_identical(res$p.value, (res$count + 1) / 51)
    expect_true(res$p.value > 0 && res$p.value <= 1)
  }
})

test_that("weights travel with the rows, and class labels of any type work", {
  X <- cbind(c(1, 5, 2, 8, 3, 4), c(0, 1, 1, 0, 2, 2))
  w <- c(1, 2, 3, 1, 2, 1) / 10
  q <- c(1, 0.5)
  cls <- c("b", "a", "b", "c", "a", "c")
  res <- inertia_test(X, cls, row.w = w, col.w = q, nperm = 20, center = FALSE)
  expect_equal(res$statistic[["inertia"]], reference_inertia(X, cls, w, q))
  centred <- sweep(X, 2, colSums(X * w) / sum(w))
  res <- inertia_test(as.data.frame(X), factor(cls, levels = c("c", "b", "a", "z")),
                      row.w = w, col.w = q, nperm = 20)
  expect_equal(res$statistic[["inertia"]], reference_inertia(centred, cls, w, q))
  expect_identical(res$sizes, c(rows = 6L, columns = 2L, classes = 3L))
  expect_true(all(is.finite(res$perm) & res$perm >= 0))
})

test_that("the centred inertia of unit profiles between groups is the sum of profile variances", {
  # With rows the traps' profiles weighted by their shares of the records, the
  # class means are the habitats' profiles: the inertia is sum_j V_j.
  counts <- table(interaction(pitfall$habitat, pitfall$trap, drop = TRUE), pitfall$taxon)
  profiles <- unclass(counts) / rowSums(counts)
  habitat <- sub("[.].*", "", rownames(profiles))
  res <- inertia_test(profiles, habitat, row.w = rowSums(counts) / sum(counts), nperm = 5)
  expect_equal(res$statistic[["inertia"]],
               sum(profile_variance(table(pitfall$habitat, pitfall$taxon))))
})

test_that("a table whose every permutation equals the observed one gives p = 1", {
  X <- matrix(3, 5, 2)                    # all rows alike
  for (center in c(FALSE, TRUE)) {
    res <- inertia_test(X, c(1, 2, 1, 2, 2), nperm = 30, center = center)
    expect_identical(res$count, 30L)
    expect_identical(res$p.value, 1)
  }
})

test_that("unusable input stops with a message naming it", {
  X <- matrix(1:8, 4)
  cls <- c(1, 1, 2, 2)
  cases <- list(
    list(quote(inertia_test(1:4, cls)), "'X' must be a numeric matrix or data frame, not integer"),
    list(quote(inertia_test(matrix(letters[1:8], 4), cls)), "not character matrix"),
    list(quote(inertia_test(data.frame(a = 1:4, b = letters[1:4]), cls)), "column \"b\" is character"),
    list(quote(inertia_test(X[1, , drop = FALSE], 1)), "at least two rows and one column"),
    list(quote(inertia_test(replace(X, 6, NaN), cls)), "'X' must be finite: X\\[2, 2\\] is NaN"),
    list(quote(inertia_test(replace(X, 3, -Inf), cls)), "X\\[3, 1\\] is -Inf"),
    list(quote(inertia_test(X, c(1, 2, 1))), "'classes' has length 3 but 'X' has 4 rows"),
    list(quote(inertia_test(X, c(1, NA, 2, 2))), "'classes' must not be missing: classes\\[2\\] is NA"),
    list(quote(inertia_test(X, rep("a", 4))), "'classes' has a single class, \"a\""),
    list(quote(inertia_test(X, cls, row.w = rep(0.25, 5))), "'row.w' has length 5 but 'X' has 4 rows"),
    list(quote(inertia_test(X, cls, row.w = c(1, 0, 1, 1))), "'row.w' must be > 0: row.w\\[2\\] is 0"),
    list(quote(inertia_test(X, cls, row.w = c(1, 1, NA, 1))), "'row.w' must be finite: row.w\\[3\\] is NA"),
    list(quote(inertia_test(X, cls, col.w = 1)), "'col.w' has length 1 but 'X' has 2 columns"),
    list(quote(inertia_test(X, cls, col.w = c(1, -1))), "'col.w' must be >= 0: col.w\\[2\\] is -1"),
    list(quote(inertia_test(X, cls, col.w = c("a", "b"))), "'col.w' must be numeric"),
    list(quote(inertia_test(X, cls, nperm = 0)), "'nperm' must be a single whole number >= 1, not 0"),
    list(quote(inertia_test(X, cls, nperm = 2^31 - 1)), "'nperm' = 2147483647 is too large"),
    list(quote(inertia_test(X, cls, center = "yes")), "'center' must be TRUE or FALSE"),
    list(quote(inertia_test(X, cls, seed = -0.5)), "'seed' must be NULL or a single whole number.*not -0.5"),
    list(quote(inertia_test(X, cls, progress = NA)), "'progress' must be TRUE or FALSE")
  )
  for (k in cases) expect_error(eval(k[[1]]), k[[2]], info = deparse(k[[1]]))
})

test_that("print and plot show the test", {
  res <- inertia_test(matrix(c(1, 2, 3, 4), ncol = 1), c(1, 1, 2, 2), nperm = 20, seed = 5)
  expect_output(print(res), "inertia = 1, permutations = 20, seed = 5, p-value = ")
  expect_output(print(res), "columns centred with the row weights")
  file <- tempfile(fileext = ".png")
  png(file)
  expect_invisible(plot(res))
  dev.off()
  expect_true(file.exists(file))
  unlink(file)
})
