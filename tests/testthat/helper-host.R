# Helpers for calling the entry points through .C exactly as user code does.

# An output array of `n` positions followed by `extra` sentinels, which no call
# may touch.
sentinel <- -12345.5
with_sentinels <- function(n, extra = 4, fill = 0) c(rep(fill, n), rep(sentinel, extra))

expect_sentinels <- function(res, n, extra = 4) {
  expect_identical(res[n + seq_len(extra)], rep(sentinel, extra))
}

# Runs expr with COMPPERM_SEED set to text (the engine's draws then depend
# on the text and the call's arguments only), restoring the variable after.
with_seed_text <- function(text, expr) {
  old <- Sys.getenv("COMPPERM_SEED", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("COMPPERM_SEED") else
    Sys.setenv(COMPPERM_SEED = old))
  Sys.setenv(COMPPERM_SEED = text)
  force(expr)
}

# The engine's comparison: x counts against o when x >= o - 1e-9 * |o|.
reaches <- function(x, o) !is.na(x) & !is.na(o) & x >= o - 1e-9 * abs(o)
