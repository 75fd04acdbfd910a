# Per-category p-values adjusted for the number of categories tested at once.
#
# The observed per-category values o_1..o_m and the permuted rows x_b1..x_bm,
# b = 1..B, are B + 1 arrangements of the data that are exchangeable when no
# category differs between the groups. Every p-value below is formed over all
# B + 1 of them, the observed row included, so that the observed row is
# treated exactly as each permuted one: that symmetry is what makes the
# min-P adjustment valid at any B (its family-wise error is at most alpha).
#
# A value x counts as "at or above" a reference value v when
#     x >= v - 1e-9 * |v|
# (the product first, then the subtraction, then the comparison), the rule
# the native counts follow: a value that equals v mathematically but was
# summed in another order, and so falls a few ulps below, still counts. A NaN
# never counts, and a NaN reference is at the bottom of the distribution
# (every value counts against it).

# Raw permutation p-values: p_j = (#{b : x_bj >= o_j - 1e-9 |o_j|} + 1) / (B + 1),
# NA for a category whose observed value is NaN (its statistic is undefined).
# `perm` is the B x m matrix of permuted rows, one row per permutation.
raw_pvalues <- function(observed, perm) {
  check_adjust_input(observed, perm)
  p <- (count_reaching(perm, observed) + 1) / (nrow(perm) + 1)
  p[is.na(observed)] <- NA_real_
  stats::setNames(p, names(observed))
}

# Holm's step-down adjustment of the raw p-values (valid under any
# dependence between categories). NA p-values are left out and stay NA.
# With the m defined p-values in increasing order p_(1) <= ... <= p_(m)
# (ties in their given order), adj_(i) = min(1, max_{j <= i} (m - j + 1)
# p_(j)), each product formed as written: the values p.adjust(p, "holm")
# gives, bit for bit, without its dispatch on the method, which costs more
# than the adjustment of a few categories. Tied p-values get the same
# adjusted value whatever their order. The stable sort leaves ties in
# their given order, as p.adjust's does (stable_order); the inverse of
# the ordering puts each value back in its place. A product above 1 is
# set to 1, the value pmin(1, .) gives.
adjust_holm <- function(p) {
  out <- as.double(p)
  names(out) <- names(p)
  # Every p-value defined (the common case): no subsetting.
  defined <- if (anyNA(out)) !is.na(out)
  q <- if (is.null(defined)) out else out[defined]
  m <- length(q)
  if (m <= 1L) return(out)
  o <- stable_order(q)
  step <- cummax((m + 1L - seq_len(m)) * q[o])
  step[step > 1] <- 1
  if (is.null(defined)) {
    out[o] <- step
  } else {
    adj <- double(m)
    adj[o] <- step
    out[defined] <- adj
  }
  out
}

# Westfall and Young's step-down min-P adjustment from the joint permutation
# distribution.
#  1. Rows 0..B, row 0 the observed values, row b permutation b. In category
#     j, every row's value becomes a p-value over the B + 1 values of j:
#     P_bj = c_bj / (B + 1), c_bj = #{b' in 0..B : x_b'j >= x_bj - 1e-9 |x_bj|}.
#     Row 0 gives the raw p-values, P_0j = (count_j + 1) / (B + 1).
#  2. The categories with a defined observed value, r_1..r_k in increasing
#     order of P_0 (ties in category order), and for every row the
#     successive minima Q_b,i = min(P_b,r_i, ..., P_b,r_k) over the smaller
#     and smaller sets {r_i, ..., r_k}.
#  3. adj_r_i = #{b in 0..B : Q_b,i <= P_0,r_i} / (B + 1) (row 0 counts
#     itself), then monotone in that order, adj_r_i = max(adj_r_(i-1), adj_r_i),
#     and never below the raw p-value.
# The comparisons are made on the counts c, which are whole numbers, so no
# rounding enters them. At most s of the B + 1 values of a category have
# c <= s (the smallest of them has at least that many at or above it), so
# the step over a set of t categories is at most t times the raw p-value:
# the result is never above Holm's adjustment of the same raw p-values.
# Categories whose observed value is NaN are left out and get NA. The
# engine computes it (stats/minp.h), one category's column at a time in
# memory O(B + m) beside the rows; it sorts only the values that reach
# about as high as the observed one, the only rows that can move the steps.
adjust_minp <- function(observed, perm) {
  check_adjust_input(observed, perm)
  if (!is.double(perm)) storage.mode(perm) <- "double"
  adj <- engine_result(.Call(C_compperm_minp, as.double(observed), perm))
  stats::setNames(adj, names(observed))
}

# Bytes of working memory that "minP" needs for B permutations of m
# categories: the (B + 1) x m kept rows (double), and the engine's one
# column in hand (a value and its row, and a running minimum, per row).
minp_bytes <- function(nperm, ncat) (as.double(nperm) + 1) * (8 * ncat + 24)

# Stops, before any permutation is run, when "minP" cannot hold the kept rows:
# more values than the entry points can return in one 32-bit sized array, or
# more memory than the option compperm.minP.memory allows (a positive number
# of bytes, Inf for no limit; 4 GiB unless set).
check_minp_memory <- function(nperm, ncat) {
  cells <- (as.double(nperm) + 1) * ncat
  limit <- getOption("compperm.minP.memory", 4 * 1024^3)
  if (!is.numeric(limit) || length(limit) != 1L || is.na(limit) || limit <= 0)
    stop(sprintf(paste("option 'compperm.minP.memory' must be a single positive number",
                       "of bytes, not %s (it limits the memory adjust = \"minP\" keeps;",
                       "Inf sets no limit)"),
                 if (is.atomic(limit)) show_value(limit)
                 else paste("of class", class(limit)[1L])), call. = FALSE)
  need <- minp_bytes(nperm, ncat)
  if (cells > .Machine$integer.max || need > limit)
    stop(sprintf(paste("adjust = \"minP\" keeps every permutation's value of every",
                       "category, (nperm + 1) x categories = %s values, about %s GB,",
                       "beyond %s: use adjust = \"holm\", which needs no kept values,",
                       "or fewer permutations"),
                 format(cells, big.mark = ",", scientific = FALSE),
                 format(signif(need / 1e9, 3)),
                 if (cells > .Machine$integer.max)
                   "the largest 32-bit size of the native routines"
                 else sprintf("the limit of option compperm.minP.memory (%s GB)",
                              format(signif(limit / 1e9, 3)))),
         call. = FALSE)
  invisible(need)
}

# The observed values must be a numeric vector of one value per column of the
# permuted rows.
check_adjust_input <- function(observed, perm) {
  if (!is.numeric(observed) || !is.matrix(perm) || !is.numeric(perm) ||
      ncol(perm) != length(observed) || nrow(perm) < 1L)
    stop("the observed values must be a numeric vector with one value per column of the permuted rows",
         call. = FALSE)
  invisible(TRUE)
}

# The adjustment asked of comptest(), matched with match.arg (partial names
# work; the default is its first choice, "holm").
match_adjust <- function(adjust) {
  choices <- c("holm", "minP", "none")
  bad <- function(e)
    stop(sprintf("'adjust' must be one of %s, not %s",
                 paste(dQuote(choices, FALSE), collapse = ", "),
                 if (is.atomic(adjust)) show_value(adjust)
                 else paste("of class", class(adjust)[1L])), call. = FALSE)
  if (!is.character(adjust) || anyNA(adjust) || !all(nzchar(adjust))) bad()
  # match.arg's rule, read directly (no choice is a prefix of another, so
  # an abbreviation names at most one).
  if (identical(adjust, choices)) return(choices[1L])
  if (length(adjust) != 1L) bad()
  hit <- choices[startsWith(choices, adjust)]
  if (length(hit) != 1L) bad()
  hit
}

# The adjusted per-category p-values for `method`: "none" leaves them as
# they are, "holm" adjusts `p`, "minP" forms them from the observed values
# and the permuted rows (the rows `p` was counted over).
adjust_pvalues <- function(method, p, observed = NULL, perm = NULL) {
  switch(method,
    none = p,
    holm = adjust_holm(p),
    minP = adjust_minp(observed, perm))
}
