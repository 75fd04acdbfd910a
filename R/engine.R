# The engine's answers for the R front end (.Call routines of src/rapi/).
#
# One routine runs comptest(): engine(input, run) plans a run, and
# engine(input, run, first, count) runs permutations first..first + count
# - 1 of it (src/rapi/engine.cpp says what each holds). R goes down once
# for the plan -- the observed values, the method, whether to enumerate,
# the storage, the effects, the design's numbering -- and once per chunk;
# everything the engine decides, R takes from the plan. Permutation k of
# the run seeded by `seed` (a whole number of magnitude at most the
# engine's seed limit) is drawn from a stream of its own, fixed by (seed,
# k) and, in the nested designs, the group: a range gives the same
# permutations in whichever call or process runs it.

# The plan (first and count NULL) or a range of the run: the routine's
# list, or an R interrupt where the engine stopped at one.
engine <- function(input, run, first = NULL, count = NULL)
  engine_result(.Call(C_compperm_engine, input, run, first, count))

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

# The seed as the seed text of the routines that take one (the inertia
# test, the seams below and the tests' seams): its
# decimal digits, with a minus sign for a negative seed, exact for every
# whole number of magnitude at most the engine's seed limit.
engine_seed_text <- function(seed) {
  if (!is.numeric(seed) || length(seed) != 1L || is.na(seed) ||
      abs(seed) > engine_facts$seed_limit || seed != floor(seed))
    stop(sprintf("'seed' must be a whole number between -2^53 and 2^53, not %s",
                 paste(format(seed, digits = 17L), collapse = ", ")), call. = FALSE)
  sprintf("%.0f", seed)
}

# The working storage of one call of the inertia test (form "inertia", a
# table of nrow x ncol in nclass classes) or of profile_variance's Vinter
# (form "vinter"): list(bytes, block, block_what, design = the call in
# words), for check_storage.
engine_matrix_storage <- function(form, nrow, ncol, nclass = 0) {
  s <- .Call(C_compperm_matrix_storage, form, nrow, ncol, nclass)
  s$design <- if (form == "inertia")
    sprintf("%s rows x %s columns in %s classes", big(nrow), big(ncol), big(nclass))
  else sprintf("a table of %s rows x %s columns", big(nrow), big(ncol))
  s
}

# --- Seams for the benchmarks -------------------------------------------
#
# The counting routines of one step each, by the records and the tables
# methods, which the benchmarks (bench/) time against comptest() and the
# tests hold to the other routines (tests/testthat/helper-seams.R holds
# the tests' other seams). Each takes the null model's name and codes
# nested already, for records list(cat, ncat, grp, ngrp, sub, nsub, unit,
# nunit, nrec). comptest() uses neither.

# The ncat + 3 counts of permutations first..first + count - 1 reaching the
# observed values (categories, then T1, T2, T3), and their count x ncat
# permuted V, by the records method.
engine_counts <- function(null, codes, seed, first, count)
  engine_result(.Call(C_compperm_counts, null, codes, engine_seed_text(seed),
                      first, count))

# The same by the tables method (random count tables with the observed
# margins, between and within; codes of records or units' cells).
tables_counts <- function(null, codes, seed, first, count)
  engine_result(.Call(C_compperm_tables_counts, null, codes, engine_seed_text(seed),
                      first, count))
