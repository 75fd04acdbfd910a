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
  V <- run_rows(null, codes, 0L)[1L, ]
  f <- observed_frequencies(null, codes)
  tstat <- summary_statistics(V, f)
  perm <- NULL
  if (keep) {
    perm <- do.call(rbind, run_chunks(sizes, seed, progress, chunk_rows,
                                      null = null, codes = codes))
    count <- counts_from_rows(perm, V, f)
  } else {
    count <- Reduce(`+`, run_chunks(sizes, seed, progress, chunk_counts,
                                    null = null, codes = codes))
    check_counts(count, c(V, tstat), native_name(null, "2"))
  }
  list(V = V, T = tstat, count = count, perm = perm, chunks = sizes)
}

# The rows of m permutations (the chunk's), without the observed row.
chunk_rows <- function(m, null, codes) run_rows(null, codes, m)[-1L, , drop = FALSE]

# The counts of m permutations (the chunk's).
chunk_counts <- function(m, null, codes) run_counts(null, codes, m)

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

# Guards the summed counts: a NaN is allowed only where the observed value
# is undefined (NaN); elsewhere it means a chunk could not complete.
check_counts <- function(count, observed, routine) {
  if (any(is.na(count) & !is.nan(observed)))
    check_native(NA_real_, routine)
  invisible(count)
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

# The category frequencies that the summary statistics take, summed in the
# order the native tests sum them, so that the statistics shown are the ones
# the permutations were compared with.
#  - between, across: f_j = sum over groups g of n_gj / n, the share of
#    category j in all records;
#  - within, acrosswithin: F_j = sum over groups of f_gj n_g, where f_gj is
#    the share of category j in group g summed over the rows of the group's
#    table (units, or subgroups); F_j is thus the number of records of j.
observed_frequencies <- function(null, codes) {
  ncat <- codes$ncat
  ngrp <- codes$ngrp
  nrec <- codes$nrec
  if (null %in% c("between", "across")) {
    x <- matrix(tabulate(codes$grp + ngrp * (codes$cat - 1L), ngrp * ncat), ngrp, ncat)
    f <- numeric(ncat)
    for (g in seq_len(ngrp)) f <- f + x[g, ] / nrec
    return(f)
  }
  # Rows of each group's table: units (within) in the order in which they
  # first occur among the group's records, or subgroups (acrosswithin) in
  # the order of their codes.
  row <- if (null == "within") codes$unit else codes$sub
  nrow <- max(row)
  first <- match(seq_len(nrow), row)
  row_group <- codes$grp[first]
  ord <- order(row_group, if (null == "within") first else seq_len(nrow))
  rank <- integer(nrow)
  rank[ord] <- sequence(tabulate(row_group, ngrp)[unique(row_group[ord])])
  # f_gj sums x(row, j) / n_g over the rows of g in rank order. Only the
  # non-zero cells of the rows-by-categories table are formed (a zero cell's
  # +0 changes no sum): the cell's count, its group, its rank and category.
  key <- sort(as.double(row) + as.double(nrow) * (codes$cat - 1L), method = "radix")
  runs <- rle(key)
  cell_row <- as.integer((runs$values - 1) %% nrow) + 1L
  cell_cat <- as.integer((runs$values - 1) %/% nrow) + 1L
  n_g <- tabulate(codes$grp, ngrp)
  g <- row_group[cell_row]
  term <- runs$lengths / n_g[g]
  # Each sum receives its terms one at a time in rank order: the m-th
  # terms of all the sums together, for m = 1, 2, ...
  sum_of <- g + ngrp * (cell_cat - 1L)
  o <- order(sum_of, rank[cell_row])
  sum_of <- sum_of[o]
  term <- term[o]
  m <- sequence(rle(sum_of)$lengths)
  fg <- numeric(ngrp * ncat)
  for (at in split(seq_along(m), m)) fg[sum_of[at]] <- fg[sum_of[at]] + term[at]
  fg <- matrix(fg, ngrp, ncat)
  f <- numeric(ncat)
  for (g in seq_len(ngrp)) f <- fg[g, ] * n_g[g] + f
  f
}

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
