# The engine's answers for the R front end (.Call routines of src/rapi/).
#
# `codes` is the list comptest_codes() builds (cat, ncat, grp, ngrp, sub,
# nsub, unit, nunit, nrec, levels); `null` one of "between", "across",
# "within", "acrosswithin". Permutation k of the run seeded by `seed` (a
# whole number of magnitude at most 2^53) is drawn from a stream of its own, fixed by
# (seed, k) and, in the nested designs, the group: a range first..first +
# count - 1 gives the same permutations in whichever call or process runs
# it.

# The seed as the engine's seed text: its decimal digits (with a minus
# sign for the negative seeds check_seed() admits), exact for every whole
# number of magnitude at most 2^53.
engine_seed_text <- function(seed) {
  if (!is.numeric(seed) || length(seed) != 1L || is.na(seed) || abs(seed) > 2^53 ||
      seed != floor(seed))
    stop(sprintf("'seed' must be a whole number between -2^53 and 2^53, not %s",
                 paste(format(seed, digits = 17L), collapse = ", ")), call. = FALSE)
  sprintf("%.0f", seed)
}

# list(V, f, T) of the observed records: V the per-category profile
# variances, f the frequencies the statistics take (between and across:
# the share f_j of category j among the records; within and acrosswithin:
# the accumulator F_j = sum over groups of f_gj n_g, a number of records),
# T = (T1, T2, T3) of V and f. The sums are the engine's, in its order.
engine_observed <- function(null, codes)
  .Call(C_compperm_observed, null, codes)

# The ncat + 3 counts of permutations first..first + count - 1 reaching the
# observed values by the tie rule (categories, then T1, T2, T3; NaN where
# the observed value is undefined).
engine_counts <- function(null, codes, seed, first, count)
  engine_result(.Call(C_compperm_counts, null, codes, engine_seed_text(seed),
                      first, count))

# The count x ncat matrix of the permuted V of permutations first..first +
# count - 1 (row i: permutation first + i - 1).
engine_rows <- function(null, codes, seed, first, count)
  engine_result(.Call(C_compperm_rows, null, codes, engine_seed_text(seed),
                      first, count))

# The working storage of one call of engine_counts (form "counts") or
# engine_rows (form "rows") with `count` permutations, as the engine obtains
# it: list(bytes = its peak in bytes, block = its largest block of a 32-bit
# length in slots, block_what = what that block holds, design = the design
# in words), for check_storage. With words = FALSE, `design` is the function
# that forms the words (storage_words), for a message only.
engine_storage <- function(null, codes, form, count, words = TRUE) {
  s <- .Call(C_compperm_storage, null, codes, form, count)
  kept <- s$kept
  design <- function() {
    units <- length(codes$unit) > 0L
    sprintf("%s %s in %s groups x %s categories%s",
            big(if (units) codes$nunit else codes$nrec),
            if (units) "units" else "records", big(codes$ngrp), big(codes$ncat),
            if (kept > 0) sprintf(" and %s permutations", big(kept)) else "")
  }
  s$design <- if (words) design() else design
  s
}

# The working storage of one call of the inertia test (form "inertia", a
# table of nrow x ncol in nclass classes) or of profile_variance's Vinter
# (form "vinter"), as engine_storage gives it.
engine_matrix_storage <- function(form, nrow, ncol, nclass = 0) {
  s <- .Call(C_compperm_matrix_storage, form, nrow, ncol, nclass)
  s$design <- if (form == "inertia")
    sprintf("%s rows x %s columns in %s classes", big(nrow), big(ncol), big(nclass))
  else sprintf("a table of %s rows x %s columns", big(nrow), big(ncol))
  s
}

# The n x count matrix of permutations first..first + count - 1 of stream
# g (0, or a group code of the nested designs) of the run seeded by `seed`:
# column i holds pi(1..n), the positions whose items the n slots receive.
engine_permutations <- function(seed, first, count, n, g = 0)
  .Call(C_compperm_permutations, engine_seed_text(seed), first, count, n, g)

# A routine returns NULL when it stopped at an interrupt (every native
# destructor has run by then): the interrupt is raised here, as R raises a
# Ctrl-C, so that tryCatch(interrupt = ) handlers and on.exit() behave as
# after one.
engine_result <- function(x) {
  if (is.null(x)) engine_interrupt()
  x
}

engine_interrupt <- function() {
  signalCondition(structure(class = c("interrupt", "condition"),
                            list(message = "", call = NULL)))
  invokeRestart("abort")
}
