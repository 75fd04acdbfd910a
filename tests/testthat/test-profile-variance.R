# Direct evaluation of V_j = sum_i r_i (p_ij / r_i - c_j)^2 in R, to check
# the front end's argument handling against.
reference_pv <- function(x, total = sum(x)) {
  p <- x / total
  r <- rowSums(p)
  cj <- colSums(p)
  colSums(r * (p / r - rep(cj, each = nrow(p)))^2)
}

test_that("profile_variance returns the variances of the known tables, named", {
  expect_identical(profile_variance(matrix(c(2, 0, 0, 2), 2)), c(0.25, 0.25))
  x <- rbind(a = c(3, 1, 0), b = c(1, 1, 2))
  colnames(x) <- c("u", "v", "w")
  expect_equal(profile_variance(x), c(u = 0.0625, v = 0, w = 0.0625))
  # Integer tables, contingency tables and data frames give the same values.
  expect_identical(profile_variance(as.table(x)), profile_variance(x))
  expect_identical(profile_variance(as.data.frame.matrix(x)), profile_variance(x))
  storage.mode(x) <- "integer"
  expect_identical(profile_variance(x), profile_variance(x + 0))
  # A total other than the sum divides by that total.
  expect_equal(profile_variance(x, total = 20), reference_pv(x, 20))
  counts <- table(pitfall$habitat, pitfall$taxon)
  expect_equal(profile_variance(counts), reference_pv(unclass(counts)))
})

test_that("profile_variance rejects unusable tables before the native call", {
  cases <- list(
    list(quote(profile_variance(1:4)), "'table' must be a two-way table"),
    list(quote(profile_variance(array(1, c(2, 2, 2)))), "'table' must be a two-way table.*3-way"),
    list(quote(profile_variance(matrix(letters[1:4], 2))), "'table' must be a two-way table"),
    list(quote(profile_variance(matrix(numeric(0), 0, 2))), "at least one row and one column"),
    list(quote(profile_variance(matrix(c(1, NA, 2, 3), 2))), "'table' must be finite: table\\[2, 1\\] is NA"),
    list(quote(profile_variance(matrix(c(1, 2, Inf, 3), 2))), "table\\[1, 2\\] is Inf"),
    list(quote(profile_variance(matrix(c(1, -2, 1, 3), 2))), "'table' must be >= 0: table\\[2, 1\\] is -2"),
    list(quote(profile_variance(rbind(a = c(1, 2), b = c(0, 0)))), "row \"b\" is empty"),
    list(quote(profile_variance(matrix(c(1, 0, 2, 0), 2))), "row 2 is empty"),
    list(quote(profile_variance(diag(2), total = 0)), "'total' must be a single whole number >= 1, not 0"),
    list(quote(profile_variance(diag(2), total = 1.5)), "not 1.5"),
    list(quote(profile_variance(diag(2), total = NA)), "not NA"),
    list(quote(profile_variance(diag(2), total = 3e9)), "'total'.*exceeds the largest 32-bit integer")
  )
  for (k in cases) expect_error(eval(k[[1]]), k[[2]], info = deparse(k[[1]]))
})
