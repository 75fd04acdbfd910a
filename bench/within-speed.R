# The within-groups test against the best plain R loop, in one run: 10^5
# records in 100 groups x 10 units, 20 categories, nperm permutations.
#   - compperm: comptest(null = "within") with method = "auto" (and the
#     method that auto ran is printed);
#   - plain R: for every permutation, order(group, runif(n)) deals the
#     category labels out among the records of each group (the records are
#     held sorted by group), tabulate() forms the units x categories table,
#     and rowsum() the pooled profile variances sum_g (V_g n_g) / N.
# Both count the permutations whose pooled variance reaches the observed
# one, per category. Reported: seconds of each, the ratio, and the two sets
# of p-values (they agree within Monte Carlo error).
#
# Usage: R_LIBS=<library with compperm> Rscript bench/within-speed.R [nperm]
library(compperm)

args <- commandArgs(trailingOnly = TRUE)
nperm <- if (length(args)) as.integer(args[1]) else 999L
n <- 1e5
ngrp <- 100L
units_per_group <- 10L
ncat <- 20L
set.seed(1)
group <- sort(sample(ngrp, n, replace = TRUE))
unit <- (group - 1L) * units_per_group + sample(units_per_group, n, replace = TRUE)
# Categories whose shares drift from unit to unit.
tilt <- rnorm(ngrp * units_per_group, sd = 0.3)
category <- pmin(ncat, pmax(1L, as.integer(round(ncat / 2 + tilt[unit] * 5 +
                                                   rnorm(n, sd = 4)))))
records <- data.frame(category = factor(category, 1:ncat), group = factor(group),
                      unit = factor(unit))

nunit <- ngrp * units_per_group
unit_group <- (seq_len(nunit) - 1L) %/% units_per_group + 1L

# Pooled within-group profile variance of a units x categories table x.
pooled <- function(x) {
  ng <- rowsum(rowSums(x), unit_group)[, 1L]
  p <- x / ng[unit_group]
  r <- rowSums(p)
  f <- rowsum(p, unit_group)
  V <- rowsum(r * (p / r - f[unit_group, , drop = FALSE])^2, unit_group)
  colSums(V * ng) / n
}
table_of <- function(cat) matrix(tabulate(unit + nunit * (cat - 1L), nunit * ncat),
                                 nunit, ncat)
plain_r <- function(nperm) {
  obs <- pooled(table_of(category))
  count <- numeric(ncat)
  for (k in seq_len(nperm)) {
    shuffled <- category[order(group, runif(n))]
    count <- count + (pooled(table_of(shuffled)) >= obs - 1e-9 * abs(obs))
  }
  (count + 1) / (nperm + 1)
}

t_plain <- system.time(p_plain <- plain_r(nperm))[["elapsed"]]
t_cp <- system.time(res <- comptest(category ~ group / unit, data = records,
                                    null = "within", nperm = nperm, seed = 1,
                                    progress = FALSE, adjust = "none"))[["elapsed"]]
cat(sprintf("within, %d records, %d groups x %d units, %d categories, nperm %d\n",
            n, ngrp, units_per_group, ncat, nperm))
cat(sprintf("plain R loop: %.2f s\ncompperm (auto ran \"%s\"): %.3f s\nratio: %.1fx\n",
            t_plain, res$method, t_cp, t_plain / t_cp))
cat(sprintf("largest difference of the p-values: %.3f (Monte Carlo error about %.3f)\n",
            max(abs(p_plain - res$p.value)), 3 * sqrt(0.25 / nperm)))
