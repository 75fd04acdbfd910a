# Running the permutations of one test in chunks.
#
# The nperm permutations of a call are cut into consecutive chunks whose
# sizes depend only on nperm and on the cost of one permutation (the size of
# the problem), never on the number of workers. Chunk c runs its native calls
# with the environment variable COMPPERM_SEED set to the text "S-c", S the
# run's seed; the native generator then draws the chunk's permutations from
# that text alone. So a run is fixed by its data, nperm and seed, whatever
# the future plan, and permutation j of the counts is permutation j of the
# kept rows (both forms run on the same chunks with the same texts).

# Aim for chunks of about this many nanoseconds of work under the cost model
# of the callers (about 1 s on the machine it was calibrated on). Each native
# call repeats the observed pass and obtains its working storage afresh,
# which together cost about one permutation: a chunk of a second keeps that
# to a few percent of a sequential run, while an interrupt, which R sees
# between .C calls, still takes effect within the chunk in hand.
chunk_target_ns <- 1e9

# The sizes of the chunks of nperm permutations costing `cost_ns` each:
# chunks of m = max(1, floor(target / cost)) permutations, the last one
# shorter when m does not divide nperm.
chunk_sizes <- function(nperm, cost_ns) {
  m <- max(1, min(nperm, floor(chunk_target_ns / max(cost_ns, 1))))
  full <- nperm %/% m
  rest <- nperm - full * m
  as.integer(c(rep(m, full), if (rest > 0) rest))
}

# The text COMPPERM_SEED takes for chunk c of the run with seed S: "S-c".
chunk_seed_text <- function(seed, chunk) sprintf("%.0f-%d", seed, as.integer(chunk))

# Evaluates expr with COMPPERM_SEED = text, restoring the previous value (or
# its absence) on the way out, also on an error or an interrupt.
with_seed_text <- function(text, expr) {
  old <- Sys.getenv("COMPPERM_SEED", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("COMPPERM_SEED")
          else Sys.setenv(COMPPERM_SEED = old))
  Sys.setenv(COMPPERM_SEED = text)
  expr
}

# The tie rule: a permuted value x reaches the observed value o when
# x >= o - 1e-9 * |o|, the product formed first, then the difference, then
# the comparison; a NaN on either side never reaches. Sums of up to 10^6
# non-negative terms taken in another order stay far inside 1e-9, while no two
# genuinely different values of these statistics come that close.
# tie_floor(o) is the lowered reference o - 1e-9 * |o| that x is compared with
# (also used by the adjusted p-values).
tie_floor <- function(o) o - 1e-9 * abs(o)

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

# Runs fun(size, ...) for every chunk, with the chunk's seed text set, over
# the user's future plan, signalling progress per chunk. Returns the list of
# the chunks' results in chunk order.
#
# The chunks' randomness is the native generator's, seeded by text, so no
# parallel random streams of R are needed: future.seed = NULL asks for none
# and checks for none. In an interactive session where no progress handler
# is in force, the run is wrapped in progressr::with_progress so that a bar
# appears without any setup, once the run has lasted 3 seconds.
run_chunks <- function(sizes, seed, progress, fun, ..., ranges = FALSE) {
  n <- length(sizes)
  body <- function() {
    p <- progressr::progressor(steps = n, enable = progress)
    future.apply::future_lapply(seq_len(n), run_one_chunk, sizes = sizes,
                                seed = seed, fun = fun, p = p, ranges = ranges,
                                ...,
                                future.seed = NULL, future.scheduling = 2)
  }
  if (progress && interactive() && !progress_handled()) {
    op <- options(progressr.enable_after = 3)
    on.exit(options(op))
    return(progressr::with_progress(body()))
  }
  body()
}

# One chunk on a worker, then a progress step. With ranges, the chunk is
# the range of permutation numbers first..first + size - 1 of the run,
# fun(first, size, seed = seed, ...) drawing them from the engine's
# streams; otherwise fun(size, ...) runs under the chunk's own seed text.
run_one_chunk <- function(chunk, sizes, seed, fun, p, ranges, ...) {
  out <- if (ranges)
    fun(sum(sizes[seq_len(chunk - 1L)]) + 1, sizes[[chunk]], seed = seed, ...)
  else with_seed_text(chunk_seed_text(seed, chunk), fun(sizes[[chunk]], ...))
  p()
  out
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
