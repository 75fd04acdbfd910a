# Running a comptest(): the observed values, then the permutations in
# chunks (see chunks.R), through the functions of the null model's method
# (see null-models.R).

# The observed V, T1, T2, T3 and the counts of the permutations reaching
# them (categories, then T1, T2, T3), from nperm permutations of the run
# with `seed`, by `method`. With keep, the per-category rows of the
# permutations (nperm by ncat, row j permutation j) are kept and the counts
# formed from them; without, the counts of the chunks are added. With
# enumerate, nperm is the number of arrangements and permutation k the
# k-th of them.
comptest_run <- function(null, method, codes, nperm, keep, seed, progress,
                         enumerate = FALSE, effects = NULL) {
  m <- null_method(null, method, codes$form)
  # Enumeration: permutation k is the k-th arrangement (exact.R).
  if (enumerate) m <- exact_method(m)
  # Each chunk also gives the sums of the effects (effects.R) where the
  # design has them and they are wanted (effects_wanted), a pass of its own
  # that the chunks' cost includes.
  effects <- effects_available(null, codes) &&
    effects_wanted(effects, null, enumerate)
  pass <- effects && !has_exact_moments(null)
  cost <- m$cost(codes) + if (pass) effects_pass_cost(codes) else 0
  plan <- chunk_plan(nperm, cost, future::nbrOfWorkers())
  # Each call runs one chunk: its storage is that of the longest one.
  longest <- max(plan$count)
  what <- sprintf("the %s test", null)
  storage <- m$storage(null, codes, if (keep) "rows" else "counts", longest, words = FALSE)
  check_storage(storage, what, available_for(storage$bytes))
  obs <- m$observed(null, codes)
  perm <- NULL
  out <- run_chunks(plan, progress, chunk_run, m = m, null = null, codes = codes,
                    seed = seed, chunks = plan, keep = keep, enumerate = enumerate,
                    effects = pass)
  main <- lapply(out, `[[`, "main")
  if (keep) {
    perm <- do.call(rbind, main)
    count <- counts_from_rows(perm, obs$V, obs$f)
  } else {
    count <- Reduce(`+`, main)
  }
  list(V = obs$V, T = obs$T, count = count, perm = perm, chunks = plan$count,
       effects = if (pass) combine_effects(lapply(out, `[[`, "effects"), nperm)
                 else if (effects) exact_moments(null, codes))
}

# The estimated cost in nanoseconds of the effects pass of one permutation
# (engine_effects): about 3.5 ns per non-zero cell of the units dealt,
# measured on 2 x 10^4 to 2 x 10^5 records, 200 to 4 000 units and 5 to
# 200 categories (within a factor of 1.5).
effects_pass_cost <- function(codes) 3.5 * unit_cells(codes)

# Chunk i: its rows (keep) or counts, and with effects the sums of its
# effects.
chunk_run <- function(i, m, null, codes, seed, chunks, keep, enumerate, effects)
  list(main = if (keep) chunk_rows(i, m, null, codes, seed, chunks)
              else chunk_counts(i, m, null, codes, seed, chunks),
       effects = if (effects) engine_effects(null, codes, seed, chunks$first[[i]],
                                             chunks$count[[i]], enumerate))

# The rows of chunk i: the permuted V of its permutations, in order.
chunk_rows <- function(i, m, null, codes, seed, chunks)
  m$rows(null, codes, seed, chunks$first[[i]], chunks$count[[i]])

# The counts of chunk i's permutations.
chunk_counts <- function(i, m, null, codes, seed, chunks)
  m$counts(null, codes, seed, chunks$first[[i]], chunks$count[[i]])

# Counts from the kept rows, by the tie rule: for category j the rows whose
# V_j reaches the observed one; for T1, T2, T3 the rows whose statistics,
# formed from the row and the observed frequencies f, reach the observed
# ones. (Under within and across-within the counting entry points also take
# the observed frequencies; under between and across they take each
# permuted table's own, which keeps every category's total and so differs
# from f only by the rounding of the sum.)
# Formed by the engine (stats/kept_rows.h), in the order the counting
# entry points sum the statistics.
counts_from_rows <- function(perm, V, f) {
  if (!is.double(perm)) storage.mode(perm) <- "double"
  .Call(C_compperm_kept_counts, perm, as.double(V), as.double(f))
}

# The entry points of the null models through .C, for the tests and
# benchmarks that compare the front end with them (see null_models' field
# `native`).

# The design arguments of the entry points after cat, ncat, grp, ngrp: the
# levels the design has (sub, nsub; unit, nunit).
native_levels <- function(codes)
  c(if (length(codes$sub)) list(codes$sub, codes$nsub),
    if (length(codes$unit)) list(codes$unit, codes$nunit))

# Calls the entry point `name` on the codes, in the argument order the
# entry points share: cat, ncat, grp, ngrp, the levels, nrec, npermut and
# the output.
run_native <- function(name, codes, npermut, res) {
  a <- codes
  args <- c(list(name, a$cat, a$ncat, a$grp, a$ngrp), native_levels(a),
            list(a$nrec, as.integer(npermut), res = res, PACKAGE = "compperm"))
  do.call(.C, args)$res
}

# Rows 0..nperm of per-category variances: row 0 observed, row k permutation k.
# The rows routine of the null model (null_models) performs
# npermut - rows_offset permutations.
run_rows <- function(null, codes, nperm) {
  native <- null_models[[null]]$native
  name <- paste0(native$name, "1")
  res <- check_native(run_native(name, codes, nperm + native$rows_offset,
                                 double((nperm + 1) * codes$ncat)), name)
  matrix(res, nrow = nperm + 1L, ncol = codes$ncat, byrow = TRUE)
}

# Counts of permutations reaching the observed value: categories, then T1,
# T2, T3 (NaN where the observed value is undefined).
run_counts <- function(null, codes, nperm)
  run_native(paste0(null_models[[null]]$native$name, "2"), codes, nperm,
             double(codes$ncat + 3L))

