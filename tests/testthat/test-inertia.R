# testinter (between-class inertia) through .C, as user code calls it.

call_inertia <- function(npermut, t, res, nrowwt = length(t$rowwt),
                         ncolwt = length(t$colwt),
                         nrowclass = length(t$rowclass),
                         nrow = t$nrow, ncol = t$ncol, nclass = t$nclass) {
  .C("testinter", as.integer(npermut), rowwt = as.double(t$rowwt),
     as.integer(nrowwt), colwt = as.double(t$colwt), as.integer(ncolwt),
     as.integer(nclass), rowclass = as.double(t$rowclass),
     as.integer(nrowclass), data = as.double(t$data), as.integer(nrow),
     as.integer(ncol), res = res, NAOK = TRUE, PACKAGE = "compperm")
}

# (1, 2, 3, 4) as 4 x 1, weights 1/4, classes (1, 1, 2, 2): 7.25.
four <- list(data = 1:4, rowwt = rep(.25, 4), colwt = 1,
             rowclass = c(1, 1, 2, 2), nrow = 4, ncol = 1, nclass = 2)

test_that("testinter returns the observed and every permuted statistic", {
  np <- 6L
  out <- call_inertia(np, four, with_sentinels(np + 1))
  expect_identical(out$res[1], 7.25)
  expect_sentinels(out$res, np + 1)
  # Dealing the four rows to the class positions gives one of three
  # partitions: {1,2}{3,4}, {1,3}{2,4} or {1,4}{2,3}.
  expect_true(all(out$res[2:(np + 1)] %in% c(7.25, 6.5, 6.25)))
  expect_identical(out$data, as.double(four$data))
  expect_identical(out$rowwt, four$rowwt)
  expect_identical(out$rowclass, four$rowclass)
  centred <- modifyList(four, list(data = c(-1.5, -0.5, 0.5, 1.5)))
  expect_identical(call_inertia(0L, centred, double(1))$res, 1)
  # npermut <= 0: position 0 only.
  expect_identical(call_inertia(-1L, four, with_sentinels(1))$res,
                   c(7.25, with_sentinels(0)))
})

test_that("testinter marks bad sizes and class codes with NaN", {
  cases <- list(
    list(what = "class NaN", rowclass = c(1, NaN, 2, 2)),
    list(what = "class NA", rowclass = c(1, NA, 2, 2)),
    list(what = "class 0.5", rowclass = c(1, 0.5, 2, 2)),
    list(what = "class above nclass", rowclass = c(1, 1, 3, 2)),
    list(what = "class huge", rowclass = c(1, 1, 1e300, 2)),
    list(what = "class Inf", rowclass = c(1, 1, Inf, 2))
  )
  for (k in cases) {
    t <- modifyList(four, k[-1])
    r <- call_inertia(3L, t, with_sentinels(4))$res
    expect_true(all(is.nan(r[1:4])), info = k$what)
    expect_sentinels(r, 4)
  }
  sizes <- list(
    list(what = "nrowwt", nrowwt = 3), list(what = "ncolwt", ncolwt = 2),
    list(what = "nrowclass", nrowclass = 5), list(what = "nrow 0", nrow = 0),
    list(what = "nrow NA", nrow = NA), list(what = "ncol negative", ncol = -1),
    list(what = "nclass 0", nclass = 0), list(what = "nclass NA", nclass = NA)
  )
  for (k in sizes) {
    args <- c(list(3L, four, with_sentinels(4)), k[-1])
    r <- do.call(call_inertia, args)$res
    expect_true(all(is.nan(r[1:4])), info = k$what)
    expect_sentinels(r, 4)
  }
})
