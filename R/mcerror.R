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

# What print() says of the Monte Carlo error of a result, in the pieces
# of one line (print fits them to the width): the half-width at 0.05, and
# the categories whose intervals hold 0.05, at most `most` of them named.
mc_error_pieces <- function(x, most = 10L) {
  if (is_exact(x)) return(NULL)
  s <- straddling(x)
  c(sprintf("Monte Carlo error (99%%): a p-value of 0.05 is +/- %.2g at %d permutations;",
            mc_halfwidth(x$nperm), x$nperm),
    if (!length(s)) " no category's interval holds 0.05"
    else paste0(" intervals holding 0.05: ", name_list(s, most),
                if (length(s) > most) " (as.data.frame(x) gives every interval)"))
}

# The smallest p-value a run can give. Two things bound it from below.
#
# nperm: a Monte Carlo p-value (count + 1) / (nperm + 1) is at least
# 1 / (nperm + 1).
#
# The design's symmetries. Every null model deals items into bins of fixed
# sizes, block by block (deal_bins): between the records into the groups,
# across the units into the groups, within each group's records into its
# units, across-within each group's units into its subgroups; the
# arrangements are the ways of doing so, A = the product over the blocks
# of (items)! / prod (bin size)!. The statistics see a bin only through its
# row of the table, and V_j = sum_i r_i (p_ij / r_i - c_j)^2 adds the rows
# with weights they carry themselves (their own totals), so exchanging the
# contents of two bins of one block with the same size gives another
# arrangement (bins hold distinct items and none is empty) whose table is
# the same up to the order of its rows: every statistic is the same (up to
# the order of a sum, which the tie rule absorbs). These exchanges form a
# group of K = the product over the blocks and sizes of (number of bins of
# that block with that size)! elements acting on the arrangements without
# fixed points, so every arrangement is one of K that give the same
# values, the data's own included: at least K of the A reach the observed
# value, and the p-value of complete enumeration, p* = (arrangements that
# reach it) / A, is at least K / A, whatever nperm (a Monte Carlo run
# estimates that p*). Units with identical contents can raise the floor
# further; that is not predicted.
#
# With K = A every arrangement gives the data's values: there is nothing
# to permute.

# The bins of the null model's deal: list(block, size), the block of each
# bin and its number of items (a double: counts may pass 2^31). `codes` is
# the design as plan_codes() (comptest.R) holds it: each unit's group and
# subgroup, each subgroup's group, and the records of each unit as the
# engine tallied them (a design without units: each group's records), so
# that no record is counted again here, whatever the input's form.
deal_bins <- function(null, codes)
  switch(null,
    between = list(block = rep(1L, codes$ngrp),
                   size = as.vector(rowsum(codes$unit_records, codes$unit_grp,
                                           reorder = TRUE))),
    across = list(block = rep(1L, codes$ngrp),
                  size = as.double(tabulate(codes$unit_grp, codes$ngrp))),
    within = list(block = codes$unit_grp, size = codes$unit_records),
    acrosswithin = list(block = codes$sub_grp,
                        size = as.double(tabulate(codes$unit_sub, codes$nsub))))

# Doubles hold every whole number up to 2^53 exactly, and not every one
# beyond it: the bound of the exact counts of arrangements below.
exact_whole <- 2^.Machine$double.digits

# The least nperm at which k / (nperm + 1) <= alpha: ceiling(k / alpha) - 1,
# the quotient lowered by a few units in its last place first, so that a
# quotient that is whole but rounded up (k / alpha = 120 formed as
# 120.00000000000001) is not taken to the next whole number.
least_nperm <- function(k, alpha) ceiling(k / alpha * (1 - 4 * .Machine$double.eps)) - 1

# n! / prod k_i! for the sizes k (summing to n) as an exact double, or Inf
# when it or a step of forming it passes 2^53: each binomial
# choose(t, k) = prod_{j = 1..k} (t - k + j) / j is formed in that order,
# every partial product being a whole number.
exact_multinomial <- function(k) {
  top <- exact_whole
  A <- 1
  t <- 0
  for (s in k) {
    t <- t + s
    r <- 1
    for (j in seq_len(min(s, t - s))) {
      r <- r * (t - min(s, t - s) + j)
      if (r > top) return(Inf)
      r <- r / j
    }
    A <- A * r
    if (A > top) return(Inf)
  }
  A
}

# The design's symmetry bound: list(A, K, floor = K / A, nothing = K == A),
# A and K exact doubles (Inf past 2^53, the floor then from their
# logarithms).
design_floor <- function(null, codes) {
  bins <- deal_bins(null, codes)
  # By block, then size, ties in the bins' order (both sorts are stable);
  # bins of one block by their sizes alone, the cheaper call.
  block <- bins$block
  one <- length(block) && all(block == block[1L])
  o <- if (one) stable_order(bins$size) else order(block, bins$size, method = "radix")
  s <- bins$size[o]
  n <- length(s)
  # Runs of bins of one block and one size: their lengths' factorials
  # multiply to K. The items of each block: differences of the running sum
  # at the blocks' last bins (whole numbers below 2^53, exact), for one
  # block their sum.
  # (Differences of neighbours are taken as x[-1] - x[-length(x)], the
  # value diff() gives, without its dispatch.)
  if (one) {
    new <- c(TRUE, s[-1L] != s[-n])
    items <- sum(s)
  } else {
    b <- bins$block[o]
    new <- c(TRUE, b[-1L] != b[-n] | s[-1L] != s[-n])
    last <- c(b[-1L] != b[-n], TRUE)
    ends <- c(0, cumsum(s)[last])
    items <- ends[-1L] - ends[-length(ends)]
  }
  starts <- c(which(new), n + 1L)
  runs <- starts[-1L] - starts[-length(starts)]
  # (lgamma(x + 1) and gamma(x + 1): lfactorial() and factorial(), read
  # directly.)
  logA <- sum(lgamma(items + 1)) - sum(lgamma(s + 1))
  logK <- sum(lgamma(runs + 1))
  K <- if (logK < log(exact_whole) - 1) prod(gamma(runs + 1)) else Inf
  A <- Inf
  if (logA < log(exact_whole) + 1) {
    A <- 1
    # One block is its own split (split() forms a factor of the blocks).
    if (one) {
      if (n > 1L) A <- exact_multinomial(s)
    } else {
      for (blk in split(s, b)) if (length(blk) > 1L) A <- A * exact_multinomial(blk)
    }
    if (A > exact_whole) A <- Inf
  }
  floor <- if (is.finite(A) && is.finite(K)) K / A else exp(logK - logA)
  list(A = A, K = K, floor = floor,
       nothing = if (is.finite(A) && is.finite(K)) K == A else logA - logK < log(1.5))
}

# The smallest raw p-value of any statistic of a run: the design's bound
# K / A (the result's record `exact` keeps it), and under Monte Carlo
# 1 / (nperm + 1) when larger.
run_floor <- function(exact, nperm)
  max(exact$floor, if (!exact$enumerated) 1 / (nperm + 1) else 0)

# The words of design_floor's exchanges, for the warnings: the bins whose
# exchange leaves the statistics.
bins_text <- c(between = "groups with the same number of records",
               across = "groups with the same number of units",
               within = "units of one group with the same number of records",
               acrosswithin = "subgroups of one group with the same number of units")

# "k x K / A = 0.3" (the parts that are 1 left out), or the value alone
# when K or A is not exact; a product above 1 is said to be capped at 1,
# as p.adjust caps it.
floor_text <- function(k, K, A, value) {
  text <- if (!is.finite(K) || !is.finite(A)) sprintf("%.3g", value)
          else sprintf("%s / %s = %.3g",
                       paste(c(if (k != 1) format(k, scientific = FALSE),
                               if (K != 1 || k == 1) format(K, scientific = FALSE)),
                             collapse = " x "),
                       format(A, big.mark = ",", scientific = FALSE), value)
  if (value > 1) paste0("1 (", text, ", capped at 1)") else text
}

# Warns, before any permutation runs, when the design or nperm leaves no
# adjusted p-value of the categories able to reach 0.05 (p.adjust's Holm
# multiplies the smallest raw p-value by the m categories; min-P and no
# adjustment leave it), saying also when T1, T2, T3 (never adjusted)
# cannot; or, when the design has nothing to permute, says so (unless the
# null model's own check, check_permutable, has said it).
warn_unreachable <- function(adjust, null, codes, nperm, enumeration, labels,
                             alpha = 0.05) {
  k <- if (adjust == "holm") codes$ncat else 1
  raw <- run_floor(enumeration, nperm)
  if (k * raw <= alpha) return(invisible(raw))
  idle <- null_models[[null]]$idle
  if (!is.null(idle) && !is.null(idle(codes, labels))) return(invisible(raw))
  d <- design_floor(null, codes)
  items <- exact_items[[null]]
  if (d$nothing) {
    warning(unreachable_warning(sprintf(paste(
      "the design has nothing to permute: %s, so every p-value is 1"),
      if (identical(d$A, 1)) sprintf("its %s can be arranged in one way only", items)
      else sprintf(paste("every arrangement of its %s only exchanges %s, which leaves",
                         "every statistic as it is"), items, bins_text[[null]]))))
    return(invisible(raw))
  }
  what <- switch(adjust, holm = "Holm-adjusted ", minP = "min-P adjusted ", none = "")
  by_design <- k * d$floor > alpha
  if (by_design) {
    K <- d$K
    A <- d$A
    cause <- if (identical(K, 1))
               sprintf("the design has only %s arrangements of the %s",
                       format_arrangements(A), items)
             else sprintf(paste("the design has %s arrangements of the %s, in sets of %s",
                                "that give the same statistics (exchanging %s leaves",
                                "every statistic as it is)"),
                          format_arrangements(A), items, format_arrangements(K),
                          bins_text[[null]])
    remedy <- ", whatever nperm"
    # A Monte Carlo run too short for even that bound says so too.
    if (raw > d$floor)
      remedy <- sprintf("%s (and at nperm = %d not below %.3g)", remedy, nperm, k * raw)
  } else {
    K <- 1
    A <- nperm + 1
    cause <- sprintf("nperm = %d is too small", nperm)
    remedy <- sprintf("; nperm = %.0f or more would allow it", least_nperm(k, alpha))
  }
  low <- floor_text(k, K, A, k * (K / A))
  tests <- if (raw <= alpha) ""
           else if (k == 1 && adjust == "none") " or of T1, T2, T3"
           else sprintf(", and no p-value of T1, T2, T3 below %s", floor_text(1, K, A, K / A))
  msg <- if (adjust == "none" && raw > alpha)
           sprintf("%s: no p-value of the %d categories%s can be below %s, above %g%s",
                   cause, codes$ncat, tests, low, alpha, remedy)
         else sprintf("%s: no %sp-value of the %d categories can be below %s%s, above %g%s",
                      cause, what, codes$ncat, low, tests, alpha, remedy)
  warning(unreachable_warning(msg))
  invisible(raw)
}

# The warning of warn_unreachable, of class "compperm_unreachable" so that
# comptest_pairwise can set its pairs' warnings aside for its own.
unreachable_warning <- function(msg)
  structure(class = c("compperm_unreachable", "warning", "condition"),
            list(message = msg, call = NULL))

# Warns, after the pairs of a comptest_pairwise() table have run, for the
# terms whose p-values Holm over the pairs cannot bring below 0.05. Holm
# multiplies the smallest of a term's p-values by the number k of pairs
# that test it (those whose p-value is not NA: a category neither group
# has is not tested), so the smallest adjusted p-value of the term is at
# least k times the least floor (run_floor) of those pairs. `rows` holds
# each pair's term, p.value, least (its run_floor) and bound (its design's
# K / A).
warn_pairs_unreachable <- function(rows, terms, nperm, null, alpha = 0.05) {
  tested <- rows[!is.na(rows$p.value), , drop = FALSE]
  term <- factor(tested$term, terms)
  k <- as.vector(table(term))
  least <- suppressWarnings(vapply(split(tested$least, term), min, 0))
  bound <- suppressWarnings(vapply(split(tested$bound, term), min, 0))
  low <- k * least
  blocked <- k > 0 & low > alpha
  if (!any(blocked)) return(invisible(low))
  by_design <- blocked & k * bound > alpha
  # The floor of a term in words: "3 / 50 = 0.06" when it is Monte Carlo's
  # 1 / (nperm + 1), else "3 x 0.1 = 0.3".
  said <- ifelse(!by_design & least == 1 / (nperm + 1),
                 vapply(k, function(kk) floor_text(kk, 1, nperm + 1, kk / (nperm + 1)), ""),
                 ifelse(k == 1, sprintf("%.3g", low),
                        sprintf(ifelse(low > 1, "1 (%d x %.3g = %.3g, capped at 1)",
                                       "%d x %.3g = %.3g"), k, least, low)))
  cause <- if (!any(by_design)) sprintf("nperm = %d is too small", nperm)
           else sprintf(paste0("%sthe pairs are too small (a pair's A arrangements come in ",
                               "sets of K that give the same statistics, as exchanging %s ",
                               "leaves every statistic as it is, so none of its p-values is ",
                               "below K / A)"),
                        if (all(by_design[blocked])) "" else sprintf("nperm = %d and ", nperm),
                        bins_text[[null]])
  helped <- blocked & !by_design
  remedy <- if (!any(helped)) ", whatever nperm"
            else sprintf("; nperm = %.0f or more would allow it%s",
                         max(least_nperm(k[helped], alpha)),
                         if (any(by_design)) paste(" for", name_list(terms[helped])) else "")
  groups <- unique(data.frame(k = k, said = said)[blocked, ])
  msg <- if (all(blocked | k == 0) && nrow(groups) == 1L)
           sprintf("%s: no p-value adjusted over the %d pairs can be below %s, above %g%s",
                   cause, groups$k, groups$said, alpha, remedy)
         else sprintf(paste("%s: for %d of the %d terms no p-value adjusted over the pairs",
                            "that test it can be below 0.05: %s%s"),
                      cause, sum(blocked), sum(k > 0),
                      paste(vapply(unique(said[blocked]), function(s)
                        sprintf("%s for %s", s, name_list(terms[blocked & said == s])), ""),
                        collapse = "; "),
                      remedy)
  warning(unreachable_warning(msg))
  invisible(low)
}

# "a, b, c and 4 more": at most `most` names.
name_list <- function(x, most = 6L) {
  if (length(x) <= most) return(paste(x, collapse = ", "))
  sprintf("%s and %d more", paste(x[seq_len(most)], collapse = ", "), length(x) - most)
}
