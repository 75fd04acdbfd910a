# Running a comptest(): the permutations of the engine's plan (engine.R)
# in chunks (see chunks.R), each chunk one call of the engine on a range of
# permutation numbers.

# The observed V, T1, T2, T3 and the counts of the permutations reaching
# them (categories, then T1, T2, T3), from the plan's nperm permutations
# (or, enumerating, every arrangement). With kept rows (run$keep_rows),
# the per-category rows of the permutations (nperm by ncat, row j
# permutation j) are kept and the counts formed from them; without, the
# counts of the chunks are added. The effects: the plan's exact moments,
# or the chunks' sums of the effects pass combined. A run the plan's own
# call has done (plan$ran) is its one local chunk. The chunks are cut from
# the plan's cost of a permutation and checked against the memory their
# storage needs first.
comptest_run <- function(plan, input, run, progress, codes, null) {
  ran <- isTRUE(plan$ran)
  chunks <- if (ran) list(local = TRUE, block = block_size(plan$nperm), first = 1L,
                          count = plan$nperm)
            else chunk_plan(plan$nperm, plan$cost_ns, future::nbrOfWorkers())
  if (!ran) {
    storage <- chunk_storage(plan, max(chunks$count), codes)
    check_storage(storage, sprintf("the %s test", null), available_for(storage$bytes))
  }
  # A run done in the plan's call is its one chunk (the plan holds the
  # chunk's count, rows, share and limbs); without progress to show,
  # nothing is left to run.
  out <- if (ran && !progress) list(plan)
         else run_chunks(chunks, progress, chunk_run, input = input, run = run,
                         chunks = chunks, done = if (ran) plan)
  perm <- NULL
  if (run$keep_rows) {
    perm <- do.call(rbind, lapply(out, `[[`, "rows"))
    count <- counts_from_rows(perm, plan$V, plan$f)
  } else {
    count <- if (length(out) == 1L) out[[1L]]$count
             else Reduce(`+`, lapply(out, `[[`, "count"))
  }
  list(V = plan$V, T = plan$T, count = count, perm = perm, chunks = chunks$count,
       effects = switch(plan$effects, exact = plan$moments,
                        pass = combine_effects(out, plan$nperm)))
}

# Chunk i: the engine's outputs of its range (count or rows, and with the
# effects pass share and limbs); those of the plan's own call where it ran
# the whole run (done).
chunk_run <- function(i, input, run, chunks, done = NULL) {
  if (!is.null(done)) return(done[c("count", "rows", "share", "limbs")])
  engine(input, run, chunks$first[[i]], chunks$count[[i]])
}

# The working storage of one call of `count` permutations of the plan, as
# check_storage takes it: the plan's bytes less those of the permutations
# the call does not hold, its largest block, and the design in words
# (formed only for a message).
chunk_storage <- function(plan, count, codes) {
  s <- plan$storage
  kept <- if (s$kept > 0) count else 0
  list(bytes = s$bytes - (plan$nperm - count) * s$bytes_per_perm, block = s$block,
       block_what = s$block_what, design = function() design_words(codes, kept))
}

# The design of a run in words, for the storage messages: "12 000 units in
# 10 groups x 40 categories" (records without units: their number; a design
# given as counts: its units' non-zero cells too), with the permutations a
# call keeps.
design_words <- function(codes, kept = 0) {
  units <- !is.na(codes$nunit)
  sprintf("%s %s%s in %s groups x %s categories%s",
          big(if (units) codes$nunit else codes$nrec), if (units) "units" else "records",
          if (identical(codes$form, "cells")) sprintf(" (%s non-zero cells)", big(codes$ncell))
          else "",
          big(codes$ngrp), big(codes$ncat),
          if (kept > 0) sprintf(" and %s permutations", big(kept)) else "")
}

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

