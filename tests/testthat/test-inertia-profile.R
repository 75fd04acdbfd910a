# inertia_test() and profile_variance() as users meet them: data far from
# zero or at the ends of double precision, weights of any sum, long runs,
# designs with nothing to permute, tables of the wrong kind; and update()
# of a nested comptest result.

# Map coordinates in metres, 20 sites in two classes, the southern ones
# 60 m further south: the permuted inertias spread over a few hundred m^2
# while the uncentred statistic is about 2.7e13 m^2.
sites <- function() {
  east <- c(-29, -9, 8, -35, 6, 1, 3, 33, -37, 38, -22, -34, -21, 8, 5, -9, -29, -19, 37, 6)
  north <- c(-17, -28, -6, -50, -15, -22, 35, 30, -2, -34, -33, -34, -38, -38, -71, -39,
             -21, -59, -89, -36)
  list(X = cbind(east = 512000 + east, north = 5204000 + north),
       classes = rep(c("north", "south"), each = 10))
}

test_that("the uncentred test counts what the centred one counts, far from zero too", {
  s <- sites()
  for (data in list(s$X, s$X - 5e6, matrix(c(1, 2, 3, 4), ncol = 1))) {
    cls <- if (nrow(data) == 4L) c(1, 1, 2, 2) else s$classes
    w <- seq_len(nrow(data)) / sum(seq_len(nrow(data)))
    q <- c(1, 0.5)[seq_len(ncol(data))]
    centred <- inertia_test(data, cls, row.w = w, col.w = q, nperm = 199, seed = 1)
    raw <- inertia_test(data, cls, row.w = w, col.w = q, nperm = 199, seed = 1,
                        center = FALSE)
    expect_identical(raw$count, centred$count)
    expect_identical(raw$p.value, centred$p.value)
    # The two statistics differ by the weighted mean's squared length, the
    # same for every permutation.
    m <- colSums(data * w) / sum(w)
    shift <- sum(w) * sum(q * m^2)
    expect_equal(unname(raw$statistic), unname(centred$statistic) + shift)
    expect_equal(raw$perm, centred$perm + shift)
  }
  expect_identical(inertia_test(s$X, s$classes, nperm = 199, seed = 1,
                                center = FALSE)$count, 1L)
})

test_that("row weights of any sum centre the columns and scale the statistic", {
  s <- sites()
  X <- s$X - 5e6
  w <- rep(1 / 20, 20)
  one <- inertia_test(X, s$classes, row.w = w, nperm = 99, seed = 3)
  for (total in c(14, 1e-6, 2^40)) {
    res <- inertia_test(X, s$classes, row.w = w * total, nperm = 99, seed = 3)
    expect_equal(unname(res$statistic), total * unname(one$statistic), info = total)
    expect_identical(res$count, one$count, info = total)
  }
})

test_that("tables and weights near the smallest doubles give the test of the rescaled data", {
  set.seed(2)
  cls <- rep(1:2, 8)
  X <- matrix(rnorm(32), 16)
  X[cls == 1, ] <- X[cls == 1, ] + 0.5
  ref <- inertia_test(X, cls, nperm = 499, seed = 3)
  # Factors 2^a on X, 2^b on the row weights (1/16 = 2^-4 each) and 2^c on
  # the column weights scale the statistic by exactly 2^(2a + b + c) while
  # it stays a normal double.
  cases <- list(list(a = 50, b = -1070, c = 0),     # row weights 5e-324
                list(a = -520, b = 0, c = 300),     # squares of X below 1e-308
                list(a = -700, b = 900, c = 0),     # squares of X below 1e-420
                list(a = 400, b = -900, c = -600))
  for (k in cases) {
    info <- sprintf("2^%d X, 2^%d row.w, 2^%d col.w", k$a, k$b, k$c)
    for (center in c(TRUE, FALSE)) {
      res <- inertia_test(X * 2^k$a, cls, row.w = rep(2^(k$b - 4), 16),
                          col.w = rep(2^k$c, 2), nperm = 499, seed = 3, center = center)
      expect_identical(res$count, ref$count, info = info)
      if (center)
        expect_identical(res$perm, ref$perm * 2^(2 * k$a + k$b + k$c), info = info)
    }
  }
  # A statistic below the smallest normal double cannot be given: the
  # error names what to rescale.
  stops <- list(
    list(quote(inertia_test(X * 1e-162, cls)), "'X'"),
    list(quote(inertia_test(X, cls, col.w = c(5e-324, 5e-324))), "'col.w'"),
    list(quote(inertia_test(X, cls, row.w = rep(5e-324, 16))), "'row.w'"),
    list(quote(inertia_test(X * 1e-160, cls, center = FALSE)), "'X'"))
  for (k in stops)
    expect_error(eval(k[[1]]), sprintf(paste("^the inertia underflows double precision",
                                             "\\(about [0-9.e+-]+\\).*rescale %s$"), k[[2]]),
                 info = deparse(k[[1]]))
})

test_that("inertia_test checks the storage of the kept values before the run", {
  X <- matrix(c(1, 2, 3, 4, 2, 7, 1, 8), ncol = 2)
  ns <- asNamespace("compperm")
  kept <- ns$inertia_storage(4L, 2L, 2L, 1e6, keep = TRUE)$bytes
  counted <- ns$inertia_storage(4L, 2L, 2L, 1e6, keep = FALSE)$bytes
  # The values are kept once, plus the copy that gathers them from the chunks.
  expect_gte(kept - counted, 16e6)
  expect_lt(counted, 1e6)
  # Counting only, the storage stops growing with nperm once a run is
  # longer than one call of the engine.
  expect_identical(ns$inertia_storage(4L, 2L, 2L, 1e5, keep = FALSE)$bytes, counted)
  # Under a limit of 2 MB, keeping 200 000 values stops before anything runs;
  # counting them only does not.
  with_namespace_value("memory_available", function(...) 2e6, {
    expect_error(inertia_test(X, c(1, 1, 2, 2), nperm = 2e5, progress = FALSE),
                 paste("^the inertia test needs [0-9.]+ MB of working storage for 4 rows x 2",
                       "columns in 2 classes and 200 000 kept values, more than the 2.0 MB"))
    res <- inertia_test(X, c(1, 1, 2, 2), nperm = 2e5, keep = FALSE, seed = 1,
                        progress = FALSE)
  })
  expect_null(res$perm)
  full <- inertia_test(X, c(1, 1, 2, 2), nperm = 2e5, seed = 1, progress = FALSE)
  expect_identical(res$count, full$count)
  expect_identical(res$p.value, full$p.value)
  expect_identical(res$count, sum(full$perm >= full$statistic * (1 - 1e-9)))
  expect_error(plot(res), "'x' holds no permuted values: run inertia_test\\(\\) with keep = TRUE")
  expect_error(inertia_test(X, c(1, 1, 2, 2), keep = NA), "'keep' must be TRUE or FALSE")
  # Chunked, the counts add up to the same.
  chunked <- with_small_chunks(inertia_test(X, c(1, 1, 2, 2), nperm = 2e5, keep = FALSE,
                                            seed = 1, progress = FALSE))
  expect_identical(chunked$count, full$count)
})

test_that("a design whose every class is one row warns that it has nothing to permute", {
  plain <- "every class has a single row: no permutation can change the classes"
  expect_warning(res <- inertia_test(matrix(c(1, 5, 2, 3), 2), 1:2, nperm = 9),
                 plain)
  expect_identical(res$p.value, 1)
  expect_warning(inertia_test(matrix(1:6, 3), c("a", "b", "c"), nperm = 9), plain)
  # Unused factor levels are no classes.
  expect_warning(inertia_test(matrix(1:6, 3), factor(1:3, levels = 1:5), nperm = 9), plain)
  expect_no_warning(inertia_test(matrix(1:6, 3), c(1, 1, 2), nperm = 9))
})

test_that("profile_variance takes whole counts only, checked cell by cell, without a total", {
  # Three rows of shares: the sum is 3 to the last bit, the cells are not
  # counts.
  shares <- rbind(c(0.2, 0.3, 0.5), c(0.1, 0.6, 0.3), c(0.7, 0.1, 0.2))
  expect_identical(sum(shares), 3)
  remedy <- "pass the counts, or give 'total', the whole number the cells are divided by"
  # The sum is named only when it is not whole either, to all its digits.
  cases <- list(
    list(quote(profile_variance(shares)), "table\\[1, 1\\] is 0.2"),
    list(quote(profile_variance(matrix(c(2.5, 0.5, 1, 1), 2))), "table\\[1, 1\\] is 2.5"),
    list(quote(profile_variance(matrix(c(3, 1, 0, 2, 5, 4), 2) + 0.3)),
         "table\\[1, 1\\] is 3.3, and the table sums to 16.8"),
    list(quote(profile_variance(rbind(c(2, 1), c(0, 1 + 1e-12)))),
         "table\\[2, 2\\] is 1.000000000001, and the table sums to 4.000000000001"))
  for (k in cases)
    expect_error(eval(k[[1]]),
                 paste0("^'table' must hold whole counts when no 'total' is given: ",
                        k[[2]], "; ", remedy, "$"), info = deparse(k[[1]]))
  expect_equal(profile_variance(shares * 10, total = 30), profile_variance(shares, total = 3))
})

test_that("profile_variance names the column or class it cannot take, and takes a Matrix", {
  ids <- data.frame(site = c("a", "b"), ants = c(3, 1), beetles = c(0, 4))
  flags <- data.frame(ants = c(3, 1), wet = factor(c("y", "n")))
  cases <- list(
    list(quote(profile_variance(ids)),
         paste("^'table' must hold counts in every column: its column \"site\" is character;",
               "drop it, or make it the row names \\(rownames\\(table\\) <- table\\$site\\)$")),
    list(quote(profile_variance(flags)), "its column \"wet\" is a factor"),
    list(quote(profile_variance(list(a = 1))),
         "^'table' must be a two-way table, matrix or data frame of counts, not a list$"),
    list(quote(profile_variance(1:4)), "not an integer vector$"),
    list(quote(profile_variance(matrix("1", 2, 2))), "not a character matrix$"),
    list(quote(profile_variance(array(1, c(2, 2, 2)))), "not a 3-way array$"))
  for (k in cases) expect_error(eval(k[[1]]), k[[2]], info = deparse(k[[1]]))
  rownames(ids) <- ids$site
  ids$site <- NULL
  expect_identical(profile_variance(ids), profile_variance(rbind(a = c(ants = 3, beetles = 0),
                                                                 b = c(1, 4))))
  skip_if_not_installed("Matrix")
  x <- rbind(a = c(u = 3, v = 1, w = 0), b = c(1, 0, 2), c = c(0, 0, 5))
  sparse <- Matrix::Matrix(x, sparse = TRUE)
  expect_s4_class(sparse, "dgCMatrix")
  forms <- list(sparse, Matrix::Matrix(x, sparse = FALSE), methods::as(sparse, "TsparseMatrix"),
                methods::as(sparse, "RsparseMatrix"))
  for (M in forms) {
    expect_identical(profile_variance(M), profile_variance(x), info = class(M))
    expect_identical(profile_variance(M, total = 20), profile_variance(x, total = 20),
                     info = class(M))
  }
  # Small tables come back triangular or symmetric.
  tri <- Matrix::Matrix(rbind(c(2, 0), c(1, 3)), sparse = TRUE)
  expect_false(inherits(tri, "dgCMatrix"))
  expect_identical(profile_variance(tri), profile_variance(rbind(c(2, 0), c(1, 3))))
  empty <- Matrix::sparseMatrix(i = c(1, 1), j = c(1, 2), x = c(1, 2), dims = c(2, 2))
  expect_error(profile_variance(empty), "row 2 is empty")
  expect_error(profile_variance(sparse * 0.5), "table\\[1, 1\\] is 1.5")
  expect_error(profile_variance(sparse > 0),
               "^'table' must hold counts \\(numbers\\), not the logical entries of a lgCMatrix: convert it with as\\(table, \"dMatrix\"\\)$")
})

test_that("update() of a nested comptest result keeps the nesting", {
  two <- comptest(taxon ~ habitat / trap, pitfall, null = "across", nperm = 19, seed = 4,
                  adjust = "none")
  same <- list(quote(. ~ .), quote(taxon ~ .), quote(. ~ habitat / trap),
               quote(. ~ habitat + habitat:trap), quote(. ~ (habitat / trap)))
  for (f in same) {
    res <- update(two, eval(f))
    expect_identical(res$formula, taxon ~ habitat / trap, info = deparse(f))
    expect_identical(res$count, two$count, info = deparse(f))
  }
  # Other arguments, with the formula or without it.
  expect_identical(update(two, . ~ ., nperm = 39)$nperm, 39L)
  expect_identical(update(two, . ~ ., null = "within")$null, "within")
  one <- update(two, . ~ . - habitat:trap, null = "between")
  expect_identical(one$formula, taxon ~ habitat)
  expect_identical(one$count, comptest(taxon ~ habitat, pitfall, nperm = 19, seed = 4,
                                       adjust = "none")$count)
  call <- update(two, . ~ ., evaluate = FALSE)
  expect_identical(call$formula, taxon ~ habitat / trap)
  expect_identical(call$nperm, 19)
  # Three levels, and a level added below the units.
  three <- comptest(taxon ~ habitat / site / trap, pitfall, nperm = 19, seed = 2,
                    adjust = "none")
  expect_identical(update(three, . ~ .)$count, three$count)
  expect_identical(update(three, . ~ . - habitat:site:trap, null = "across")$formula,
                   taxon ~ habitat / site)
  deeper <- update(two, . ~ . / site, evaluate = FALSE)
  expect_identical(deeper$formula, taxon ~ habitat / trap / site)
})
