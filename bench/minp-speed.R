# The cost of Westfall and Young's min-P adjustment against Holm's, side by
# side in one run: the Barro Colorado Island census (vegan's BCI, one record
# per tree: 21 457 trees of 225 species in 50 plots of 5 habitats), across
# null model (whole plots dealt out among the habitats), nperm = 9 999, one
# seed for both. min-P needs every permutation's row of 225 values and ranks
# each category's 10 000 values; Holm adjusts the 225 raw p-values.
#
# Printed: the median elapsed time of each over `reps` runs, their ratio,
# and the time of the min-P step alone on the kept rows.
#
# Usage: R_LIBS=<library with compperm> Rscript bench/minp-speed.R [reps]
library(compperm)
if (!requireNamespace("vegan", quietly = TRUE)) stop("this benchmark needs vegan")

args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1L) as.integer(args[1]) else 7L
nperm <- 9999

data(BCI, package = "vegan", envir = environment())
data(BCI.env, package = "vegan", envir = environment())
counts <- as.matrix(BCI)
plot_of <- rep(row(counts), counts)
trees <- data.frame(
  species = factor(colnames(counts)[rep(col(counts), counts)],
                   levels = colnames(counts)),
  habitat = BCI.env$Habitat[plot_of],
  plot = factor(plot_of))

run <- function(adjust, keep = FALSE)
  comptest(species ~ habitat / plot, data = trees, null = "across",
           nperm = nperm, seed = 20261224, adjust = adjust, keep = keep,
           progress = FALSE)
median_time <- function(f) {
  f()  # warm up
  stats::median(vapply(seq_len(reps), function(i) system.time(f())[["elapsed"]], 0))
}

holm <- median_time(function() run("holm"))
minp <- median_time(function() run("minP"))
kept <- run("holm", keep = TRUE)
step <- median_time(function() compperm:::adjust_minp(kept$V, kept$perm))
res_h <- run("holm")
res_m <- run("minP")
stopifnot(identical(res_h$p.value, res_m$p.value),
          all(res_m$p.adjusted <= res_h$p.adjusted + 1e-12, na.rm = TRUE))

cat(sprintf("cores: %d; BCI across, %d records, %d species, nperm = %d, median of %d runs\n",
            parallel::detectCores(), nrow(trees), nlevels(trees$species), nperm, reps))
cat(sprintf("%-22s %8.3f s\n", "comptest, holm", holm))
cat(sprintf("%-22s %8.3f s\n", "comptest, minP", minp))
cat(sprintf("%-22s %8.3f s\n", "min-P step alone", step))
cat(sprintf("%-22s %8.2fx  (target <= 1.5x)\n", "minP / holm", minp / holm))
cat(sprintf("species at adjusted p <= 0.05: holm %d, minP %d\n",
            sum(res_h$p.adjusted <= 0.05, na.rm = TRUE),
            sum(res_m$p.adjusted <= 0.05, na.rm = TRUE)))
