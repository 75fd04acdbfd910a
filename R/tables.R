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
# its own, fixed by the seed, k and (within) the group, with Patefield's
# algorithm on 64-bit margins, and measure it in the engine's order: so a
# range first..first + count - 1 gives the same tables in whichever call or
# process draws it, and a seeded result depends on the seed alone, not on
# R's generator or RNGkind(). Working storage does not grow with the range:
# the design's margins and one table at a time (the rows returned excepted).
# comptest() reaches the method through the engine's run (engine.R), which
# weighs its cost against the records method's; the routines of one step,
# and the random tables themselves, are seams for the benchmarks
# (engine.R: tables_counts) and the tests (tests/testthat/helper-seams.R).
