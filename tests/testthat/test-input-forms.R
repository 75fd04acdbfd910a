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

test_that("every Matrix of numbers, sparse in any form or dense, is the design of its cells", {
  skip_if_not_installed("Matrix")
  # A square table (6 units, 6 categories) so that the symmetric and
  # triangular forms exist; Matrix() picks the class from its shape.
  set.seed(8)
  low <- matrix(rpois(36, 3), 6)
  low[upper.tri(low)] <- 0
  diag(low) <- diag(low) + 1
  sym <- low + t(low)
  units <- data.frame(g = rep(c("a", "b", "c"), 2))
  unit_diag <- new("dtCMatrix", i = c(1L, 2L, 4L), p = c(0L, 1L, 2L, 2L, 3L, 3L, 3L),
                   x = c(4, 2, 7), Dim = c(6L, 6L), uplo = "L", diag = "U")
  # Triplets may name a cell twice; its entries add up (3 - 1 = 2 here).
  trip <- Matrix::sparseMatrix(i = c(1, 1, 2:6, 3), j = c(1, 1, 2:6, 1),
                               x = c(3, -1, 1, 5, 2, 2, 4, 6), repr = "T")
  cases <- list(
    list(Matrix::Matrix(low, sparse = TRUE), "dtCMatrix"),
    list(Matrix::Matrix(sym, sparse = TRUE), "dsCMatrix"),
    list(as(Matrix::Matrix(low, sparse = TRUE), "RsparseMatrix"), "dtRMatrix"),
    list(as(Matrix::Matrix(sym, sparse = TRUE), "TsparseMatrix"), "dsTMatrix"),
    list(as(as(Matrix::Matrix(sym + 1, sparse = TRUE), "generalMatrix"), "RsparseMatrix"),
         "dgRMatrix"),
    list(unit_diag, "dtCMatrix"),
    list(trip, "dgTMatrix"),
    list(Matrix::Matrix(sym + 1), "dsyMatrix"),
    list(Matrix::Matrix(low), "dtrMatrix"),
    list(Matrix::Matrix(diag(1:6)), "ddiMatrix"))
  run <- function(M)
    comptest(M ~ g, data = units, null = "across", nperm = 99, seed = 5,
             adjust = "none", exact = FALSE, progress = FALSE)
  for (cs in cases) {
    X <- cs[[1]]
    expect_identical(class(X)[1], cs[[2]])
    dense <- as.matrix(X)
    expect_identical(run(X)[c("V", "T", "count", "sizes")],
                     run(dense)[c("V", "T", "count", "sizes")], info = cs[[2]])
  }
  expect_identical(sum(as.matrix(trip)[1, ]), 2)
  # Names are carried; a missing entry stops at its place.
  named <- Matrix::Matrix(low, sparse = TRUE,
                          dimnames = list(sprintf("u%d", 1:6), sprintf("k%d", 1:6)))
  expect_s4_class(named, "dtCMatrix")
  expect_named(comptest(named ~ g, data = `rownames<-`(units, rownames(named)),
                        null = "across", nperm = 9, progress = FALSE)$V, sprintf("k%d", 1:6))
  trip@x[5] <- NA
  expect_error(run(trip), "'M' must hold counts, not missing values: M\\[4, 4\\] is NA")
  # Entries that are not numbers are refused with a conversion that works.
  flags <- Matrix::Matrix(low > 2, sparse = TRUE)
  expect_error(comptest(flags ~ g, data = units, null = "across"),
               "not the logical entries of a ltCMatrix: convert it with as\\(flags, \"dMatrix\"\\)")
  flags <- as(flags, "dMatrix")
  expect_s3_class(suppressWarnings(comptest(flags ~ g, data = units, null = "across",
                                            nperm = 9, progress = FALSE)), "comptest")
})

test_that("labels of any encoding, declared or not, are ordered by their bytes in every locale", {
  skip_if_not_installed("processx")
  # Pitfall traps at ponds and meadows, labels with accents, as a file
  # holds them: once in UTF-8, once in Latin-1. Read without `encoding =`
  # their strings declare no encoding; with it, they declare one.
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  set.seed(4)
  habitat <- rep(c("\u00c9tang", "M\u00fcllerwiese", "Zaun"), each = 4)
  plot <- paste0(c("\u00e9", "o", "\u00f6", "a"), rep(1:3, each = 4))
  traps <- data.frame(habitat = rep(habitat, each = 6), plot = rep(plot, each = 6),
                      taxon = sample(c("K\u00e4fer", "Spinne", "Ameise", "\u00c4sche"), 72, TRUE))
  utf8 <- file.path(dir, "utf8.csv")
  latin1 <- file.path(dir, "latin1.csv")
  write.csv(traps, utf8, row.names = FALSE, fileEncoding = "UTF-8")
  write.csv(traps, latin1, row.names = FALSE, fileEncoding = "latin1")
  script <- file.path(dir, "run.R")
  writeLines(c(
    "library(compperm)",
    "args <- commandArgs(TRUE)",
    "run <- function(file, encoding = 'unknown') {",
    "  d <- read.csv(file, encoding = encoding, colClasses = 'character')",
    "  r <- comptest(taxon ~ habitat / plot, data = d, null = 'across', nperm = 199,",
    "                seed = 9, exact = FALSE, adjust = 'none', progress = FALSE)",
    "  list(V = unname(r$V), count = unname(r$count), names = lapply(names(r$V), charToRaw),",
    "       encoding = unique(Encoding(d$taxon)))",
    "}",
    "out <- list(utf8 = run(args[1]), utf8_declared = run(args[1], 'UTF-8'),",
    "            latin1 = run(args[2]), latin1_declared = run(args[2], 'latin1'))",
    "saveRDS(out, args[3])"), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  locales <- c("C", "C.UTF-8")
  runs <- lapply(locales, function(locale) {
    rds <- file.path(dir, paste0(locale, ".rds"))
    res <- processx::run(rscript, c(script, utf8, latin1, rds), error_on_status = FALSE,
                         env = c("current", LC_ALL = locale,
                                 R_LIBS = paste(.libPaths(), collapse = ":")))
    expect_identical(res$status, 0L, info = paste(locale, res$stderr))
    if (res$status == 0L) readRDS(rds)
  })
  skip_if(any(vapply(runs, is.null, NA)), "a child run failed")
  names(runs) <- locales
  x <- runs[["C"]]
  expect_true(all(c("latin1", "UTF-8") %in% c(x$latin1_declared$encoding,
                                               x$utf8_declared$encoding)))
  expect_identical(x$utf8$encoding, "unknown")
  # The same in every locale.
  expect_identical(runs[["C.UTF-8"]], x)
  # The same bytes declared or not, and declared Latin-1 translated to
  # those UTF-8 bytes: one test.
  for (form in c("utf8_declared", "latin1_declared"))
    expect_identical(x[[form]][c("V", "count", "names")], x$utf8[c("V", "count", "names")],
                     info = form)
  # Undeclared Latin-1 is taken as its own bytes, each level named by them,
  # and every form's levels are in the order of their bytes.
  latin1_bytes <- lapply(iconv(vapply(x$utf8$names, rawToChar, ""), "UTF-8", "latin1"),
                         charToRaw)
  expect_setequal(x$latin1$names, latin1_bytes)
  for (form in names(x)) {
    keys <- vapply(x[[form]]$names, function(r) paste(sprintf("%02x", as.integer(r)),
                                                      collapse = ""), "")
    expect_identical(keys, sort(keys, method = "radix"), info = form)
  }
  # Single-byte locales key every string rather than the distinct ones (no
  # such locale need be installed here): both ways give the same codes.
  mixed <- c("M\xfcller", "M\xc3\xbcller", "M\xfcller", "\xc9tang", "abc", NA, "M\xc3\xbcller")
  Encoding(mixed) <- c("latin1", "unknown", "unknown", "unknown", "unknown", "unknown", "UTF-8")
  by_string <- compperm:::string_codes(mixed, by_string = TRUE)
  expect_identical(compperm:::string_codes(mixed, by_string = FALSE), by_string)
  expect_identical(by_string$codes, c(1L, 1L, 2L, 4L, 3L, NA, 1L))
})

# A count design of 18 units in three groups, as a named matrix with its
# units' data, and the same counts as records and as long counts.
three_groups <- function() {
  set.seed(13)
  M <- matrix(rpois(18 * 5, 3), 18, 5, dimnames = list(sprintf("u%02d", 1:18), paste0("c", 1:5)))
  M[, 1] <- M[, 1] + 1
  units <- data.frame(g = rep(c("p", "q", "r"), 6), s = rep(c("in", "out"), each = 9),
                      row.names = rownames(M))
  M[units$g == "r", 2] <- M[units$g == "r", 2] + 4
  k <- which(M > 0)
  long <- data.frame(cat = factor(colnames(M)[col(M)[k]], levels = colnames(M)),
                     g = units$g[row(M)[k]], s = units$s[row(M)[k]],
                     u = rownames(M)[row(M)[k]], n = M[k])
  rec <- long[rep(seq_len(nrow(long)), long$n), c("cat", "g", "s", "u")]
  list(M = M, units = units, long = long, rec = rec)
}

test_that("comptest_pairwise takes every input form that comptest takes", {
  skip_if_not_installed("Matrix")
  d <- three_groups()
  M <- d$M
  S <- Matrix::Matrix(M, sparse = TRUE)
  units <- d$units
  long <- d$long
  rec <- d$rec
  tab <- function(pw) pw[c("pair", "term", "observed", "p.value", "p.adjusted", "seed")]
  pw <- function(...) comptest_pairwise(..., nperm = 99, seed = 6, exact = FALSE, progress = FALSE)
  cases <- list(
    across = list(list(cat ~ g / u, rec), list(M ~ g, units), list(S ~ g, units),
                  list(cat ~ g / u, long, counts = quote(n))),
    between = list(list(cat ~ g, rec), list(M ~ g, units), list(S ~ g, units),
                   list(cat ~ g, long, counts = quote(n))))
  for (null in names(cases)) {
    forms <- cases[[null]]
    run <- function(f, ...) {
      args <- c(f, list(null = null, method = if (null == "between") "tables" else "auto", ...))
      do.call(pw, args)
    }
    ref <- run(forms[[1]])
    sub_ref <- run(forms[[1]], subset = quote(s == "in"))
    expect_false(anyNA(ref$p.value))
    for (k in 2:4) {
      info <- paste(null, k)
      expect_identical(tab(run(forms[[k]])), tab(ref), info = info)
      expect_identical(tab(run(forms[[k]], subset = quote(s == "in"))), tab(sub_ref), info = info)
    }
  }
  # Each pair of a matrix response is the test of its two groups' units.
  table <- pw(M ~ g, units, null = "across")
  keep <- units$g %in% c("p", "r")
  Mk <- M[keep, ]
  one <- comptest(Mk ~ g, units[keep, ], null = "across", nperm = 99, exact = FALSE,
                  seed = compperm:::pair_seed(6, 1, 3), adjust = "none", progress = FALSE)
  expect_identical(table$p.value[table$pair == "p vs r"], unname(c(one$p.value, one$T.p.value)))
})

test_that("comptest and comptest_pairwise take their arguments through a wrapper's dots", {
  d <- three_groups()
  long <- d$long
  M <- d$M
  units <- d$units
  direct <- comptest(cat ~ g / u, data = long, null = "across", counts = n,
                     subset = s == "in", nperm = 99, seed = 2, progress = FALSE)
  dots <- function(...) comptest(...)
  nested <- function(...) dots(...)
  named <- function(d, ...) comptest(cat ~ g / u, data = d, null = "across", ...)
  for (res in list(
    dots(cat ~ g / u, data = long, null = "across", counts = n, subset = s == "in",
         nperm = 99, seed = 2, progress = FALSE),
    nested(cat ~ g / u, data = long, null = "across", counts = n, subset = s == "in",
           nperm = 99, seed = 2, progress = FALSE),
    named(long, counts = n, subset = s == "in", nperm = 99, seed = 2, progress = FALSE)))
    expect_identical(res[c("V", "T", "count", "sizes")], direct[c("V", "T", "count", "sizes")])
  m_direct <- comptest(M ~ g, data = units, null = "across", subset = s == "out",
                       nperm = 99, seed = 2, progress = FALSE)
  expect_identical(dots(M ~ g, data = units, null = "across", subset = s == "out",
                        nperm = 99, seed = 2, progress = FALSE)$count, m_direct$count)
  pw_dots <- function(...) comptest_pairwise(...)
  expect_identical(
    pw_dots(cat ~ g / u, long, null = "across", counts = n, sub = s == "in", nperm = 99,
            seed = 4, progress = FALSE),
    comptest_pairwise(cat ~ g / u, long, null = "across", counts = n, subset = s == "in",
                      nperm = 99, seed = 4, progress = FALSE))
})

test_that("a pair whose records hold one category is NA with a warning; the others are tested", {
  d <- data.frame(k = c(rep("a", 8), rep(c("a", "b"), 4)),
                  g = rep(c("x", "y", "z"), c(4, 4, 8)),
                  u = rep(1:8, each = 2))
  M <- unclass(table(paste(d$g, d$u), d$k))
  units <- data.frame(g = sub(" .*", "", rownames(M)), row.names = rownames(M))
  forms <- list(records = list(k ~ g, d, null = "between"),
                matrix = list(M ~ g, units, null = "across"))
  for (form in names(forms)) {
    run <- function() do.call(comptest_pairwise,
                              c(forms[[form]], nperm = 99, seed = 1, progress = FALSE))
    seen <- character(0)
    pw <- withCallingHandlers(run(), warning = function(w) {
      seen <<- c(seen, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    expect_match(seen, "pair \"x vs y\" is not tested: '(k|M)' has a single category.*\"a\"",
                 all = FALSE, info = form)
    xy <- pw[pw$pair == "x vs y", ]
    expect_identical(nrow(xy), 5L)                        # a, b, T1, T2, T3
    expect_true(all(is.na(xy$observed) & is.na(xy$p.value) & is.na(xy$p.adjusted)),
                info = form)
    expect_false(anyNA(pw$p.value[pw$pair != "x vs y"]), info = form)
    # Holm over the two pairs tested.
    for (term in unique(pw$term))
      expect_identical(pw$p.adjusted[pw$term == term],
                       p.adjust(pw$p.value[pw$term == term], "holm"), info = term)
  }
})
