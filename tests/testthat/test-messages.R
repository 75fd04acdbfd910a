# Messages of comptest() and comptest_pairwise() name the user's argument
# and the first offending value, never an internal name, and say what is
# wrong in the user's terms.

# Conditions raised by `expr`: the error's message (or NA) and the
# warnings' messages.
conditions <- function(expr) {
  warned <- character(0)
  err <- withCallingHandlers(
    tryCatch({ force(expr); NA_character_ }, error = conditionMessage),
    warning = function(w) {
      warned <<- c(warned, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  list(error = err, warnings = warned)
}

test_that("count, data and argument faults are named as the user gave them", {
  units <- data.frame(g = c("a", "b", "b", "a"), row.names = c("s1", "s2", "s3", "s4"))
  big <- matrix(c(2^52, 2^52, 1, 1, 2, 3, 4, 5), 4,
                dimnames = list(rownames(units), c("x", "y")))
  top <- `[<-`(big, 1, 1, 2^53)
  long <- data.frame(cat = rep(c("x", "y"), 4), g = rep(c("a", "b"), each = 4),
                     u = rep(c("u1", "u2", "u3", "u4"), each = 2), n = c(0, 0, 3, 1, 2, 2, 1, 4))
  heavy <- transform(long, n = c(1, 2^52, 1, 2^52, 1, 1, 1, 1))
  cases <- list(
    # The records' total reaching 2^53: the matrix and where it reaches it.
    list(quote(comptest(big ~ g, data = units, null = "across")),
         "'big' must hold fewer than 2^53 = 9007199254740992 records in all: its counts reach that total at big[2, 1], which is 4503599627370496"),
    list(quote(comptest(cat ~ g / u, data = heavy, null = "across", counts = n)),
         "'n' must hold fewer than 2^53 = 9007199254740992 records in all: its counts reach that total at n[4], which is 4503599627370496"),
    # A count of 2^53 is whole, and too large; shown in all its digits.
    list(quote(comptest(top ~ g, data = units, null = "across")),
         "'top' must hold counts below 2^53: top[1, 1] is 9007199254740992"),
    # A unit whose long counts are all 0: the column given.
    list(quote(comptest(cat ~ g / u, data = long, null = "across", counts = n)),
         "unit \"u1\" has no records: all its counts in 'n' are 0"),
    # A column that is not there is blamed on 'counts', or on 'subset'.
    list(quote(comptest(cat ~ g / u, data = long, null = "across", counts = nn)),
         "cannot evaluate 'counts' = nn in 'data' or the environment of 'formula': object 'nn' not found"),
    list(quote(comptest(cat ~ g / u, data = long, null = "across", counts = n, subset = zz > 1)),
         "cannot evaluate 'subset' = zz > 1 in 'data' or the environment of 'formula': object 'zz' not found"),
    list(quote(comptest(cat ~ g / u, data = long, null = "across", counts = 1:3)),
         "'counts' = 1:3 has 3 values: it must give one count for each of the 8 rows of 'data'"),
    # A data object that does not exist: one error naming 'data', no warning.
    list(quote(comptest(cat ~ g / u, data = no_such_data, null = "across")),
         "cannot evaluate 'data': object 'no_such_data' not found"),
    list(quote(comptest_pairwise(cat ~ g, data = no_such_data)),
         "cannot evaluate 'data': object 'no_such_data' not found"))
  for (cs in cases) {
    got <- conditions(eval(cs[[1]]))
    info <- deparse(cs[[1]])
    expect_identical(got$error, cs[[2]], info = info)
    expect_identical(got$warnings, character(0), info = info)
  }
})
