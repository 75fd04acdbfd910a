# The records method against plain R, between groups, in one run: 10^6
# records in 20 groups x 10 categories, nperm permutations.
#   - compperm: comptest(method = "records") and the engine's counts alone
#     (engine_counts, no formula or model frame);
#   - plain R: for every permutation sample() the categories, tabulate the
#     (group, category) cells, and take the profile variances of the table.
# Reported: ns per record per permutation of each, and the ratio.
#
# Usage: R_LIBS=<library with compperm> Rscript bench/records-speed.R [nperm]
library(compperm)

args <- commandArgs(trailingOnly = TRUE)
nperm <- if (length(args)) as.integer(args[1]) else 199L
n <- 1e6
set.seed(1)
records <- data.frame(
  category = factor(sample(sprintf("c%02d", 1:10), n, replace = TRUE)),
  group = factor(sample(sprintf("g%02d", 1:20), n, replace = TRUE))
)
codes <- list(cat = as.integer(records$category), ncat = 10L,
              grp = as.integer(records$group), ngrp = 20L, nrec = as.integer(n))

# Profile variances V_j = sum_g r_g (p_gj / r_g - c_j)^2 of a count table.
variances <- function(x) {
  p <- x / sum(x)
  r <- rowSums(p)
  c <- colSums(p)
  colSums(r * (p / r - rep(c, each = nrow(p)))^2)
}
plain_r <- function(nperm) {
  cells <- codes$grp + codes$ngrp * (codes$cat - 1L)
  V <- variances(matrix(tabulate(cells, 200L), 20L))
  count <- numeric(10)
  for (k in seq_len(nperm)) {
    cat <- sample(codes$cat)
    Vk <- variances(matrix(tabulate(codes$grp + 20L * (cat - 1L), 200L), 20L))
    count <- count + (Vk >= V - 1e-9 * abs(V))
  }
  count
}

per_record <- function(t) 1e9 * t / (n * nperm)
time_of <- function(expr) { gc(); system.time(expr)[["elapsed"]] }
invisible(comptest(category ~ group, records, nperm = 1, method = "records"))
t_comptest <- time_of(comptest(category ~ group, records, nperm = nperm, seed = 1,
                               method = "records", progress = FALSE))
t_engine <- time_of(compperm:::engine_counts("between", codes, 1, 1, nperm))
t_plain <- time_of(plain_r(nperm))
cat(sprintf("records: %d, groups: 20, categories: 10, nperm: %d, cores: %d (sequential)\n",
            as.integer(n), nperm, parallel::detectCores()))
cat(sprintf("comptest(method = \"records\"): %.2f s, %.2f ns per record per permutation\n",
            t_comptest, per_record(t_comptest)))
cat(sprintf("engine_counts alone:          %.2f s, %.2f ns per record per permutation\n",
            t_engine, per_record(t_engine)))
cat(sprintf("plain R (sample + tabulate):  %.2f s, %.2f ns per record per permutation\n",
            t_plain, per_record(t_plain)))
cat(sprintf("plain R / comptest: %.1fx\n", t_plain / t_comptest))
