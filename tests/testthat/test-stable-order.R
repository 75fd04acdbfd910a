# stable_order() puts a few values in order by insertion and more by
# sort.list(): both must give sort.list(x, method = "shell")'s permutation,
# ties in their given order, on either side of the switch.
test_that("stable_order is sort.list's stable permutation, ties in their given order", {
  stable_order <- compperm:::stable_order
  set.seed(3)
  cases <- list(
    empty = double(0), one = 5, sorted = c(1, 2, 2, 3), reversed = c(3, 2, 2, 1),
    ties = c(0.2, 0.1, 0.2, 0.1, 0.2), all_equal = rep(7, 6),
    integers = c(3L, 1L, 2L, 1L),
    sixteen = round(runif(16), 1), seventeen = round(runif(17), 1),
    many = sample(5, 40, replace = TRUE) + 0.5)
  for (name in names(cases)) {
    x <- cases[[name]]
    expect_identical(stable_order(x), sort.list(x, method = "shell"), info = name)
  }
})
