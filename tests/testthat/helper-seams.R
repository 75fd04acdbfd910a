# The engine's routines of one step each, for the tests that hold the
# engine's parts to one another, to the .C entry points and to plain R.
# comptest() reaches the engine through its run (R/engine.R: engine()),
# never through these; they call the package's .Call routines and
# internals by compperm:::. Each takes the null model's name and codes
# nested already: for records list(cat, ncat, grp, ngrp, sub, nsub, unit,
# nunit, nrec), for the units' cells list(cell_unit, cell_cat, cell_count,
# unit_grp, unit_sub, ncat, ngrp, nsub, nunit). A seed is a whole number
# (engine_seed_text); permutation k of a run depends on the seed and k
# alone. engine_counts and tables_counts stay in the package (R/engine.R):
# the benchmarks time the engine through them.

# A routine's answer, or R's interrupt where it stopped at one; the seed as
# the routines' seed text; a size in words as the messages show it.
seam_call <- function(routine, ...)
  compperm:::engine_result(.Call(routine, ...))
seam_seed <- function(seed) compperm:::engine_seed_text(seed)
seam_big <- function(x) compperm:::big(x)

# The n x count matrix of permutations first..first + count - 1 of stream
# g (0, or a group code of the nested designs) of the run seeded by `seed`:
# column i holds pi(1..n), the positions whose items the n slots receive.
engine_permutations <- function(seed, first, count, n, g = 0)
  .Call(compperm:::C_compperm_permutations, seam_seed(seed), first, count, n, g)

# list(V, f, T) of the observed records (the records method's measure).
engine_observed <- function(null, codes)
  .Call(compperm:::C_compperm_observed, null, codes)

# The count x ncat permuted V of permutations first..first + count - 1, by
# the records method.
engine_rows <- function(null, codes, seed, first, count)
  seam_call(compperm:::C_compperm_rows, null, codes, seam_seed(seed), first, count)

# The working storage of one call of engine_counts (form "counts") or
# engine_rows (form "rows") with `count` permutations: list(bytes, block,
# block_what, kept, design = the design in words).
engine_storage <- function(null, codes, form, count) {
  s <- .Call(compperm:::C_compperm_storage, null, codes, form, count)
  units <- length(codes$unit) > 0L
  s$design <- sprintf("%s %s in %s groups x %s categories%s",
                      seam_big(if (units) codes$nunit else codes$nrec),
                      if (units) "units" else "records", seam_big(codes$ngrp), seam_big(codes$ncat),
                      if (s$kept > 0) sprintf(" and %s permutations", seam_big(s$kept)) else "")
  s
}

# The counts of arrangements first..first + count - 1 of the enumeration
# (the seed plays no part).
engine_exact_counts <- function(null, codes, seed, first, count)
  seam_call(compperm:::C_compperm_exact_counts, null, codes, first, count)

# The shares and limbs of the effects over permutations first..first +
# count - 1 of the run with `seed`, or of the enumeration.
engine_effects <- function(null, codes, seed, first, count, enumerate)
  seam_call(compperm:::C_compperm_effects, null, codes,
            if (enumerate) "" else seam_seed(seed), first, count, enumerate)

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
  .Call(compperm:::C_compperm_cells_observed, null, cells)

cells_counts <- function(null, cells, seed, first, count)
  seam_call(compperm:::C_compperm_cells_counts, null, cells, seam_seed(seed),
            first, count)

cells_rows <- function(null, cells, seed, first, count)
  seam_call(compperm:::C_compperm_cells_rows, null, cells, seam_seed(seed),
            first, count)

cells_storage <- function(null, cells, form, count) {
  s <- .Call(compperm:::C_compperm_cells_storage, null, cells, form, count)
  s$design <- sprintf("%s units (%s non-zero cells) in %s groups x %s categories%s",
                      seam_big(cells$nunit), seam_big(length(cells$cell_unit)), seam_big(cells$ngrp),
                      seam_big(cells$ncat),
                      if (s$kept > 0) sprintf(" and %s permutations", seam_big(s$kept)) else "")
  s
}

# And by the tables method (random count tables with the observed
# margins, between and within; codes of records or units' cells):
# observed values, rows, and the engine's sizes of one permutation (bytes,
# cells, draws, walk, pooled: tables_work in src/stats/tables.h).
tables_observed <- function(null, codes)
  seam_call(compperm:::C_compperm_tables_observed, null, codes)

tables_rows <- function(null, codes, seed, first, count)
  seam_call(compperm:::C_compperm_tables_rows, null, codes, seam_seed(seed),
            first, count)

tables_sizes <- function(null, codes)
  .Call(compperm:::C_compperm_tables_sizes, null, codes)

# The working storage of one call of the tables method (form "rows" or
# "counts", count permutations), for check_storage: the engine's figure for
# its tables, plus the count x ncat matrix R receives in the rows form.
tables_method_storage <- function(null, codes, form, count) {
  bytes <- tables_sizes(null, codes)$bytes
  if (is.na(bytes)) bytes <- Inf
  if (form == "rows") bytes <- bytes + 8 * as.double(count) * codes$ncat
  list(bytes = bytes, blocks = NULL,
       design = sprintf("%s records in %s groups x %s categories",
                        seam_big(codes$nrec), seam_big(codes$ngrp), seam_big(codes$ncat)))
}

# B random tables with row totals r and column totals c (whole numbers, the
# same total), drawn as the tables method draws them: tables first..first +
# B - 1 of the run seeded by `seed`, an array length(r) x length(c) x B.
random_tables <- function(B, r, c, seed, first = 1)
  seam_call(compperm:::C_compperm_random_tables, as.double(r), as.double(c),
            seam_seed(seed), first, B)
