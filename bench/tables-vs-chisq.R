# The tables method against chisq.test(simulate.p.value = TRUE), both sides
# in one run, on the same data and the same number of random tables:
#   - 10 groups x 20 categories, 10^6 records, 1 999 tables (records);
#   - the same 10 x 20 table given as counts (a matrix response, one row a
#     group), 9 999 tables;
#   - BCI (vegan), 5 habitats x 225 species, 21 457 trees, 9 999 tables
#     (records).
# chisq.test's side is table() of the two factors (or the count matrix)
# plus the test (one statistic a table); compperm's side is
# comptest(method = "tables") from the same data (formula, codes, the
# observed values and 228 or 23 statistics a table, counted). Both
# sequential, the two sides alternating run by run (`reps` runs each), so
# that a change in the machine's load falls on both. Reported: the best
# seconds of each, compperm's best over chisq.test's and the median of the
# runs' ratios (targets: BCI at most 0.67, the 10 x 20 table from counts at
# most 0.4), and the load average before and after.
#
# Usage: R_LIBS=<library with compperm> Rscript bench/tables-vs-chisq.R [reps]
library(compperm)

args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args)) as.integer(args[1]) else 5L
seconds <- function(f) {
  gc(FALSE)
  system.time(f())[["elapsed"]]
}
load_average <- function() {
  if (file.exists("/proc/loadavg")) strsplit(readLines("/proc/loadavg"), " ")[[1L]][1L]
  else NA_character_
}

designs <- list()
set.seed(1)
n <- 1e6
designs[["10 x 20, 10^6 records, B = 1 999"]] <- list(
  data = data.frame(group = factor(sample(10, n, TRUE)),
                    category = factor(sample(20, n, TRUE, prob = 1:20))),
  B = 1999)
counts <- unclass(table(designs[[1L]]$data$group, designs[[1L]]$data$category))
designs[["10 x 20 from counts, B = 9 999"]] <- list(
  counts = matrix(as.vector(counts), nrow(counts)),
  data = data.frame(group = factor(seq_len(nrow(counts)))), B = 9999)
if (requireNamespace("vegan", quietly = TRUE)) {
  data(BCI, BCI.env, package = "vegan", envir = environment())
  counts <- as.matrix(BCI)
  plot_of <- rep(rep(seq_len(nrow(counts)), ncol(counts)), counts)
  designs[["BCI 5 x 225, 21 457 trees, B = 9 999"]] <- list(
    data = data.frame(group = BCI.env$Habitat[plot_of],
                      category = factor(rep(rep(colnames(counts), each = nrow(counts)),
                                            counts))),
    B = 9999)
}

cat(sprintf("cores: %d (both sides sequential, alternating); %d runs each; load %s\n",
            parallel::detectCores(), reps, load_average()))
for (name in names(designs)) {
  d <- designs[[name]]$data
  B <- designs[[name]]$B
  M <- designs[[name]]$counts
  peer <- if (is.null(M)) function()
    suppressWarnings(stats::chisq.test(table(d$group, d$category),
                                       simulate.p.value = TRUE, B = B))
  else function()
    suppressWarnings(stats::chisq.test(M, simulate.p.value = TRUE, B = B))
  ours <- if (is.null(M)) function()
    comptest(category ~ group, d, nperm = B, method = "tables", seed = 1,
             progress = FALSE)
  else function()
    comptest(M ~ group, d, null = "between", nperm = B, method = "tables", seed = 1,
             progress = FALSE)
  invisible(ours())
  invisible(peer())
  t_peer <- t_ours <- numeric(reps)
  for (i in seq_len(reps)) {
    t_peer[i] <- seconds(peer)
    t_ours[i] <- seconds(ours)
  }
  cat(sprintf(paste("  %-38s chisq.test %.3f s, compperm %.3f s: compperm / chisq.test",
                    "= %.2f (median of the runs' ratios %.2f)\n"),
              name, min(t_peer), min(t_ours), min(t_ours) / min(t_peer),
              stats::median(t_ours / t_peer)))
}
cat(sprintf("load after: %s\n", load_average()))
