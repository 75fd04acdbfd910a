# Progress and interrupts of chunked runs: progress is reported once per
# chunk, and an interrupt stops a run at the end of the chunk in hand.

# 100 000 records in 5 groups of 4 categories: nperm = 450 runs in several
# chunks of 10 ms (with_small_chunks), quickly.
many <- data.frame(k = rep(c("a", "b", "c", "d"), length.out = 1e5),
                   g = rep(1:5, each = 2e4))
many$k[seq(1, 1e5, by = 7)] <- "a"

test_that("progress is reported per chunk and progress = FALSE silences it", {
  old_opt <- options(progressr.enable = TRUE)
  on.exit(options(old_opt), add = TRUE)
  bar <- function(progress) {
    file <- tempfile()
    on.exit(unlink(file))
    con <- file(file, "w")
    with_small_chunks(progressr::with_progress(
      comptest(k ~ g, many, nperm = 450, seed = 1, progress = progress,
               method = "records"),
      handlers = progressr::handler_txtprogressbar(file = con)))
    close(con)
    readLines(file, warn = FALSE)
  }
  shown <- bar(TRUE)
  expect_match(shown, "| +[1-9][0-9]?%", all = FALSE)     # a step short of the end
  expect_match(shown, "100%", all = FALSE, fixed = TRUE)
  expect_false(any(grepl("%", bar(FALSE), fixed = TRUE)))
})

# A child R process that runs `setup`, then for every case (a line of R
# code giving a long call) prints "start i", runs it under
# tryCatch(interrupt = ), and prints "end i <what happened>" and whatever
# `after` prints; the parent sends SIGINT `delay` seconds after each
# "start" and measures the seconds until "end". Returns the cases with
# the outcome, the seconds and the lines `after` printed.
interrupt_cases <- function(setup, cases, after = NULL, delay = 1) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  body <- unlist(lapply(seq_along(cases), function(i) c(
    sprintf("cat('start %d\\n')", i),
    sprintf("r <- tryCatch({%s; 'finished'}, interrupt = function(e) 'interrupted')", cases[[i]]),
    sprintf("cat('end %d', r, '\\n')", i),
    if (!is.null(after)) sprintf("cat('after %d', {%s}, '\\n')", i, after))))
  writeLines(c("library(compperm)", setup, body, "cat('done\\n')"), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  p <- processx::process$new(rscript, script, stdout = "|", stderr = "2>&1",
                             env = c("current", COMPPERM_SEED = "before"))
  on.exit(p$kill(), add = TRUE)
  lines <- character()
  read_until <- function(pattern, seconds) {
    deadline <- Sys.time() + seconds
    while (!any(grepl(pattern, lines)) && Sys.time() < deadline) {
      if (!p$is_alive()) { lines <<- c(lines, p$read_all_output_lines()); break }
      p$poll_io(50)
      lines <<- c(lines, p$read_output_lines())
    }
    any(grepl(pattern, lines))
  }
  out <- data.frame(case = unlist(cases), outcome = NA_character_, seconds = NA_real_,
                    after = NA_character_, said = NA_character_, stringsAsFactors = FALSE)
  for (i in seq_along(cases)) {
    if (!read_until(sprintf("^start %d", i), 120)) break
    Sys.sleep(delay)
    sent <- Sys.time()
    p$interrupt()
    if (!read_until(sprintf("^end %d", i), 60)) break
    out$seconds[i] <- as.numeric(Sys.time() - sent, units = "secs")
    out$outcome[i] <- sub(sprintf("^end %d +", i), "", grep(sprintf("^end %d", i), lines,
                                                            value = TRUE)[1L])
    if (!is.null(after) && read_until(sprintf("^after %d", i), 60)) {
      at <- grep(sprintf("^after %d", i), lines)[1L]
      out$after[i] <- sub(sprintf("^after %d +", i), "", lines[at])
      from <- grep(sprintf("^end %d", i), lines)[1L]
      out$said[i] <- paste(lines[seq_len(at - from - 1L) + from], collapse = "\n")
    }
  }
  read_until("^done", 60)
  attr(out, "output") <- lines
  out
}

test_that("Ctrl-C gives control back within 2 s under every setting, and leaves R usable", {
  skip_if_not_installed("processx")
  # Runs of tens of seconds: 2 x 10^5 records, 99 999 permutations.
  setup <- c("set.seed(1)",
             "d <- data.frame(k = sample(10, 2e5, TRUE), g = sample(5, 2e5, TRUE))",
             "d$u <- sample(400, 2e5, TRUE)",
             "run <- function(..., nperm = 99999) comptest(nperm = nperm, seed = 1, data = d, ...)")
  settings <- expand.grid(progress = c(FALSE, TRUE), keep = c(FALSE, TRUE),
                          adjust = c("holm", "minP"), method = c("records", "tables"),
                          stringsAsFactors = FALSE)
  # Every setting once for between; across, by records only, with the
  # settings that change the most (progress, keep).
  # The tables method draws this 5 x 10 table 99 999 times in about half a
  # second, as long as the wait before the interrupt: it runs ten times as
  # many, so that every case is still running when Ctrl-C comes.
  cases <- c(sprintf("run(k ~ g, progress = %s, keep = %s, adjust = '%s', method = '%s'%s)",
                     settings$progress, settings$keep, settings$adjust, settings$method,
                     ifelse(settings$method == "tables", ", nperm = 999999", "")),
             sprintf("run(k ~ g / u, null = 'across', progress = %s, keep = %s)",
                     c(FALSE, TRUE), c(FALSE, TRUE)))
  res <- interrupt_cases(setup, cases, after = paste(
    "c(Sys.getenv('COMPPERM_SEED', unset = 'unset'),",
    "comptest(k ~ g, d[1:1000, ], nperm = 9, seed = 2)$nperm)"), delay = 0.5)
  output <- paste(attr(res, "output"), collapse = "\n")
  for (i in seq_len(nrow(res))) {
    info <- paste(res$case[i], "\n", output)
    expect_identical(trimws(res$outcome[i]), "interrupted", info = info)
    expect_lt(res$seconds[i], 2, label = res$case[i])
    # The seed text of .C callers is left as it was, and R goes on working.
    expect_identical(trimws(res$after[i]), "before 9", info = info)
  }
})

test_that("Ctrl-C under a multisession plan leaves at most a chunk per worker running", {
  # Starts worker processes and runs for a while: the full test run only
  # (COMPPERM_FULL_TESTS=true).
  skip_if_not(identical(Sys.getenv("COMPPERM_FULL_TESTS"), "true"),
              "starts worker processes: set COMPPERM_FULL_TESTS=true")
  skip_if_not_installed("processx")
  skip_if_not_installed("future")
  setup <- c("set.seed(1)",
             "d <- data.frame(k = sample(10, 2e5, TRUE), g = sample(5, 2e5, TRUE))",
             "future::plan(future::multisession, workers = 2)",
             # A call large enough to go to the workers, timed while they are idle.
             "short <- function() system.time(comptest(k ~ g, d, nperm = 3000, seed = 2,",
             "  method = 'records', progress = FALSE))[['elapsed']]",
             "invisible(short())",
             "idle <- short()")
  long <- "comptest(k ~ g, d, nperm = 99999, seed = 1, method = 'records', progress = %s, keep = %s)"
  cases <- sprintf(long, c(FALSE, TRUE), c(FALSE, TRUE))
  res <- interrupt_cases(setup, cases, after = "sprintf('%.3f %.3f', short(), idle)",
                         delay = 2)
  output <- paste(attr(res, "output"), collapse = "\n")
  for (i in seq_len(nrow(res))) {
    info <- paste(res$case[i], "\n", output)
    expect_identical(trimws(res$outcome[i]), "interrupted", info = info)
    expect_lt(res$seconds[i], 2, label = res$case[i])
    # The next call waits for the chunks in hand (about a second of
    # estimated work each, longer on a loaded machine) and for no more,
    # and says so when it waits.
    times <- as.numeric(strsplit(trimws(res$after[i]), " ")[[1L]])
    waited <- times[1L] - times[2L]
    expect_lt(waited, 3, label = paste("next call after", res$case[i]))
    if (waited > 0.5)
      expect_match(res$said[i], "waiting for [12] chunks? of an interrupted run", info = info)
  }
})

test_that("Ctrl-C stops one long engine call between permutations, within 2 s, through on.exit", {
  skip_if_not_installed("processx")
  # One call of minutes: 10^6 records, 10^6 permutations in one range, so
  # that only the engine's poll between permutations can stop it.
  setup <- c("n <- 1e6L",
             "codes <- list(cat = rep_len(1:10, n), ncat = 10L, grp = rep_len(1:7, n),",
             "  ngrp = 7L, unit = rep_len(1:7000, n), nunit = 7000L, nrec = n)",
             "long <- function(null) {",
             "  on.exit(cat('cleanup', null, '\\n'))",
             "  compperm:::engine_counts(null, codes, 1, 1, 1e6)",
             "}")
  res <- interrupt_cases(setup, c("long('between')", "long('within')"),
                         after = "length(compperm:::engine_counts('between', codes, 1, 1, 2))")
  output <- attr(res, "output")
  for (i in seq_len(nrow(res))) {
    info <- paste(res$case[i], "\n", paste(output, collapse = "\n"))
    expect_identical(trimws(res$outcome[i]), "interrupted", info = info)
    expect_lt(res$seconds[i], 2, label = res$case[i])
    expect_identical(trimws(res$after[i]), "13", info = info)   # R goes on working
  }
  expect_true(all(c("cleanup between", "cleanup within") %in% trimws(output)))
})
