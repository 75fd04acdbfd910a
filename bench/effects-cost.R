# The cost of the effects under across: comptest() with effects = TRUE
# against effects = FALSE on the same design and seed, both sides
# alternating in one run, the ratio of their median times.
#
# Design: 10^5 records in 500 units of 200 records each, the units in 10
# groups of 50, 20 categories (each unit's records drawn with its own
# shares, so that every unit holds most categories); 9 999 permutations.
# Target: effects = TRUE at most 1.3 x effects = FALSE.
#
# Usage: R_LIBS=<library with compperm> Rscript bench/effects-cost.R [reps] [nperm]
library(compperm)

args <- commandArgs(trailingOnly = TRUE)
reps <- if (length(args) >= 1L) as.integer(args[1L]) else 7L
nperm <- if (length(args) >= 2L) as.integer(args[2L]) else 9999L
set.seed(30)
nunit <- 500L
per_unit <- 200L
cats <- sprintf("c%02d", 1:20)
unit <- rep(seq_len(nunit), each = per_unit)
shares <- matrix(rgamma(nunit * 20, 2), nunit)
category <- unlist(lapply(seq_len(nunit), function(u)
  sample(cats, per_unit, replace = TRUE, prob = shares[u, ])))
records <- data.frame(
  category = factor(category, levels = cats),
  group = factor(sprintf("g%02d", (unit - 1L) %/% 50L + 1L)),
  unit = factor(sprintf("u%03d", unit))
)

run <- function(effects)
  comptest(category ~ group / unit, records, null = "across", nperm = nperm,
           exact = FALSE, effects = effects, seed = 1)

# Warm-up, and the check that both sides test alike.
a <- run(FALSE)
b <- run(TRUE)
stopifnot(identical(a$p.value, b$p.value), is.null(a$effects), !is.null(b$effects))
d <- run(NULL)
cat(sprintf("effects = NULL forms the effects: %s%s\n", !is.null(d$effects),
            if (!is.null(d$effects)) sprintf(" (identical to TRUE's: %s)",
                                             identical(d$effects, b$effects)) else ""))

t <- matrix(NA_real_, reps, 2L, dimnames = list(NULL, c("without", "with")))
for (r in seq_len(reps)) {
  gc()
  t[r, "without"] <- system.time(run(FALSE))[["elapsed"]]
  gc()
  t[r, "with"] <- system.time(run(TRUE))[["elapsed"]]
}
m <- apply(t, 2L, median)
cat(sprintf(paste("across, %s records, %d units in 10 groups, 20 categories, %d",
                  "permutations; cores %s, workers %d; median of %d\n"),
            format(nrow(records), big.mark = " "), nunit, nperm,
            parallel::detectCores(), future::nbrOfWorkers(), reps))
cat(sprintf("effects = FALSE  %.3f s\neffects = TRUE   %.3f s\nratio            %.2f (target <= 1.3)\n",
            m[["without"]], m[["with"]], m[["with"]] / m[["without"]]))
cat(sprintf("load: %s\n", paste(readLines(pipe("uptime")), collapse = "")))
