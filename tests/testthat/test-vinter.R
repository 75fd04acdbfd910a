test_that("Vinter returns the profile variance of a row-major table", {
  out <- .C("Vinter", as.double(c(2, 0, 0, 2)), 2L, 2L, 4L,
            res = double(2), PACKAGE = "compperm")
  expect_identical(out$res, c(0.25, 0.25))

  # Rows (3, 1, 0) and (1, 1, 2) over 8 records.
  data <- as.double(c(3, 1, 0, 1, 1, 2))
  out <- .C("Vinter", data, 2L, 3L, 8L, res = with_sentinels(3),
            PACKAGE = "compperm")
  expect_equal(out$res[1:3], c(0.0625, 0, 0.0625))
  expect_sentinels(out$res, 3)
  expect_identical(out[[1]], data)        # .C copies, and so does the library not write
  expect_identical(data, as.double(c(3, 1, 0, 1, 1, 2)))
})

test_that("Vinter marks unusable sizes and never writes beyond ncol", {
  data <- as.double(c(2, 0, 0, 2))
  cases <- list(
    list(nrow = 0L, ncol = 2L, nan = 2L),
    list(nrow = -1L, ncol = 2L, nan = 2L),
    list(nrow = NA_integer_, ncol = 2L, nan = 2L),
    list(nrow = 2L, ncol = -3L, nan = 0L),
    list(nrow = 2L, ncol = 0L, nan = 0L),
    list(nrow = 2L, ncol = NA_integer_, nan = 0L)
  )
  for (k in cases) {
    # NAOK = TRUE lets NA_integer_ through to the library, as a careless
    # caller may do.
    res <- .C("Vinter", data, k$nrow, k$ncol, 4L, res = with_sentinels(2, fill = 7),
              NAOK = TRUE, PACKAGE = "compperm")$res
    expect_true(all(is.nan(res[seq_len(k$nan)])), info = deparse(k))
    expect_identical(res[setdiff(1:2, seq_len(k$nan))],
                     rep(7, 2 - k$nan), info = deparse(k))
    expect_sentinels(res, 2)
  }
  # Total zero is valid input: IEEE division gives NaN, R keeps running.
  res <- .C("Vinter", data, 2L, 2L, 0L, res = double(2), PACKAGE = "compperm")$res
  expect_true(all(is.nan(res)))
})
