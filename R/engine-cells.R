# The engine's answers on a count design held by its units' cells (.Call
# routines of src/rapi/cells.cpp), for the null models that deal out whole
# units: "across" and "acrosswithin".
#
# `cells` is the list cells_codes() builds (cell_unit, cell_cat,
# cell_count, unit_grp, unit_sub, ncat, ngrp, nsub, nunit, ...): the cells
# sorted by unit and category, counts whole numbers (doubles, no limit of
# 2^31 records). The routines deal the units out exactly as the records
# routines (engine.R) deal the units of the records the cells stand for:
# the same observed values and, under one seed, the same counts and rows.

# list(V, f, T) of the observed cells, as engine_observed() of the records.
cells_observed <- function(null, cells)
  .Call(C_compperm_cells_observed, null, cells)

# The ncat + 3 counts of permutations first..first + count - 1 reaching the
# observed values (categories, then T1, T2, T3), as engine_counts().
cells_counts <- function(null, cells, seed, first, count)
  engine_result(.Call(C_compperm_cells_counts, null, cells,
                      engine_seed_text(seed), first, count))

# The count x ncat matrix of the permuted V of those permutations, as
# engine_rows().
cells_rows <- function(null, cells, seed, first, count)
  engine_result(.Call(C_compperm_cells_rows, null, cells,
                      engine_seed_text(seed), first, count))

# The working storage of one call (form "rows" or "counts") of count
# permutations, as engine_storage() gives it: bytes, the largest block of
# a 32-bit length and what it holds, the permuted rows kept, and the
# design in words (with words = FALSE the function that forms them). It
# grows with the non-zero cells, not the records.
cells_storage <- function(null, cells, form, count, words = TRUE) {
  s <- .Call(C_compperm_cells_storage, null, cells, form, count)
  kept <- s$kept
  design <- function()
    sprintf("%s units (%s non-zero cells) in %s groups x %s categories%s",
            big(cells$nunit), big(length(cells$cell_unit)), big(cells$ngrp),
            big(cells$ncat),
            if (kept > 0) sprintf(" and %s permutations", big(kept)) else "")
  s$design <- if (words) design() else design
  s
}
