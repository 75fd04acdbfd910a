# The recipe for other packages' native code, followed exactly by the
# package tests/rconsumer (LinkingTo and Imports: compperm, an importFrom,
# then R_GetCCallable through compperm_r.h): it installs into a temporary
# library against the installed compperm, and a fresh R process calls its
# routines, which reach compperm's Vinter, taballoc, prodmatABC, freetab,
# vecintalloc, getpermutation and freeintvec, and the run API (a seeded run
# of data(pitfall) by every null model, whose counts must be comptest()'s).
# The built tarball leaves the consumer out, so under R CMD check this file
# skips.

consumer_dir <- function() {
  dir <- test_path("..", "rconsumer")
  if (file.exists(file.path(dir, "DESCRIPTION"))) normalizePath(dir) else ""
}

r_binary <- function() file.path(R.home("bin"), "R")

has_compilers <- function() {
  tools <- c("CC", "CXX")
  all(vapply(tools, function(tool) {
    cmd <- suppressWarnings(system2(r_binary(), c("CMD", "config", tool),
                                    stdout = TRUE, stderr = FALSE))
    length(cmd) > 0 && nzchar(Sys.which(strsplit(trimws(cmd[1]), " ")[[1]][1]))
  }, logical(1)))
}

# Runs R code in a fresh R process with `libs` as its library path; returns
# its exit status and output.
run_r <- function(args, libs) {
  env <- paste0("R_LIBS=", paste(libs, collapse = .Platform$path.sep))
  out <- suppressWarnings(system2(r_binary(), args, stdout = TRUE,
                                  stderr = TRUE, env = env))
  list(status = attr(out, "status") %||% 0L, output = out)
}
`%||%` <- function(a, b) if (is.null(a)) b else a

test_that("a package following the native callers' recipe installs and calls compperm", {
  src <- consumer_dir()
  skip_if(src == "", "the consumer package's sources are not in this tree")
  skip_if_not(has_compilers(), "no C and C++ compilers")
  work <- tempfile("rconsumer")
  dir.create(file.path(work, "lib"), recursive = TRUE)
  on.exit(unlink(work, recursive = TRUE), add = TRUE)
  file.copy(src, work, recursive = TRUE)  # builds outside the sources
  libs <- c(file.path(work, "lib"), .libPaths())
  install <- run_r(c("CMD", "INSTALL", "-l", shQuote(file.path(work, "lib")),
                     shQuote(file.path(work, "rconsumer"))), libs)
  expect_identical(install$status, 0L,
                   info = paste(tail(install$output, 30), collapse = "\n"))
  skip_if(install$status != 0L, "the consumer did not install")

  # Every name the native interface exports is fetched, when the list of
  # them is in this tree.
  exports <- test_path("..", "..", "src", "exports")
  names <- if (file.exists(exports)) trimws(readLines(exports)) else "Vinter"
  names <- names[nzchar(names)]
  results <- file.path(work, "results.rds")
  script <- file.path(work, "run.R")
  writeLines(c(
    sprintf("names <- c(%s)", paste0('"', names, '"', collapse = ", ")),
    "library(rconsumer)",
    "x <- rbind(c(3, 1, 0), c(0, 2, 2))",
    "a <- matrix(c(1, -2, 0.5, 3, 4, -1), 2)",
    "b <- matrix(as.double(1:12), 3)",
    "saveRDS(list(",
    "  loaded = 'compperm' %in% loadedNamespaces(),",
    "  variances = column_variances(x),",
    "  reference = compperm::profile_variance(x),",
    "  product = product(a, b), expected = a %*% b,",
    "  permutation = permutation(50L),",
    "  runs = sapply(c('between', 'across', 'within', 'acrosswithin'), function(null) {",
    "    p <- compperm::pitfall",
    "    run_counts(p$taxon, p$habitat, if (null == 'acrosswithin') p$site,",
    "               if (null != 'between') p$trap, null, 11L)",
    "  }, simplify = FALSE),",
    "  fetched = fetch_callables(names),",
    "  missing = tryCatch(fetch_callables('no_such_function'),",
    "                     error = conditionMessage)",
    sprintf("), %s)", deparse(results))), script)
  run <- run_r(c("--vanilla", "-f", shQuote(script)), libs)
  expect_identical(run$status, 0L,
                   info = paste(tail(run$output, 30), collapse = "\n"))
  skip_if(run$status != 0L, "the consumer's calls failed")
  got <- readRDS(results)
  expect_true(got$loaded)  # by the import alone
  expect_identical(got$variances, unname(got$reference))
  expect_equal(got$product, got$expected)
  expect_setequal(got$permutation, 1:50)
  formulas <- list(between = taxon ~ habitat, across = taxon ~ habitat / trap,
                   within = taxon ~ habitat / trap,
                   acrosswithin = taxon ~ habitat / site / trap)
  for (null in names(formulas))
    expect_identical(got$runs[[null]],
                     unname(comptest(formulas[[null]], data = compperm::pitfall, null = null,
                                     seed = 11, progress = FALSE)$count),
                     info = null)
  expect_true(got$fetched)
  expect_match(got$missing, "not provided by package 'compperm'")
})
