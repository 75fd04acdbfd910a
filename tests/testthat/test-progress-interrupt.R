# Progress and interrupts of chunked runs: progress is reported once per
# chunk, and an interrupt stops a run at the end of the chunk in hand.

# 100 000 records in 5 groups of 4 categories: large enough that nperm = 450
# runs in several chunks, small enough to be quick.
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
    progressr::with_progress(
      comptest(k ~ g, many, nperm = 450, seed = 1, progress = progress,
               method = "records"),
      handlers = progressr::handler_txtprogressbar(file = con))
    close(con)
    readLines(file, warn = FALSE)
  }
  shown <- bar(TRUE)
  expect_match(shown, "| +[1-9][0-9]?%", all = FALSE)     # a step short of the end
  expect_match(shown, "100%", all = FALSE, fixed = TRUE)
  expect_false(any(grepl("%", bar(FALSE), fixed = TRUE)))
})

test_that("an interrupt stops a long run within a chunk and leaves R usable", {
  skip_if_not_installed("processx")
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    "library(compperm)",
    "set.seed(1)",
    "d <- data.frame(k = sample(10, 1e6, TRUE), g = sample(5, 1e6, TRUE))",
    "cat('running\\n')",
    "t0 <- Sys.time()",
    "r <- tryCatch(comptest(k ~ g, d, nperm = 999, seed = 1, progress = FALSE, method = 'records'),",
    "              interrupt = function(e) 'interrupted')",
    "cat(if (identical(r, 'interrupted')) 'interrupted' else 'finished',",
    "    sprintf('%.2f', as.numeric(Sys.time() - t0, units = 'secs')), '\\n')",
    "cat('seed text:', Sys.getenv('COMPPERM_SEED', unset = 'unset'), '\\n')",
    "cat('usable:', comptest(k ~ g, d[1:1000, ], nperm = 9, seed = 2)$nperm, '\\n')"),
    script)
  rscript <- file.path(R.home("bin"), "Rscript")
  p <- processx::process$new(rscript, script, stdout = "|", stderr = "|",
                             env = c("current", COMPPERM_SEED = "before"))
  on.exit(p$kill(), add = TRUE)
  out <- ""
  deadline <- Sys.time() + 120
  while (!grepl("running", out) && p$is_alive() && Sys.time() < deadline) {
    p$poll_io(1000)
    out <- paste0(out, p$read_output())
  }
  expect_match(out, "running")
  Sys.sleep(2)                       # well inside the run of about 40 s
  sent <- Sys.time()
  p$interrupt()
  p$wait(60000)
  out <- paste0(out, p$read_all_output())
  waited <- as.numeric(Sys.time() - sent, units = "secs")
  expect_match(out, "interrupted")
  expect_match(out, "seed text: before")
  expect_match(out, "usable: 9")
  # The whole run takes tens of seconds; it stopped a chunk after the signal.
  expect_lt(waited, 20)
})
