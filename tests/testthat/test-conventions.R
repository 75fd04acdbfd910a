# The results follow R's conventions: inertia_test is an "htest", both
# results become data frames, and tidy() and glance() work on both once the
# generics package is loaded.

test_that("inertia_test is an htest whose fields agree with its own", {
  res <- inertia_test(matrix(c(1, 2, 3, 4, 2, 2), ncol = 2), c(1, 1, 2),
                      nperm = 19, seed = 3)
  expect_s3_class(res, c("inertia_test", "htest"), exact = TRUE)
  expect_identical(res$statistic, c(inertia = res$statistic[["inertia"]]))
  expect_identical(res$parameter, c(nperm = 19L))
  expect_identical(res$p.value, (res$count + 1) / 20)
  expect_identical(res$alternative, "greater")
  expect_identical(res$method, "Permutation test of between-class inertia")
  expect_identical(res$data.name, "matrix(c(1, 2, 3, 4, 2, 2), ncol = 2)")
  # stats' own printing of an htest reads the same fields.
  shown <- capture.output(stats:::print.htest(res))
  expect_match(shown, "inertia = ", all = FALSE, fixed = TRUE)
  expect_match(shown, "alternative hypothesis: greater", all = FALSE, fixed = TRUE)
  # Its own print still names the design and the seed.
  expect_output(print(res), "3 rows, 2 columns, 2 classes")
  expect_output(print(res), "seed = 3")
  df <- as.data.frame(res)
  expect_identical(nrow(df), 1L)
  expect_identical(df[c("statistic", "count", "p.value", "nperm", "seed")],
                   data.frame(statistic = unname(res$statistic), count = res$count,
                              p.value = res$p.value, nperm = 19L, seed = 3))
  expect_identical(unlist(df[c("rows", "columns", "classes")]),
                   c(rows = 3L, columns = 2L, classes = 2L))
})

test_that("tidy and glance give one row per term and one per run", {
  skip_if_not_installed("generics")
  res <- comptest(taxon ~ habitat / trap, pitfall, null = "across", nperm = 19,
                  seed = 4, adjust = "holm")
  k <- length(res$V)
  td <- generics::tidy(res)
  expect_identical(td$term, c(names(res$V), "T1", "T2", "T3"))
  expect_identical(td$type, rep(c("category", "summary"), c(k, 3L)))
  expect_identical(td$statistic, unname(c(res$V, res$T)))
  expect_identical(td$p.value, unname(c(res$p.value, res$T.p.value)))
  expect_identical(td$adj.p.value, c(unname(res$p.adjusted), NA, NA, NA))
  expect_identical(td$count, unname(res$count))
  gl <- generics::glance(res)
  expect_identical(nrow(gl), 1L)
  expect_identical(as.data.frame(gl[c("null", "method", "adjust", "nperm", "seed")]),
                   data.frame(null = "across", method = res$method, adjust = "holm",
                              nperm = 19L, seed = 4))
  expect_identical(unlist(gl[c("nobs", "groups", "subgroups", "units", "categories")]),
                   setNames(res$sizes, c("nobs", names(res$sizes)[-1L])))
  expect_identical(unlist(gl[c("T1", "T2", "T3")]), res$T)
  expect_identical(unname(unlist(gl[c("T1.p.value", "T2.p.value", "T3.p.value")])),
                   unname(res$T.p.value))

  it <- inertia_test(matrix(c(1, 2, 3, 4), ncol = 1), c(1, 1, 2, 2), nperm = 9, seed = 1)
  ti <- generics::tidy(it)
  expect_identical(as.data.frame(ti[c("statistic", "count", "p.value", "parameter",
                                      "method", "alternative")]),
                   data.frame(statistic = 1, count = it$count, p.value = it$p.value,
                              parameter = 9L, method = it$method,
                              alternative = "greater"))
  gi <- as.data.frame(generics::glance(it))
  names(gi)[names(gi) == "nobs"] <- "rows"
  expect_identical(gi, as.data.frame(it))
})
