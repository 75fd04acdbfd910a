# A run's design travels to each worker once: the first chunk a worker
# runs carries it, the later ones only their range of permutations; a
# chunk that lands on a worker without it comes back and goes again with
# it; and no run ever counts on another run's design.

ns <- asNamespace("compperm")

skip_unless_workers <- function() {
  skip_if_not(identical(Sys.getenv("COMPPERM_FULL_TESTS"), "true"),
              "starts worker processes: set COMPPERM_FULL_TESTS=true")
  skip_if_not_installed("future")
  skip_if_not_installed("parallelly")
}

# A cluster plan of n workers started for a test: list(cl, old), which
# stop_workers() stops, leaving the plan as it was before.
start_workers <- function(n) {
  cl <- parallelly::makeClusterPSOCK(n)
  list(cl = cl, old = future::plan(future::cluster, workers = cl))
}
stop_workers <- function(w) {
  future::plan(w$old)
  parallel::stopCluster(w$cl)
}

# The value of `code` and the chunk loop's trace lines ("design i",
# "launch i", "missing i", "collect i") written while it ran.
traced <- function(code) {
  op <- options(compperm.trace = TRUE)
  on.exit(options(op))
  said <- utils::capture.output(value <- code, type = "message")
  list(value = value, trace = sub("^compperm: ", "", grep("^compperm: ", said, value = TRUE)))
}

# The chunks of a trace that were sent (or came back) as `what`.
chunks_traced <- function(trace, what)
  as.integer(sub(paste0("^", what, " "), "", grep(paste0("^", what, " "), trace, value = TRUE)))

# 20 000 records in 6 groups of 8 categories, with data of their own for
# each seed r of R's generator; run 999 times in chunks of about 10 ms of
# estimated work (with_small_chunks: ten chunks or so), rows kept.
records <- function(r) {
  set.seed(r)
  data.frame(k = sample(8, 2e4, TRUE), g = sample(6, 2e4, TRUE))
}
run <- function(d) with_small_chunks(
  comptest(k ~ g, d, nperm = 999, seed = 3, keep = TRUE, method = "records",
           progress = FALSE))

test_that("the design's travelling form unpacks to the design itself, codes in a byte or two", {
  set.seed(1)
  design <- list(
    byte = sample(0:255, 5000, TRUE), two = c(0L, 65535L, sample(65535L, 4998, TRUE)),
    beyond = c(65536L, sample(10L, 4999, TRUE)), negative = c(-1L, sample(10L, 4999, TRUE)),
    missing = c(NA, sample(10L, 4999, TRUE)),
    factor = factor(sample(c("b", "a", "c"), 5000, TRUE), levels = c("c", "b", "a")),
    short = 1:10, double = as.double(1:5000), none = NULL, form = "records", count = 7L)
  sent <- ns$pack_design(design)
  expect_identical(ns$unpack_design(sent), design)
  size <- vapply(unclass(sent), function(x)
    if (inherits(x, "compperm_packed_codes")) x$size else 4L, 0L)
  expect_identical(size[c("byte", "two", "beyond", "negative", "missing", "factor", "short")],
                   c(byte = 1L, two = 2L, beyond = 4L, negative = 4L, missing = 4L,
                     factor = 1L, short = 4L))
})

test_that("a run's design goes to each worker once, and the counts are the sequential ones", {
  skip_unless_workers()
  d <- records(1)
  ref <- run(d)
  w <- start_workers(2)
  on.exit(stop_workers(w), add = TRUE)
  got <- traced(run(d))
  expect_identical(got$value$count, ref$count)
  expect_identical(got$value$perm, ref$perm)
  launched <- chunks_traced(got$trace, "launch")
  expect_gt(length(launched), 4L)
  # The first chunk of each worker carries the design, no other does; no
  # chunk found its worker without it.
  expect_identical(chunks_traced(got$trace, "design"), launched[1:2])
  expect_length(chunks_traced(got$trace, "missing"), 0L)
})

test_that("a chunk on a worker that lost the design goes again with it", {
  skip_unless_workers()
  w <- start_workers(2)
  on.exit(stop_workers(w), add = TRUE)
  plan <- ns$chunk_plan(64, 2e7, 4)
  design <- list(x = as.double(1:1e5))
  # Each chunk returns its number and what it read of the design; the
  # first one then clears its worker's design, as a worker restarted
  # between two chunks would have it.
  fun <- function(i, design, offset) {
    if (i == 1L) {
      held <- get("held_design", envir = asNamespace("compperm"))
      held$key <- NULL
      held$value <- NULL
    }
    Sys.sleep(0.05)
    list(i = i, sum = sum(design$x) + offset)
  }
  environment(fun) <- globalenv()
  got <- traced(ns$run_chunks(plan, FALSE, fun, offset = 0.5, design = design))
  n <- length(plan$first)
  expect_gt(n, 2L)
  expect_identical(got$value, lapply(seq_len(n), function(i) list(i = i, sum = 5000050000.5)))
  missing <- chunks_traced(got$trace, "missing")
  expect_gt(length(missing), 0L)
  # Every chunk that came back was sent again, with the design, and its
  # result read once.
  designs <- chunks_traced(got$trace, "design")
  expect_true(all(missing %in% designs[-(1:2)]))
  expect_identical(sort(chunks_traced(got$trace, "collect")),
                   sort(c(seq_len(n), missing)))
})

test_that("where workers keep nothing between futures, every chunk soon carries the design", {
  skip_unless_workers()
  w <- start_workers(2)
  on.exit(stop_workers(w), add = TRUE)
  plan <- ns$chunk_plan(64, 2e7, 8)
  # Each chunk clears its worker's design, as a plan that starts a fresh
  # process for each future would have it.
  fun <- function(i, design) {
    held <- get("held_design", envir = asNamespace("compperm"))
    held$key <- NULL
    held$value <- NULL
    list(i = i, sum = sum(design$x))
  }
  environment(fun) <- globalenv()
  got <- traced(ns$run_chunks(plan, FALSE, fun, design = list(x = as.double(1:1e5))))
  n <- length(plan$first)
  expect_gt(n, 10L)
  expect_identical(got$value, lapply(seq_len(n), function(i) list(i = i, sum = 5000050000)))
  # Once more chunks came back than the plan has workers (3), those
  # already on their way (at most one a worker) came back too, and no more.
  expect_lte(length(chunks_traced(got$trace, "missing")), 5L)
})

test_that("runs on different data on the same workers each give their sequential result", {
  skip_unless_workers()
  # Two data sets of the same shape: a design held for the one would run
  # for the other without error.
  d1 <- records(1)
  d2 <- records(2)
  ref1 <- run(d1)
  ref2 <- run(d2)
  expect_false(identical(ref1$count, ref2$count))
  w <- start_workers(2)
  on.exit(stop_workers(w), add = TRUE)
  # The key of the run each worker holds the design of.
  held <- function() unlist(parallel::clusterEvalQ(w$cl, compperm:::held_design$key))
  keys <- list()
  for (d in list(d1, d2, d1)) {
    expect_identical(run(d)$perm, if (identical(d, d1)) ref1$perm else ref2$perm)
    keys <- c(keys, list(held()))
  }
  # Both workers hold the last run's design, and no two runs share a key.
  for (k in keys) {
    expect_length(k, 2L)
    expect_identical(k[[1L]], k[[2L]])
  }
  expect_identical(length(unique(vapply(keys, `[[`, "", 1L))), 3L)
})

test_that("multicore: every chunk carries the design, and the calling process keeps none", {
  skip_unless_workers()
  skip_if_not(future::supportsMulticore(), "multicore futures are not supported here")
  d <- records(1)
  ref <- run(d)
  old <- future::plan(future::multicore, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  got <- traced(run(d))
  expect_identical(got$value$count, ref$count)
  expect_identical(got$value$perm, ref$perm)
  # The forked workers share the calling process's memory: sending the
  # design costs nothing, and a copy kept in a fork would die with it.
  expect_identical(chunks_traced(got$trace, "design"), chunks_traced(got$trace, "launch"))
  expect_length(chunks_traced(got$trace, "missing"), 0L)
  # One worker: the futures run in the calling process, which must not
  # keep the run's design after the run.
  future::plan(future::multicore, workers = 1)
  expect_identical(run(d)$count, ref$count)
  expect_null(ns$held_design$key)
  expect_null(ns$held_design$value)
})

test_that("inertia_test's table goes to each worker once, its counts the sequential ones", {
  skip_unless_workers()
  set.seed(4)
  X <- matrix(runif(2000), 200, 10)
  classes <- sample(3, 200, TRUE)
  test <- function() with_small_chunks(
    inertia_test(X, classes, nperm = 4999, seed = 2, progress = FALSE))
  ref <- test()
  w <- start_workers(2)
  on.exit(stop_workers(w), add = TRUE)
  got <- traced(test())
  expect_identical(got$value$perm, ref$perm)
  expect_identical(got$value$p.value, ref$p.value)
  launched <- chunks_traced(got$trace, "launch")
  expect_gt(length(launched), 2L)
  expect_identical(chunks_traced(got$trace, "design"), launched[1:2])
})
