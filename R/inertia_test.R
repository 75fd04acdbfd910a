# inertia_test(): permutation test of the between-class inertia of a
# weighted table.
#
# The statistic is s = sum_k w_k sum_j q_j m_kj^2, with w_k the summed row
# weight of class k and m_kj = (sum_{i in k} w_i x_ij) / w_k its weighted
# class mean; it is the between-class inertia when the columns are centred
# with the row weights, which center = TRUE does here first. The engine
# tests the centred table either way (the uncentred statistic only adds a
# term no permutation changes: uncentred_shift), scaled by powers of two
# (inertia_scaling). Each permutation reassigns the rows, each with its
# weight, to the class positions. The permutations run in chunks under `seed` (see chunks.R); the
# p-value counts the permuted values reaching the observed one by the tie
# rule. Each chunk counts its own values and keeps them only when asked
# (keep), so that the values exist once, gathered at the end.

inertia_test <- function(X, classes, row.w = rep(1 / nrow(X), nrow(X)),
                         col.w = rep(1, ncol(X)), nperm = 999, center = TRUE,
                         seed = NULL, progress = TRUE, keep = TRUE) {
  cl <- match.call()
  if (is.data.frame(X)) {
    num <- vapply(X, is.numeric, NA)
    if (!all(num))
      stop(sprintf("'X' must be numeric: column %s is %s",
                   dQuote(names(X)[!num][1L], FALSE), class(X[[which(!num)[1L]]])[1L]),
           call. = FALSE)
    X <- as.matrix(X)
  }
  if (!is.matrix(X) || !is.numeric(X))
    stop(sprintf("'X' must be a numeric matrix or data frame, not %s",
                 if (is.matrix(X)) paste(typeof(X), "matrix") else class(X)[1L]),
         call. = FALSE)
  n <- nrow(X)
  p <- ncol(X)
  if (n < 2L || p < 1L)
    stop(sprintf("'X' must have at least two rows and one column, not %d x %d", n, p),
         call. = FALSE)
  check_int_size(as.double(n) * p, "the number of cells of 'X'")
  check_reals(X, "X")
  if (length(classes) != n)
    stop(sprintf("'classes' has length %d but 'X' has %d rows", length(classes), n),
         call. = FALSE)
  if (length(row.w) != n)
    stop(sprintf("'row.w' has length %d but 'X' has %d rows", length(row.w), n),
         call. = FALSE)
  if (length(col.w) != p)
    stop(sprintf("'col.w' has length %d but 'X' has %d columns", length(col.w), p),
         call. = FALSE)
  check_reals(row.w, "row.w", lower = 0, strict = TRUE)
  check_reals(col.w, "col.w", lower = 0)
  nperm <- check_nperm(nperm)
  center <- check_flag(center, "center")
  seed <- check_seed(seed)
  progress <- check_flag(progress, "progress")
  keep <- check_flag(keep, "keep")
  if (anyNA(classes))
    stop(sprintf("'classes' must not be missing: classes[%d] is NA",
                 which(is.na(classes))[1L]), call. = FALSE)
  cls <- as_codes(classes, "classes")
  nclass <- length(cls$levels)
  if (nclass < 2L)
    stop(sprintf("'classes' has a single class, %s: at least two classes are needed",
                 dQuote(cls$levels[1L], FALSE)), call. = FALSE)
  warn_nothing_to_permute(nclass, n)

  check_weight_sum(row.w, "row.w")
  check_weight_sum(col.w, "col.w")
  storage.mode(X) <- "double"
  # The engine tests the centred table, scaled by powers of two into the
  # middle of the range of doubles (inertia_scaling).
  sc <- inertia_scaling(X, row.w, col.w, center)
  rm(X)
  # One permutation shuffles n labels and adds n x p cells (a block of them
  # reads the table once).
  plan <- chunk_plan(nperm, 5 * n + 1.5 * as.double(n) * p, future::nbrOfWorkers())
  check_storage(inertia_storage(n, p, nclass, nperm, keep, max(plan$count)),
                "the inertia test")
  if (is.null(seed)) seed <- draw_seed()
  args <- list(X = sc$X, row.w = sc$row.w, col.w = sc$col.w,
               classes = as.integer(cls$codes), nclass = nclass,
               units = sc[c("center", "d", "e", "e_shift", "shift")], keep = keep)
  args$obs <- engine_result(.Call(C_compperm_inertia, args$X, args$row.w, args$col.w,
                                  args$classes, nclass, engine_seed_text(seed), 1, 0))
  check_inertia_underflow(args$obs, sc, row.w, col.w)
  obs <- inertia_in_units(args$obs, sc)
  check_inertia_overflow(obs, NA, nperm, sc$big, row.w, col.w)
  # The table and its weights go to each worker once per run (the design
  # of run_chunks), the chunks carrying only their range.
  chunks <- run_chunks(plan, progress, chunk_inertia, seed = seed, chunks = plan,
                       design = args)
  count <- sum(vapply(chunks, `[[`, 0L, "count"))
  check_inertia_overflow(obs, sum(vapply(chunks, `[[`, 0L, "over")), nperm, sc$big,
                         row.w, col.w)
  # The chunks' values and, for a moment, their gathered copy.
  perm <- if (!keep) NULL
          else if (length(chunks) == 1L) chunks[[1L]]$perm
          else unlist(lapply(chunks, `[[`, "perm"))
  rm(chunks)
  structure(list(statistic = c(inertia = obs), parameter = c(nperm = nperm),
                 p.value = (count + 1) / (nperm + 1), method = inertia_method,
                 alternative = "greater", data.name = deparse_one(cl$X),
                 perm = perm, count = count, nperm = nperm, seed = seed,
                 center = center, classes = cls$levels,
                 sizes = c(rows = n, columns = p, classes = nclass), call = cl),
            class = c("inertia_test", "htest"))
}

# Classes keep their sizes under every permutation and the statistic does
# not tell classes of one size apart, so dealing n rows to n classes of one
# row each (2 rows in 2 classes, say) leaves every class mean a single row:
# each permuted value is the observed one and p is 1 whatever the data.
# Warns, since no test takes place.
warn_nothing_to_permute <- function(nclass, n) {
  if (nclass == n)
    warning(sprintf(paste("every class has a single row: no permutation can change the",
                          "classes, so the design has nothing to permute; each of the",
                          "%d classes holds one of the %d rows, every permuted value",
                          "equals the observed one and p is 1"), nclass, n),
            call. = FALSE)
}

# The name of the test, as "htest" objects carry it.
inertia_method <- "Permutation test of between-class inertia"

# The statistic is built from the class weights w_k = sum_{i in k} w_i and
# the sum over the columns of q_j m_kj^2: a weight vector whose sum is not a
# finite double makes it Inf or NaN whatever the table. Scaling all weights
# by one factor scales the statistic by that factor and leaves the test
# (the order of the permuted values) alone, so the remedy is to rescale.
check_weight_sum <- function(w, name) {
  total <- sum(w)
  if (!is.finite(total))
    stop(sprintf(paste("'%s' sums to %s, beyond the largest double (%s): rescale",
                       "the weights (the statistic scales with them, the p-value does not)"),
                 name, format(total), format(.Machine$double.xmax)), call. = FALSE)
  invisible(total)
}

# x * 2^e, exact whenever the result is a normal double: a product by a
# power of two only moves the exponent, and in steps of one sign the
# intermediate values lie between x and the result.
times_pow2 <- function(x, e) {
  while (e > 1000) {
    x <- x * 2^1000
    e <- e - 1000
  }
  while (e < -1000) {
    x <- x * 2^-1000
    e <- e + 1000
  }
  x * 2^e
}

# The exponent e with 2^e <= max |x| < 2^(e + 1), about (0 for a zero x).
pow2_exponent <- function(x) {
  big <- max(abs(x))
  if (big > 0) floor(log2(big)) else 0
}

# The table and weights the engine tests, scaled by powers of two: with
# X = 2^a X1, w = 2^b w1 and q = 2^c q1, the largest |X1|, w1 and q1 near
# 1, X1 is centred with w1 (the means m1), and the centred table scaled
# again to X2 = 2^-d X1c, its largest entry near 1. Every product, quotient
# and sum of the statistic then scales exactly: the statistic of
# (X2, w1, q1) times 2^(2(a + d) + b + c) is the statistic of the centred
# (X, w, q) to the last bit wherever the latter involves no value beyond
# the normal doubles, and it stays well inside them however small or large
# X and the weights are (their squares and products underflowed or
# overflowed before). Returns X2, the scaled weights, the exponents to
# the user's units of a centred value (`e`, with the uncentred shift, in
# X1's units, and `e_shift`), the shift and `big`, the largest |x| of the
# table tested in the user's units.
#
# The centring of the table as given is checked for overflow (center =
# TRUE): its weighted sums colSums(X * w) are 2^(a + b) times colSums(X1 *
# w1), and X - m is 2^a (X1 - m1).
inertia_scaling <- function(X, row.w, col.w, center) {
  a <- pow2_exponent(X)
  b <- pow2_exponent(row.w)
  c <- pow2_exponent(col.w)
  X <- times_pow2(X, -a)
  w <- times_pow2(as.double(row.w), -b)
  q <- times_pow2(as.double(col.w), -c)
  given <- times_pow2(max(abs(X)), a)
  sums <- colSums(X * w)
  m <- sums / sum(w)
  if (center) {
    bad <- !is.finite(times_pow2(sums, a + b))
    if (any(bad))
      stop(sprintf(paste("centring 'X' overflows double precision: the weighted sum of",
                         "column %d ('X' times 'row.w') is %s; rescale 'X'"),
                   which(bad)[1L], format(times_pow2(sums[which(bad)[1L]], a + b))),
           call. = FALSE)
  }
  X <- sweep(X, 2L, m)
  if (center) {
    bad <- !is.finite(times_pow2(X, a))
    if (any(bad))
      stop(sprintf(paste("centring 'X' overflows double precision: X%s minus its",
                         "column mean is %s; rescale 'X'"),
                   first_position(bad), format(times_pow2(X[which(bad)[1L]], a))),
           call. = FALSE)
  }
  d <- pow2_exponent(X)
  big <- if (center) times_pow2(max(abs(X)), a) else given
  list(X = times_pow2(X, -d), row.w = w, col.w = q, center = center, d = d,
       e = 2 * (a + d) + b + c, e_shift = 2 * a + b + c,
       shift = if (center) 0 else uncentred_shift(m, w, q), big = big)
}

# Values of the engine's scaled, centred statistic in the user's units:
# 2^e v when centred; 2^e_shift (2^(2d) v + shift) measured from zero.
inertia_in_units <- function(v, sc) {
  if (sc$center) return(times_pow2(v, sc$e))
  times_pow2(times_pow2(v, 2 * sc$d) + sc$shift, sc$e_shift)
}

# The uncentred statistic less the centred one. With W = sum_i w_i and m_j
# the weighted column means, the class means of the table as given are
# m_kj + m_j, m_kj those of the centred table, and sum_k w_k m_kj = 0, so
#   sum_k w_k sum_j q_j (m_kj + m_j)^2 = I_centred + W sum_j q_j m_j^2.
# The last term is the same for every permutation (rows keep their weights
# and every row is dealt to some class), so the uncentred test is the
# centred one shifted by it: the counts are made on the centred values,
# where the tie margin 1e-9 |o| is not swamped by a shift that may exceed
# the spread of the permuted values by many orders of magnitude (map
# coordinates in metres, say).
uncentred_shift <- function(m, row.w, col.w) sum(row.w) * sum(col.w * m^2)

# The scaled statistic `obs` (inertia_scaling) is well inside the doubles,
# but in the user's units a positive value below the smallest normal double
# (2.2e-308) keeps too few bits, or none: stop, giving its size and the
# three magnitudes it shrinks with, naming the smallest as the one to
# rescale (the statistic scales with each, the p-value does not).
check_inertia_underflow <- function(obs, sc, row.w, col.w) {
  # The value is 2^e v.
  e <- if (sc$center) sc$e else sc$e_shift
  v <- if (sc$center) obs else times_pow2(obs, 2 * sc$d) + sc$shift
  if (!is.finite(v) || v <= 0 || times_pow2(v, e) >= .Machine$double.xmin)
    return(invisible())
  l <- log10(v) + e * log10(2)
  about <- sprintf("%.2ge%d", 10^(l - floor(l)), as.integer(floor(l)))
  scale <- c(X = 2 * log10(sc$big), row.w = log10(sum(row.w)), col.w = log10(sum(col.w)))
  culprit <- names(scale)[which.min(scale)]
  stop(sprintf(paste("the inertia underflows double precision (about %s), below the",
                     "smallest normal double (%s): it shrinks with the squares of 'X'",
                     "(largest |X| %s), with 'row.w' (sum %s) and with 'col.w' (sum %s);",
                     "rescale '%s'"),
               about, format(.Machine$double.xmin, digits = 2L), format(sc$big),
               format(sum(row.w)), format(sum(col.w)), culprit), call. = FALSE)
}

# The statistic grows with the squares of the (centred) table, with the row
# weights and with the column weights: I <= sum_i w_i * sum_j q_j * max x^2,
# big being max |x| of the table tested (centred or not). An observed value
# (obs) or some of the nperm permuted ones (over of them) not finite in the
# user's units are an overflow: stop, giving the three magnitudes and naming
# the largest as the one to rescale. over = NA checks the observed value
# alone, before the run.
check_inertia_overflow <- function(obs, over, nperm, big, row.w, col.w) {
  if (is.finite(obs) && (is.na(over) || over == 0)) return(invisible())
  scale <- c(X = 2 * log10(big), row.w = log10(sum(row.w)), col.w = log10(sum(col.w)))
  culprit <- names(scale)[which.max(scale)]
  stop(sprintf(paste("the inertia overflows double precision (observed %s%s): it grows",
                     "with the squares of 'X' (largest |X| %s), with 'row.w' (sum %s)",
                     "and with 'col.w' (sum %s); rescale '%s'"),
               format(obs),
               if (is.na(over)) "" else sprintf(", %d of %d permuted values not finite",
                                                over, nperm),
               format(big), format(sum(row.w)), format(sum(col.w)), culprit), call. = FALSE)
}

# The most permutations one call of the engine computes: a chunk is run as
# calls of at most this many, so that the values of a call (and the
# comparisons that count them) take a few hundred kB whatever the chunk.
# Each call repeats the observed pass, one permutation's work in 32 768.
inertia_piece <- 32768

# The storage of a run of nperm permutations of an n x p table in nclass
# classes, its chunks at most `chunk` permutations long, as check_storage
# takes it: the engine's working storage (engine_matrix_storage) and, in R,
# the scaled table held for the run, a call's values and the copies made
# from them while counting and converting (pieces of inertia_piece), and
# with keep the kept values twice, held by the chunks and gathered into one
# vector.
inertia_storage <- function(n, p, nclass, nperm, keep, chunk = nperm) {
  s <- engine_matrix_storage("inertia", n, p, nclass)
  piece <- min(inertia_piece, chunk)
  s$bytes <- s$bytes + 8 * as.double(n) * p + (if (keep) 40 else 12) * piece +
    if (keep) 16 * as.double(nperm) else 0
  if (keep) s$design <- sprintf("%s and %s kept values", s$design, big(nperm))
  s
}

# Chunk i of the plan `chunks`: the permutations first..first + count - 1
# of the run (the engine deals the class labels to the rows on the stream
# of each permutation's number, stats/inertia.h: inertia_dealt), computed in
# calls of at most inertia_piece. Returns list(count = how many reach the
# observed value args$obs by the tie rule, over = how many are not finite
# in the user's units, perm = those values when args$keep, else NULL). A
# call that could not complete stops with an R error.
chunk_inertia <- function(i, args, seed, chunks) {
  a <- args
  first <- chunks$first[[i]]
  total <- chunks$count[[i]]
  reach <- tie_floor(a$obs)
  text <- engine_seed_text(seed)
  count <- 0L
  over <- 0L
  perm <- if (a$keep) double(total)
  done <- 0
  while (done < total) {
    m <- min(inertia_piece, total - done)
    # The observed value, then the piece's permutations.
    v <- engine_result(.Call(C_compperm_inertia, a$X, a$row.w, a$col.w, a$classes,
                             a$nclass, text, first + done, m))
    count <- count + sum(v >= reach, na.rm = TRUE) - isTRUE(v[1L] >= reach)
    if (a$keep || !is.finite(inertia_in_units(max(v), a$units))) {
      u <- inertia_in_units(v[-1L], a$units)
      over <- over + sum(!is.finite(u))
      if (a$keep) perm[(done + 1):(done + m)] <- u
    }
    done <- done + m
  }
  list(count = count, over = over, perm = perm)
}

print.inertia_test <- function(x, digits = getOption("digits"), ...) {
  cat("\n\t", x$method, "\n\n", sep = "")
  cat("data:  ", x$data.name, "  (", x$sizes[["rows"]], " rows, ",
      x$sizes[["columns"]], " columns, ", x$sizes[["classes"]], " classes; ",
      if (x$center) "columns centred with the row weights" else "uncentred",
      ")\n", sep = "")
  cat("inertia = ", format(x$statistic, digits = max(1L, digits - 2L)),
      ", permutations = ", x$nperm, ", seed = ", sprintf("%.0f", x$seed), ", p-value = ",
      format.pval(x$p.value, digits = max(1L, digits - 3L)), "\n", sep = "")
  cat("p-value = (number of permuted values reaching the observed one + 1) / ",
      x$nperm + 1, "\n", sep = "")
  cat("alternative hypothesis: the classes separate the rows more than at random\n\n")
  invisible(x)
}

# One row: the observed inertia, its count and p-value, and how the run was
# made.
as.data.frame.inertia_test <- function(x, row.names = NULL, optional = FALSE, ...) {
  data.frame(statistic = unname(x$statistic), count = x$count, p.value = x$p.value,
             nperm = x$nperm, seed = x$seed, center = x$center,
             rows = x$sizes[["rows"]], columns = x$sizes[["columns"]],
             classes = x$sizes[["classes"]], method = x$method,
             alternative = x$alternative, row.names = row.names,
             stringsAsFactors = FALSE)
}

plot.inertia_test <- function(x, breaks = "Sturges", main = "Between-class inertia",
                              xlab = "inertia", ...) {
  if (is.null(x$perm))
    stop("'x' holds no permuted values: run inertia_test() with keep = TRUE to plot them",
         call. = FALSE)
  h <- graphics::hist(x$perm, breaks = breaks, plot = FALSE)
  args <- with_defaults(list(...), list(xlim = range(h$breaks, x$statistic),
                                        col = "grey85", border = "grey40"))
  do.call(graphics::plot, c(list(h, main = main, xlab = xlab), args))
  graphics::abline(v = x$statistic, col = "red", lwd = 2)
  graphics::mtext(sprintf("observed %s, p = %s", format(x$statistic, digits = 3L),
                          format.pval(x$p.value, digits = 2L)),
                  side = 3, line = 0.2, cex = 0.8)
  invisible(x)
}
