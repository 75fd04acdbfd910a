# Ctrl-C at any moment of a run: inside one long native call (a table of
# many cells, the min-P adjustment), which must give control back within
# 2 s, and while chunks are sent to or collected from the workers of a
# multisession plan, which must leave the plan usable by the next call.

# A child R process that runs `setup`, then each case of `cases` (a list
# of list(code, marker, delay)): it prints "start i", runs code under
# tryCatch(interrupt = ) and prints "end i <finished | interrupted>", then
# "after i <value of after>". The parent sends SIGINT `delay` seconds after
# the child printed a line matching `marker` once the case started (after
# "start i" itself when marker is NULL). Returns one row per case: the
# outcome, the seconds from SIGINT to "end", the value `after` printed and
# what the child said between "end" and "after" (NA where it printed no
# "after" within `wait` seconds); attribute "output" holds all the child
# printed.
signal_child <- function(setup, cases, after = NULL, env = character(), wait = 300) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  body <- unlist(lapply(seq_along(cases), function(i) c(
    sprintf("cat('start %d\\n')", i),
    sprintf("r <- tryCatch({%s; 'finished'}, interrupt = function(e) 'interrupted')",
            cases[[i]]$code),
    sprintf("cat('end %d', r, '\\n')", i),
    if (!is.null(after)) sprintf("cat('after %d', {%s}, '\\n')", i, after))))
  writeLines(c("library(compperm)", setup, body, "cat('done\\n')"), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  p <- processx::process$new(rscript, script, stdout = "|", stderr = "2>&1",
                             env = if (length(env)) c("current", env))
  on.exit(p$kill(), add = TRUE)
  lines <- character()
  # Reads the child's output until a line after line `from` matches
  # pattern; the number of that line, or NA after `seconds`.
  read_until <- function(pattern, seconds, from = 0L) {
    deadline <- Sys.time() + seconds
    repeat {
      hit <- grep(pattern, lines[seq_along(lines) > from])
      if (length(hit)) return(from + hit[1L])
      if (Sys.time() > deadline) return(NA_integer_)
      if (!p$is_alive()) {
        lines <<- c(lines, p$read_all_output_lines())
        hit <- grep(pattern, lines[seq_along(lines) > from])
        return(if (length(hit)) from + hit[1L] else NA_integer_)
      }
      p$poll_io(20)
      lines <<- c(lines, p$read_output_lines())
    }
  }
  out <- data.frame(outcome = rep(NA_character_, length(cases)), seconds = NA_real_,
                    after = NA_character_, said = NA_character_, stringsAsFactors = FALSE)
  for (i in seq_along(cases)) {
    start <- read_until(sprintf("^start %d$", i), 300)
    if (is.na(start)) break
    at <- if (is.null(cases[[i]]$marker)) start
          else read_until(sprintf("%s|^end %d ", cases[[i]]$marker, i), 120, start)
    if (is.na(at)) break
    sent <- NULL
    if (!grepl(sprintf("^end %d ", i), lines[at])) {
      Sys.sleep(cases[[i]]$delay)
      sent <- Sys.time()
      p$interrupt()
    }
    end <- read_until(sprintf("^end %d ", i), 120, start)
    if (is.na(end)) break
    if (!is.null(sent)) out$seconds[i] <- as.numeric(Sys.time() - sent, units = "secs")
    out$outcome[i] <- trimws(sub(sprintf("^end %d ", i), "", lines[end]))
    if (!is.null(after)) {
      done <- read_until(sprintf("^after %d ", i), wait, end)
      if (is.na(done)) break
      out$after[i] <- trimws(sub(sprintf("^after %d ", i), "", lines[done]))
      out$said[i] <- paste(lines[seq_len(done - end - 1L) + end], collapse = "\n")
    }
  }
  read_until("^done$", 60)
  attr(out, "output") <- lines
  out
}

# Whether the child was interrupted and gave control back within 2 s.
expect_prompt_stop <- function(res, label) {
  info <- paste(label, "\n", paste(attr(res, "output"), collapse = "\n"))
  for (i in seq_len(nrow(res))) {
    expect_identical(res$outcome[i], "interrupted", info = info)
    expect_lt(res$seconds[i], 2, label = sprintf("%s, case %d", label, i))
  }
}

test_that("Ctrl-C stops the min-P adjustment of many permutations within 2 s", {
  skip_if_not_installed("processx")
  # 10^4 rows of 4 000 categories whose values differ below single
  # precision: every value reaches the observed one and every column is
  # sorted value by value, about 4 s of adjustment in one native call.
  setup <- c("set.seed(1)",
             "perm <- matrix(1 + runif(1e4 * 4000) * 1e-8, 1e4, 4000)",
             "observed <- rep(1, 4000)")
  res <- signal_child(setup, list(list(code = "compperm:::adjust_minp(observed, perm)",
                                       delay = 0.5)),
                      after = "length(compperm:::adjust_minp(observed[1:3], perm[1:10, 1:3]))")
  expect_prompt_stop(res, "min-P adjustment")
  expect_identical(res$after, "3")   # R goes on working
})

test_that("Ctrl-C stops the tables method inside one large table within 2 s", {
  skip_if_not_installed("processx")
  skip_if_not_installed("Matrix")
  # A sparse count matrix of 8 000 units x 20 000 categories, 4 x 10^5
  # non-zero cells, in 4 groups: within by tables draws 4 tables of some
  # 2 000 x 19 000 cells, about a second each, and measuring the observed
  # tables takes about as long. SIGINT early in the call (the observed
  # tables), and while the permutations' tables are drawn, where it waited
  # 2.4-5.7 s for the permutation in hand.
  setup <- c("set.seed(1)",
             "M <- Matrix::rsparsematrix(8000, 20000, nnz = 4e5,",
             "  rand.x = function(n) rpois(n, 2) + 1)",
             "env <- data.frame(g = factor(sample(4, 8000, TRUE)))",
             "run <- function() comptest(M ~ g, data = env, null = 'within', method = 'tables',",
             "  nperm = 99, seed = 1, progress = FALSE, adjust = 'none')")
  cases <- lapply(c(1, 4, 7), function(delay) list(code = "run()", delay = delay))
  res <- signal_child(setup, cases,
                      after = paste("length(.Call(compperm:::C_compperm_random_tables,",
                                    "c(3, 4), c(5, 2), '1', 1, 2))"))
  expect_prompt_stop(res, "within by tables")
  expect_identical(res$after, rep("8", 3))   # R goes on working
})

# A child under a multisession plan of 2 workers, with the trace of the
# chunk loop on: a count design of 2 000 x 5 000 cells (10^5 non-zero),
# across, whose run of 9 999 permutations is sent in chunks; `expected` its
# counts of 1 999 permutations under the sequential plan; and 10^6 records
# in 5 groups, whose codes (2 MB as they travel) go with the first chunk
# each worker runs: chunk 2 is sent with them, chunk 3 without.
plan_child <- c(
  "options(compperm.trace = TRUE)",
  "set.seed(1)",
  "M <- Matrix::rsparsematrix(2000, 5000, density = 0.01, rand.x = function(n) rpois(n, 3) + 1)",
  "env <- data.frame(g = factor(sample(4, 2000, TRUE)))",
  "d <- data.frame(k = sample(10, 1e6, TRUE), g = sample(5, 1e6, TRUE))",
  "run <- function(nperm, seed) comptest(M ~ g, data = env, null = 'across', nperm = nperm,",
  "  seed = seed, progress = FALSE, adjust = 'none')$count",
  "records <- function() comptest(k ~ g, d, nperm = 9999, seed = 1, method = 'records',",
  "  progress = FALSE, adjust = 'none')",
  "expected <- run(1999, 3)",
  "future::plan(future::multisession, workers = 2)")

# SIGINT at moments of the chunk loop (a chunk about to be sent, the first
# or a later one; a result about to be read), each a few milliseconds to a
# tenth of a second after the trace line, to land inside the messages of
# sending (packages, globals, the call) and reading.
plan_cases <- c(
  lapply(c(0, 0.005, 0.02, 0.06), function(delay)
    list(code = "run(9999, 1)", marker = "compperm: launch 1$", delay = delay)),
  lapply(c(0, 0.01, 0.04), function(delay)
    list(code = "run(9999, 1)", marker = "compperm: launch 3$", delay = delay)),
  lapply(c(0, 0.01), function(delay)
    list(code = "run(9999, 1)", marker = "compperm: collect 1$", delay = delay)),
  lapply(c(0, 0.02, 0.05), function(delay)
    list(code = "records()", marker = "compperm: launch [23]$", delay = delay)))

# The next call on the same plan, after every interrupted one, runs on the
# workers and gives the sequential counts.
plan_after <- paste("tryCatch(identical(run(1999, 3), expected),",
                    "error = function(e) gsub('\\n', ' ', conditionMessage(e)))")

test_that("Ctrl-C while chunks are sent to or read from the workers leaves the plan usable", {
  # Starts worker processes: the full test run only (COMPPERM_FULL_TESTS=true).
  skip_if_not(identical(Sys.getenv("COMPPERM_FULL_TESTS"), "true"),
              "starts worker processes: set COMPPERM_FULL_TESTS=true")
  skip_if_not_installed("processx")
  skip_if_not_installed("future")
  skip_if_not_installed("Matrix")
  res <- signal_child(plan_child, plan_cases, after = plan_after, wait = 60)
  output <- paste(attr(res, "output"), collapse = "\n")
  for (i in seq_along(plan_cases)) {
    label <- sprintf("case %d (%s, %g s after '%s')", i, plan_cases[[i]]$code,
                     plan_cases[[i]]$delay, plan_cases[[i]]$marker)
    expect_identical(res$outcome[i], "interrupted", info = paste(label, output))
    expect_lt(res$seconds[i], 2, label = label)
    expect_identical(res$after[i], "TRUE", info = paste(label, output))
    # The messages were never cut: no worker was restarted.
    expect_false(grepl("restarting", res$said[i]), info = label)
  }
})

test_that("where an interrupt cuts a message, the next call restarts the workers and says so", {
  skip_if_not(identical(Sys.getenv("COMPPERM_FULL_TESTS"), "true"),
              "starts worker processes: set COMPPERM_FULL_TESTS=true")
  skip_if_not_installed("processx")
  skip_if_not_installed("future")
  skip_if_not_installed("Matrix")
  # As on a system where SIGINT cannot be held back: the exchanges with the
  # workers are only suspended, and an interrupt can cut them.
  setup <- c(plan_child, "assignInNamespace('exchange_holds', FALSE, 'compperm')")
  res <- signal_child(setup, plan_cases, after = plan_after, wait = 60)
  output <- paste(attr(res, "output"), collapse = "\n")
  for (i in seq_along(plan_cases))
    expect_identical(res$after[i], "TRUE", info = paste("case", i, output))
  expect_match(res$said, "restarting the plan's workers", all = FALSE, fixed = TRUE)
})
