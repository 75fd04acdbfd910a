# Helpers for calling the entry points through .C exactly as user code does.

# An output array of `n` positions followed by `extra` sentinels, which no call
# may touch.
sentinel <- -12345.5
with_sentinels <- function(n, extra = 4, fill = 0) c(rep(fill, n), rep(sentinel, extra))

expect_sentinels <- function(res, n, extra = 4) {
  expect_identical(res[n + seq_len(extra)], rep(sentinel, extra))
}

