# Complete enumeration of the arrangements of a null model.

# "exact: all 70 arrangements of the units": how an enumerated run was made.
exact_text <- function(exact)
  sprintf("exact: all %s arrangements of the %s",
          format(exact$arrangements, big.mark = ",", scientific = FALSE), exact$items)

# The engine counts the distinct arrangements of a null model on a design
# (a double; Inf beyond 2^53) and decides whether to enumerate them (its
# plan, engine.R):
#   between       N! / prod n_g!  over the records, n_g the records of group g;
#   across        U! / prod u_g!  over the units, u_g the units of group g;
#   within        the product over the groups of n_g! / prod n_u!, n_u the
#                 records of unit u;
#   acrosswithin  the product over the groups of u_g! / prod u_s!, u_s the
#                 units of subgroup s.
# exact = "auto" enumerates when there are at most max(nperm, 10000)
# arrangements and the method was not set to "tables"; TRUE enumerates up
# to exact_max() arrangements and stops beyond it, saying how many there
# are; FALSE never enumerates. A design given as counts is enumerated as
# its records are. An enumerated run takes the records method, and
# permutation k is the k-th arrangement (the seed plays no part).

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
