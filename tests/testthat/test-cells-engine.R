# The engine on the units' cells (cells_observed, cells_counts, cells_rows,
# cells_storage, and the .C entry points testacrosscell1/2 and
# testacrosswithincell1/2) against the records the cells tally: the same
# unit numbering, so the same observed values and, under one seed, the same
# counts and rows.

# Records coded by hand (two groups, four subgroups, seven units, four
# categories) and their cells: unit u's records are tallied into its
# non-zero (category, count) cells, sorted by unit and then category.
hand_design <- local({
  unit <- c(1, 1, 1, 2, 2, 3, 3, 3, 3, 4, 5, 5, 6, 6, 6, 7, 7, 7, 7, 7)
  cat  <- c(1, 2, 1, 3, 3, 1, 4, 4, 2, 2, 1, 3, 4, 4, 4, 1, 2, 3, 4, 1)
  ugrp <- c(1L, 1L, 1L, 1L, 2L, 2L, 2L)
  usub <- c(1L, 1L, 2L, 2L, 3L, 4L, 4L)
  o <- order((seq_along(unit) * 7L) %% 20L)  # records in scrambled order
  unit <- unit[o]
  cat <- cat[o]
  records <- list(form = "records", cat = as.integer(cat), ncat = 4L,
                  grp = ugrp[unit], ngrp = 2L, sub = usub[unit], nsub = 4L,
                  unit = as.integer(unit), nunit = 7L, nrec = length(unit),
                  levels = letters[1:4])
  tab <- table(factor(unit, 1:7), factor(cat, 1:4))
  nz <- which(t(tab) > 0)                   # by unit, then category
  cells <- list(form = "cells", cell_unit = as.integer((nz - 1) %/% 4 + 1),
                cell_cat = as.integer((nz - 1) %% 4 + 1),
                cell_count = as.double(t(tab)[nz]), unit_grp = ugrp,
                unit_sub = usub, ncat = 4L, ngrp = 2L, nsub = 4L, nunit = 7L,
                ncell = length(nz), nrec = length(unit), levels = letters[1:4])
  list(records = records, cells = cells)
})

test_that("cells and their records give the same observed values, counts and rows", {
  r <- hand_design$records
  cl <- hand_design$cells
  for (null in c("across", "acrosswithin")) {
    expect_identical(cells_observed(null, cl), engine_observed(null, r), info = null)
    for (seed in c(1, 987654321)) {
      counts <- cells_counts(null, cl, seed, 1, 400)
      expect_identical(counts, engine_counts(null, r, seed, 1, 400), info = null)
      # Not trivially every permutation: the counts tell the units apart.
      expect_true(any(counts < 400), info = null)
      expect_identical(cells_rows(null, cl, seed, 1, 50),
                       engine_rows(null, r, seed, 1, 50), info = null)
    }
    # Any cutting of the range gives the same counts.
    parts <- cells_counts(null, cl, 5, 1, 123) + cells_counts(null, cl, 5, 124, 277)
    expect_identical(parts, cells_counts(null, cl, 5, 1, 400), info = null)
  }
})

test_that("the .C entry points on cells give their siblings' outputs on the records", {
  r <- hand_design$records
  cl <- hand_design$cells
  old <- Sys.getenv("COMPPERM_SEED", NA)
  Sys.setenv(COMPPERM_SEED = "cells")
  on.exit(if (is.na(old)) Sys.unsetenv("COMPPERM_SEED") else Sys.setenv(COMPPERM_SEED = old))
  np <- 30L
  cell_args <- list(cl$cell_unit, cl$cell_cat, cl$cell_count, cl$ncell, cl$ncat,
                    cl$unit_grp, cl$ngrp)
  for (form in 1:2) {
    res <- if (form == 1) double((np + 1L) * 4L) else double(4L + 3L)
    across <- do.call(.C, c(paste0("testacrosscell", form), cell_args,
                            list(cl$nunit, np, res = res, PACKAGE = "compperm")))$res
    records <- .C(paste0("testacross", form), r$cat, r$ncat, r$grp, r$ngrp, r$unit,
                  r$nunit, r$nrec, np, res = res, PACKAGE = "compperm")$res
    expect_identical(across, records)
    nested <- do.call(.C, c(paste0("testacrosswithincell", form), cell_args,
                            list(cl$unit_sub, cl$nsub, cl$nunit, np, res = res,
                                 PACKAGE = "compperm")))$res
    records <- .C(paste0("testacrosswithin", form), r$cat, r$ncat, r$grp, r$ngrp,
                  r$sub, r$nsub, r$unit, r$nunit, r$nrec, np, res = res,
                  PACKAGE = "compperm")$res
    expect_identical(nested, records)
  }
})

test_that("record totals past 2^31 run, with the profile variance of the group table", {
  # Three units of 2^31 records and more in two groups.
  big <- 2^31
  cl <- list(cell_unit = c(1L, 1L, 2L, 3L, 3L), cell_cat = c(1L, 2L, 2L, 1L, 2L),
             cell_count = c(big, 3, 2 * big + 1, 5, big), unit_grp = c(1L, 1L, 2L),
             unit_sub = c(1L, 2L, 3L), ncat = 2L, ngrp = 2L, nsub = 3L, nunit = 3L)
  obs <- cells_observed("across", cl)
  x <- rbind(c(big + 0, 3 + 2 * big + 1), c(5, big))     # groups x categories
  p <- x / sum(x)
  r <- rowSums(p)
  cc <- colSums(p)
  V <- colSums(r * (p / r - rep(cc, each = 2))^2)
  expect_equal(obs$V, V, tolerance = 1e-14)
  expect_equal(obs$f, cc, tolerance = 1e-14)
  counts <- cells_counts("across", cl, 3, 1, 99)
  expect_true(all(is.finite(counts)))
  expect_true(all(is.finite(cells_rows("acrosswithin", cl, 3, 1, 9))))
})

test_that("the storage grows with the cells, not with the records", {
  cl <- hand_design$cells
  deep <- modifyList(cl, list(cell_count = cl$cell_count * 1e9,
                              nrec = cl$nrec * 1e9))
  for (null in c("across", "acrosswithin")) {
    for (form in c("rows", "counts")) {
      s <- cells_storage(null, cl, form, 10L)
      d <- cells_storage(null, deep, form, 10L)
      # 10^9 times the records need no more room: the counts' width only
      # decides whether the deal keeps integer tallies beside the table
      # (while the totals fit 32 bits), never how many cells it holds.
      expect_identical(d$block, s$block)
      expect_lte(d$bytes, s$bytes)
      expect_true(s$bytes > 0)
      expect_match(s$design, "7 units \\(14 non-zero cells\\) in 2 groups x 4 categories")
    }
  }
})

test_that("bad cells are R errors that name the argument and the first bad value", {
  cl <- hand_design$cells
  bad <- function(...) modifyList(cl, list(...))
  expect_error(cells_observed("between", cl), "\"across\" or \"acrosswithin\"")
  expect_error(cells_observed("across", bad(cell_count = replace(cl$cell_count, 3, 2.5))),
               "'cells\\$cell_count'.*element 3 is 2.5")
  expect_error(cells_observed("across", bad(cell_count = replace(cl$cell_count, 2, NA))),
               "element 2 is nan")
  expect_error(cells_observed("across", bad(cell_count = replace(cl$cell_count, 1, 0))),
               "element 1 is 0")
  expect_error(cells_observed("across", bad(cell_count = as.integer(cl$cell_count))),
               "'cells\\$cell_count' must be a double vector")
  expect_error(cells_observed("across", bad(cell_unit = rev(cl$cell_unit))),
               "sorted by unit and then category")
  expect_error(cells_observed("across", bad(cell_cat = replace(cl$cell_cat, 2, 9L))),
               "'cells\\$cell_cat' must hold codes in 1..4: element 2 is 9")
  expect_error(cells_observed("across", bad(unit_grp = cl$unit_grp[-1])),
               "'cells\\$unit_grp' must have 7 elements")
  expect_error(cells_observed("acrosswithin", bad(unit_sub = NULL)),
               "'cells\\$unit_sub' must be an integer vector")
  expect_error(cells_observed("across", bad(nunit = NA_integer_)), "'cells\\$nunit'")
  # The sizes, codes, order and total as the engine's check finds them,
  # worded with the names of the list.
  expect_error(cells_observed("across", bad(ncat = 0L)),
               "'cells\\$ncat' must lie in 1..2\\^31 - 3, not 0")
  expect_error(cells_observed("acrosswithin", bad(nsub = -1L)),
               "'cells\\$nsub' must lie in 1..2\\^31 - 3, not -1")
  expect_error(cells_observed("across", bad(cell_unit = integer(0), cell_cat = integer(0),
                                            cell_count = double(0))),
               "'cells\\$cell_unit' must hold at least one cell")
  expect_error(cells_observed("across", bad(unit_grp = replace(cl$unit_grp, 3, NA))),
               "'cells\\$unit_grp' must hold codes in 1..2: element 3 is NA")
  expect_error(cells_observed("acrosswithin", bad(unit_sub = replace(cl$unit_sub, 7, 5L))),
               "'cells\\$unit_sub' must hold codes in 1..4: element 7 is 5")
  expect_error(cells_observed("across", bad(cell_cat = replace(cl$cell_cat, 2, 1L))),
               "cell 2 \\(unit 1, category 1\\) follows \\(unit 1, category 1\\)")
  expect_error(cells_observed("across", bad(cell_count = replace(cl$cell_count, 1:2, 2^52))),
               "'cells\\$cell_count' must sum to less than 2\\^53")
  expect_error(cells_counts("across", cl, 1, 2^53 - 1, 4), "'first' \\+ 'count' - 1 must be at most 2\\^53")
  expect_error(cells_storage("across", cl, "all", 1L), "'form' must be")
})

test_that("the tables routines take the cells: the records' tables, bit for bit", {
  r <- hand_design$records
  cl <- hand_design$cells
  for (null in c("between", "within")) {
    rr <- if (null == "between") r[c("cat", "ncat", "grp", "ngrp", "nrec")] else r
    expect_identical(tables_observed(null, cl), tables_observed(null, rr), info = null)
    expect_identical(tables_observed(null, cl), engine_observed(null, rr), info = null)
    expect_identical(tables_counts(null, cl, 8, 1, 300), tables_counts(null, rr, 8, 1, 300),
                     info = null)
    expect_identical(tables_rows(null, cl, 8, 21, 30), tables_rows(null, rr, 8, 21, 30),
                     info = null)
    # The storage of the tables does not grow with the records (past the
    # log-factorials' tables, at most 2^20 slots of 24 bytes).
    deep <- function(k) modifyList(cl, list(cell_count = cl$cell_count * k, nrec = cl$nrec * k))
    expect_identical(tables_sizes(null, deep(1e9))$bytes, tables_sizes(null, deep(1e6))$bytes,
                     info = null)
    expect_lt(tables_sizes(null, deep(1e9))$bytes, 2^20 * 24 + 1e4)
    # The work of a permutation (the cost rule's terms) is the records'.
    work <- c("cells", "draws", "walk", "pooled")
    expect_equal(tables_sizes(null, cl)[work], tables_sizes(null, rr)[work], info = null)
  }
})
