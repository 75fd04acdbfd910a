# The effects of across and across-within, gathered in the pass that
# counts: formed by default up to the engine's cap of levels x categories
# and not beyond it (where effects = TRUE stops, saying why), the same
# values as the effects' own pass over the same permutations, whatever the
# chunks.

# An across design of `ngrp` groups of two units each over `ncat`
# categories: every category held by some record, every unit by three.
wide_across <- function(ngrp, ncat) {
  nunit <- 2L * ngrp
  n <- max(3L * nunit, ncat)
  unit <- rep_len(seq_len(nunit), n)
  data.frame(k = factor(sprintf("c%04d", rep_len(seq_len(ncat), n))),
             g = factor(sprintf("g%04d", (unit + 1L) %/% 2L)),
             u = factor(sprintf("u%04d", unit)))
}

test_that("under across the default forms the effects up to the cap, and not beyond", {
  cap <- compperm:::engine_facts$effects_cap
  expect_identical(cap, 1e6)
  # 1 000 groups x 1 000 categories: on the cap, formed by default.
  at <- wide_across(1000L, 1000L)
  # (nperm = 9 warns that no p-value can reach 0.05.)
  on <- suppressWarnings(comptest(k ~ g / u, at, null = "across", nperm = 9, seed = 1,
                                  exact = FALSE, progress = FALSE))
  expect_identical(nrow(on$effects), 1000000L)
  # One group more: beyond, none formed by default, and the test still runs.
  beyond <- wide_across(1001L, 1000L)
  off <- suppressWarnings(comptest(k ~ g / u, beyond, null = "across", nperm = 9, seed = 1,
                                   exact = FALSE, progress = FALSE))
  expect_null(off$effects)
  expect_length(off$p.value, 1000L)
  expect_error(comptest(k ~ g / u, beyond, null = "across", nperm = 9, seed = 1,
                        exact = FALSE, effects = TRUE),
               paste("effects = TRUE: the shares of 1 001 groups x 1 000 categories are",
                     "1 001 000 cells, more than the 1 000 000 the engine forms; use",
                     "effects = FALSE"), fixed = TRUE)
})

test_that("counted effects are the own pass's, in one chunk or many", {
  # The effects' own pass over the same permutations (engine_effects, the
  # test seam) against comptest()'s, whose chunks count and gather them at
  # once; by default, by effects = TRUE, whole and cut into small chunks.
  for (null in c("across", "acrosswithin")) {
    f <- if (null == "across") taxon ~ habitat / trap else taxon ~ habitat / site / trap
    auto <- comptest(f, pitfall, null = null, nperm = 299, seed = 8, exact = FALSE,
                     progress = FALSE)
    asked <- with_small_chunks(comptest(f, pitfall, null = null, nperm = 299, seed = 8,
                                        exact = FALSE, progress = FALSE, effects = TRUE))
    expect_identical(auto$effects, asked$effects, info = null)
    codes <- compperm:::comptest_codes(pitfall[all.vars(f)], compperm:::design_terms(f))
    own <- compperm:::combine_effects(list(engine_effects(null, codes, 8, 1, 299, FALSE)),
                                      299)
    expect_identical(auto$effects$observed, as.vector(own$share), info = null)
    expect_identical(auto$effects$mean, as.vector(own$mean), info = null)
    expect_identical(auto$effects$sd, as.vector(own$sd), info = null)
    expect_identical(auto$effects$z, as.vector(own$z), info = null)
  }
})
