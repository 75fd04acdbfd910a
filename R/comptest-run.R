# Running a comptest(): the observed values, then the permutations in
# chunks (see chunks.R), through the native entry points of the null model.

# The observed V, T1, T2, T3 and the counts of the permutations reaching
# them (categories, then T1, T2, T3), from nperm permutations run in chunks
# under `seed`. With keep, the per-category rows of the permutations (nperm
# by ncat, row j permutation j) are kept and the counts formed from them;
# without, the counting entry point adds the chunks' counts.
comptest_run <- function(null, codes, nperm, keep, seed, progress) {
  sizes <- chunk_sizes(nperm, permutation_cost(null, codes))
  # Each native call runs one chunk: its storage is that of the longest one.
  check_test_storage(null, codes, if (keep) sizes[1L] else 0L, if (keep) 0L else sizes[1L])
  observed <- engine_observed(null, codes)
  V <- observed$V
  f <- observed$f
  tstat <- observed$T
  perm <- NULL
  if (keep) {
    perm <- do.call(rbind, run_chunks(sizes, seed, progress, chunk_rows,
                                      null = null, codes = codes, ranges = TRUE))
    count <- counts_from_rows(perm, V, f)
  } else {
    count <- Reduce(`+`, run_chunks(sizes, seed, progress, chunk_counts,
                                    null = null, codes = codes, ranges = TRUE))
  }
  list(V = V, T = tstat, count = count, perm = perm, chunks = sizes)
}

# The rows of the chunk's permutations first..first + m - 1.
chunk_rows <- function(first, m, seed, null, codes)
  engine_rows(null, codes, seed, first, m)

# The counts of the chunk's permutations first..first + m - 1.
chunk_counts <- function(first, m, seed, null, codes)
  engine_counts(null, codes, seed, first, m)

# The cost of one permutation in nanoseconds, roughly, for sizing the
# chunks (calibrated on 10^5 to 10^6 records, 10 to 1000 categories): 45-50
# ns per item drawn and sorted (records for between and within, units for
# across and across-within), and per table cell rebuilt and measured 1 ns
# (across), 2.5 ns (across-within) or 6 ns (within, whose groups' tables are
# rebuilt per unit).
permutation_cost <- function(null, codes) {
  cells <- as.double(codes$ncat)
  switch(null,
    between = 45 * codes$nrec + 2 * codes$ngrp * cells,
    within = 50 * codes$nrec + 6 * codes$nunit * cells,
    across = 50 * codes$nunit + (codes$nunit + codes$ngrp) * cells,
    acrosswithin = 50 * codes$nunit + 2.5 * (codes$nunit + codes$nsub) * cells)
}

# Counts from the kept rows, by the tie rule: for category j the rows whose
# V_j reaches the observed one; for T1, T2, T3 the rows whose statistics,
# formed from the row and the observed frequencies f, reach the observed
# ones. (Under within and across-within the counting entry points also take
# the observed frequencies; under between and across they take each
# permuted table's own, which keeps every category's total and so differs
# from f only by the rounding of the sum.)
counts_from_rows <- function(perm, V, f) {
  tp <- summary_statistics_rows(perm, f)
  c(count_reaching(perm, V), count_reaching(tp, summary_statistics(V, f)))
}

# Calls the entry point of the null model ending in `form` ("1" or "2") on the
# codes, in the argument order the entry points share: cat, ncat, grp, ngrp,
# then the levels the design has (sub, nsub; unit, nunit), nrec, npermut and
# the output.
run_native <- function(null, form, codes, npermut, res) {
  a <- codes
  levels <- switch(null,
    between = list(),
    across = , within = list(a$unit, a$nunit),
    acrosswithin = list(a$sub, a$nsub, a$unit, a$nunit))
  name <- native_name(null, form)
  args <- c(list(name, a$cat, a$ncat, a$grp, a$ngrp), levels,
            list(a$nrec, as.integer(npermut), res = res, PACKAGE = "compperm"))
  do.call(.C, args)$res
}

# Rows 0..nperm of per-category variances: row 0 observed, row k permutation k.
# testinter1 performs npermut - 1 permutations, so it is asked for nperm + 1.
run_rows <- function(null, codes, nperm) {
  npermut <- if (null == "between") nperm + 1L else nperm
  res <- check_native(run_native(null, "1", codes, npermut, double((nperm + 1) * codes$ncat)),
                      native_name(null, "1"))
  matrix(res, nrow = nperm + 1L, ncol = codes$ncat, byrow = TRUE)
}

# Counts of permutations reaching the observed value: categories, then T1,
# T2, T3 (NaN where the observed value is undefined).
run_counts <- function(null, codes, nperm)
  run_native(null, "2", codes, nperm, double(codes$ncat + 3L))

native_name <- function(null, form)
  paste0(c(between = "testinter", across = "testacross", within = "testwithin",
           acrosswithin = "testacrosswithin")[[null]], form)

# T1 = sum V_j / f_j, T2 = sum (ln(1 / f_j) V_j) / (1 - f_j), T3 = sum V_j,
# over the categories with f_j > 0, each sum from 0 in category order, for
# every row of V (a matrix of rows of per-category values): an nrow(V) by 3
# matrix.
summary_statistics_rows <- function(V, f) {
  t1 <- t2 <- t3 <- numeric(nrow(V))
  for (j in seq_len(ncol(V))) {
    if (!is.na(f[j]) && f[j] > 0) {
      t1 <- t1 + V[, j] / f[j]
      t2 <- t2 + (log(1 / f[j]) * V[, j]) / (1 - f[j])
      t3 <- t3 + V[, j]
    }
  }
  cbind(T1 = t1, T2 = t2, T3 = t3)
}

# T1, T2, T3 of one vector of per-category values.
summary_statistics <- function(V, f)
  unname(summary_statistics_rows(matrix(V, 1L), f)[1L, ])
