# Permutation tests of the between and within null models computed from
# random count tables instead of shuffled records.
#
# Under the between null every record keeps its group and the category
# labels are shuffled among all records, so the permuted group-by-category
# table is a random table with the observed margins (group sizes, category
# totals), each table with its multiple hypergeometric probability. That is
# the distribution Patefield's algorithm draws from (as stats::r2dtable
# does), in time that grows with the cells rather than the records. Under the within
# null the labels are shuffled inside each group, independently: each
# group's unit-by-category table is such a random table with the group's own
# margins. The statistics depend on the tables alone, so these tables give
# the same null distribution as the shuffled records.
#
# The engine measures every table taking each sum's terms in the order the
# records tests take them, so the observed values are those of the records
# method to the last bit.

# The routines (src/rapi/tables.cpp) draw table k of a run from a stream of
# its own, fixed by the seed text, k and (within) the group, with Patefield's
# algorithm on 64-bit margins, and measure it in the engine's order: so a
# range first..first + count - 1 gives the same tables in whichever call or
# process draws it, and a seeded result depends on the seed alone, not on
# R's generator or RNGkind(). Working storage does not grow with the range:
# the design's margins and one table at a time (the rows returned excepted).

# list(V, f, T) of the observed records as the tables method measures them
# (the records method's values to the last bit): V the per-category profile
# variances (pooled over the groups for within), f the frequencies the
# statistics take (between: the shares f_j; within: the accumulator F_j),
# T = (T1, T2, T3). Measuring the observed tables of a large design takes as
# long as a permutation, so an interrupt stops it too.
tables_observed <- function(null, codes)
  engine_result(.Call(C_compperm_tables_observed, null, codes))

# The ncat + 3 counts of tables first..first + count - 1 reaching the
# observed values by the tie rule (categories, then T1, T2, T3; NaN where the
# observed value is undefined). Between: each table's statistics from its
# own frequencies; within: from the observed F.
tables_counts <- function(null, codes, seed, first, count)
  engine_result(.Call(C_compperm_tables_counts, null, codes, engine_seed_text(seed),
                      first, count))

# The count x ncat matrix of the permuted V of tables first..first + count
# - 1 (row i: table first + i - 1).
tables_rows <- function(null, codes, seed, first, count)
  engine_result(.Call(C_compperm_tables_rows, null, codes, engine_seed_text(seed),
                      first, count))

# B random tables with row totals r and column totals c (whole numbers, the
# same total), drawn as the tables method draws them: tables first..first +
# B - 1 of the run seeded by `seed`, an array length(r) x length(c) x B.
random_tables <- function(B, r, c, seed, first = 1)
  engine_result(.Call(C_compperm_random_tables, as.double(r), as.double(c),
                      engine_seed_text(seed), first, B))

# The engine's sizes of the tables method for the design: bytes, the peak
# working storage of one call, and what one permutation does: cells (of the
# tables drawn, each measured), draws (the cells drawn), walk (the expected
# steps of the draws), pooled (the columns of single tables, pooled as
# observed); see tables_work in src/stats/tables.h.
tables_sizes <- function(null, codes)
  .Call(C_compperm_tables_sizes, null, codes)

# The working storage of one call of the tables method (form "rows" or
# "counts", count permutations), for check_storage: the engine's own figure
# for its tables, plus the count x ncat matrix R receives in the rows form;
# the design in words (with words = FALSE the function that forms them).
tables_method_storage <- function(null, codes, form, count, words = TRUE) {
  bytes <- tables_sizes(null, codes)$bytes
  if (is.na(bytes)) bytes <- Inf
  if (form == "rows") bytes <- bytes + 8 * as.double(count) * codes$ncat
  design <- function()
    sprintf("%s records in %s groups x %s categories",
            big(codes$nrec), big(codes$ngrp), big(codes$ncat))
  list(bytes = bytes, blocks = NULL, design = if (words) design() else design)
}

# The cost of the tables method for the rule of method = "auto" and the
# chunks, in nanoseconds per permutation: from what one permutation does
# (tables_sizes), each at its measured cost (bench/tables-cost.R fits these
# constants; the records method's cost is its null model's, null-models.R):
#   cell   measuring a drawn table, per cell (two divisions and the sums);
#   draw   a hypergeometric draw from its mode (log-factorials, one
#          exponential, a uniform);
#   walk   a step of a draw's walk away from the mode;
#   pool   pooling a column of a single table's observed V (within).
method_cost <- c(cell = 15, draw = 16.6, walk = 3.1, pool = 1.4)

# Estimated cost in nanoseconds of one permutation by tables (of records or,
# for a design given as counts, of the units' cells).
tables_cost <- function(null, codes) {
  s <- tables_sizes(null, codes)
  method_cost[["cell"]] * s$cells + method_cost[["draw"]] * s$draws +
    method_cost[["walk"]] * s$walk + method_cost[["pool"]] * s$pooled
}
