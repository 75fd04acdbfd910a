# Complete enumeration of the arrangements of a null model.

# "exact: all 70 arrangements of the units": how an enumerated run was made.
exact_text <- function(exact)
  sprintf("exact: all %s arrangements of the %s",
          format(exact$arrangements, big.mark = ",", scientific = FALSE), exact$items)

# The number of distinct arrangements of the null model on the codes, as
# the engine deals them (a double; Inf beyond 2^53):
#   between       N! / prod n_g!  over the records, n_g the records of group g;
#   across        U! / prod u_g!  over the units, u_g the units of group g;
#   within        the product over the groups of n_g! / prod n_u!, n_u the
#                 records of unit u;
#   acrosswithin  the product over the groups of u_g! / prod u_s!, u_s the
#                 units of subgroup s.
engine_arrangements <- function(null, codes)
  .Call(C_compperm_arrangements, null, codes)

# The counts (categories, then T1, T2, T3) and the rows of arrangements
# first..first + count - 1 of the enumeration (the seed plays no part).
engine_exact_counts <- function(null, codes, seed, first, count)
  engine_result(.Call(C_compperm_exact_counts, null, codes, first, count))

engine_exact_rows <- function(null, codes, seed, first, count)
  engine_result(.Call(C_compperm_exact_rows, null, codes, first, count))

# A method record (null-models.R) that enumerates: the records method's
# observed values, storage and cost, the enumeration's counts and rows.
exact_method <- function(m)
  list(observed = m$observed, counts = engine_exact_counts, rows = engine_exact_rows,
       storage = m$storage, cost = m$cost)

# What a null model's arrangements are made of, for print.
exact_items <- c(between = "records' categories", across = "units",
                 within = "records' categories within groups",
                 acrosswithin = "units within groups")

# The argument exact: "auto", TRUE or FALSE.
match_exact <- function(exact) {
  if (identical(exact, "auto") || isTRUE(exact) || isFALSE(exact)) return(exact)
  stop(sprintf("'exact' must be \"auto\", TRUE or FALSE, not %s",
               if (is.atomic(exact)) show_value(exact)
               else paste("of class", class(exact)[1L])), call. = FALSE)
}

# The largest number of arrangements exact = TRUE enumerates: the option
# compperm.exact.max (10^6 unless set), a positive number.
exact_max <- function() {
  limit <- getOption("compperm.exact.max", 1e6)
  if (!is.numeric(limit) || length(limit) != 1L || is.na(limit) || limit < 1)
    stop(sprintf(paste("option 'compperm.exact.max' must be a single number of",
                       "arrangements, at least 1, not %s"),
                 if (is.atomic(limit)) show_value(limit)
                 else paste("of class", class(limit)[1L])), call. = FALSE)
  limit
}

# Whether the run enumerates, decided before any work: the result's record
# list(enumerated, arrangements, items, floor), floor the design's bound
# K / A on every exact p-value (design_floor, mcerror.R). Enumeration runs
# on records (not on counts) by the records method: "auto" enumerates when
# there are at most max(nperm, 10000) arrangements and the method was not
# set to "tables"; TRUE enumerates up to exact_max() arrangements and stops beyond
# it, saying how many there are; FALSE never enumerates.
choose_exact <- function(exact, null, method, codes, nperm) {
  bound <- design_floor(null, codes)$floor
  none <- list(enumerated = FALSE, arrangements = NA_real_, items = exact_items[[null]],
               floor = bound)
  if (isFALSE(exact)) return(none)
  served <- identical(codes$form, "records") && method != "tables"
  if (!served) {
    if (isTRUE(exact))
      stop(sprintf(paste("exact = TRUE enumerates the arrangements of records by",
                         "method \"records\"; %s: use exact = FALSE"),
                   if (method == "tables") "method = \"tables\" draws random tables"
                   else "these data are counts"), call. = FALSE)
    return(none)
  }
  A <- engine_arrangements(null, codes)
  none$arrangements <- A
  if (isTRUE(exact)) {
    limit <- min(exact_max(), .Machine$integer.max)
    if (A > limit)
      stop(sprintf(paste("exact = TRUE: the %s design has %s arrangements of the %s,",
                         "more than %s%s; use exact = FALSE for a Monte Carlo test"),
                   null, format_arrangements(A), exact_items[[null]],
                   format_arrangements(limit),
                   if (limit == .Machine$integer.max) " (the most one run can enumerate)"
                   else " (option compperm.exact.max)"), call. = FALSE)
  } else if (A > max(nperm, 10000) || A > .Machine$integer.max) {
    return(none)
  }
  list(enumerated = TRUE, arrangements = A, items = exact_items[[null]],
       floor = bound)
}

# A number of arrangements in words: digits with commas, "more than 2^53".
format_arrangements <- function(A)
  if (is.infinite(A)) "more than 2^53" else format(A, big.mark = ",", scientific = FALSE)

# The kept rows of an enumeration without the row of the data's own
# arrangement: with the observed row the adjustments add, every arrangement
# is then counted once. The row dropped is one whose values equal the
# observed ones (the data's own arrangement gives them; any other that
# does has the same values, so which is dropped does not matter), or, were
# rounding to set none equal, the nearest.
drop_observed_row <- function(perm, V) {
  same <- which(apply(perm, 1L, function(r) identical(unname(r), unname(V))))
  at <- if (length(same)) same[1L]
        else which.min(apply(abs(sweep(perm, 2L, V)), 1L, max, na.rm = TRUE))
  perm[-at, , drop = FALSE]
}
