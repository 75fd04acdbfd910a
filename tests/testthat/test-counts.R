# Designs given as counts: a units x categories matrix response and long
# counts, against the same data expanded to one record per row.

# A random count design: nunit units (rows) in groups (and subgroups), ncat
# categories, sparse rows of counts; every unit holds records.
count_design <- function(seed, nunit = 24, ncat = 7, ngrp = 3, nsub = 2, max = 30) {
  set.seed(seed)
  M <- matrix(rpois(nunit * ncat, 3) * rbinom(nunit * ncat, 1, 0.6), nunit, ncat)
  M[cbind(seq_len(nunit), sample(ncat, nunit, TRUE))] <- sample(max, nunit, TRUE)
  rownames(M) <- sample(c(letters, LETTERS), nunit)        # labels not in row order
  colnames(M) <- paste0("c", seq_len(ncat))
  units <- data.frame(g = sample(c("x", "Y", "z")[seq_len(ngrp)], nunit, TRUE),
                      s = sample(c("p", "Q")[seq_len(nsub)], nunit, TRUE))
  units$g[seq_len(ngrp)] <- c("x", "Y", "z")[seq_len(ngrp)]
  rownames(units) <- rownames(M)                           # row i of units is row i of M
  list(M = M, units = units)
}

# The records of a count matrix, one row per record, in a shuffled order
# (so that the records form carries no trace of the matrix's layout).
expand_records <- function(M, units, shuffle = TRUE) {
  i <- rep(row(M), M)
  j <- rep(col(M), M)
  rec <- data.frame(cat = factor(colnames(M)[j], levels = colnames(M)),
                    g = units$g[i], s = units$s[i], u = if (is.null(rownames(M))) i else rownames(M)[i])
  if (shuffle) rec <- rec[sample(nrow(rec)), ]
  rec
}

# Records in the order of their units' numbers (by group, then label),
# each unit's records in category order: the order in which the cells
# stand for them, which the records methods that shuffle positions see.
by_unit <- function(rec) rec[order(rec$g, rec$u, method = "radix"), ]

# The long counts of a count matrix, one row per non-zero cell, some cells
# split over two rows, in a shuffled order.
long_counts <- function(M, units) {
  k <- which(M > 0)
  i <- row(M)[k]
  j <- col(M)[k]
  n <- M[k]
  split <- n > 1 & seq_along(n) %% 3 == 0
  part <- pmax(1, n %/% 3)
  long <- data.frame(cat = factor(colnames(M)[c(j, j[split])], levels = colnames(M)),
                     g = units$g[c(i, i[split])], s = units$s[c(i, i[split])],
                     u = rownames(M)[c(i, i[split])],
                     n = c(ifelse(split, n - part, n), part[split]))
  long[sample(nrow(long)), ]
}

test_that("the count forms give the records' observed values and seeded counts", {
  forms <- list(
    list(null = "across", m = M ~ g, r = cat ~ g / u, l = cat ~ g / u),
    list(null = "acrosswithin", m = M ~ g / s, r = cat ~ g / s / u, l = cat ~ g / s / u),
    list(null = "between", method = "tables", m = M ~ g, r = cat ~ g, l = cat ~ g),
    list(null = "within", method = "tables", m = M ~ g, r = cat ~ g / u, l = cat ~ g / u))
  for (seed in 1:3) {
    d <- count_design(seed)
    M <- d$M
    rec <- by_unit(expand_records(M, d$units, shuffle = FALSE))
    long <- long_counts(M, d$units)
    for (f in forms) {
      method <- if (is.null(f$method)) "auto" else f$method
      run <- function(formula, data, ...)
        comptest(formula, data = data, null = f$null, nperm = 199, seed = 7,
                 adjust = "none", exact = FALSE,
                 method = method, keep = TRUE, ...)
      by_rec <- run(f$r, rec)
      by_mat <- run(f$m, d$units)
      by_long <- comptest(f$l, data = long, null = f$null, nperm = 199, seed = 7,
                          adjust = "none", exact = FALSE,
                          method = method, keep = TRUE, counts = n)
      for (x in list(by_mat, by_long)) {
        info <- paste(f$null, "design", seed)
        expect_identical(x$V, by_rec$V, info = info)
        expect_identical(x$T, by_rec$T, info = info)
        expect_identical(x$count, by_rec$count, info = info)
        expect_identical(x$perm, by_rec$perm, info = info)
        expect_identical(x$method, by_rec$method, info = info)
      }
    }
  }
})

test_that("the count forms give the results of records in any order", {
  # Across designs deal out units, and tables depend on the tables alone:
  # the records' order is nothing to them. Within by records shuffles
  # positions, so only its observed values are compared there.
  d <- count_design(4)
  M <- d$M
  cases <- list(list(null = "across", m = M ~ g, r = cat ~ g / u),
                list(null = "acrosswithin", m = M ~ g / s, r = cat ~ g / s / u),
                list(null = "between", m = M ~ g, r = cat ~ g, method = "tables"),
                list(null = "within", m = M ~ g, r = cat ~ g / u, method = "tables"),
                list(null = "within", m = M ~ g, r = cat ~ g / u, method = "records",
                     observed_only = TRUE))
  for (f in cases) {
    method <- if (is.null(f$method)) "auto" else f$method
    a <- comptest(f$m, data = d$units, null = f$null, method = method, nperm = 199,
                  seed = 3, adjust = "none", exact = FALSE)
    for (k in 1:2) {
      b <- comptest(f$r, data = expand_records(M, d$units), null = f$null,
                    method = method, nperm = 199, seed = 3, adjust = "none", exact = FALSE)
      info <- paste(f$null, method)
      expect_identical(a$V, b$V, info = info)
      expect_identical(a$T, b$T, info = info)
      if (!isTRUE(f$observed_only)) expect_identical(a$count, b$count, info = info)
    }
  }
})

test_that("BCI as vegan holds it gives the expanded trees' results under every null model", {
  skip_if_not_installed("vegan")
  data("BCI", "BCI.env", package = "vegan", envir = environment())
  counts <- as.matrix(BCI)
  plot_of <- rep(row(counts), counts)
  trees <- data.frame(
    species = factor(colnames(counts)[rep(col(counts), counts)], levels = colnames(counts)),
    habitat = BCI.env$Habitat[plot_of], plot = rownames(BCI)[plot_of])
  trees <- trees[sample(nrow(trees)), ]                   # in no particular order
  cases <- list(list("between", "tables", species ~ habitat),
                list("across", "records", species ~ habitat / plot),
                list("within", "tables", species ~ habitat / plot))
  for (cs in cases) {
    a <- comptest(BCI ~ Habitat, data = BCI.env, null = cs[[1]], method = cs[[2]],
                  nperm = 99, seed = 11, adjust = "none", exact = FALSE)
    b <- comptest(cs[[3]], data = trees, null = cs[[1]], method = cs[[2]], nperm = 99,
                  seed = 11, adjust = "none", exact = FALSE)
    expect_identical(a$V, b$V, info = cs[[1]])
    expect_identical(a$T, b$T, info = cs[[1]])
    expect_identical(a$count, b$count, info = cs[[1]])
    expect_identical(a$p.value, b$p.value, info = cs[[1]])
  }
})

test_that("a base matrix, a data frame and a dgCMatrix of the same counts are one design", {
  skip_if_not_installed("Matrix")
  d <- count_design(5)
  M <- d$M
  ref <- comptest(M ~ g, data = d$units, null = "across", nperm = 99, seed = 1,
                  adjust = "none", exact = FALSE)
  as_df <- as.data.frame(M)
  rownames(as_df) <- rownames(M)
  sparse <- Matrix::Matrix(M, sparse = TRUE)
  expect_s4_class(sparse, "dgCMatrix")
  storage.mode(M) <- "double"
  for (X in list(as_df, sparse, M)) {
    res <- comptest(X ~ g, data = d$units, null = "across", nperm = 99, seed = 1,
                    adjust = "none", exact = FALSE)
    expect_identical(res[c("V", "T", "count")], ref[c("V", "T", "count")])
  }
  # Explicit zeros of a sparse matrix hold nothing.
  sparse@x[1L] <- 0
  dense <- as.matrix(sparse)
  expect_identical(
    comptest(sparse ~ g, data = d$units, null = "across", nperm = 99, seed = 1,
             adjust = "none", exact = FALSE)$count,
    comptest(dense ~ g, data = d$units, null = "across", nperm = 99, seed = 1,
             adjust = "none", exact = FALSE)$count)
})

test_that("units are labelled by the row names, or by the row numbers", {
  d <- count_design(6)
  M <- d$M
  # Row names order the units: the same rows in another order, the same test.
  o <- sample(nrow(M))
  a <- comptest(M ~ g, data = d$units, null = "across", nperm = 99, seed = 2,
                adjust = "none", exact = FALSE)
  Mo <- M[o, ]
  uo <- d$units[o, ]
  b <- comptest(Mo ~ g, data = uo, null = "across", nperm = 99, seed = 2,
                adjust = "none", exact = FALSE)
  expect_identical(a$count, b$count)
  # Without row names, the row numbers, in numerical order (10 after 9).
  N <- unname(M)
  colnames(N) <- colnames(M)
  rec <- expand_records(N, d$units)
  plain <- d$units
  rownames(plain) <- NULL
  x <- comptest(N ~ g, data = plain, null = "across", nperm = 99, seed = 2,
                adjust = "none", exact = FALSE)
  y <- comptest(cat ~ g / u, data = rec, null = "across", nperm = 99, seed = 2,
                adjust = "none", exact = FALSE)
  expect_identical(x$count, y$count)
  expect_named(x$V, colnames(M))
})

test_that("subset and na.action act on the units, rows of data and of M together", {
  d <- count_design(7, nunit = 30)
  M <- d$M
  units <- d$units
  units$g[c(2, 9)] <- NA
  keep <- !is.na(units$g) & units$s == "p"
  Mk <- M[keep, ]
  a <- comptest(M ~ g, data = units, null = "across", nperm = 99, seed = 4,
                adjust = "none", exact = FALSE,
                subset = s == "p")
  b <- comptest(Mk ~ g, data = units[keep, ], null = "across", nperm = 99, seed = 4,
                adjust = "none", exact = FALSE)
  expect_identical(a[c("V", "T", "count")], b[c("V", "T", "count")])
  expect_equal(a$sizes[["units"]], sum(keep))
  expect_error(comptest(M ~ g, data = units, null = "across", na.action = na.fail),
               "missing")
  # A missing count is an error, not a unit to drop; a dropped unit's is not read.
  M[2, 1] <- NA
  expect_identical(comptest(M ~ g, data = units, null = "across", nperm = 99,
                            seed = 4,
                            adjust = "none", exact = FALSE, subset = s == "p")$count, a$count)
  M[3, 1] <- NA
  expect_error(comptest(M ~ g, data = units, null = "across"),
               "'M' must hold counts, not missing values: M\\[3, 1\\] is NA")
})

test_that("bad counts and mismatched designs stop, naming the argument and the value", {
  d <- count_design(8)
  units <- d$units
  good <- d$M
  long <- long_counts(good, units)
  bad_matrix <- function(i, j, value) { M <- good; M[i, j] <- value; M }
  cases <- list(
    list(M = bad_matrix(4, 2, -1), "'M' must hold counts >= 0: M\\[4, 2\\] is -1"),
    list(M = bad_matrix(5, 3, 2.5), "'M' must hold whole counts.*: M\\[5, 3\\] is 2.5"),
    list(M = bad_matrix(6, 1, Inf), "'M' must hold finite counts: M\\[6, 1\\] is Inf"),
    list(M = bad_matrix(1, 1, NA), "'M' must hold counts, not missing values: M\\[1, 1\\] is NA"),
    list(M = good[-1, ], "'M' has 23 rows and 'data' 24"),
    list(M = good[c(2, 1, 3:24), ],
         sprintf("row 1 is \"%s\" in 'M' but \"%s\" in 'data'",
                 rownames(good)[2], rownames(good)[1])),
    list(M = `[<-`(good, 3, , 0),
         "unit \"[[:alpha:]]\" has no records: all its counts in 'M' are 0"),
    list(M = `rownames<-`(good, rep("a", nrow(good))), "'M' has two rows named \"a\""),
    list(M = matrix(as.character(good), nrow(good)), "'M' must hold counts \\(numbers\\)"),
    list(M = data.frame(a = 1:24, b = letters[1:24]),
         "'M' must hold counts \\(numbers\\): its column \"b\" is character"))
  for (cs in cases) {
    M <- cs$M
    expect_error(comptest(M ~ g, data = if (is.null(cs$units)) units else cs$units,
                          null = "across"), cs[[length(cs)]])
  }
  long$n[5] <- -2
  expect_error(comptest(cat ~ g / u, data = long, null = "across", counts = n),
               sprintf("'n' must hold counts >= 0: n\\[%s\\] is -2", rownames(long)[5]))
  long$n[5] <- 0.5
  expect_error(comptest(cat ~ g / u, data = long, null = "across", counts = n),
               "'n' must hold whole counts")
  long$n[5] <- NA
  expect_error(comptest(cat ~ g / u, data = long, null = "across", counts = n),
               "'n' must hold counts, not missing values")
  long$n <- ifelse(long$u == long$u[1], 0, pmax(1, long$n, na.rm = TRUE))
  expect_error(comptest(cat ~ g / u, data = long, null = "across", counts = n),
               sprintf("unit \"%s\" has no records: all its counts in 'n' are 0", long$u[1]))
  M <- good
  g <- units$g[-1]
  expect_error(comptest(M ~ g, null = "across"),
               "must have one value for each of the 24 rows of 'M'")
  expect_error(comptest(M ~ g, data = units, null = "across", counts = n),
               "'counts' cannot be given with the matrix response 'M'")
})

test_that("counts have no default null model, and the formula names the levels above the units", {
  d <- count_design(9)
  M <- d$M
  long <- long_counts(M, d$units)
  expect_error(comptest(M ~ g, data = d$units),
               "no default null model.*null = \"between\" or null = \"across\" or null = \"within\"")
  expect_error(comptest(M ~ g / s, data = d$units), "null = \"acrosswithin\" for M ~ g/s")
  expect_error(comptest(cat ~ g / u, data = long, counts = n),
               "no default null model.*null = \"across\" or null = \"within\"")
  expect_error(comptest(M ~ g / s, data = d$units, null = "across"),
               "null = \"across\" needs a formula M ~ group, not M ~ g/s")
  units <- cbind(d$units, t = 1)
  expect_error(comptest(M ~ g / s / t, data = units, null = "across"),
               "matrix response must be M ~ group or M ~ group / subgroup")
  expect_error(comptest(M ~ g, data = d$units, null = "acrosswithin"),
               "needs a formula M ~ group / subgroup")
  expect_error(comptest(cat ~ g, data = long, null = "across", counts = n),
               "needs a formula category ~ group / unit")
})

test_that("a count design runs as its records: auto's method, records dealt alike, the bounds", {
  d <- count_design(10)
  M <- d$M
  rec <- expand_records(M, d$units)
  # "auto" chooses by the design, not its form, and the records method
  # deals the records of the counts as it deals the records themselves
  # (in one canonical order, whatever the rows' order).
  for (null in c("between", "within")) for (method in c("auto", "records")) {
    a <- comptest(M ~ g, data = d$units, null = null, method = method, nperm = 99,
                  seed = 5, adjust = "none", exact = FALSE)
    b <- comptest(if (null == "between") cat ~ g else cat ~ g / u, data = rec, null = null,
                  method = method, nperm = 99, seed = 5, adjust = "none", exact = FALSE)
    expect_identical(a[c("V", "T", "count", "method")], b[c("V", "T", "count", "method")],
                     info = paste(null, method))
  }
  # Past the records the method deals (32-bit codes), it is refused and
  # auto takes the tables.
  M[1, 1] <- 3e9
  expect_error(comptest(M ~ g, data = d$units, null = "between", method = "records"),
               "the 3 000 000 624 records of this design are more than 2 147 483 645: use method = \"tables\"")
  expect_identical(comptest(M ~ g, data = d$units, null = "between", nperm = 19,
                            adjust = "none", exact = FALSE)$method, "tables")
  # The records of the counts, or the engine's storage for them, beyond the
  # memory: refused when asked for, left out by auto.
  M[1, 1] <- 2e6
  codes <- compperm:::matrix_codes(M, quote(comptest(M ~ g, data = units)),
                                   list2env(list(M = M, units = d$units)), M ~ g,
                                   list(labels = c("M", "g"), depth = 1L), NULL, d$units)
  input <- compperm:::cells_coded(codes)$input
  run <- compperm:::run_list("within", "records", 5, 99L, FALSE, FALSE, FALSE, input$ncat)
  expect_identical(compperm:::engine(input, run)$design$sizes[["records"]], sum(M))
  run$available <- 5e7
  expect_error(compperm:::engine(input, run),
               "the within test needs 96.0 MB of working storage for 24 units .* more than the 50.0 MB of memory available")
  run$method <- "auto"
  expect_identical(compperm:::engine(input, run)$method, "tables")
})

test_that("print and summary give the design as units x categories and its records", {
  d <- count_design(11)
  M <- d$M
  res <- comptest(M ~ g / s, data = d$units, null = "acrosswithin", nperm = 19, seed = 1,
                  adjust = "none", exact = FALSE)
  total <- formatC(sum(M), format = "d", big.mark = " ")
  expect_output(print(res), sprintf("24 units x 7 categories, %s records; 3 groups, 6 subgroups",
                                    total), fixed = TRUE)
  expect_output(print(summary(res)), "Sizes: +24 units x 7 categories")
  long <- long_counts(M, d$units)
  res <- comptest(cat ~ g, data = long, null = "between", nperm = 19, seed = 1,
                  adjust = "none", exact = FALSE, counts = n)
  expect_output(print(res), sprintf("3 groups x 7 categories, %s records", total),
                fixed = TRUE)
})
