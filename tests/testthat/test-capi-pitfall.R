# The answers a C program gets from the installed library's run API
# (tests/consumer/pitfall.c, run by tools/test-extra-install.sh) are held
# there to tests/consumer/pitfall-seed7.txt; this file holds that file, and
# the records' codes the program reads, to data(pitfall) and comptest(seed
# = 7) for every null model. Together: the C program and comptest() give the
# same observed values and counts, bit for bit. The built tarball leaves
# tests/consumer out, so under R CMD check this file skips.

consumer_file <- function(name) {
  path <- test_path("..", "consumer", name)
  if (file.exists(path)) path else ""
}

test_that("the C program's codes are data(pitfall)'s, and its expected lines comptest(seed = 7)'s", {
  script <- consumer_file("pitfall-expected.R")
  skip_if(script == "", "the consumer's sources are not in this tree")
  writer <- new.env()
  sys.source(script, envir = writer)
  data <- new.env()
  utils::data("pitfall", package = "compperm", envir = data)
  expect_identical(readLines(consumer_file("pitfall-codes.txt")),
                   writer$pitfall_code_lines(data$pitfall))
  want <- readLines(consumer_file("pitfall-seed7.txt"))
  got <- writer$pitfall_expected_lines(data$pitfall)
  expect_identical(length(want), length(got))
  for (i in seq_along(got))
    expect_identical(want[i], got[i],
                     info = "rerun Rscript tests/consumer/pitfall-expected.R if seeded results moved")
})
