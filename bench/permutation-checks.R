# The permutations of comptest() checked as a statistician would, in one
# run, through the user's entry point (and the engine's bare permutations
# where the check is of the draws themselves):
#   1. consecutive permutations are independent: the first items of
#      permutations k and k + 1 form a 10 x 10 table with no association
#      (chi-square), and all 24 orders of 4 items are equally likely;
#   2. reruns without a seed, and runs under a multisession plan with
#      different seeds, draw new permutations (kept rows differ), while a
#      seed gives the same kept rows under either plan;
#   3. set.seed() reproduces every count, by records and by tables;
#   4. ties with the observed value are counted: a design whose every
#      permutation reproduces the observed table gives count = nperm and
#      p = 1 for every category and statistic;
#   5. p-values agree with a plain R test written with sample() and the
#      same statistic, within Monte Carlo error (the difference of two
#      independent estimates, |d| < 4 sd), for the between and within
#      nulls by records, the across null (units dealt) and the between
#      null by tables, on small and on large margins.
# Prints one line per check and "N passed, N failed".
#
# Usage: R_LIBS=<library with compperm> Rscript bench/permutation-checks.R
library(compperm)
passed <- 0L
failed <- 0L
check <- function(what, ok, detail = "") {
  cat(sprintf("%-6s %s%s\n", if (ok) "ok" else "FAILED", what,
              if (nzchar(detail)) paste0(" (", detail, ")") else ""))
  if (ok) passed <<- passed + 1L else failed <<- failed + 1L
}

# 1. Independence of consecutive permutations and equally likely orders.
# The engine's routine of the bare permutations: seed text, first, count,
# n, stream (0 for the unnested designs); one permutation a column.
p <- .Call(compperm:::C_compperm_permutations, "7", 1, 20000L, 10L, 0)
first <- p[1L, ]
tab <- table(factor(first[-length(first)], 1:10), factor(first[-1L], 1:10))
chi <- suppressWarnings(chisq.test(tab))
check("first items of consecutive permutations independent", chi$p.value > 1e-4,
      sprintf("chi-square p = %.3f", chi$p.value))
p4 <- .Call(compperm:::C_compperm_permutations, "8", 1, 24000L, 4L, 0)
orders <- table(apply(p4, 2L, paste, collapse = ""))
chi4 <- chisq.test(as.vector(orders))
check("all 24 orders of 4 items equally likely",
      length(orders) == 24L && chi4$p.value > 1e-4,
      sprintf("%d orders, chi-square p = %.3f", length(orders), chi4$p.value))

# A design with composition differences of moderate size: 3 groups of 8
# units, 6 categories.
set.seed(2)
n <- 2400L
d <- data.frame(g = factor(rep(c("a", "b", "c"), each = n / 3)))
d$u <- factor(paste0(d$g, sample(8, n, replace = TRUE)))
shift <- c(a = 0, b = 0.15, c = 0.3)[as.character(d$g)]
d$k <- factor(ifelse(runif(n) < 0.2 + shift, "x", sample(c("y", "z", "w", "v", "q"), n, TRUE)))

# 2. Reruns and workers draw new permutations; one seed gives one run.
run <- function(...) comptest(k ~ g, d, nperm = 199, keep = TRUE, progress = FALSE, ...)
r1 <- run()
r2 <- run()
check("reruns without a seed draw new permutations", !identical(r1$perm, r2$perm))
s1 <- run(seed = 11)
if (requireNamespace("future", quietly = TRUE)) {
  # Every run here goes to the workers, in chunks of about 10 ms of
  # estimated work (the chunk sizes change no result: that is checked).
  ns <- asNamespace("compperm")
  old_ns <- c(local = ns$chunk_local_ns, target = ns$chunk_target_ns)
  assignInNamespace("chunk_local_ns", 0, "compperm")
  assignInNamespace("chunk_target_ns", 1e7, "compperm")
  oplan <- future::plan(future::multisession, workers = 2)
  big <- function(seed) comptest(k ~ g / u, d, null = "across", nperm = 20000,
                                 keep = TRUE, progress = FALSE, seed = seed)
  w1 <- big(11)
  w2 <- big(12)
  s1w <- run(seed = 11)
  future::plan(future::sequential)
  w1s <- big(11)
  future::plan(oplan)
  assignInNamespace("chunk_local_ns", old_ns[["local"]], "compperm")
  assignInNamespace("chunk_target_ns", old_ns[["target"]], "compperm")
  check("workers with different seeds draw new permutations", !identical(w1$perm, w2$perm))
  check("one seed gives the same permutations in workers and in sequence",
        identical(w1$perm, w1s$perm) && identical(s1w$perm, s1$perm))
  # Within one run, no two chunks repeat each other: the kept rows of
  # permutations 1..10 000 and 10 001..20 000 differ everywhere they could.
  half <- nrow(w1$perm) / 2
  same <- mean(apply(w1$perm[seq_len(half), ] == w1$perm[half + seq_len(half), ], 1L, all))
  check("the chunks of a run draw different permutations", same < 0.01,
        sprintf("%.4f of row pairs equal", same))
}

# 3. set.seed reproduces every count, by both methods.
for (method in c("records", "tables")) {
  set.seed(5); a <- comptest(k ~ g, d, nperm = 499, progress = FALSE, method = method)
  set.seed(5); b <- comptest(k ~ g, d, nperm = 499, progress = FALSE, method = method)
  check(sprintf("set.seed reproduces every count (%s)", method),
        identical(a$count, b$count) && identical(a$seed, b$seed))
}
set.seed(5); a <- comptest(k ~ g / u, d, null = "across", nperm = 499, progress = FALSE)
set.seed(5); b <- comptest(k ~ g / u, d, null = "across", nperm = 499, progress = FALSE)
check("set.seed reproduces every count (across)", identical(a$count, b$count))

# 4. Ties: within groups of one category each, every permutation of the
# labels inside a group gives back the data, so every permuted value ties
# with the observed one (in exact arithmetic; the rule x >= o - 1e-9 |o|
# counts it whatever the rounding) and every count is nperm.
tie2 <- data.frame(g = rep(c("a", "b"), each = 6), u = rep(c("u1", "u2", "u3", "u4"), each = 3),
                   k = rep(c("x", "y"), each = 6))
res2 <- suppressWarnings(comptest(k ~ g / u, tie2, null = "within", nperm = 99,
                                  progress = FALSE, seed = 1, exact = FALSE))
ok <- all(is.na(res2$count) | res2$count == 99)
check("permutations that tie with the observed value are counted", ok,
      paste(format(res2$count), collapse = " "))

# 5. p-values against a plain R test with sample().
V_of <- function(tab) {
  p <- tab / sum(tab)
  r <- rowSums(p)
  f <- colSums(p)
  colSums(r * (p / r - rep(f, each = nrow(p)))^2)
}
plain_between <- function(nperm) {
  obs <- V_of(table(d$g, d$k))
  cnt <- numeric(length(obs))
  for (i in seq_len(nperm)) {
    v <- V_of(table(d$g, sample(d$k)))
    cnt <- cnt + (v >= obs - 1e-9 * abs(obs))
  }
  (cnt + 1) / (nperm + 1)
}
plain_within <- function(nperm) {
  pooled <- function(k) {
    out <- 0
    for (g in levels(d$g)) {
      i <- d$g == g
      out <- out + V_of(table(droplevels(d$u[i]), k[i])) * sum(i) / n
    }
    out
  }
  obs <- pooled(d$k)
  cnt <- numeric(length(obs))
  by <- split(seq_len(n), d$g)
  for (i in seq_len(nperm)) {
    k <- d$k
    for (idx in by) k[idx] <- k[idx][sample.int(length(idx))]
    cnt <- cnt + (pooled(k) >= obs - 1e-9 * abs(obs))
  }
  (cnt + 1) / (nperm + 1)
}
nperm <- 1999
set.seed(9)
ref_b <- plain_between(nperm)
ref_w <- plain_within(nperm)
agree <- function(p, q) {
  sd <- sqrt(p * (1 - p) / nperm + q * (1 - q) / nperm)
  all(abs(p - q) <= 4 * pmax(sd, 1 / nperm))
}
for (case in list(list("between", k ~ g, "records", ref_b),
                  list("between", k ~ g, "tables", ref_b),
                  list("within", k ~ g / u, "records", ref_w))) {
  res <- comptest(case[[2]], d, null = case[[1]], nperm = nperm, seed = 3,
                  progress = FALSE, method = case[[3]], adjust = "none")
  p <- res$p.value[names(case[[4]])]
  check(sprintf("p-values within Monte Carlo error of sample() (%s, %s)", case[[1]], case[[3]]),
        agree(p, case[[4]]),
        sprintf("largest difference %.4f", max(abs(p - case[[4]]))))
}

# Across by records: whole units dealt out among the groups, against a plain
# deal of the units' group labels with sample(). Units of unequal sizes, so
# that a wrong deal (records instead of units) would show.
units <- data.frame(u = factor(sprintf("u%02d", 1:24)),
                    g = factor(rep(c("a", "b", "c"), each = 8)))
set.seed(12)
size <- sample(20:120, 24, TRUE)
da <- data.frame(u = rep(units$u, size), g = rep(units$g, size))
da$k <- factor(sample(letters[1:4], nrow(da), TRUE, prob = c(4, 3, 2, 1)))
da$k[da$u %in% c("u01", "u02", "u03")] <- "a"
ua <- table(da$u, da$k)
plain_across <- function(nperm) {
  obs <- V_of(rowsum(unclass(ua), units$g))
  cnt <- numeric(length(obs))
  for (i in seq_len(nperm)) {
    v <- V_of(rowsum(unclass(ua), sample(units$g)))
    cnt <- cnt + (v >= obs - 1e-9 * abs(obs))
  }
  (cnt + 1) / (nperm + 1)
}
set.seed(13)
ref_a <- plain_across(nperm)
res <- comptest(k ~ g / u, da, null = "across", nperm = nperm, seed = 4,
                progress = FALSE, adjust = "none", exact = FALSE)
p <- res$p.value[names(ref_a)]
check("p-values within Monte Carlo error of sample() (across, records)", agree(p, ref_a),
      sprintf("largest difference %.4f", max(abs(p - ref_a))))

# Tables on large margins (cells of variance in the hundreds, drawn by the
# ratio of uniforms), from counts, against sample() on the same records.
set.seed(14)
big <- data.frame(g = factor(sample(c("a", "b", "c"), 30000, TRUE)),
                  k = factor(sample(c("x", "y", "z"), 30000, TRUE, prob = c(5, 3, 2))))
M <- unclass(table(big$g, big$k))
M <- M + outer(c(0, 12, -12), c(9, -9, 0))   # a small real difference
big <- data.frame(g = factor(rep(rep(rownames(M), 3), as.vector(M)), rownames(M)),
                  k = factor(rep(rep(colnames(M), each = 3), as.vector(M))))
plain_big <- function(nperm) {
  obs <- V_of(table(big$g, big$k))
  cnt <- numeric(length(obs))
  for (i in seq_len(nperm)) {
    v <- V_of(table(big$g, sample(big$k)))
    cnt <- cnt + (v >= obs - 1e-9 * abs(obs))
  }
  (cnt + 1) / (nperm + 1)
}
set.seed(15)
ref_big <- plain_big(nperm)
units_big <- data.frame(g = factor(rownames(M)), row.names = rownames(M))
res <- comptest(M ~ g, units_big, null = "between", method = "tables", nperm = nperm,
                seed = 5, progress = FALSE, adjust = "none")
p <- res$p.value[names(ref_big)]
check("p-values within Monte Carlo error of sample() (between, tables, large margins)",
      agree(p, ref_big), sprintf("largest difference %.4f", max(abs(p - ref_big))))

cat(sprintf("%d passed, %d failed\n", passed, failed))
