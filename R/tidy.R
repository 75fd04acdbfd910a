# tidy() and glance() for the results, as the generics package (and broom,
# which re-exports its generics) defines them: tidy() one row per tested
# term, glance() one row for the whole run. The methods are registered for
# generics when its namespace loads (S3method(generics::tidy, ...) in
# NAMESPACE), so generics is needed only by those who call them.

# One row per category, then T1, T2, T3: the observed statistic, its count
# and p-value, and the categories' adjusted p-values (NA for T1..T3, which
# are not adjusted).
tidy.comptest <- function(x, ...) {
  d <- as.data.frame(x)
  names(d)[names(d) == "observed"] <- "statistic"
  d
}

# One row: the design's sizes, the null model, the method that ran, the
# adjustment, the permutations and their seed, and T1..T3 with p-values.
glance.comptest <- function(x, ...) {
  s <- x$sizes
  data.frame(null = x$null, method = x$method, adjust = x$adjust,
             nperm = x$nperm, seed = x$seed, records = s[["records"]],
             groups = s[["groups"]], subgroups = s[["subgroups"]],
             units = s[["units"]], categories = s[["categories"]],
             T1 = x$T[["T1"]], T2 = x$T[["T2"]], T3 = x$T[["T3"]],
             T1.p.value = x$T.p.value[["T1"]], T2.p.value = x$T.p.value[["T2"]],
             T3.p.value = x$T.p.value[["T3"]], stringsAsFactors = FALSE)
}

# One row, the test: the observed inertia, its count and p-value, the number
# of permutations (the parameter), the method and the alternative.
tidy.inertia_test <- function(x, ...) {
  data.frame(statistic = unname(x$statistic), count = x$count, p.value = x$p.value,
             parameter = unname(x$parameter), method = x$method,
             alternative = x$alternative, stringsAsFactors = FALSE)
}

# One row, the run: the test's values and how it was made (sizes, centring,
# seed).
glance.inertia_test <- function(x, ...) as.data.frame(x)
