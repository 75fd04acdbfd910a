# The records method's routines at their boundary: every argument checked
# (type, length, every code) before the engine reads anything, with a
# message naming the argument and the first bad value; and the observed
# values, counts and rows of a range agreeing with the entry points' and
# with each other.

codes <- list(cat = c(1L, 2L, 2L, 3L, 1L, 3L, 2L, 1L), ncat = 3L,
              grp = c(1L, 1L, 1L, 1L, 2L, 2L, 2L, 2L), ngrp = 2L,
              sub = c(1L, 1L, 2L, 2L, 3L, 3L, 4L, 4L), nsub = 4L,
              unit = c(1L, 2L, 3L, 4L, 5L, 6L, 7L, 8L), nunit = 8L, nrec = 8L)
with_codes <- function(...) utils::modifyList(codes, list(...))

test_that("the routines name the argument and the first bad value", {
  counts <- function(null = "acrosswithin", c = codes, seed = 1, first = 1, count = 5)
    compperm:::engine_counts(null, c, seed, first, count)
  cases <- list(
    list(quote(counts(null = "betwen")), "'null' must be \"between\", .* not \"betwen\""),
    list(quote(counts(null = c("between", "within"))), "'null' must be one string"),
    list(quote(counts(c = with_codes(cat = as.double(codes$cat)))),
         "'codes\\$cat' must be an integer vector of codes\\$nrec = 8 codes"),
    list(quote(counts(c = with_codes(cat = codes$cat[-1]))),
         "'codes\\$cat' must be an integer vector"),
    list(quote(counts(c = with_codes(cat = replace(codes$cat, 4, 4L)))),
         "'codes\\$cat' must hold codes in 1..3: element 4 is 4"),
    list(quote(counts(c = with_codes(grp = replace(codes$grp, 2, NA)))),
         "'codes\\$grp' must hold codes in 1..2: element 2 is NA"),
    list(quote(counts(c = with_codes(unit = replace(codes$unit, 8, 0L)))),
         "'codes\\$unit' must hold codes in 1..8: element 8 is 0"),
    list(quote(counts(c = with_codes(nsub = NA_integer_))), "'codes\\$nsub' must be one integer"),
    list(quote(counts(c = with_codes(nrec = 0L))), "'codes\\$nrec' must be at least 1, not 0"),
    list(quote(counts(c = with_codes(ncat = 0L))),
         "the number of levels of 'codes\\$cat' must lie in 1..2\\^31 - 3, not 0"),
    list(quote(counts(c = with_codes(nsub = -2L))),
         "the number of levels of 'codes\\$sub' must lie in 1..2\\^31 - 3, not -2"),
    list(quote(counts(c = with_codes(sub = replace(codes$sub, 5, 5L)))),
         "'codes\\$sub' must hold codes in 1..4: element 5 is 5"),
    list(quote(counts(c = unlist(codes))), "'codes' must be a list"),
    list(quote(counts(first = 0)), "'first' must be a whole number in 1..9007199254740992, not 0"),
    list(quote(counts(first = 1.5)), "'first' must be a whole number .* not 1.5"),
    list(quote(counts(count = -1)), "'count' must be a whole number in 0..2147483646, not -1"),
    list(quote(counts(first = 2^53, count = 3)), "'first' \\+ 'count' - 1 must be at most 2\\^53"),
    # 2^53 + 1 is not a double: the sum would round to 2^53 and pass.
    list(quote(counts(first = 2^53, count = 2)), "'first' \\+ 'count' - 1 must be at most 2\\^53"),
    list(quote(counts(seed = NA)), "'seed' must be a whole number .* not NA"),
    list(quote(counts(seed = 0.5)), "'seed' must be a whole number .* not 0.5"),
    list(quote(engine_storage("within", codes, "row", 1)),
         "'form' must be \"rows\" or \"counts\", not \"row\""),
    list(quote(engine_permutations(1, 1, 3, -1)), "'n' must be a whole number"))
  for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]], info = deparse(cs[[1]]))
  # Between needs no units: codes without them are fine.
  expect_length(counts("between", codes[c("cat", "ncat", "grp", "ngrp", "nrec")]), 6L)
  # ... but the nested models do.
  expect_error(counts("within", codes[c("cat", "ncat", "grp", "ngrp", "nrec")]),
               "'codes\\$nunit' must be one integer")
})

test_that("observed values are the entry points' and counts are those of the rows", {
  set.seed(4)
  n <- 300L
  unit <- sample(30L, n, TRUE)
  sub <- (unit - 1L) %/% 3L + 1L
  c1 <- list(cat = sample(4L, n, TRUE), ncat = 4L, grp = (sub - 1L) %/% 5L + 1L,
             ngrp = 2L, sub = sub, nsub = 10L, unit = unit, nunit = 30L, nrec = n)
  entry <- c(between = "testinter1", across = "testacross1", within = "testwithin1",
             acrosswithin = "testacrosswithin1")
  for (null in names(entry)) {
    levels <- switch(null, between = list(), across = , within = list(c1$unit, c1$nunit),
                     acrosswithin = list(c1$sub, c1$nsub, c1$unit, c1$nunit))
    args <- c(list(entry[[null]], c1$cat, c1$ncat, c1$grp, c1$ngrp), levels,
              list(c1$nrec, if (null == "between") 1L else 0L, res = double(4),
                   PACKAGE = "compperm"))
    V <- do.call(.C, args)$res
    o <- engine_observed(null, c1)
    # The R front end's within test takes each group's units in the order of
    # their codes, the entry point in their order of first occurrence: the
    # same sums in another order.
    if (null == "within") expect_equal(o$V, V, tolerance = 1e-14, info = null)
    else expect_identical(o$V, V, info = null)
    rows <- engine_rows(null, c1, 3, 11, 40)
    reached <- sweep(rows, 2, o$V - 1e-9 * abs(o$V), ">=")
    expect_identical(compperm:::engine_counts(null, c1, 3, 11, 40)[1:4],
                     colSums(reached) + 0, info = null)
    # An empty range counts nothing.
    expect_identical(compperm:::engine_counts(null, c1, 3, 11, 0), numeric(7), info = null)
  }
})
