# The Monte Carlo error shown with the p-values: the Clopper-Pearson
# intervals and their coverage of the p-value of all arrangements, the line
# of print, and the warning given before a run whose nperm cannot let any
# adjusted p-value reach 0.05.

# Two groups of four units, a few records each: 70 arrangements of the
# units, few enough to count every one in R.
small_units <- function() {
  set.seed(42)
  u <- rep(1:8, times = c(3, 5, 2, 4, 6, 3, 2, 5))
  data.frame(k = sample(c("a", "b", "c"), length(u), replace = TRUE,
                        prob = c(0.5, 0.3, 0.2)),
             g = ifelse(u <= 4, "x", "y"), u = u)
}

# The observed V and T of every way of dealing the 8 units out into two
# groups of four, by the engine's own observed values: a 70 x (3 + 3)
# matrix, first row the data.
all_arrangements <- function(d) {
  design <- compperm:::design_terms(k ~ g / u)
  deal <- utils::combn(8, 4)
  t(apply(deal, 2, function(x) {
    e <- d
    e$g <- ifelse(e$u %in% x, "x", "y")
    obs <- engine_observed("across", compperm:::comptest_codes(e, design))
    c(obs$V, obs$T)
  }))
}

test_that("the 99% intervals cover the p-value of all arrangements at least at their rate", {
  d <- small_units()
  rows <- all_arrangements(d)
  observed <- rows[1, ]
  exact <- colMeans(sweep(rows, 2, observed - 1e-9 * abs(observed), `>=`))
  reruns <- 300
  covered <- matrix(NA, reruns, 6)
  for (s in seq_len(reruns)) {
    res <- suppressWarnings(comptest(k ~ g / u, d, null = "across", nperm = 99,
                                     seed = s, progress = FALSE, exact = FALSE))
    df <- as.data.frame(res)
    covered[s, ] <- df$conf.low <= exact & exact <= df$conf.high
  }
  # Clopper-Pearson covers at least 99%; 300 reruns put the observed rate
  # within about 0.006 of the true one, so 0.97 is far below any honest rate.
  expect_true(all(colMeans(covered) >= 0.97), info = paste(colMeans(covered), collapse = " "))
  # The same intervals from the counts alone.
  res <- comptest(k ~ g / u, d, null = "across", nperm = 999, seed = 1,
                  progress = FALSE, exact = FALSE, adjust = "none")
  df <- as.data.frame(res)
  ci <- binom_ci <- t(vapply(df$count, function(c)
    if (c == 0) c(0, qbeta(0.995, 1, 999)) else if (c == 999) c(qbeta(0.005, 999, 1), 1)
    else c(qbeta(0.005, c, 1000 - c), qbeta(0.995, c + 1, 999 - c)), c(0, 0)))
  expect_equal(cbind(df$conf.low, df$conf.high), ci, tolerance = 1e-12)
})

test_that("print gives the half-width at 0.05 and the categories whose intervals hold it", {
  res <- comptest(taxon ~ habitat, pitfall, nperm = 999, seed = 1, progress = FALSE)
  out <- capture.output(print(res))
  half <- (qbeta(0.995, 51, 949) - qbeta(0.005, 50, 950)) / 2
  expect_match(out, sprintf("^Monte Carlo error \\(99%%\\): a p-value of 0.05 is \\+/- %s at 999 permutations;( |$)",
                            format(signif(half, 2))), all = FALSE)
  df <- as.data.frame(res)
  holds <- df$term[df$type == "category" & df$conf.low <= 0.05 & df$conf.high >= 0.05]
  # The Monte Carlo line, with the indented lines it goes on to.
  mc_text <- function(out) {
    at <- grep("^Monte Carlo error", out)
    while (at[length(at)] < length(out) && grepl("^  ", out[at[length(at)] + 1L]))
      at <- c(at, at[length(at)] + 1L)
    paste(sub("^ +", "", out[at]), collapse = " ")
  }
  line <- mc_text(out)
  if (length(holds)) expect_match(line, paste(holds, collapse = ", "), fixed = TRUE)
  else expect_match(line, "no category's interval holds 0.05")
  # A p-value near 0.05 is named: springtail's count under seed 1 at nperm 99.
  near <- comptest(taxon ~ habitat, pitfall, nperm = 199, seed = 7, progress = FALSE)
  nd <- as.data.frame(near)
  named <- nd$term[nd$type == "category" & nd$conf.low <= 0.05 & nd$conf.high >= 0.05]
  expect_true(length(named) >= 1L)
  expect_match(mc_text(capture.output(print(near))),
               paste("intervals holding 0.05:", paste(named, collapse = ", ")), fixed = TRUE)
})

test_that("a run too short for any adjusted p-value to reach 0.05 warns before it starts", {
  cases <- list(
    list(adjust = "holm", nperm = 99, msg = "nperm = 99 is too small: no Holm-adjusted p-value of the 6 categories can be below 6 / 100 = 0.06, above 0.05; nperm = 119 or more"),
    list(adjust = "minP", nperm = 9, msg = "nperm = 9 is too small: no min-P adjusted p-value of the 6 categories can be below 1 / 10 = 0.1, and no p-value of T1, T2, T3 below 1 / 10 = 0.1, above 0.05; nperm = 19 or more"),
    list(adjust = "none", nperm = 18, msg = "no p-value of the 6 categories or of T1, T2, T3 can be below 1 / 19"))
  for (k in cases) {
    # The warning comes before any permutation: with the run replaced by a
    # stop, the warning is still given, and first.
    seen <- character(0)
    with_namespace_value("comptest_run", function(...) stop("the run started"),
      withCallingHandlers(
        expect_error(comptest(taxon ~ habitat, pitfall, nperm = k$nperm, adjust = k$adjust,
                              seed = 1, progress = FALSE), "the run started"),
        warning = function(w) {
          seen <<- c(seen, conditionMessage(w))
          invokeRestart("muffleWarning")
        }))
    expect_match(seen, k$msg, fixed = TRUE, info = k$adjust)
  }
  # Just enough: 6 categories at nperm = 119 (6 / 120 = 0.05), min-P at 19.
  expect_silent(comptest(taxon ~ habitat, pitfall, nperm = 119, seed = 1, progress = FALSE))
  expect_silent(comptest(taxon ~ habitat, pitfall, nperm = 19, seed = 1, adjust = "minP",
                         progress = FALSE))
})
