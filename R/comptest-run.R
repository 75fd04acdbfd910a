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
         else run_chunks(chunks, progress, chunk_run, run = run, chunks = chunks,
                         done = if (ran) plan, design = input)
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
# effects pass share and limbs) on the run's input (which run_chunks sends
# each worker once); those of the plan's own call where it ran the whole
# run (done).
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
