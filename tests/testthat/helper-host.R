# Helpers for calling the entry points through .C exactly as user code does.

# An output array of `n` positions followed by `extra` sentinels, which no call
# may touch.
sentinel <- -12345.5
with_sentinels <- function(n, extra = 4, fill = 0) c(rep(fill, n), rep(sentinel, extra))

expect_sentinels <- function(res, n, extra = 4) {
  expect_identical(res[n + seq_len(extra)], rep(sentinel, extra))
}

# Evaluates expr with the engine's seed text set to text: the .C calls in
# it then draw as the text and their arguments say. The text wins over the
# environment variable COMPPERM_SEED, which is left alone; the text set
# before (or none) is put back on the way out, also on an error or an
# interrupt.
with_seed_text <- function(text, expr) {
  old <- .Call(compperm:::C_set_seed_text, text)
  on.exit(.Call(compperm:::C_set_seed_text, old))
  expr
}

# Runs expr with COMPPERM_SEED set to text (NA: unset), restoring the
# variable after: the seed text of .C calls made by hand.
with_env_seed <- function(text, expr) {
  old <- Sys.getenv("COMPPERM_SEED", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("COMPPERM_SEED") else
    Sys.setenv(COMPPERM_SEED = old))
  if (is.na(text)) Sys.unsetenv("COMPPERM_SEED") else Sys.setenv(COMPPERM_SEED = text)
  force(expr)
}

# The records method's .C entry points of each null model, by the stem of
# their names: "1" the rows form, "2" the counts form (their arguments and
# layouts: helper-entry-points.R).
entry_stems <- c(between = "testinter", across = "testacross", within = "testwithin",
                 acrosswithin = "testacrosswithin")

# Rows 0..nperm of per-category variances (row 0 observed, row k
# permutation k) from the rows entry point of `null`, on codes nested as
# comptest() codes them (integer cat, ncat, grp, ngrp, the design's levels,
# nrec). testinter1 counts the observed row among its npermut rows.
run_rows <- function(null, codes, nperm) {
  name <- paste0(entry_stems[[null]], "1")
  entry <- entry_points[[name]]
  np <- nperm + if (entry$layout == "rows1") 1L else 0L
  given <- c(codes, list(npermut = as.integer(np),
                         res = double((nperm + 1) * codes$ncat)))
  res <- do.call(.C, c(list(name), unname(given[entry$args]),
                       list(PACKAGE = "compperm")))[[length(entry$args)]]
  res <- compperm:::check_native(res, name)
  matrix(res, nrow = nperm + 1L, ncol = codes$ncat, byrow = TRUE)
}

# The engine's comparison: x counts against o when x >= o - 1e-9 * |o|.
reaches <- function(x, o) !is.na(x) & !is.na(o) & x >= o - 1e-9 * abs(o)
