# comptest_pairwise(): each pair of groups tested on its own records or
# units under a seed derived from the run's, Holm over the pairs within
# each term, NA for a category neither group has, and the refusals.

test_that("each pair's p-values are those of a run on the two groups under the derived seed", {
  for (null in c("between", "across")) {
    f <- if (null == "between") taxon ~ habitat else taxon ~ habitat / trap
    pw <- comptest_pairwise(f, pitfall, null = null, nperm = 199, seed = 12,
                            progress = FALSE)
    groups <- levels(pitfall$habitat)
    for (a in 1:2) for (b in (a + 1):3) {
      d <- pitfall[pitfall$habitat %in% groups[c(a, b)], ]
      s <- compperm:::pair_seed(12, a, b)
      res <- comptest(f, d, null = null, nperm = 199, seed = s, adjust = "none",
                      progress = FALSE)
      rows <- pw[pw$group1 == groups[a] & pw$group2 == groups[b], ]
      expect_identical(rows$term, c(names(res$V), "T1", "T2", "T3"), info = null)
      expect_identical(rows$p.value, unname(c(res$p.value, res$T.p.value)), info = null)
      expect_identical(rows$observed, unname(c(res$V, res$T)), info = null)
      expect_identical(unique(rows$seed), s)
    }
    # Holm over the three pairs, term by term.
    for (term in unique(pw$term))
      expect_identical(pw$p.adjusted[pw$term == term],
                       p.adjust(pw$p.value[pw$term == term], "holm"), info = term)
    # The whole table again from the same seed.
    expect_identical(comptest_pairwise(f, pitfall, null = null, nperm = 199, seed = 12,
                                       progress = FALSE), pw)
  }
  expect_identical(compperm:::pair_seed(2^53 - 1, 1, 2), 2^32 + 1)
  expect_identical(compperm:::pair_seed(5, 2, 3), 5 + 2 * 2^32 + 3)
})

test_that("a category absent from both groups of a pair is NA there", {
  d <- data.frame(k = c("a", "b", "a", "b", "c", "a", "c", "b", "a", "b", "a", "b"),
                  g = rep(c("x", "y", "z"), each = 4))
  d$k[d$g != "y"][d$k[d$g != "y"] == "c"] <- "a"
  d$k[d$g == "y"] <- c("c", "a", "c", "b")
  pw <- suppressWarnings(comptest_pairwise(k ~ g, d, nperm = 99, seed = 1, progress = FALSE))
  xz <- pw[pw$pair == "x vs z" & pw$term == "c", ]
  expect_true(is.na(xz$p.value) && is.na(xz$observed) && is.na(xz$p.adjusted))
  expect_false(anyNA(pw$p.value[pw$term == "c" & pw$pair != "x vs z"]))
  out <- capture.output(print(pw))
  expect_match(out, "Holm over the pairs, within each term", all = FALSE)
  expect_match(out, "x vs z +c +NA +NA +NA", all = FALSE)
})

test_that("within and across-within are refused, as are fewer than three groups", {
  expect_error(comptest_pairwise(taxon ~ habitat / trap, pitfall, null = "within"),
               "under \"within\" the permutations stay inside each group")
  expect_error(comptest_pairwise(taxon ~ habitat / site / trap, pitfall),
               "under \"acrosswithin\"")
  two <- pitfall[pitfall$habitat != "woodland", ]
  expect_error(comptest_pairwise(taxon ~ habitat, droplevels(two)), "has 2 groups")
  expect_warning(comptest_pairwise(taxon ~ habitat, pitfall, nperm = 49, seed = 1,
                                   progress = FALSE),
                 "no p-value adjusted over the 3 pairs can be below 3 / 50")
})
