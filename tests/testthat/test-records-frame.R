# The records of a data frame whose terms are all its columns are taken as
# the columns stand (comptest_records without model.frame): the same frame,
# row names and missing-value handling as model.frame() gives, for every
# kind of column the front end takes; terms that are not columns go through
# model.frame() as before.

records_of <- function(f, data, terms, na.action = NULL) {
  design <- compperm:::design_terms(f)
  cl <- as.call(list(quote(comptest), data = data))
  frame <- compperm:::comptest_records(cl, environment(), f, design$labels, na.action,
                                       if (terms) design$terms)
  attr(frame, "terms") <- NULL
  frame
}

test_that("columns taken as they stand give model.frame's records", {
  n <- 12L
  base <- data.frame(fac = factor(rep(c("b", "a", "c"), 4L), c("c", "b", "a", "unused")),
                     chr = rep(c("x", "y"), 6L), int = rep(1:4, 3L),
                     dbl = rep(c(0.5, 1.5, 2.5), 4L), lgl = rep(c(TRUE, FALSE), 6L),
                     day = as.Date("2024-01-01") + rep(0:2, 4L),
                     grp = rep(c("g1", "g2"), each = 6L), unit = rep(sprintf("u%d", 1:4), 3L),
                     stringsAsFactors = FALSE)
  named <- base
  rownames(named) <- sprintf("r%02d", n:1)
  holes <- base
  holes$chr[3L] <- NA
  holes$fac[7L] <- NA
  cases <- list(
    list(f = fac ~ grp, data = base),
    list(f = chr ~ grp / unit, data = base),
    list(f = int ~ lgl / day / unit, data = base),
    list(f = dbl ~ grp, data = named),
    list(f = fac ~ grp / unit, data = base[c(5:12, 1:3), ]),   # numbers of a subset
    list(f = chr ~ grp / unit, data = holes),
    list(f = fac ~ grp, data = holes, na.action = stats::na.exclude))
  for (cs in cases) {
    info <- deparse(cs$f)
    expect_identical(records_of(cs$f, cs$data, TRUE, cs$na.action),
                     records_of(cs$f, cs$data, FALSE, cs$na.action), info = info)
  }
})

test_that("terms that are not columns of 'data' are evaluated as model.frame evaluates them", {
  d <- data.frame(k = c("a", "b", "a", "b"), g = c(1, 1, 2, 2))
  outside <- c("p", "q", "p", "q")
  expect_identical(records_of(k ~ outside, d, TRUE)[[2L]], outside)
  expect_identical(records_of(k ~ factor(g), d, TRUE)[[2L]], factor(d$g))
  expect_identical(names(records_of(k ~ factor(g), d, TRUE)), c("k", "factor(g)"))
  # A column named like an expression is not the expression's value.
  e <- data.frame(k = d$k, g = d$g, "factor(g)" = 9:6, check.names = FALSE)
  expect_identical(records_of(k ~ factor(g), e, TRUE)[[2L]], factor(d$g))
})
