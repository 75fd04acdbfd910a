# The Monte Carlo error of a comptest() p-value, and the smallest adjusted
# p-value a run can give.
#
# Write p* for the probability that one random arrangement of the null model
# reaches the observed value (the tie rule; the observed arrangement is one
# of them). p* is the p-value of complete enumeration: the share of all the
# arrangements that reach the observed value. A Monte Carlo run draws nperm
# arrangements independently and uniformly, so its count is binomial with
# nperm trials and success probability p*, and the reported p-value
# (count + 1) / (nperm + 1) is an estimate of p* that never falls to 0
# (it errs by at most 1 / (nperm + 1) on the side of caution).
#
# The interval given for each p-value is the 99% Clopper-Pearson interval
# for p* from the count over nperm: with c the count and n = nperm,
#     lower = qbeta(0.005, c, n - c + 1)   (0 when c = 0),
#     upper = qbeta(0.995, c + 1, n - c)   (1 when c = n).
# It covers p* in at least 99% of runs, for every p* (it is conservative).
# Under complete enumeration the p-value is p* itself, and the interval
# shrinks to that point.

# The level of the intervals.
mc_level <- 0.99

# The Clopper-Pearson interval at `level` for the success probability of
# `count` successes in `n` trials, elementwise: a two-column matrix (lower,
# upper); NA where the count is NA.
clopper_pearson <- function(count, n, level = mc_level) {
  a <- (1 - level) / 2
  lower <- ifelse(count == 0, 0, stats::qbeta(a, count, n - count + 1))
  upper <- ifelse(count == n, 1, stats::qbeta(1 - a, count + 1, n - count))
  cbind(lower = lower, upper = upper)
}

# The intervals of a result's p-values (categories, then T1, T2, T3), from
# its counts; the p-value itself at both ends under complete enumeration.
pvalue_intervals <- function(x) {
  count <- shown_counts(x)
  p <- unname(c(x$p.value, x$T.p.value))
  if (is_exact(x)) return(cbind(lower = p, upper = p))
  suppressWarnings(clopper_pearson(count, x$nperm))
}

# Half the width of the interval of a p-value of `p` at nperm
# permutations: that of the count round(p * nperm).
mc_halfwidth <- function(nperm, p = 0.05) {
  ci <- clopper_pearson(round(p * nperm), nperm)
  (ci[, "upper"] - ci[, "lower"]) / 2
}

# The categories whose interval holds 0.05 strictly inside or at an end:
# those whose raw p-value a longer run could put on either side of 0.05.
straddling <- function(x, alpha = 0.05) {
  ci <- pvalue_intervals(x)[seq_along(x$V), , drop = FALSE]
  hit <- !is.na(ci[, "lower"]) & ci[, "lower"] <= alpha & ci[, "upper"] >= alpha
  names(x$V)[hit]
}

# Whether a result is that of complete enumeration.
is_exact <- function(x) isTRUE(x$exact$enumerated)

# The line print() gives on the Monte Carlo error of a result.
mc_error_line <- function(x) {
  if (is_exact(x)) return(NULL)
  s <- straddling(x)
  sprintf(paste("Monte Carlo error (99%%): a p-value of 0.05 is +/- %.2g at",
                "%d permutations; %s"),
          mc_halfwidth(x$nperm), x$nperm,
          if (length(s)) paste("intervals holding 0.05:", paste(s, collapse = ", "))
          else "no category's interval holds 0.05")
}

# The smallest adjusted p-value m categories can have: with B permutations
# and the observed row (Monte Carlo), every raw p-value is at least
# 1 / (B + 1); under complete enumeration of A arrangements at least 1 / A.
# Holm multiplies the smallest by m; min-P and no adjustment leave it.
smallest_adjusted <- function(adjust, m, runs) (if (adjust == "holm") m else 1) / runs

# Warns, before any permutation runs, when no adjusted p-value of the
# categories can reach 0.05: Holm with m / (nperm + 1) > 0.05, min-P or no
# adjustment with 1 / (nperm + 1) > 0.05; under enumeration of A
# arrangements m / A and 1 / A, where no nperm can help.
warn_unreachable <- function(adjust, m, nperm, arrangements = NULL, alpha = 0.05) {
  what <- switch(adjust, holm = "Holm-adjusted", minP = "min-P adjusted",
                 none = "")
  k <- if (adjust == "holm") m else 1
  if (!is.null(arrangements)) {
    low <- smallest_adjusted(adjust, m, arrangements)
    if (low > alpha)
      warning(sprintf(paste("the design has only %s arrangements: no %sp-value",
                            "of the %d categories can be below %s / %s = %.3g,",
                            "above %g, whatever nperm"),
                      format(arrangements, big.mark = ",", scientific = FALSE),
                      if (nzchar(what)) paste0(what, " ") else "", m, k,
                      format(arrangements, scientific = FALSE), low, alpha),
              call. = FALSE)
    return(invisible(low))
  }
  low <- smallest_adjusted(adjust, m, nperm + 1)
  if (low > alpha) {
    need <- ceiling(k / alpha - 1e-9) - 1
    warning(sprintf(paste("nperm = %d is too small: no %sp-value of the %d",
                          "categories can be below %d / %d = %.3g, above %g;",
                          "nperm = %.0f or more would allow it"),
                    nperm, if (nzchar(what)) paste0(what, " ") else "", m, k,
                    nperm + 1L, low, alpha, need),
            call. = FALSE)
  }
  invisible(low)
}
