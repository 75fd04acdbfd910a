# Count tables handed to the engine as they are held (the form "table",
# counts.R): every layout of one table -- a dgCMatrix whose columns hold
# their rows out of order and a cell in two entries, the triplets of a
# dgTMatrix with repeated cells, a dgRMatrix, base matrices of doubles and
# of integers, a data frame -- is the design of its long counts, and a bad
# count is named by its place in the table, whatever the order of the
# units.

# A units x categories table of counts, its units (rows named in another
# order than the units are numbered: by group, then label) and its long
# counts, one row per non-zero cell, shuffled.
table_design <- function(seed) {
  set.seed(seed)
  nunit <- 18
  ncat <- 6
  M <- matrix(rpois(nunit * ncat, 2) * rbinom(nunit * ncat, 1, 0.5), nunit, ncat)
  M[cbind(seq_len(nunit), sample(ncat, nunit, TRUE))] <- sample(2:9, nunit, TRUE)
  dimnames(M) <- list(sample(c(letters, LETTERS), nunit), paste0("k", seq_len(ncat)))
  units <- data.frame(g = rep(c("b", "a", "c"), length.out = nunit),
                      s = rep(c("p", "q"), each = 3, length.out = nunit),
                      row.names = rownames(M))
  k <- which(M > 0)
  long <- data.frame(cat = colnames(M)[col(M)[k]], u = rownames(M)[row(M)[k]], n = M[k])
  long$g <- units[long$u, "g"]
  long$s <- units[long$u, "s"]
  list(M = M, units = units, long = long[sample(nrow(long)), ])
}

# The dgCMatrix of M with its columns' rows reversed and the largest count
# of each column split into two entries (1 and the rest), as no Matrix
# constructor makes it: slots set without validity checks.
scrambled_csc <- function(M) {
  S <- Matrix::Matrix(M, sparse = TRUE)
  p <- S@p
  i <- integer(0)
  x <- numeric(0)
  np <- 0L
  for (j in seq_len(ncol(M))) {
    k <- rev(seq.int(p[j] + 1L, length.out = p[j + 1L] - p[j]))
    big <- k[which.max(S@x[k])]
    i <- c(i, S@i[k], S@i[big])
    x <- c(x, replace(S@x[k], k == big, S@x[big] - 1), 1)
    np <- c(np, length(i))
  }
  X <- S
  methods::slot(X, "i", check = FALSE) <- i
  methods::slot(X, "x", check = FALSE) <- x
  methods::slot(X, "p", check = FALSE) <- as.integer(np)
  X
}

test_that("every layout of a count table is the design of its long counts", {
  for (seed in 1:2) {
    d <- table_design(seed)
    M <- d$M
    S <- Matrix::Matrix(M, sparse = TRUE)
    Tm <- as(S, "TsparseMatrix")
    # Repeated triplets: a cell held as 1 and the rest.
    big <- which.max(Tm@x)
    Tm@x[big] <- Tm@x[big] - 1
    Tm@i <- c(Tm@i, Tm@i[big])
    Tm@j <- c(Tm@j, Tm@j[big])
    Tm@x <- c(Tm@x, 1)
    intM <- M
    storage.mode(intM) <- "integer"
    X <- scrambled_csc(M)
    expect_true(any(diff(X@i[seq_len(X@p[2])]) <= 0))   # rows out of order, repeated
    layouts <- list(dgC_scrambled = X, dgT_repeated = Tm, dgR = as(S, "RsparseMatrix"),
                    dense = M, integer = intM, frame = as.data.frame(M))
    for (null in c("between", "across", "within", "acrosswithin")) {
      sub <- null == "acrosswithin"
      run <- function(f, data, ...)
        comptest(f, data = data, null = null, nperm = 199, seed = 3, adjust = "none",
                 exact = FALSE, progress = FALSE, ...)
      ref <- run(if (null == "between") cat ~ g else if (sub) cat ~ g / s / u else cat ~ g / u,
                 d$long, counts = n)
      for (name in names(layouts)) {
        Y <- layouts[[name]]
        got <- run(if (sub) Y ~ g / s else Y ~ g, d$units)
        expect_identical(got[c("V", "T", "count")], ref[c("V", "T", "count")],
                         info = paste(null, name))
        expect_identical(got$sizes[["records"]], ref$sizes[["records"]], info = paste(null, name))
      }
    }
  }
})

test_that("a cell's entries are added up before its count is checked", {
  d <- table_design(3)
  M <- d$M
  # Cell [2, 1] held as M[2, 1] + 1 and -1, the second entry after the
  # column's others: the matrix holds M[2, 1], a whole count, and so does
  # the design. (Checked entry by entry, the -1 was refused.)
  Y <- Matrix::Matrix(`[<-`(M, 2, 1, M[2, 1] + 1), sparse = TRUE)
  end <- Y@p[2L]
  methods::slot(Y, "i", check = FALSE) <- append(Y@i, 1L, after = end)
  methods::slot(Y, "x", check = FALSE) <- append(Y@x, -1, after = end)
  methods::slot(Y, "p", check = FALSE) <- c(0L, Y@p[-1L] + 1L)
  in_cell <- Y@i == 1L & rep(seq_len(ncol(Y)), diff(Y@p)) == 1L
  expect_identical(sum(Y@x[in_cell]), as.double(M[2, 1]))
  run <- function(Z) comptest(Z ~ g, data = d$units, null = "across", nperm = 99, seed = 2,
                              adjust = "none", exact = FALSE, progress = FALSE)
  expect_identical(run(Y)[c("V", "T", "count")], run(M)[c("V", "T", "count")])
})

test_that("the first bad count of the first kind is named by its place in the table", {
  d <- table_design(4)
  good <- d$M
  units <- d$units
  # Row 1 is a unit of group "b", row 2 of group "a", whose units are
  # numbered first: the first bad count in the table (column, then row)
  # is not the first in the order of the units.
  put <- function(...) {
    M <- good
    for (v in list(...)) M[v[1], v[2]] <- v[3]
    M
  }
  cases <- list(
    list(put(c(2, 2, -2), c(1, 1, -1)), "'M' must hold counts >= 0: M\\[1, 1\\] is -1"),
    list(put(c(1, 1, -1), c(6, 3, NA)), "'M' must hold counts, not missing values: M\\[6, 3\\] is NA"),
    list(put(c(2, 1, 2.5), c(3, 4, Inf)), "'M' must hold finite counts: M\\[3, 4\\] is Inf"),
    list(put(c(4, 2, 2^53), c(9, 5, 0.5)), "'M' must hold whole counts: M\\[9, 5\\] is 0.5"),
    list(put(c(2, 1, 2^52), c(7, 2, 2^52), c(1, 2, 2^52)),
         paste("'M' must hold fewer than 2\\^53 = 9007199254740992 records in all:",
               "its counts reach that total at M\\[1, 2\\], which is 4503599627370496")))
  for (cs in cases) for (form in c("dense", "dgC", "dgR", "dgT")) {
    M <- switch(form, dense = cs[[1]], dgC = Matrix::Matrix(cs[[1]], sparse = TRUE),
                dgR = as(Matrix::Matrix(cs[[1]], sparse = TRUE), "RsparseMatrix"),
                dgT = as(Matrix::Matrix(cs[[1]], sparse = TRUE), "TsparseMatrix"))
    expect_error(comptest(M ~ g, data = units, null = "across"), cs[[2]], info = form)
  }
  # A single category with records: the columns without records are not
  # categories.
  M <- good
  M[, 2] <- M[, 2] + 1
  M[, -2] <- 0
  expect_error(comptest(M ~ g, data = units, null = "across"),
               "'M' has a single category with records, \"k2\"", class = "compperm_single_category")
})
