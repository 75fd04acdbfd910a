# `permutations =` as vegan users write it: a number, or a permute::how()
# of free permutation, read as the null model that permutes the same way;
# every other how() refused saying what to write.

perm_fixture <- function() {
  set.seed(8)
  M <- matrix(rpois(40, rep(c(12, 6, 4, 8, 9, 3, 6, 7), each = 5)), nrow = 10,
              dimnames = list(sprintf("p%02d", 1:10), sprintf("sp%d", 1:4)))
  list(M = M, env = data.frame(habitat = rep(c("ridge", "valley"), each = 5),
                               block = rep(c("n", "s"), 5), row.names = rownames(M)))
}

test_that("a number and a free how() are nperm and the across (or between) null model", {
  skip_if_not_installed("permute")
  f <- perm_fixture()
  M <- f$M
  ref <- comptest(M ~ habitat, data = f$env, null = "across", nperm = 199, seed = 4,
                  exact = FALSE, progress = FALSE)
  for (p in list(permute::how(nperm = 199), 199)) {
    res <- if (is.numeric(p))
             comptest(M ~ habitat, data = f$env, null = "across", permutations = p,
                      seed = 4, exact = FALSE, progress = FALSE)
           else comptest(M ~ habitat, data = f$env, permutations = p, seed = 4,
                         exact = FALSE, progress = FALSE)
    for (k in c("null", "nperm", "T", "T.p.value", "count")) expect_identical(res[[k]], ref[[k]])
  }
  # Records of category ~ group are the units of a free permutation.
  d <- data.frame(taxon = rep(colnames(M), colSums(M)),
                  habitat = rep(rep(f$env$habitat, 4), as.vector(M)))
  res <- comptest(taxon ~ habitat, data = d, permutations = permute::how(nperm = 99),
                  seed = 2, progress = FALSE, adjust = "none")
  expect_identical(res$null, "between")
  expect_equal(res$nperm, 99)
})

test_that("a how() that no null model permutes like is refused, saying what to write", {
  skip_if_not_installed("permute")
  f <- perm_fixture()
  M <- f$M
  run <- function(...) comptest(M ~ habitat, data = f$env, progress = FALSE, ...)
  cases <- list(
    list(list(permutations = permute::how(within = permute::Within(type = "series"))),
         "permutes within by type \"series\""),
    list(list(permutations = permute::how(plots = permute::Plots(strata = f$env$block,
                                                                 type = "free"))),
         "permutes whole plots by type \"free\""),
    list(list(permutations = permute::how(blocks = f$env$block)),
         "how(blocks = ) is not read: write the blocks as the formula's outer term"),
    list(list(permutations = permute::how(plots = permute::Plots(strata = f$env$block))),
         "how(blocks = ) is not read: write the blocks as the formula's outer term"),
    list(list(permutations = permute::how(), null = "across"),
         "by 'null' or by a how() in 'permutations', not both"),
    list(list(permutations = 99, nperm = 99, null = "across"),
         "by 'nperm' or by 'permutations', not both"),
    list(list(permutations = matrix(1:10, 1), null = "across"),
         "'permutations' must be a number of permutations or a permute::how() design"))
  for (k in cases)
    expect_error(do.call(run, k[[1]]), k[[2]], fixed = TRUE)
  expect_error(comptest(M ~ block / habitat, data = f$env, permutations = permute::how()),
               "for units in subgroups use null = \"acrosswithin\"", fixed = TRUE)
})
