# The seed text of R's native calls goes to the engine through a routine
# registered for R (set_seed_text), not through the process environment: it
# wins over COMPPERM_SEED while it is set and is put back afterwards, also
# on an error or an interrupt. With no text in force, every .C call draws a
# stream of its own, however close together the calls come.

set_text <- function(text) .Call(compperm:::C_set_seed_text, text)
text_now <- function() {
  old <- set_text(NULL)
  set_text(old)
  old
}

# testinter1 on 30 records, 5 categories in 5 groups: the observed row and 4
# permutations.
draw <- function() {
  .C("testinter1", rep(1:5, 6), 5L, rep(1:5, each = 6), 5L, 30L, 5L,
     res = double(25), PACKAGE = "compperm")$res
}

test_that("the set text wins over COMPPERM_SEED and is put back afterwards", {
  expect_null(text_now())
  under_a <- with_env_seed("a", draw())
  expect_false(identical(with_env_seed("b", draw()), under_a))
  with_env_seed("b", {
    expect_identical(with_seed_text("a", draw()), under_a)
    expect_identical(Sys.getenv("COMPPERM_SEED"), "b")  # left alone
  })
  expect_null(text_now())
  nested <- with_seed_text("outer", {
    with_seed_text("inner", expect_identical(text_now(), "inner"))
    text_now()
  })
  expect_identical(nested, "outer")
  expect_error(with_seed_text("x", stop("in the chunk")), "in the chunk")
  expect_null(text_now())
})

test_that("the setter takes NULL or one non-empty string", {
  for (bad in list(NA_character_, "", c("a", "b"), character(), 1, list("a")))
    expect_error(set_text(bad), "'text' must be NULL or one non-empty string",
                 info = deparse(bad))
  expect_null(text_now())
  expect_null(set_text("kept"))
  expect_identical(set_text(NULL), "kept")
})

test_that("an interrupt inside with_seed_text puts the text back", {
  skip_if_not_installed("processx")
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    "library(compperm)",
    deparse(call("<-", quote(with_seed_text), with_seed_text)),
    "r <- tryCatch(with_seed_text('x', { cat('running\\n'); Sys.sleep(60) }),",
    "              interrupt = function(e) 'interrupted')",
    "old <- .Call(compperm:::C_set_seed_text, NULL)",
    "cat(r, 'text after:', if (is.null(old)) 'none' else old, '\\n')"), script)
  p <- processx::process$new(file.path(R.home("bin"), "Rscript"), script,
                             stdout = "|", stderr = "|")
  on.exit(p$kill(), add = TRUE)
  out <- ""
  deadline <- Sys.time() + 60
  while (!grepl("running", out) && p$is_alive() && Sys.time() < deadline) {
    p$poll_io(1000)
    out <- paste0(out, p$read_output())
  }
  p$interrupt()
  p$wait(30000)
  out <- paste0(out, p$read_all_output())
  expect_match(out, "interrupted text after: none")
})

test_that("without a seed text, 1000 back-to-back .C calls all draw differently", {
  with_env_seed(NA, {
    outputs <- vapply(1:1000, function(i) paste(draw(), collapse = " "), "")
  })
  expect_length(unique(outputs), 1000L)
  # Under a seed text they stay reproducible.
  expect_identical(with_seed_text("s", draw()),
                   with_seed_text("s", draw()))
})

test_that("forked children draw differently from each other and from the parent", {
  skip_on_os("windows")
  with_env_seed(NA, {
    parent <- draw()
    jobs <- lapply(1:2, function(i) parallel::mcparallel(draw()))
    children <- parallel::mccollect(jobs)
  })
  expect_length(children, 2L)
  expect_false(identical(children[[1]], children[[2]]))
  expect_false(identical(children[[1]], parent))
  expect_false(identical(children[[2]], parent))
})
