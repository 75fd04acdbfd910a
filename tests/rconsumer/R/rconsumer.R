# compperm's functions, reached from this package's compiled code.

# The profile variance of each column of a count table (compperm's Vinter).
column_variances <- function(x, total = sum(x))
  .Call(rc_column_variances, x, as.integer(total))

# a %*% b by compperm's tables and prodmatABC.
product <- function(a, b) .Call(rc_product, a, b)

# A random permutation of 1..n from compperm's generator (getpermutation).
permutation <- function(n, k = 1L) .Call(rc_permutation, as.integer(n), as.integer(k))

# TRUE when R_GetCCallable("compperm", name) answers for every name (it
# stops with an R error at the first name compperm does not provide).
fetch_callables <- function(names) .Call(rc_fetch_callables, as.character(names))

# The counts of a seeded run through compperm's run API (compperm_run.h):
# records as integer codes, sub and unit NULL where the design lacks them.
run_counts <- function(cat, grp, sub = NULL, unit = NULL, null = "between", seed = 1L)
  .Call(rc_run_counts, as.integer(cat), as.integer(grp),
        if (!is.null(sub)) as.integer(sub), if (!is.null(unit)) as.integer(unit),
        as.character(null), as.integer(seed))
