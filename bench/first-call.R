# The first comptest() call of a fresh R process against the same call
# repeated, at 10^7 records (between groups, 5 groups, 10 categories,
# nperm 19; target: first <= 1.3x repeated). Each trial is a fresh Rscript
# process that builds the data, then times three calls; a second kind of
# trial makes a direct .C call of testinter2 first, for comparison. Both
# kinds run in this one script.
#
# Usage: Rscript bench/first-call.R [trials [library ...]]
# With libraries (each a directory holding an installed compperm), every
# trial runs under each of them in turn, e.g. a build before and after a
# change; without, under R_LIBS as set.
args <- commandArgs(trailingOnly = TRUE)
trials <- if (length(args)) as.integer(args[1L]) else 2L
libs <- if (length(args) > 1L) args[-1L] else Sys.getenv("R_LIBS")

child <- '
library(compperm)
set.seed(1)
n <- 1e7
d <- data.frame(category = factor(sample(sprintf("c%02d", 1:10), n, TRUE)),
                group = factor(sample(sprintf("g%d", 1:5), n, TRUE)))
if (identical(Sys.getenv("FIRST_DIRECT"), "1")) {
  t0 <- system.time(.C("testinter2", as.integer(d$category), 10L, as.integer(d$group), 5L,
                       as.integer(n), 19L, res = double(13), PACKAGE = "compperm"))[["elapsed"]]
} else t0 <- -1   # no direct call
t <- vapply(1:3, function(i) system.time(comptest(category ~ group, d, nperm = 19, method = "records"))[["elapsed"]], 0)
cat(t0, t, "\n")
'
script <- tempfile(fileext = ".R")
writeLines(child, script)
run <- function(direct, lib) {
  out <- system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE,
                 env = c(paste0("FIRST_DIRECT=", as.integer(direct)),
                         paste0("R_LIBS=", shQuote(lib))))
  as.numeric(strsplit(trimws(out[length(out)]), " +")[[1L]])
}
cat(sprintf("cores: %d; load average: %s\n", parallel::detectCores(),
            readLines("/proc/loadavg", warn = FALSE)))
for (direct in c(FALSE, TRUE)) for (k in seq_len(trials)) for (lib in libs) {
  t <- run(direct, lib)
  cat(sprintf("%s: %-22s %s comptest: first %.2f s, then %.2f s and %.2f s; first / repeated = %.2f\n",
              basename(lib), if (direct) "after a direct .C call" else "fresh process",
              if (direct) sprintf("(.C %.2f s)", t[1L]) else "", t[2L], t[3L], t[4L],
              t[2L] / min(t[3L], t[4L])))
}
