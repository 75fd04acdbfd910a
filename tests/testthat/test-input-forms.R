# How comptest() and comptest_pairwise() match their inputs: the rows of a
# count matrix with the rows of `data`, the forms a table of counts may
# take, labels in any encoding, and arguments passed on through `...`.

# Twelve plots in three habitats, as vegan holds BCI and BCI.env: the
# counts a data frame with row names "1" to "12" of its own, the plots'
# data a data frame whose rows keep integer names once reordered.
plots <- function() {
  set.seed(21)
  counts <- as.data.frame(matrix(rpois(12 * 5, 4) + 1, 12, 5,
                                 dimnames = list(NULL, paste0("sp", 1:5))))
  rownames(counts) <- as.character(1:12)
  env <- data.frame(habitat = rep(c("ridge", "slope", "valley"), 4), stringsAsFactors = TRUE)
  counts[env$habitat == "valley", 1:2] <- counts[env$habitat == "valley", 1:2] * 6
  list(counts = counts, env = env[1:12, , drop = FALSE])     # integer names 1..12
}

test_that("rows of a count matrix and of data pair by name where either names its rows", {
  p <- plots()
  BCI <- p$counts
  env <- p$env
  expect_gt(.row_names_info(env), 0L)
  run <- function(M, data)
    comptest(M ~ habitat, data = data, null = "across", nperm = 99, seed = 3,
             adjust = "none", exact = FALSE, progress = FALSE)
  ref <- run(BCI, env)
  o <- order(env$habitat, decreasing = TRUE)
  sorted <- env[o, , drop = FALSE]
  plain_env <- `rownames<-`(env, NULL)                 # automatic names: "1" to "12"
  # Reordered on one side only: refused, naming the first rows that differ
  # and the remedy that fits.
  refused <- list(
    list(BCI, sorted, "row 1 is \"1\" in 'M' but \"3\" in 'data', row 2 \"2\" but \"6\""),
    list(BCI[o, ], env, "row 1 is \"3\" in 'M' but \"1\" in 'data'"),
    list(as.matrix(BCI)[o, ], plain_env, "row 1 is \"3\" in 'M' but \"1\" in 'data'"),
    list(`rownames<-`(as.matrix(BCI), NULL), sorted, "row 1 is \"1\" in 'M' but \"3\" in 'data'"),
    list(`rownames<-`(BCI, NULL), sorted, "row 1 is \"1\" in 'M' but \"3\" in 'data'"),
    # A matrix named by sample beside data that are a subset of rows, or
    # that name no rows: nothing says the rows are the same plots.
    list(`rownames<-`(as.matrix(BCI), sprintf("plot%02d", 1:12)), env,
         "row 1 is \"plot01\" in 'M' but \"1\" in 'data'"),
    list(`rownames<-`(as.matrix(BCI), sprintf("plot%02d", 1:12)), plain_env,
         "row 1 is \"plot01\" in 'M' but \"1\" in 'data'"))
  for (k in seq_along(refused)) {
    cs <- refused[[k]]
    M <- cs[[1]]
    err <- tryCatch(run(M, cs[[2]]), error = conditionMessage)
    expect_match(err, cs[[3]], fixed = TRUE, info = k)
    expect_match(err, "must name the same units in the same order", info = k)
  }
  err <- tryCatch(comptest(BCI ~ habitat, data = sorted, null = "across"),
                  error = conditionMessage)
  expect_match(err, "(12 of the 12 rows differ)", fixed = TRUE)
  expect_match(err, paste("name the rows of 'data' alike: rownames(sorted) <- rownames(BCI);",
                          "if 'data' holds the units of 'BCI' in another order, put them",
                          "in its order: sorted[rownames(BCI), ]"), fixed = TRUE)
  M <- `rownames<-`(as.matrix(BCI), NULL)
  expect_match(tryCatch(comptest(M ~ habitat, data = sorted, null = "across"),
                        error = conditionMessage),
               "name the rows of 'M' alike: rownames(M) <- rownames(sorted)", fixed = TRUE)
  # The remedies give the aligned design's test; names in any order that
  # agree pair the rows by name; no names on either side pair by position.
  # (Units without names are numbered by row number, not by name, so their
  # seeded counts are another draw: only the observed values are compared.)
  same <- function(x, what = c("V", "T", "count"))
    expect_identical(x[what], ref[what])
  same(run(BCI, sorted[rownames(BCI), , drop = FALSE]))
  same(run(BCI[o, ], sorted))
  same(run(as.matrix(BCI), env))
  same(run(`rownames<-`(as.matrix(BCI), NULL), plain_env), c("V", "T"))
  same(run(`rownames<-`(BCI, NULL), plain_env), c("V", "T"))
})

test_that("BCI sorted by habitat is refused, and aligned gives the plots' own test", {
  skip_if_not_installed("vegan")
  data("BCI", "BCI.env", package = "vegan", envir = environment())
  env <- BCI.env[order(BCI.env$Habitat), ]
  sorted_counts <- BCI[order(BCI.env$Habitat), ]
  run <- function(M, data)
    comptest(M ~ Habitat, data = data, null = "across", nperm = 9, seed = 1,
             exact = FALSE, progress = FALSE, adjust = "none")
  expect_error(comptest(BCI ~ Habitat, data = env, null = "across"),
               "row 1 is \"1\" in 'BCI' but \"29\" in 'data'", fixed = TRUE)
  expect_error(comptest(sorted_counts ~ Habitat, data = BCI.env, null = "across"),
               "row 1 is \"29\" in 'sorted_counts' but \"1\" in 'data'", fixed = TRUE)
  ref <- run(BCI, BCI.env)
  expect_equal(unname(ref$T[1]), 0.3114, tolerance = 1e-4)
  expect_identical(run(BCI, env[rownames(BCI), ])$T, ref$T)
  expect_identical(run(sorted_counts, env)$T, ref$T)
})
