# What the package shows and says: print() of a wide result keeps to a
# screen (a few categories, lines within the width), and the examples of
# the README and of the help pages run as written.

skip_r_side_under_valgrind()

# --- print of a wide result ---------------------------------------------------

test_that("print of a wide result shows the 20 smallest p-values, within the width", {
  # 30 units x 600 categories: an across test whose print, in full, gave a
  # line per category and one naming hundreds of them.
  set.seed(11)
  M <- matrix(rpois(30 * 600, 0.4), 30, 600,
              dimnames = list(NULL, sprintf("taxon_%03d", 1:600)))
  units <- data.frame(g = rep(c("x", "y", "z"), each = 10))
  res <- comptest(M ~ g, units, null = "across", nperm = 99, seed = 1, progress = FALSE,
                  adjust = "none")
  for (width in c(80L, 60L)) {
    old <- options(width = width)
    out <- capture.output(print(res))
    options(old)
    # A tab takes 8 columns on a terminal.
    expect_true(all(nchar(gsub("\t", strrep(" ", 8L), out), "width") <= width),
                info = paste(width, out[nchar(out) > width][1L]))
    rows <- grep("^taxon_", out, value = TRUE)
    expect_true(identical(sub(" .*", "", rows), names(res$V)[order(res$p.value)][1:20]),
                info = width)
    text <- paste(sub("^ +", "", out), collapse = " ")
    expect_true(grepl("(20 of the 600 categories shown, those of smallest p-value; as.data.frame(x) gives them all)",
                      text, fixed = TRUE), info = width)
    # The categories whose intervals hold 0.05: ten named, the rest counted.
    held <- sum(res$p.value > 0 & vapply(seq_along(res$V), function(j) {
      ci <- as.data.frame(res)[j, c("conf.low", "conf.high")]
      ci$conf.low <= 0.05 && ci$conf.high >= 0.05
    }, NA))
    expect_true(grepl(sprintf("intervals holding 0.05: (taxon_[0-9]+, ){9}taxon_[0-9]+ and %d more",
                              held - 10L), text), info = width)
    expect_lt(length(out), 60L)
  }
  # Up to 20 categories all show, in their own order.
  few <- comptest(taxon ~ habitat, pitfall, nperm = 199, seed = 1, progress = FALSE)
  out <- capture.output(print(few))
  rows <- grep(sprintf("^(%s) ", paste(names(few$V), collapse = "|")), out, value = TRUE)
  expect_identical(sub(" .*", "", rows), names(few$V))
  expect_false(any(grepl("categories shown", out)))
})

# --- the examples of the README and of the help pages -------------------------

# Runs `lines` in a fresh R session with this session's libraries, in a
# temporary directory, graphics to a null device, as a user pasting them
# would, for at most `timeout` seconds (a session that waits for machines
# that are not there is ended): list(status, output).
run_fresh <- function(lines, timeout = 300) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(sprintf("setwd(%s)", deparse(tempdir())), "pdf(NULL)", lines), script)
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"),
                                  c("--vanilla", shQuote(script)), stdout = TRUE,
                                  stderr = TRUE, env = paste0("R_LIBS=", shQuote(libs)),
                                  timeout = timeout))
  list(status = if (is.null(attr(out, "status"))) 0L else attr(out, "status"), output = out)
}

# The README's R chunks: each its first line, its code and, where the line
# before its fence reads "<!-- not run: why -->", why it is not run.
readme_chunks <- function(path) {
  lines <- readLines(path, encoding = "UTF-8")
  open <- which(lines == "```r")
  close <- which(lines == "```")
  lapply(open, function(o) {
    end <- close[close > o][1L]
    why <- regmatches(lines[o - 1L], regexec("^<!-- not run: (.*) -->$", lines[o - 1L]))[[1L]]
    list(line = o + 1L, code = lines[seq(o + 1L, end - 1L)],
         skip = if (length(why)) why[2L])
  })
}

test_that("every R chunk of the README runs as written, and prints what it shows", {
  path <- test_path("..", "..", "README.md")
  skip_if_not(file.exists(path), "README.md is not beside the tests (a check of the built package)")
  chunks <- readme_chunks(path)
  expect_gt(length(chunks), 5L)
  # The chunk that writes past R's vector on purpose is never run.
  wild <- Filter(function(ch) any(grepl("testinter1", ch$code)), chunks)
  expect_length(wild, 1L)
  expect_false(is.null(wild[[1L]]$skip))
  for (ch in chunks) {
    if (!is.null(ch$skip)) next
    # Each chunk in a session of its own, after library(compperm), which
    # the first chunk loads and the others take as done.
    res <- run_fresh(c("library(compperm)", ch$code))
    expect_identical(res$status, 0L,
                     info = paste(c(sprintf("README line %d:", ch$line), tail(res$output, 8L)),
                                  collapse = "\n"))
    # What the chunk shows as output ("#> " lines) is what it prints.
    shown <- sub("^#> ?", "", grep("^#>", ch$code, value = TRUE))
    expect_true(all(shown %in% res$output), info = sprintf("README line %d", ch$line))
  }
})

test_that("every help page's examples run", {
  db <- tools::Rd_db("compperm")
  expect_gt(length(db), 5L)
  for (page in names(db)) {
    ex <- tempfile(fileext = ".R")
    tools::Rd2ex(db[[page]], ex, commentDontrun = TRUE, commentDonttest = FALSE)
    if (!file.exists(ex)) next
    res <- run_fresh(c("library(compperm)", readLines(ex)))
    unlink(ex)
    expect_identical(res$status, 0L,
                     info = paste(c(page, tail(res$output, 8L)), collapse = "\n"))
  }
})

test_that("the R functions' runs depend on their seed alone, not on COMPPERM_SEED", {
  # What ?compperm and the README say: every call is handed the run's seed,
  # no seed text of the process is set, and the variable is left alone.
  plain <- comptest(taxon ~ habitat / trap, pitfall, null = "across", nperm = 199,
                    seed = 5, progress = FALSE, adjust = "none")
  with_env_seed("something else", {
    under <- comptest(taxon ~ habitat / trap, pitfall, null = "across", nperm = 199,
                      seed = 5, progress = FALSE, adjust = "none")
    expect_identical(Sys.getenv("COMPPERM_SEED"), "something else")
  })
  expect_identical(under$count, plain$count)
  expect_null(.Call(compperm:::C_set_seed_text, NULL))
})
