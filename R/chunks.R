# Running the permutations of one test in chunks.
#
# Permutation k of a run with seed S (k = 1..nperm) is a function of the
# data, S and k alone, so a chunk is a range of permutation numbers and any
# cutting of 1..nperm into chunks, in any processes, gives the same counts
# and the same kept rows. How a run is cut (from the estimated cost of a
# permutation and the number of workers) decides only how fast it runs and
# how long workers run on after an interrupt, never a result.

# A run estimated at under this many nanoseconds runs in the calling
# process as one call: sending it to workers would cost more than it saves.
chunk_local_ns <- 0.5e9

# The most estimated work of one chunk, in nanoseconds. Each call repeats
# the observed pass and obtains its working storage afresh (about one
# permutation's cost), which chunks of a second keep to a few percent; an
# interrupt leaves at most one chunk per worker running on.
chunk_target_ns <- 1e9

# How often, in seconds, the calling process looks for a free worker or a
# finished chunk while chunks run on workers: a few polls per chunk of the
# shortest parallel runs (future's own loops wait 10 ms and more, which left
# workers idle between short chunks).
chunk_wait_s <- 0.001

# Permutations come in blocks of nperm-only size, ceiling(nperm / 64) and at
# most 256, and chunks are made of whole blocks: the places where a run can
# be cut are fixed by nperm alone.
block_size <- function(nperm) as.integer(min(256, ceiling(nperm / 64)))

# The chunks of a run of nperm permutations costing about cost_ns each, over
# `workers` workers: list(local, block, first, count), chunk i being the
# permutations first[i] .. first[i] + count[i] - 1. A run estimated under
# chunk_local_ns is one chunk run in the calling process (local). A longer
# one has at least 2 x workers chunks (when there are that many blocks),
# each of at most chunk_target_ns of estimated work where one block costs
# less than that, the blocks shared out as evenly as whole blocks allow.
chunk_plan <- function(nperm, cost_ns, workers = 1L) {
  nperm <- as.integer(nperm)
  block <- block_size(nperm)
  total <- as.double(nperm) * max(cost_ns, 1)
  if (total < chunk_local_ns)
    return(list(local = TRUE, block = block, first = 1L, count = nperm))
  nblock <- ceiling(nperm / block)
  per_chunk <- max(1, floor(chunk_target_ns / (block * max(cost_ns, 1))))
  n <- min(nblock, max(ceiling(nblock / per_chunk), 2 * workers))
  # Chunk i takes blocks floor((i - 1) nblock / n) + 1 .. floor(i nblock / n).
  edge <- floor(seq(0, n) * nblock / n)
  first <- as.integer(edge[-(n + 1L)] * block + 1)
  last <- pmin(edge[-1L] * block, nperm)
  list(local = FALSE, block = block, first = first,
       count = as.integer(last - first + 1))
}

# The tie rule: a permuted value x reaches the observed value o when
# x >= o - m * |o|, m the engine's tie margin (engine_facts$tie_margin,
# 1e-9), the product formed first, then the difference, then the
# comparison; a NaN on either side never reaches. Sums of up to 10^6
# non-negative terms taken in another order stay far inside the margin,
# while no two genuinely different values of these statistics come that
# close. tie_floor(o) is the lowered reference o - m * |o| that x is
# compared with (also used by the adjusted p-values).
tie_floor <- function(o) o - engine_facts$tie_margin * abs(o)

reaches <- function(x, o) {
  r <- x >= tie_floor(o)
  !is.na(r) & r
}

# Number of the rows of `x` (a matrix, or a vector of one column) whose value
# reaches the observed value of the column, for every column.
count_reaching <- function(x, o) {
  x <- as.matrix(x)
  vapply(seq_len(ncol(x)), function(j) as.double(sum(reaches(x[, j], o[j]))), 0)
}

# Runs fun(i, design, ...) (fun(i, ...) where design is NULL) for every
# chunk i of `plan` (chunk_plan) and returns their results in chunk order.
# design is what every chunk of the run needs and no chunk changes (the
# engine's input): it goes to each worker once per run, not with each
# chunk (run_futures). A local plan, and every plan while the future plan
# is sequential, runs in the calling process; otherwise each chunk is one
# future of the user's plan (run_futures: one future per chunk, so that an
# interrupt leaves at most the chunks in hand running, about one per
# worker, and the next run that needs the workers waits for no more).
# Progress is signalled once per chunk, as it ends.
#
# The permutations' randomness is the engine's, keyed by the seed, so no
# parallel random streams of R are needed: the futures ask for none. In an
# interactive session where no progress handler is in force, the run is
# wrapped in progressr::with_progress so that a bar appears without any
# setup, once the run has lasted 3 seconds.
run_chunks <- function(plan, progress, fun, ..., design = NULL) {
  n <- length(plan$first)
  here <- plan$local || inherits(future::plan(), "uniprocess")
  body <- function() {
    p <- progressr::progressor(steps = n, enable = progress)
    if (here) return(lapply(seq_len(n), function(i, ...) {
      out <- if (is.null(design)) fun(i, ...) else fun(i, design, ...)
      p()
      out
    }, ...))
    run_futures(n, fun, p, ..., design = design)
  }
  if (progress && interactive() && !progress_handled()) {
    op <- options(progressr.enable_after = 3)
    on.exit(options(op))
    return(progressr::with_progress(body()))
  }
  body()
}

# Whether progress is already being reported: a global progress handler, or
# a call of progressr::with_progress on the stack.
progress_handled <- function() {
  if (isTRUE(progressr::handlers(global = NA))) return(TRUE)
  wp <- progressr::with_progress
  for (i in seq_len(sys.nframe()))
    if (identical(sys.function(i), wp)) return(TRUE)
  FALSE
}
