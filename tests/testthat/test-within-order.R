# The front end's within test numbers each group's units by their codes
# (the units' labels in the C locale's order), not by their first records,
# so that neither its observed values nor the tables depend on the order of
# the records: any expansion of counts into records gives the same results.
# The .C entry points keep their first-occurrence rows.

within_codes <- function(data) {
  f <- taxon ~ habitat / trap
  comptest_codes(data[all.vars(f)], design_terms(f))
}

# pitfall with its rows in a scrambled (fixed) order.
scrambled_pitfall <- function() pitfall[order(sin(seq_len(nrow(pitfall)) * 7.1)), ]

test_that("shuffling the records leaves the within observed values and tables bit-identical", {
  cd <- within_codes(pitfall)
  sh <- within_codes(scrambled_pitfall())
  expect_false(identical(cd$unit, sh$unit))      # the records did move
  expect_identical(engine_observed("within", sh), engine_observed("within", cd))
  expect_identical(tables_observed("within", sh), engine_observed("within", cd))
  expect_identical(tables_counts("within", sh, 7, 1, 300),
                   tables_counts("within", cd, 7, 1, 300))
  expect_identical(tables_rows("within", sh, 7, 11, 20),
                   tables_rows("within", cd, 7, 11, 20))
})

test_that("the within observed values are those of the units numbered by code", {
  # Units given in record order 3, 1, 2 and renumbered 1, 2, 3 by code:
  # the same numbers, so the same bits, whatever the first occurrences.
  base <- list(cat = c(1L, 2L, 2L, 1L, 1L, 2L, 2L, 2L), ncat = 2L,
               grp = rep(1L, 8L), ngrp = 1L,
               unit = c(3L, 1L, 2L, 3L, 1L, 2L, 1L, 3L), nunit = 3L, nrec = 8L)
  o <- c(2L, 5L, 7L, 3L, 6L, 1L, 4L, 8L)                  # by unit code
  sorted <- modifyList(base, list(cat = base$cat[o], unit = base$unit[o]))
  expect_identical(engine_observed("within", base), engine_observed("within", sorted))
  # The .C entry point numbers by first occurrence: unit 3 is row 1 in the
  # first, row 3 in the second; the values agree to rounding.
  c1 <- function(d) .C("testwithin1", d$cat, d$ncat, d$grp, d$ngrp, d$unit, d$nunit,
                       d$nrec, 0L, res = double(2), PACKAGE = "compperm")$res
  expect_identical(c1(sorted), engine_observed("within", sorted)$V)
  expect_equal(c1(base), c1(sorted), tolerance = 1e-14)
})
