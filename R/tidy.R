# tidy(), glance() and nobs() for the results, as the generics package (and
# broom, which re-exports its generics) defines them: tidy() one row per
# tested term, glance() one row for the whole run, in the column names of
# broom's glossary (term, statistic, p.value, adj.p.value, nobs). The
# tidy() and glance() methods are registered for generics when its
# namespace loads (S3method(generics::tidy, ...) in NAMESPACE), so generics
# is needed only by those who call them; nobs() is stats'.
#
# The Monte Carlo interval of a p-value is p.value.low / p.value.high, never
# conf.low / conf.high: in broom those bracket an estimate, and here there
# is no estimate to bracket, only the p-value of all arrangements that the
# run's p-value estimates.

# The tidier's table: a tibble when the tibble package is installed, the
# data frame itself otherwise (row names dropped either way).
tidy_table <- function(d) {
  row.names(d) <- NULL
  if (requireNamespace("tibble", quietly = TRUE)) tibble::as_tibble(d) else d
}

# One row per category, then T1, T2, T3: the observed statistic, its count,
# its p-value with the 99% Monte Carlo interval of it (the p-value at both
# ends under complete enumeration), and the categories' adjusted p-values
# (NA for T1..T3, which are not adjusted).
tidy.comptest <- function(x, ...) {
  k <- length(x$V)
  ci <- pvalue_intervals(x)
  tidy_table(data.frame(term = c(names(x$V), names(x$T)),
                        type = c(rep("category", k), rep("summary", 3L)),
                        statistic = unname(c(x$V, x$T)), count = shown_counts(x),
                        p.value = unname(c(x$p.value, x$T.p.value)),
                        p.value.low = unname(ci[, 1L]), p.value.high = unname(ci[, 2L]),
                        adj.p.value = c(unname(x$p.adjusted), rep(NA_real_, 3L)),
                        stringsAsFactors = FALSE))
}

# One row: the design's sizes (nobs the records, as the counts tally them),
# the null model, the method that ran, the adjustment, the permutations and
# their seed; statistic and p.value are T1 and its p-value, the whole-table
# answer to "do the groups differ at all" under the null model, and T1..T3
# follow with their p-values.
glance.comptest <- function(x, ...) {
  s <- x$sizes
  tidy_table(data.frame(
    statistic = x$T[["T1"]], p.value = x$T.p.value[["T1"]],
    null = x$null, method = x$method, adjust = x$adjust, nperm = x$nperm,
    seed = x$seed, nobs = s[["records"]], groups = s[["groups"]],
    subgroups = s[["subgroups"]], units = s[["units"]], categories = s[["categories"]],
    T1 = x$T[["T1"]], T2 = x$T[["T2"]], T3 = x$T[["T3"]],
    T1.p.value = x$T.p.value[["T1"]], T2.p.value = x$T.p.value[["T2"]],
    T3.p.value = x$T.p.value[["T3"]], stringsAsFactors = FALSE))
}

# The number of records the result was formed from (of a design given as
# counts, the records its counts add up to).
nobs.comptest <- function(object, ...) object$sizes[["records"]]

# One row, the test: the observed inertia, its count and p-value with the
# 99% Monte Carlo interval of it, the number of permutations (the
# parameter), the method and the alternative.
tidy.inertia_test <- function(x, ...) {
  ci <- clopper_pearson(x$count, x$nperm)
  tidy_table(data.frame(statistic = unname(x$statistic), count = x$count,
                        p.value = x$p.value, p.value.low = unname(ci[, 1L]),
                        p.value.high = unname(ci[, 2L]),
                        parameter = unname(x$parameter), method = x$method,
                        alternative = x$alternative, stringsAsFactors = FALSE))
}

# One row, the run: the test's values and how it was made, the row of
# as.data.frame() with its rows named nobs.
glance.inertia_test <- function(x, ...) {
  d <- as.data.frame(x)
  names(d)[names(d) == "rows"] <- "nobs"
  tidy_table(d)
}

# The number of rows (observations) the inertia was formed from.
nobs.inertia_test <- function(object, ...) object$sizes[["rows"]]

# One row per term and pair of groups, in the table's order (by term, then
# pair): the term, the two groups, the pair's observed statistic and
# p-value, the p-value adjusted by Holm's method over the pairs within the
# term, and the seed of the pair's run.
tidy.comptest_pairwise <- function(x, ...) {
  d <- unclass(x)
  tidy_table(data.frame(term = d$term, group1 = d$group1, group2 = d$group2,
                        statistic = d$observed, p.value = d$p.value,
                        adj.p.value = d$p.adjusted, seed = d$seed,
                        stringsAsFactors = FALSE))
}
