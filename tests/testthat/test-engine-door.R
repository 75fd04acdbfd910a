# Every routine that takes a range of permutation numbers first..first +
# count - 1 checks it by one rule: first in 1..2^53, the last at most 2^53
# (every number exact in a double). 2^53 + 1 is no double: a check that
# adds first and count - 1 in floating point rounds it to 2^53 and lets
# first = 2^53, count = 2 through.

test_that("every routine refuses a range whose last permutation passes 2^53", {
  codes <- list(cat = c(1L, 2L, 2L, 1L, 1L, 2L), ncat = 2L,
                grp = c(1L, 1L, 1L, 2L, 2L, 2L), ngrp = 2L,
                unit = c(1L, 1L, 2L, 3L, 4L, 4L), nunit = 4L, nrec = 6L)
  cells <- list(form = "cells", cell_unit = c(1L, 1L, 2L, 3L, 4L, 4L),
                cell_cat = c(1L, 2L, 2L, 1L, 1L, 2L), cell_count = rep(1, 6),
                unit_grp = c(1L, 1L, 2L, 2L), ncat = 2L, ngrp = 2L, nunit = 4L)
  routines <- list(
    counts = function(first, count)
      compperm:::engine_counts("within", codes, 1, first, count),
    cells_counts = function(first, count)
      cells_counts("across", cells, 1, first, count),
    tables_counts = function(first, count)
      compperm:::tables_counts("between", codes, 1, first, count),
    permutations = function(first, count)
      engine_permutations(1, first, count, 3),
    random_tables = function(first, count)
      random_tables(count, c(1, 2), c(2, 1), 1, first = first),
    inertia = function(first, count)
      .Call(compperm:::C_compperm_inertia, matrix(as.double(1:6), 3), rep(1 / 3, 3),
            c(0.5, 0.5), c(1L, 2L, 2L), 2L, "1", first, count))
  for (name in names(routines)) {
    run <- routines[[name]]
    for (bad in list(c(2^53, 2), c(2^53 - 1, 3), c(2^53 - 5, 7)))
      expect_error(run(bad[1], bad[2]), "'first' \\+ 'count' - 1 must be at most 2\\^53",
                   info = sprintf("%s(first = %.0f, count = %.0f)", name, bad[1], bad[2]))
    # The last number that is allowed, reached from either side.
    for (good in list(c(2^53, 1), c(2^53 - 1, 2), c(2^53, 0)))
      expect_no_error(run(good[1], good[2]))
  }
})
