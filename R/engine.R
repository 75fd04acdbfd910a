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
# test, the bare permutations, the random tables and the seams below): its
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

# The n x count matrix of permutations first..first + count - 1 of stream
# g (0, or a group code of the nested designs) of the run seeded by `seed`:
# column i holds pi(1..n), the positions whose items the n slots receive.
engine_permutations <- function(seed, first, count, n, g = 0)
  .Call(C_compperm_permutations, engine_seed_text(seed), first, count, n, g)

# --- Seams for the tests --------------------------------------------------
#
# The routines of one step each, kept for the tests that hold the engine's
# parts to one another and to the .C entry points. Each takes the null
# model's name and codes nested already: for records list(cat, ncat, grp,
# ngrp, sub, nsub, unit, nunit, nrec), for the units' cells list(cell_unit,
# cell_cat, cell_count, unit_grp, unit_sub, ncat, ngrp, nsub, nunit).
# comptest() uses none of them.

# list(V, f, T) of the observed records (the records method's measure).
engine_observed <- function(null, codes)
  .Call(C_compperm_observed, null, codes)

# The ncat + 3 counts of permutations first..first + count - 1 reaching the
# observed values (categories, then T1, T2, T3), and their count x ncat
# permuted V, by the records method.
engine_counts <- function(null, codes, seed, first, count)
  engine_result(.Call(C_compperm_counts, null, codes, engine_seed_text(seed),
                      first, count))

engine_rows <- function(null, codes, seed, first, count)
  engine_result(.Call(C_compperm_rows, null, codes, engine_seed_text(seed),
                      first, count))

# The working storage of one call of engine_counts (form "counts") or
# engine_rows (form "rows") with `count` permutations: list(bytes, block,
# block_what, kept, design = the design in words).
engine_storage <- function(null, codes, form, count) {
  s <- .Call(C_compperm_storage, null, codes, form, count)
  units <- length(codes$unit) > 0L
  s$design <- sprintf("%s %s in %s groups x %s categories%s",
                      big(if (units) codes$nunit else codes$nrec),
                      if (units) "units" else "records", big(codes$ngrp), big(codes$ncat),
                      if (s$kept > 0) sprintf(" and %s permutations", big(s$kept)) else "")
  s
}

# The counts of arrangements first..first + count - 1 of the enumeration
# (the seed plays no part).
engine_exact_counts <- function(null, codes, seed, first, count)
  engine_result(.Call(C_compperm_exact_counts, null, codes, first, count))

# The shares and limbs of the effects over permutations first..first +
# count - 1 of the run with `seed`, or of the enumeration.
engine_effects <- function(null, codes, seed, first, count, enumerate)
  engine_result(.Call(C_compperm_effects, null, codes,
                      if (enumerate) "" else engine_seed_text(seed),
                      first, count, enumerate))

# The exact moments of the shares under between and within, formed in R
# from the records: the reference the tests hold the engine's to. A
# level's count of a category is hypergeometric (n its records, M the
# pool's, p the category's share of the pool): mean p, sd sqrt(p (1 - p)
# (M - n) / (n (M - 1))), 0 when M = 1.
exact_moments <- function(null, codes) {
  share <- engine_effects(null, codes, 0, 1, 0, FALSE)$share
  level <- if (null == "between") codes$grp else codes$unit
  pool <- if (null == "between") rep(1L, codes$nrec) else codes$grp
  n <- tabulate(level, nrow(share))
  pool_of <- integer(nrow(share))
  pool_of[level] <- pool
  npool <- max(pool)
  M <- tabulate(pool, npool)[pool_of]
  tab <- matrix(tabulate((pool - 1L) * codes$ncat + codes$cat, npool * codes$ncat),
                npool, codes$ncat, byrow = TRUE)
  p <- tab[pool_of, , drop = FALSE] / M
  v <- p * (1 - p) * ifelse(M > 1, (M - n) / (n * (M - 1)), 0)
  sd <- sqrt(v)
  z <- (share - p) / sd
  z[!is.finite(z)] <- NA_real_
  list(share = share, mean = p, sd = sd, z = z)
}

# The same on the units' cells of across and across-within: observed
# values, counts, rows and storage (the design in words: units, non-zero
# cells, groups, categories).
cells_observed <- function(null, cells)
  .Call(C_compperm_cells_observed, null, cells)

cells_counts <- function(null, cells, seed, first, count)
  engine_result(.Call(C_compperm_cells_counts, null, cells,
                      engine_seed_text(seed), first, count))

cells_rows <- function(null, cells, seed, first, count)
  engine_result(.Call(C_compperm_cells_rows, null, cells,
                      engine_seed_text(seed), first, count))

cells_storage <- function(null, cells, form, count) {
  s <- .Call(C_compperm_cells_storage, null, cells, form, count)
  s$design <- sprintf("%s units (%s non-zero cells) in %s groups x %s categories%s",
                      big(cells$nunit), big(length(cells$cell_unit)), big(cells$ngrp),
                      big(cells$ncat),
                      if (s$kept > 0) sprintf(" and %s permutations", big(s$kept)) else "")
  s
}

# And by the tables method (random count tables with the observed
# margins, between and within; codes of records or units' cells):
# observed values, counts, rows, and the engine's sizes of one permutation
# (bytes, cells, draws, walk, pooled: tables_work in src/stats/tables.h).
tables_observed <- function(null, codes)
  engine_result(.Call(C_compperm_tables_observed, null, codes))

tables_counts <- function(null, codes, seed, first, count)
  engine_result(.Call(C_compperm_tables_counts, null, codes, engine_seed_text(seed),
                      first, count))

tables_rows <- function(null, codes, seed, first, count)
  engine_result(.Call(C_compperm_tables_rows, null, codes, engine_seed_text(seed),
                      first, count))

tables_sizes <- function(null, codes)
  .Call(C_compperm_tables_sizes, null, codes)

# The working storage of one call of the tables method (form "rows" or
# "counts", count permutations), for check_storage: the engine's figure for
# its tables, plus the count x ncat matrix R receives in the rows form.
tables_method_storage <- function(null, codes, form, count) {
  bytes <- tables_sizes(null, codes)$bytes
  if (is.na(bytes)) bytes <- Inf
  if (form == "rows") bytes <- bytes + 8 * as.double(count) * codes$ncat
  list(bytes = bytes, blocks = NULL,
       design = sprintf("%s records in %s groups x %s categories",
                        big(codes$nrec), big(codes$ngrp), big(codes$ncat)))
}
