# Peak memory and time of one comptest() call on a design of many units
# with a record each among many categories: by default 1 072 000 units x
# 2 001 categories in 2 groups, nperm 1 (targets: within and across at most
# 1.5 GB peak, within at most 20 s). Each run is a fresh Rscript process
# under /usr/bin/time -v, which reports the process's peak resident size;
# the time of the comptest() call itself is taken inside it. The
# across-within design puts the units of each group into 500 subgroups.
#
# Usage: Rscript bench/storage-peak.R [units [categories [library ...]]]
# With libraries (each a directory holding an installed compperm), every
# design runs under each of them in turn, e.g. a build before and after a
# change; without, under R_LIBS as set.
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args)) as.double(args[1L]) else 1072000
ncat <- if (length(args) > 1L) as.integer(args[2L]) else 2001L
libs <- if (length(args) > 2L) args[-(1:2)] else Sys.getenv("R_LIBS")

child <- '
library(compperm)
a <- commandArgs(trailingOnly = TRUE)
null <- a[1L]; n <- as.double(a[2L]); ncat <- as.integer(a[3L])
d <- data.frame(k = rep_len(seq_len(ncat), n), g = rep(1:2, length.out = n),
                u = seq_len(n))
d$s <- (d$u - 1) %/% 2 %% 500 + 1
f <- if (null == "acrosswithin") k ~ g / s / u else k ~ g / u
method <- if ("method" %in% names(formals(comptest))) list(method = "records") else list()
t <- system.time(do.call(comptest, c(list(f, d, null = null, nperm = 1, seed = 1),
                                     method)))[["elapsed"]]
cat(t, "\n")
'
script <- tempfile(fileext = ".R")
writeLines(child, script)
run <- function(null, lib) {
  out <- suppressWarnings(system2(
    "/usr/bin/time", c("-v", file.path(R.home("bin"), "Rscript"), script, null, n, ncat),
    stdout = TRUE, stderr = TRUE, env = paste0("R_LIBS=", shQuote(lib))))
  field <- function(pattern) {
    line <- grep(pattern, out, value = TRUE)
    if (length(line)) sub(".*: ", "", line[1L]) else NA
  }
  call <- suppressWarnings(as.numeric(out[grepl("^[0-9.]+ *$", out)][1L]))
  list(peak_gb = as.numeric(field("Maximum resident set size")) * 1024 / 1e9,
       wall = field("Elapsed \\(wall clock\\)"), call = call,
       failed = if (is.na(call)) paste(grep("Error", out, value = TRUE), collapse = " ") else "")
}
cat(sprintf("cores: %d; load average: %s\n", parallel::detectCores(),
            readLines("/proc/loadavg", warn = FALSE)))
cat(sprintf("%s units x %d categories, 2 groups, one record per unit, nperm 1\n",
            format(n, big.mark = " ", scientific = FALSE), ncat))
for (null in c("within", "across", "acrosswithin")) for (lib in libs) {
  r <- run(null, lib)
  cat(sprintf("%-12s %-10s peak %6.2f GB, process %s, comptest %s %s\n", null,
              basename(lib), r$peak_gb, r$wall,
              if (is.na(r$call)) "failed:" else sprintf("%.2f s", r$call), r$failed))
}
