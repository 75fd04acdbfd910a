# One design, every form it can be given in: records in two row orders, a
# units x categories table of counts (base matrix, data frame, dgCMatrix)
# and long counts (counts = n). A design is what the tests answer, not its
# form: for every null model and every method that serves it, every form
# gives the same observed values, runs the same method and, under one
# seed, the same counts; small count designs are enumerated and warned
# about as their records are; effects on counts are those of the records.

# A nested design: groups g1, g2, g3, each with subgroups s1 and s2 of
# three units (u01 to u18, labels unique over the design, so that a count
# table names its rows by them), categories a to e whose shares drift
# from group to group and unit to unit, 3 to 12 records a unit. Returns
# the records in two unrelated row orders, the units' table of counts (rows
# named by unit) with the units' terms, and the long counts (one row per
# non-zero cell, in a shuffled order, some cells split over two rows).
design_forms <- function(units_per_sub = 3L, ngrp = 3L, nsub = 2L, seed = 26) {
  set.seed(seed)
  nunit <- ngrp * nsub * units_per_sub
  unit <- sprintf("u%02d", seq_len(nunit))
  unit_grp <- sprintf("g%d", (seq_len(nunit) - 1L) %/% (nsub * units_per_sub) + 1L)
  unit_sub <- sprintf("s%d", (seq_len(nunit) - 1L) %/% units_per_sub %% nsub + 1L)
  size <- sample(3:12, nunit, replace = TRUE)
  u <- rep(seq_len(nunit), size)
  tilt <- (as.integer(factor(unit_grp)) - 2) + stats::rnorm(nunit, sd = 0.7)
  cat <- letters[pmin(5L, pmax(1L, round(3 + tilt[u] + stats::rnorm(length(u)))))]
  records <- data.frame(category = cat, group = unit_grp[u], sub = unit_sub[u],
                        unit = unit[u], stringsAsFactors = FALSE)
  M <- unclass(table(factor(records$unit, unit), factor(records$category, letters[1:5])))
  M <- matrix(as.double(M), nunit, 5L, dimnames = list(unit, letters[1:5]))
  units <- data.frame(group = unit_grp, sub = unit_sub, row.names = unit,
                      stringsAsFactors = FALSE)
  k <- which(M > 0)
  split <- M[k] > 1 & seq_along(k) %% 3L == 0L
  part <- pmax(1, M[k] %/% 3)
  cells <- c(k, k[split])
  long <- data.frame(category = colnames(M)[col(M)[cells]],
                     group = unit_grp[row(M)[cells]], sub = unit_sub[row(M)[cells]],
                     unit = unit[row(M)[cells]],
                     n = c(ifelse(split, M[k] - part, M[k]), part[split]),
                     stringsAsFactors = FALSE)
  list(records = records[sample(nrow(records)), ],
       records2 = records[sample(nrow(records)), ],
       M = M, units = units, long = long[sample(nrow(long)), ])
}

# The forms a design is given in, by name.
forms <- c("records", "records2", "matrix", "data frame", "dgCMatrix", "long")

# comptest() of design d in `form` under `null`, with the arguments `...`;
# the warnings it gave are kept as its element "warnings".
run_form <- function(d, form, null, ...) {
  outer <- null == "acrosswithin"
  nested <- null != "between"
  M <- switch(form, matrix = d$M, "data frame" = as.data.frame(d$M),
              dgCMatrix = Matrix::Matrix(d$M, sparse = TRUE), NULL)
  said <- character(0)
  res <- withCallingHandlers({
    if (!is.null(M)) {
      f <- if (outer) M ~ group / sub else M ~ group
      comptest(f, data = d$units, null = null, progress = FALSE, ...)
    } else {
      f <- if (outer) category ~ group / sub / unit
           else if (nested) category ~ group / unit else category ~ group
      if (form == "long") comptest(f, data = d$long, null = null, counts = n,
                                   progress = FALSE, ...)
      else comptest(f, data = d[[form]], null = null, progress = FALSE, ...)
    }
  }, warning = function(w) {
    said <<- c(said, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  res$warnings <- said
  res
}

# The forms of d that can be run here (dgCMatrix needs Matrix).
usable_forms <- function()
  if (requireNamespace("Matrix", quietly = TRUE)) forms else setdiff(forms, "dgCMatrix")

# Expects every form of d to give the records' (first row order) values of
# `what` under `null` with the arguments `...`.
expect_forms_alike <- function(d, null, what, ...) {
  ref <- run_form(d, "records", null, ...)
  for (form in setdiff(usable_forms(), "records")) {
    res <- run_form(d, form, null, ...)
    for (w in what)
      expect_identical(res[[w]], ref[[w]], info = sprintf("%s, %s: %s", null, form, w))
  }
  invisible(ref)
}

# Every null model with every method that serves it, and "auto", which
# chooses by the design and so the same method for every form. V and T
# are the observed values (T is formed from the frequencies f, so it
# differs where f does), "method" the method that ran, "count" the seeded
# counts. `ran`: the method auto must take on this design. Its units are
# sparse (3 to 12 records each): within by records walks the records where
# the tables method draws and measures every unit's row over all
# categories, so the records cost less, and auto takes them for the counts
# as for the records.
cases <- list(
  list(null = "between", method = "records"),
  list(null = "between", method = "tables"),
  list(null = "between", method = "auto"),
  list(null = "across", method = "records"),
  list(null = "across", method = "auto"),
  list(null = "within", method = "records"),
  list(null = "within", method = "tables"),
  list(null = "within", method = "auto", ran = "records"),
  list(null = "acrosswithin", method = "records"),
  list(null = "acrosswithin", method = "auto"))

for (cs in cases) {
  test_that(sprintf("%s by %s: every form of one design gives its values, method and counts",
                    cs$null, cs$method), {
    d <- design_forms()
    ref <- expect_forms_alike(d, cs$null, c("V", "T", "method", "count", "p.value",
                                            "warnings"),
                              method = cs$method, nperm = 99, seed = 7, exact = FALSE,
                              adjust = "none")
    if (!is.null(cs$ran)) expect_identical(ref$method, cs$ran)
  })
}

test_that("a count design of 2 groups x 3 units is enumerated and warned about as its records", {
  # Across deals 6 units 3 and 3: 6! / (3! 3!) = 20 arrangements, fewer
  # than nperm, so auto enumerates them; p-values are then multiples of
  # 1 / 20 and the run says how far they can fall.
  d <- design_forms(units_per_sub = 3L, ngrp = 2L, nsub = 1L)
  for (exact in list("auto", TRUE)) {
    ref <- expect_forms_alike(d, "across", c("exact", "nperm", "count", "p.value",
                                             "warnings", "method"),
                              nperm = 999, seed = 7, exact = exact)
    expect_true(ref$exact$enumerated)
    expect_identical(ref$exact$arrangements, 20)
    expect_identical(ref$nperm, 20L)
  }
})

test_that("effects on counts are those of the records, levels named alike", {
  d <- design_forms()
  # Between and within: the exact moments (any method); across and
  # across-within: the moments of the seeded run's permutations.
  for (null in c("between", "within", "across", "acrosswithin")) {
    method <- if (null %in% c("between", "within")) "tables" else "records"
    ref <- expect_forms_alike(d, null, "effects", method = method, effects = TRUE,
                              nperm = 99, seed = 7, exact = FALSE, adjust = "none")
    expect_s3_class(ref$effects, "data.frame")
  }
})
