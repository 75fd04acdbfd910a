# Where the difference lies: the shares at the level each null model
# permutes, their mean, sd and z over the permutations, against a plain R
# computation over every permutation of small designs; the same under any
# cutting of the run into chunks; the summary section, as.data.frame and
# the plot.

# The shares of the level table of data e: the rows of table(level, k)
# over their sums, as a levels x categories matrix.
level_shares <- function(e, level) {
  t <- unclass(table(factor(e[[level]], unique(e[[level]])), e$k))
  t / rowSums(t)
}

test_that("effects are the moments of the shares over every arrangement", {
  set.seed(5)
  P4 <- perms(4)
  b <- data.frame(k = c("a", "b", "a", "c", "b", "a", "c"), g = rep(c("x", "y"), c(3, 4)))
  P7 <- perms(7)
  aw <- data.frame(k = sample(c("a", "b", "c"), 24, TRUE), g = rep(1:2, each = 12),
                   s = rep(1:4, each = 6), u = rep(1:8, each = 3))
  w <- data.frame(k = c("a", "b", "b", "a", "c", "a", "a", "b", "c", "c"),
                  g = rep(1:2, each = 5), u = c(1, 1, 2, 2, 2, 3, 3, 3, 4, 4))
  P5 <- perms(5)
  ac <- data.frame(k = sample(c("a", "b", "c"), 30, TRUE, prob = c(0.5, 0.3, 0.2)),
                   u = rep(1:8, times = c(3, 5, 2, 4, 6, 3, 2, 5)))
  ac$g <- ifelse(ac$u <= 4, "x", "y")
  cases <- list(
    list(null = "between", f = k ~ g, d = b, level = "g",
         each = lapply(seq_len(nrow(P7)), function(i) { e <- b; e$k <- b$k[P7[i, ]]; e })),
    list(null = "across", f = k ~ g / u, d = ac, level = "g",
         each = lapply(seq_len(70), function(i) {
           e <- ac
           e$g <- ifelse(e$u %in% utils::combn(8, 4)[, i], "x", "y")
           e
         })),
    list(null = "within", f = k ~ g / u, d = w, level = "u",
         each = unlist(lapply(seq_len(nrow(P5)), function(p) lapply(seq_len(nrow(P5)), function(q) {
           e <- w
           e$k[1:5] <- w$k[1:5][P5[p, ]]
           e$k[6:10] <- w$k[6:10][P5[q, ]]
           e
         })), recursive = FALSE)),
    list(null = "acrosswithin", f = k ~ g / s / u, d = aw, level = "s",
         each = unlist(lapply(seq_len(nrow(P4)), function(p) lapply(seq_len(nrow(P4)), function(q) {
           e <- aw
           perm <- c(P4[p, ], 4 + P4[q, ])
           e$s <- c(1, 1, 2, 2, 3, 3, 4, 4)[match(aw$u, perm)]
           e
         })), recursive = FALSE)))
  for (k in cases) {
    res <- suppressWarnings(comptest(k$f, k$d, null = k$null, exact = TRUE))
    obs <- level_shares(k$d, k$level)
    all <- simplify2array(lapply(k$each, function(e) level_shares(e, k$level)[rownames(obs), ]))
    m <- apply(all, 1:2, mean)
    sd <- sqrt(apply(all, 1:2, function(x) mean((x - mean(x))^2)))
    z <- (obs - m) / sd
    z[sd == 0] <- NA
    eff <- res$effects
    expect_identical(nrow(eff), length(obs), info = k$null)
    expect_equal(eff$observed, as.vector(obs), tolerance = 1e-14, info = k$null)
    expect_equal(eff$mean, as.vector(m), tolerance = 1e-12, info = k$null)
    expect_equal(eff$sd, as.vector(sd), tolerance = 1e-12, info = k$null)
    expect_equal(eff$z, as.vector(z), tolerance = 1e-12, info = k$null)
    expect_identical(as.data.frame(res, what = "effects"), eff)
  }
})

test_that("between: z is chisq.test's standardised residual times sqrt((N - 1) / N)", {
  d <- data.frame(k = c("a", "b", "a", "c", "b", "a", "c", "c"), g = rep(c("x", "y"), c(3, 5)))
  res <- comptest(k ~ g, d, exact = TRUE)
  N <- nrow(d)
  st <- suppressWarnings(chisq.test(table(d$g, d$k))$stdres)
  expect_equal(res$effects$z, as.vector(st) * sqrt((N - 1) / N), tolerance = 1e-12)
})

test_that("effects do not depend on the chunks, and are there for both methods", {
  for (null in c("between", "across", "within", "acrosswithin")) {
    f <- switch(null, between = taxon ~ habitat, acrosswithin = taxon ~ habitat / site / trap,
                taxon ~ habitat / trap)
    whole <- comptest(f, pitfall, null = null, nperm = 499, seed = 3, progress = FALSE,
                      effects = TRUE)
    cut <- with_small_chunks(comptest(f, pitfall, null = null, nperm = 499, seed = 3,
                                      progress = FALSE, effects = TRUE))
    expect_identical(cut$effects, whole$effects, info = null)
    expect_identical(whole$effects$level[1], switch(null, between = , across = "grassland",
                                                    within = "grassland/T1",
                                                    acrosswithin = "grassland/1"), info = null)
  }
  tab <- comptest(taxon ~ habitat, pitfall, nperm = 499, seed = 3, method = "tables")
  expect_identical(tab$effects, comptest(taxon ~ habitat, pitfall, nperm = 499, seed = 3,
                                         method = "records")$effects)
})

test_that("by default the effects are formed under every null model", {
  # Between and within take exact moments; across and across-within gather
  # theirs in the pass that counts, under random permutations as under a
  # complete enumeration. The counts never depend on it.
  cases <- list(
    list(f = taxon ~ habitat, null = "between", exact = FALSE, formed = TRUE),
    list(f = taxon ~ habitat / trap, null = "within", exact = FALSE, formed = TRUE),
    list(f = taxon ~ habitat / trap, null = "across", exact = FALSE, formed = TRUE),
    list(f = taxon ~ habitat / site / trap, null = "acrosswithin", exact = FALSE,
         formed = TRUE))
  for (k in cases) {
    plain <- comptest(k$f, pitfall, null = k$null, nperm = 199, seed = 4, progress = FALSE,
                      exact = k$exact)
    asked <- comptest(k$f, pitfall, null = k$null, nperm = 199, seed = 4, progress = FALSE,
                      exact = k$exact, effects = TRUE)
    none <- comptest(k$f, pitfall, null = k$null, nperm = 199, seed = 4, progress = FALSE,
                     exact = k$exact, effects = FALSE)
    expect_identical(!is.null(plain$effects), k$formed, info = k$null)
    expect_identical(plain$effects, asked$effects, info = k$null)
    expect_false(is.null(asked$effects), info = k$null)
    expect_null(none$effects, info = k$null)
    expect_identical(plain$count, asked$count, info = k$null)
    expect_identical(none$count, asked$count, info = k$null)
  }
  small <- droplevels(subset(pitfall, site == "1" & habitat %in% c("grassland", "woodland")))
  res <- suppressWarnings(comptest(taxon ~ habitat / trap, small, null = "across"))
  expect_true(res$exact$enumerated)
  expect_false(is.null(res$effects))
  expect_error(comptest(taxon ~ habitat, pitfall, effects = NA), "'effects' must be TRUE or FALSE")
})

test_that("summary names the largest effects of the significant categories; plot draws them", {
  res <- comptest(taxon ~ habitat, pitfall, nperm = 999, seed = 1, progress = FALSE)
  out <- capture.output(print(summary(res)))
  at <- grep("^Where the difference lies", out)
  expect_length(at, 1L)
  sig <- names(res$V)[res$p.adjusted <= 0.05]
  e <- res$effects
  for (j in sig) {
    top <- e[e$category == j, ][order(-abs(e$z[e$category == j])), ][1:3, ]
    line <- sprintf("  %s: %s", j, paste(sprintf("%s %+.1f", top$level, top$z),
                                         collapse = ", "))
    expect_true(line %in% out, info = line)
  }
  f <- tempfile(fileext = ".png")
  grDevices::png(f)
  expect_identical(plot(res, what = "effects"), res)
  grDevices::dev.off()
  expect_gt(file.size(f), 1000)
  expect_error(as.data.frame(res, what = "nothing"), "'what' must be one of")
})
