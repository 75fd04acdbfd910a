# Seeds, chunks and plans: a run is fixed by its data, nperm and seed,
# whatever the future plan; the kept rows are the permutations the counts
# were taken over.

designs <- list(
  between = taxon ~ habitat,
  across = taxon ~ habitat / trap,
  within = taxon ~ habitat / trap,
  acrosswithin = taxon ~ habitat / site / trap
)

# 100 000 records in 5 groups of 4 categories: nperm = 450 runs in several
# chunks of 10 ms (with_small_chunks), quickly.
many <- data.frame(k = rep(c("a", "b", "c", "d"), length.out = 1e5),
                   g = rep(1:5, each = 2e4))
many$k[seq(1, 1e5, by = 7)] <- "a"

# Runs `code` with COMPPERM_SEED set to `text`, restoring it afterwards.
with_seed_env <- function(text, code) {
  old <- Sys.getenv("COMPPERM_SEED", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("COMPPERM_SEED") else Sys.setenv(COMPPERM_SEED = old))
  Sys.setenv(COMPPERM_SEED = text)
  code
}

# Counts of kept rows reaching the observed V by the tie rule
# (x >= o - 1e-9 |o|), and the p-values (count + 1) / (B + 1).
counts_from_rows <- function(perm, V)
  vapply(seq_along(V), function(j) {
    r <- perm[, j] >= V[j] - 1e-9 * abs(V[j])
    as.double(sum(r & !is.na(r)))
  }, 0)
pvalues_from_rows <- function(perm, V) (counts_from_rows(perm, V) + 1) / (nrow(perm) + 1)

test_that("set.seed() reproduces every count and every kept row; a given seed is kept", {
  # The engine's permutations (method = "records") under every null model.
  for (null in names(designs)) {
    for (keep in c(FALSE, TRUE)) {
      set.seed(1)
      a <- comptest(designs[[null]], pitfall, null = null, nperm = 199, keep = keep,
                    method = "records")
      set.seed(1)
      b <- comptest(designs[[null]], pitfall, null = null, nperm = 199, keep = keep,
                    method = "records")
      info <- paste(null, keep)
      expect_identical(a, b, info = info)
      c <- comptest(designs[[null]], pitfall, null = null, nperm = 199, keep = keep,
                    seed = a$seed, method = "records")
      expect_identical(c$count, a$count, info = info)
      expect_identical(c$perm, a$perm, info = info)
    }
  }
  set.seed(2)
  a <- inertia_test(iris[, 1:4], iris$Species, nperm = 99)
  set.seed(2)
  b <- inertia_test(iris[, 1:4], iris$Species, nperm = 99)
  expect_identical(a$perm, b$perm)
  expect_identical(inertia_test(iris[, 1:4], iris$Species, nperm = 99, seed = a$seed)$perm,
                   a$perm)
  expect_identical(comptest(taxon ~ habitat, pitfall, nperm = 9, seed = -3)$seed, -3)
})

test_that("two calls without a seed share no kept row", {
  a <- comptest(taxon ~ habitat, pitfall, nperm = 999, keep = TRUE, method = "records")
  b <- comptest(taxon ~ habitat, pitfall, nperm = 999, keep = TRUE, method = "records")
  expect_false(a$seed == b$seed)
  rows <- function(x) apply(x$perm, 1, function(r) paste(sprintf("%a", r), collapse = " "))
  expect_length(intersect(rows(a), rows(b)), 0L)
})

test_that("a records run with seed S counts permutations 1..nperm of the engine's streams under S, whatever COMPPERM_SEED holds", {
  d <- pitfall
  codes <- list(cat = as.integer(d$taxon), ncat = 6L, grp = as.integer(d$habitat),
                ngrp = 3L, nrec = nrow(d))
  counts <- compperm:::engine_counts("between", codes, 42, 1, 50)
  rows <- engine_rows("between", codes, 42, 1, 50)
  Sys.setenv(COMPPERM_SEED = "outer")
  res <- comptest(taxon ~ habitat, d, nperm = 50, seed = 42, method = "records")
  expect_identical(Sys.getenv("COMPPERM_SEED"), "outer")
  Sys.unsetenv("COMPPERM_SEED")
  kept <- comptest(taxon ~ habitat, d, nperm = 50, seed = 42, keep = TRUE,
                   method = "records")
  expect_identical(unname(res$count), counts)
  expect_identical(unname(kept$perm), rows)
  # Any cut of 1..50 into calls gives the same permutations.
  expect_identical(rbind(engine_rows("between", codes, 42, 1, 17),
                         engine_rows("between", codes, 42, 18, 33)), rows)
  expect_identical(compperm:::engine_counts("between", codes, 42, 1, 17) +
                     compperm:::engine_counts("between", codes, 42, 18, 33), counts)
})

test_that("both output forms count the same permutations under one seed text", {
  # Three groups of 20 records in 4 units of 5, 2 subgroups of 2 units each;
  # groups 1 and 2 alike, so permutations that exchange their records tie
  # exactly with the observed table.
  alike <- c(1, 1, 2, 2, 3, 1, 2, 2, 3, 3)
  d <- data.frame(k = c(alike, alike, alike, alike, rep(c(1, 2, 3, 3, 3), 4)),
                  g = rep(1:3, each = 20), s = rep(1:6, each = 10), u = rep(1:12, each = 5))
  levels <- list(testinter = list(), testacross = list(d$u, 12L),
                 testwithin = list(d$u, 12L), testacrosswithin = list(d$s, 6L, d$u, 12L))
  B <- 300L
  for (name in names(levels)) {
    args <- c(list(as.integer(d$k), 3L, as.integer(d$g), 3L), levels[[name]], list(nrow(d)))
    npermut <- if (name == "testinter") B + 1L else B
    rows <- with_seed_env("ties", do.call(.C, c(list(paste0(name, "1")), args,
      list(npermut, res = double((B + 1) * 3), PACKAGE = "compperm")))$res)
    counts <- with_seed_env("ties", do.call(.C, c(list(paste0(name, "2")), args,
      list(B, res = double(6), PACKAGE = "compperm")))$res)
    rows <- matrix(rows, B + 1, 3, byrow = TRUE)
    expect_identical(counts[1:3], counts_from_rows(rows[-1, ], rows[1, ]), info = name)
  }
})

test_that("the kept rows are the counted permutations: p-values recomputed from them agree", {
  cases <- list(list(f = k ~ g, d = many, null = "between"))
  for (null in names(designs))
    cases[[length(cases) + 1L]] <- list(f = designs[[null]], d = pitfall, null = null)
  for (cs in cases) {
    counted <- comptest(cs$f, cs$d, null = cs$null, nperm = 450, seed = 7)
    kept <- comptest(cs$f, cs$d, null = cs$null, nperm = 450, seed = 7, keep = TRUE)
    expect_identical(dim(kept$perm), c(450L, length(kept$V)), info = cs$null)
    expect_identical(kept$count, counted$count, info = cs$null)
    expect_identical(kept$p.value, counted$p.value, info = cs$null)
    expect_identical(unname(pvalues_from_rows(kept$perm, kept$V)), unname(kept$p.value),
                     info = cs$null)
  }
})

test_that("a cluster of two workers gives the sequential result exactly, with progress", {
  seq_res <- comptest(k ~ g, many, nperm = 450, seed = 11, keep = TRUE,
                      method = "records")
  seq_in <- inertia_test(iris[, 1:4], iris$Species, nperm = 999, seed = 11)
  old_plan <- future::plan(future::cluster, workers = 2)
  on.exit(future::plan(old_plan), add = TRUE)
  old_opt <- options(progressr.enable = TRUE)
  on.exit(options(old_opt), add = TRUE)
  file <- tempfile()
  on.exit(unlink(file), add = TRUE)
  con <- file(file, "w")
  # The native generator needs no parallel streams of R's: no warning of
  # random numbers used without a future seed.
  expect_no_warning(with_small_chunks(progressr::with_progress(
    par_res <- comptest(k ~ g, many, nperm = 450, seed = 11, keep = TRUE,
                        method = "records"),
    handlers = progressr::handler_txtprogressbar(file = con))))
  close(con)
  shown <- readLines(file, warn = FALSE)
  expect_identical(par_res$count, seq_res$count)
  expect_identical(par_res$perm, seq_res$perm)
  # Chunks reported from the workers as they end.
  expect_match(shown, "| +[1-9][0-9]?%", all = FALSE)
  expect_match(shown, "100%", all = FALSE, fixed = TRUE)
  expect_identical(inertia_test(iris[, 1:4], iris$Species, nperm = 999, seed = 11)$perm,
                   seq_in$perm)
})
