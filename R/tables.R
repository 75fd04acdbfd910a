# Permutation tests of the between and within null models computed from
# random count tables instead of shuffled records.
#
# Under the between null every record keeps its group and the category
# labels are shuffled among all records, so the permuted group-by-category
# table is a random table with the observed margins (group sizes, category
# totals), each table with its multiple hypergeometric probability. That is
# the distribution Patefield's algorithm (stats::r2dtable) draws from, in
# time that grows with the cells rather than the records. Under the within
# null the labels are shuffled inside each group, independently: each
# group's unit-by-category table is such a random table with the group's own
# margins. The statistics depend on the tables alone, so these tables give
# the same null distribution as the shuffled records.
#
# Every sum below takes its terms one at a time in the order the native
# tests take them, so the observed values are those of the records method to
# the last bit.

# Tables are measured in blocks of at most this many cells, so that the
# working arrays stay small whatever nperm is.
tables_block_cells <- 2^22

# Profile variance of B tables at once. x is an array nrow x ncol x B of
# counts (table b in x[, , b]), total the divisor. With p_ij = x_ij / total,
# the frequencies f_j = sum_i p_ij (i increasing), row weights
# r_i = sum_j p_ij (j increasing) and V_j = sum_i (r_i d_ij) d_ij with
# d_ij = p_ij / r_i - f_j (i increasing), every sum from 0. Returns V and f
# as B x ncol matrices (row b for table b).
tables_profile_variance <- function(x, total) {
  d <- dim(x)
  nrow <- d[1L]
  ncol <- d[2L]
  B <- d[3L]
  p <- x / total
  row_of <- function(i) matrix(p[i, , ], ncol, B)     # ncol x B
  f <- matrix(0, ncol, B)
  for (i in seq_len(nrow)) f <- f + row_of(i)
  r <- matrix(0, nrow, B)
  for (j in seq_len(ncol)) r <- r + matrix(p[, j, ], nrow, B)
  V <- matrix(0, ncol, B)
  for (i in seq_len(nrow)) {
    ri <- rep(r[i, ], each = ncol)
    dev <- row_of(i) / ri - f
    V <- V + (ri * dev) * dev
  }
  list(V = t(V), f = t(f))
}

# T1 = sum V_j / f_j, T2 = sum (ln(1 / f_j) V_j) / (1 - f_j), T3 = sum V_j
# over the categories with f_j > 0, in increasing j, for every row of V (a
# B x ncat matrix). f is a matrix of the same shape (each table's own
# frequencies) or a vector of ncat values shared by every row. Returns a
# B x 3 matrix.
tables_summary <- function(V, f) {
  B <- nrow(V)
  t1 <- t2 <- t3 <- numeric(B)
  for (j in seq_len(ncol(V))) {
    fj <- if (is.matrix(f)) f[, j] else rep(f[j], B)
    ok <- !is.na(fj) & fj > 0
    if (!any(ok)) next
    v <- V[ok, j]
    q <- fj[ok]
    t1[ok] <- t1[ok] + v / q
    t2[ok] <- t2[ok] + (log(1 / q) * v) / (1 - q)
    t3[ok] <- t3[ok] + v
  }
  cbind(T1 = t1, T2 = t2, T3 = t3)
}

# B random tables with row sums r and column sums c (both of length >= 2,
# the same total) as an array length(r) x length(c) x B.
random_tables <- function(B, r, c)
  array(unlist(stats::r2dtable(B, r, c), use.names = FALSE),
        c(length(r), length(c), B))

# Sizes of the blocks of tables of `cells` cells each that make up B tables.
table_blocks <- function(B, cells) {
  size <- max(1, floor(tables_block_cells / max(cells, 1)))
  if (B <= 0) return(integer(0))
  n <- ceiling(B / size)
  as.integer(c(rep(size, n - 1), B - size * (n - 1)))
}

# The tables of the between null: the observed groups x categories table
# (every row and column holds records). Returns the observed V and f, the
# cells of a table, and draw(B), which draws and measures the next B
# tables: list(V = B x ncat, f = B x ncat).
between_tables <- function(codes) {
  ngrp <- codes$ngrp
  ncat <- codes$ncat
  x <- matrix(tabulate(codes$grp + ngrp * (codes$cat - 1L), ngrp * ncat), ngrp, ncat)
  obs <- tables_profile_variance(array(x, c(ngrp, ncat, 1L)), codes$nrec)
  r <- rowSums(x)
  cs <- colSums(x)
  draw <- function(B) tables_profile_variance(random_tables(B, r, cs), codes$nrec)
  list(V = obs$V[1L, ], f = obs$f[1L, ], cells = ngrp * ncat, draw = draw)
}

# The tables of the within null: for each group g (increasing g) the
# table of its units (in the order in which they first occur among the
# group's records) by the categories present in it. Returns, per group,
# the table, its categories (columns of the whole design), n_g and whether
# its margins leave a single table (one unit, or one category), in which
# case every permutation gives the observed table.
within_groups <- function(codes) {
  by_group <- split(seq_len(codes$nrec), factor(codes$grp, seq_len(codes$ngrp)))
  lapply(by_group, function(idx) {
    if (!length(idx)) return(NULL)
    u <- codes$unit[idx]
    ul <- match(u, unique(u))            # levels by first occurrence
    cats <- sort(unique(codes$cat[idx]))
    cl <- match(codes$cat[idx], cats)
    nu <- max(ul)
    x <- matrix(tabulate(ul + nu * (cl - 1L), nu * length(cats)), nu, length(cats))
    list(x = x, cats = cats, n = length(idx),
         fixed = nu < 2L || length(cats) < 2L)
  })
}

# Observed and permuted pooled values of the within null: for every table,
# W_j = (V_gj n_g) / nrec + W_j over the groups in increasing g, V_g the
# profile variance of group g's table with divisor n_g (a category absent
# from a group has V_gj = 0 there, which adds nothing).
within_tables <- function(codes) {
  groups <- Filter(Negate(is.null), within_groups(codes))
  ncat <- codes$ncat
  nrec <- codes$nrec
  pool <- function(acc, g, Vg) {
    acc[, g$cats] <- (Vg * g$n) / nrec + acc[, g$cats, drop = FALSE]
    acc
  }
  measure <- function(g, x) tables_profile_variance(x, g$n)$V
  V <- matrix(0, 1L, ncat)
  observed <- vector("list", length(groups))
  for (k in seq_along(groups)) {
    g <- groups[[k]]
    observed[[k]] <- measure(g, array(g$x, c(dim(g$x), 1L)))
    V <- pool(V, g, observed[[k]])
  }
  draw <- function(B) {
    W <- matrix(0, B, ncat)
    for (k in seq_along(groups)) {
      g <- groups[[k]]
      Vg <- if (g$fixed) observed[[k]][rep(1L, B), , drop = FALSE]
            else measure(g, random_tables(B, rowSums(g$x), colSums(g$x)))
      W <- pool(W, g, Vg)
    }
    list(V = W)
  }
  cells <- sum(vapply(groups, function(g) if (g$fixed) 0 else length(g$x), 0))
  list(V = V[1L, ], f = engine_observed("within", codes)$f, cells = cells,
       draw = draw)
}

# The test by tables: the observed V and T, the counts of the nperm permuted
# tables reaching them by the tie rule (categories, then T1, T2, T3) and,
# with keep, the permuted V (nperm x ncat). Tables are drawn from R's generator in blocks,
# group after group within a block. Between: each table's statistics use
# its own frequencies; within: the observed frequency accumulator F.
tables_test <- function(null, codes, nperm, keep = FALSE) {
  model <- switch(null, between = between_tables(codes),
                  within = within_tables(codes),
                  stop(sprintf("null = \"%s\" has no tables method", null), call. = FALSE))
  Tobs <- tables_summary(matrix(model$V, 1L), model$f)[1L, ]
  observed <- c(model$V, Tobs)
  count <- numeric(length(observed))
  perm <- if (keep) vector("list", 0L)
  for (B in table_blocks(nperm, max(model$cells, 1))) {
    m <- model$draw(B)
    Tp <- tables_summary(m$V, if (null == "between") m$f else model$f)
    count <- count + count_reaching(cbind(m$V, Tp), observed)
    if (keep) perm[[length(perm) + 1L]] <- m$V
  }
  list(V = model$V, T = Tobs, count = count,
       perm = if (keep) do.call(rbind, perm))
}

# comptest()'s run by tables under `seed`: R's generator is seeded with
# set.seed(seed mod (2^31 - 1)) for the run and put back as it was
# afterwards (or removed again if there was none), so that the user's
# stream moves on by the one number a NULL seed takes, as with the records
# method. The tables are drawn in this R process whatever the future plan:
# drawing them is cheap beside shuffling records.
tables_run <- function(null, codes, nperm, keep, seed) {
  env <- globalenv()
  had <- exists(".Random.seed", envir = env, inherits = FALSE)
  old <- if (had) get(".Random.seed", envir = env, inherits = FALSE)
  on.exit(if (had) assign(".Random.seed", old, envir = env)
          else if (exists(".Random.seed", envir = env, inherits = FALSE))
            rm(".Random.seed", envir = env))
  set.seed(as.integer(seed %% 2147483647))
  tables_test(null, codes, nperm, keep)
}

# The cost of the tables method for the rule of method = "auto", in
# nanoseconds per permutation (the constants are measured by
# bench/tables-cost.R; the records method's cost is its null model's, in
# null-models.R):
#   tables:  sum over the tables drawn per permutation (one for between, one
#            per group with at least two units and two categories for
#            within) of cell * cells_g + sqrt * sqrt(n_g * cells_g), which
#            is cells_g * (cell + sqrt * sqrt(mean count of a cell)):
#            Patefield's algorithm spends longer on cells that hold more.
# Tables win when the cells are few beside the records: roughly when
# cells < nrec / 3.
method_cost <- c(cell = 120, sqrt = 13)

# The tables each permutation draws: their cells (units x categories present
# in the group for within) and records.
drawn_tables <- function(null, codes) {
  if (null == "between")
    return(list(cells = as.double(codes$ngrp) * codes$ncat, n = codes$nrec))
  ngrp <- codes$ngrp
  unit_group <- codes$grp[match(seq_len(codes$nunit), codes$unit)]
  units <- tabulate(unit_group, ngrp)
  key <- codes$grp + ngrp * (codes$cat - 1)
  pairs <- if (as.double(ngrp) * codes$ncat <= 1e7) which(tabulate(key, ngrp * codes$ncat) > 0L)
           else unique(key)
  cats <- tabulate((pairs - 1L) %% ngrp + 1L, ngrp)
  cells <- ifelse(units >= 2L & cats >= 2L, as.double(units) * cats, 0)
  list(cells = cells[cells > 0], n = tabulate(codes$grp, ngrp)[cells > 0])
}

# Estimated cost in nanoseconds of one permutation by tables.
tables_cost <- function(null, codes) {
  d <- drawn_tables(null, codes)
  sum(method_cost[["cell"]] * d$cells +
        method_cost[["sqrt"]] * sqrt(as.double(d$n) * d$cells))
}
