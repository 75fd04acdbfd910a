# Peak memory and time of one inertia_test() call whose permuted values are
# the bulk of its memory: a 4 x 2 table in 2 classes, by default nperm
# 2 x 10^7 (0.16 GB of values), kept (keep = TRUE) and counted only
# (keep = FALSE). Target: with keep = TRUE at most twice the values above
# the peak of keep = FALSE (the values once, and their gathered copy for a
# moment; five copies were made before); keep = FALSE no more than a
# session that loads the package. Each run is a
# fresh Rscript process under /usr/bin/time -v, which reports the process's
# peak resident size; the time of the call itself is taken inside it.
#
# Usage: Rscript bench/inertia-memory.R [nperm [library ...]]
# With libraries (each a directory holding an installed compperm), every
# run is made under each of them in turn, e.g. a build before and after a
# change (a build without `keep` runs keep = TRUE only); without, under
# R_LIBS as set.
args <- commandArgs(trailingOnly = TRUE)
nperm <- if (length(args)) as.double(args[1L]) else 2e7
libs <- if (length(args) > 1L) args[-1L] else Sys.getenv("R_LIBS")

child <- '
library(compperm)
a <- commandArgs(trailingOnly = TRUE)
keep <- as.logical(a[1L]); nperm <- as.double(a[2L])
X <- matrix(c(1, 2, 3, 4, 2, 7, 1, 8), ncol = 2)
extra <- if (!keep) list(keep = FALSE) else list()
if (!keep && !("keep" %in% names(formals(inertia_test)))) quit(status = 3)
t <- system.time(do.call(inertia_test, c(list(X, c(1, 1, 2, 2), nperm = nperm, seed = 1,
                                              progress = FALSE), extra)))[["elapsed"]]
cat(t, "\n")
'
script <- tempfile(fileext = ".R")
writeLines(child, script)
run <- function(keep, lib) {
  out <- suppressWarnings(system2(
    "/usr/bin/time", c("-v", file.path(R.home("bin"), "Rscript"), script, keep, nperm),
    stdout = TRUE, stderr = TRUE, env = paste0("R_LIBS=", shQuote(lib))))
  field <- function(pattern) {
    line <- grep(pattern, out, value = TRUE)
    if (length(line)) sub(".*: ", "", line[1L]) else NA
  }
  status <- attr(out, "status")
  if (!is.null(status) && status == 3) return(NULL)
  data.frame(library = lib, keep = keep,
             seconds = as.double(out[grepl("^[0-9.]+ *$", out)][1L]),
             peak_GB = as.double(field("Maximum resident set size")) * 1024 / 1e9)
}

cat(sprintf("cores: %d; load average: %s; nperm: %.0f (%.2f GB of values)\n",
            parallel::detectCores(), readLines("/proc/loadavg", warn = FALSE), nperm,
            8 * nperm / 1e9))
rows <- do.call(rbind, lapply(libs, function(l) do.call(rbind, list(run(TRUE, l), run(FALSE, l)))))
print(rows, row.names = FALSE)
