# The engine's refusal of a run beyond the memory available names the
# design and the permutations one call keeps: "and 1 permutation" for the
# one-permutation call it sizes, not "1 permutations". Within by records
# keeps a pooled row per permutation, so its words carry the count.
test_that("the storage refusal says 1 permutation in the singular", {
  input <- list(form = "records", cat = c(1L, 2L, 1L, 2L, 1L, 2L, 2L, 1L),
                grp = rep(1:2, each = 4), sub = NULL, unit = rep(1:4, each = 2),
                ncat = 2L, ngrp = 2L, nsub = NA_integer_, nunit = 4L, nrec = 8L,
                nested = FALSE)
  run <- list(null = "within", method = "records", seed = 1, nperm = 99, exact = FALSE,
              exact_max = 1e6, effects = FALSE, keep_rows = FALSE, available = 1,
              local_ns = 0)
  expect_error(compperm:::engine(input, run),
               "4 units in 2 groups x 2 categories and 1 permutation, more than the 1 bytes",
               fixed = TRUE)
})
