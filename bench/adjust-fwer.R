# The multiplicity adjustments of comptest(): their family-wise error under
# the global null, and the cost of "minP".
#
# 1. Family-wise error. Data sets in which no category differs between the
#    groups: the category of every record is drawn from one distribution over
#    20 categories, whatever its group (or unit). For every null model, `sets`
#    data sets are tested with nperm = 999 and the family-wise error at 0.05
#    is the share of data sets in which some category has an adjusted
#    p-value <= 0.05. It must be at most 0.05 plus Monte Carlo error (two
#    standard errors of a rate of 0.05 are printed beside it). Unadjusted
#    p-values are shown for contrast. Both adjustments are computed from one
#    run (the raw p-values of the "minP" run are the ones Holm adjusts).
#    Under "across" and "acrosswithin" the records of a unit share one
#    distribution drawn per unit (clustered records, categories correlated
#    through the units), so the null is that of whole units.
# 2. Cost. Between-group test, 10^5 records, 10 groups, 50 categories,
#    nperm = 999: median time of adjust = "none", "holm" and "minP", and of
#    "none" with keep = TRUE; "minP" relative to "none". Then the min-P step
#    alone on rows of 999 x 50, 9999 x 225 and 99999 x 50.
#
# Usage: R_LIBS=<library with compperm> Rscript bench/adjust-fwer.R [sets] [reps]
library(compperm)

args <- commandArgs(trailingOnly = TRUE)
sets <- if (length(args) >= 1L) as.integer(args[1]) else 300L
reps <- if (length(args) >= 2L) as.integer(args[2]) else 5L
alpha <- 0.05
ncat <- 20L

# A data set of groups x units x records, categories drawn independently of
# the group. With `clustered`, every unit draws its own category distribution
# (Dirichlet-like, by normalised gamma draws) around the common one.
null_data <- function(groups = 4L, subgroups = 2L, units = 4L, per_unit = 15L,
                      clustered = FALSE) {
  share <- seq(1, 3, length.out = ncat)
  share <- share / sum(share)
  n_units <- groups * subgroups * units
  d <- expand.grid(r = seq_len(per_unit), u = seq_len(units), s = seq_len(subgroups),
                   g = seq_len(groups))
  unit_id <- (d$g - 1L) * subgroups * units + (d$s - 1L) * units + d$u
  k <- integer(nrow(d))
  for (i in seq_len(n_units)) {
    at <- which(unit_id == i)
    prob <- if (clustered) { w <- rgamma(ncat, 5 * share * ncat); w / sum(w) } else share
    k[at] <- sample.int(ncat, length(at), replace = TRUE, prob = prob)
  }
  data.frame(k = factor(k, levels = seq_len(ncat)), g = d$g, s = d$s, u = d$u)
}

designs <- list(
  between = list(f = k ~ g, clustered = FALSE),
  across = list(f = k ~ g / u, clustered = TRUE, nested = TRUE),
  within = list(f = k ~ g / u, clustered = FALSE, nested = TRUE),
  acrosswithin = list(f = k ~ g / s / u, clustered = TRUE)
)

cat(sprintf("cores: %d; %d data sets per null model, %d categories, nperm = 999, alpha = %.2f\n",
            parallel::detectCores(), sets, ncat, alpha))
cat(sprintf("two standard errors of a rate of %.2f over %d sets: %.3f\n\n", alpha, sets,
            2 * sqrt(alpha * (1 - alpha) / sets)))
cat(sprintf("%-13s %8s %8s %8s %8s\n", "null", "none", "holm", "minP", "seconds"))
set.seed(20261222)
for (null in names(designs)) {
  dz <- designs[[null]]
  wrong <- c(none = 0, holm = 0, minP = 0)
  elapsed <- system.time(for (s in seq_len(sets)) {
    d <- null_data(clustered = dz$clustered)
    if (isTRUE(dz$nested)) d$u <- interaction(d$s, d$u)   # units of groups
    res <- comptest(dz$f, d, null = null, nperm = 999, adjust = "minP", progress = FALSE)
    p <- res$p.value
    wrong["none"] <- wrong["none"] + any(p <= alpha, na.rm = TRUE)
    wrong["holm"] <- wrong["holm"] + any(p.adjust(p, "holm") <= alpha, na.rm = TRUE)
    wrong["minP"] <- wrong["minP"] + any(res$p.adjusted <= alpha, na.rm = TRUE)
  })[["elapsed"]]
  cat(sprintf("%-13s %8.3f %8.3f %8.3f %8.1f\n", null, wrong["none"] / sets,
              wrong["holm"] / sets, wrong["minP"] / sets, elapsed))
}

# Cost at 10^5 records and 50 categories.
n <- 1e5
set.seed(1)
records <- data.frame(
  category = factor(sample(sprintf("c%02d", 1:50), n, replace = TRUE)),
  group = factor(sample(sprintf("g%02d", 1:10), n, replace = TRUE))
)
time_call <- function(...) {
  t <- numeric(reps)
  for (r in seq_len(reps)) {
    gc()
    t[r] <- system.time(comptest(category ~ group, records, nperm = 999, seed = 1,
                                 progress = FALSE, ...))[["elapsed"]]
  }
  median(t)
}
invisible(comptest(category ~ group, records, nperm = 9, progress = FALSE))   # warm up
t_none <- time_call(adjust = "none")
t_holm <- time_call(adjust = "holm")
t_keep <- time_call(adjust = "none", keep = TRUE)
t_minp <- time_call(adjust = "minP")
cat(sprintf("\ncost: %d records, 10 groups, 50 categories, nperm = 999, median of %d runs\n",
            as.integer(n), reps))
cat(sprintf("adjust = \"none\"               %.3f s\n", t_none))
cat(sprintf("adjust = \"holm\"               %.3f s  (%.2fx none)\n", t_holm, t_holm / t_none))
cat(sprintf("adjust = \"none\", keep = TRUE  %.3f s  (%.2fx none)\n", t_keep, t_keep / t_none))
cat(sprintf("adjust = \"minP\"               %.3f s  (%.2fx none)\n", t_minp, t_minp / t_none))

# The adjustment alone, on rows of the sizes of typical runs (the rows are
# drawn at random; the work does not depend on their values).
cat("\nthe min-P step alone (median of", reps, "runs):\n")
for (size in list(c(999, 50), c(9999, 225), c(99999, 50))) {
  B <- size[1]
  m <- size[2]
  perm <- matrix(rexp(B * m), B, m)
  o <- rexp(m)
  t <- median(vapply(seq_len(reps), function(r)
    system.time(compperm:::adjust_minp(o, perm))[["elapsed"]], 0))
  cat(sprintf("  B = %6d, %3d categories: %.3f s\n", B, m, t))
}
