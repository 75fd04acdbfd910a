# The records method against the floor of its shuffle, between groups, both
# sides in one run: 10 groups x 20 categories at 10^6 and 10^7 records.
#   - comptest(category ~ group, method = "records"), progress off, run in
#     this process (the whole call: frame, codes, observed values, counts);
#   - the floor, bench/native/records_floor.c compiled here with R's C
#     compiler and flags: per permutation a copy of the codes, Fisher-Yates
#     on the copy and the tally into an integer table, by the same
#     generator (SplitMix64, whole 64-bit outputs), the same bounded
#     integers (multiply and reject) and the same code width as the engine
#     (one byte: at most 256 categories), drawing the partners ahead and
#     prefetching them ("ahead1").
# Reported per size: ns per record per permutation of each side (median
# and fastest over the repetitions, the two sides taking turns so that a
# change of load favours neither), the ratio comptest / floor (median and
# largest of the per-repetition ratios, and the ratio of the fastest runs,
# the one least moved by other work) against its target, 1.1x at 10^6 and
# 1.5x at 10^7, judged on the median ratio, and, timed once beside them,
# the floor's other variants: the textbook shuffle on 32-bit codes
# ("plain4", the plain C Fisher-Yates) and the prefetching one on 32-bit
# codes ("ahead4"). The machine's core count and load average are printed
# with the figures: other work on the machine moves them.
#
# About 8 minutes with the defaults (5 repetitions, nperm 999 at 10^6 and
# 399 at 10^7, where the fixed cost of a call is 1-3% of it).
#
# Usage: R_LIBS=<library with compperm> Rscript bench/records-speed.R
#          [reps] [nperm at 10^6] [nperm at 10^7]
library(compperm)

args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1L) as.integer(args[1]) else 5L
nperms <- c(if (length(args) >= 2L) as.integer(args[2]) else 999L,
            if (length(args) >= 3L) as.integer(args[3]) else 399L)
sizes <- c(1e6, 1e7)
targets <- c(1.1, 1.5)
ngrp <- 10L
ncat <- 20L

load_now <- function() sprintf("%.2f", as.numeric(strsplit(readLines("/proc/loadavg"), " ")[[1]][1]))
elapsed <- function(expr) { gc(); system.time(expr)[["elapsed"]] }

# The floor program, compiled once into a temporary folder.
script <- normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)))
source_file <- file.path(dirname(script), "native", "records_floor.c")
r_config <- function(what) system2(file.path(R.home("bin"), "R"), c("CMD", "config", what),
                                   stdout = TRUE)
floor_exe <- file.path(tempdir(), "records_floor")
status <- system2(r_config("CC"), c(strsplit(r_config("CFLAGS"), " +")[[1]], "-o",
                                   shQuote(floor_exe), shQuote(source_file)))
if (status != 0L) stop("cannot compile ", source_file, call. = FALSE)
engine_variant <- if (ncat <= 256L) "ahead1" else "ahead4"

# ns per record per permutation of each variant asked for, one run.
run_floor <- function(n, nperm, variants) {
  out <- system2(floor_exe, c(format(n, scientific = FALSE), ngrp, ncat, nperm, 1L,
                              paste(variants, collapse = ",")), stdout = TRUE)
  if (!is.null(attr(out, "status"))) stop("the floor program failed", call. = FALSE)
  fields <- strsplit(out, " ")
  setNames(as.numeric(vapply(fields, `[`, "", 2L)), vapply(fields, `[`, "", 1L))
}

cat(sprintf("between, %d groups x %d categories; cores: %d (nproc), load average %s at the start\n",
            ngrp, ncat, parallel::detectCores(), load_now()))
cat(sprintf("floor: %s, engine code width: %s\n\n", basename(source_file),
            if (ncat <= 256L) "one byte" else "32 bits"))

for (s in seq_along(sizes)) {
  n <- sizes[s]
  nperm <- nperms[s]
  set.seed(1)
  records <- data.frame(
    category = factor(sample(sprintf("c%02d", seq_len(ncat)), n, replace = TRUE)),
    group = factor(sample(sprintf("g%02d", seq_len(ngrp)), n, replace = TRUE)))
  invisible(suppressWarnings(comptest(category ~ group, records, nperm = 1, seed = 1,
                                      method = "records", progress = FALSE)))
  per_record <- function(t) 1e9 * t / (n * nperm)
  floor_ns <- comptest_ns <- numeric(reps)
  for (r in seq_len(reps)) {
    floor_ns[r] <- run_floor(n, nperm, engine_variant)[[engine_variant]]
    comptest_ns[r] <- per_record(elapsed(comptest(category ~ group, records, nperm = nperm,
                                                  seed = 1, method = "records",
                                                  progress = FALSE)))
  }
  # The other floors once, on fewer permutations (the textbook shuffle on
  # 32-bit codes takes several times longer past the caches).
  others <- run_floor(n, max(20L, nperm %/% 10L), c("plain4", "ahead4"))
  ratio <- comptest_ns / floor_ns
  cat(sprintf("%s records, nperm %d, %d repetitions (load average %s):\n",
              format(n, big.mark = ",", scientific = FALSE), nperm, reps, load_now()))
  cat(sprintf("  comptest(method = \"records\"):    %6.2f ns per record per permutation (fastest %.2f)\n",
              median(comptest_ns), min(comptest_ns)))
  cat(sprintf("  floor, %s (engine's width):  %6.2f (fastest %.2f)\n", engine_variant,
              median(floor_ns), min(floor_ns)))
  cat(sprintf("  floor, plain4 (textbook, 32-bit): %6.2f\n", others[["plain4"]]))
  cat(sprintf("  floor, ahead4 (32-bit codes):     %6.2f\n", others[["ahead4"]]))
  cat(sprintf("  comptest / floor: %.2fx (largest %.2fx; fastest runs %.2fx), target at most %.1fx: %s\n\n",
              median(ratio), max(ratio), min(comptest_ns) / min(floor_ns), targets[s],
              if (median(ratio) <= targets[s]) "met" else "NOT met"))
}
