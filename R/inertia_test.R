# inertia_test(): permutation test of the between-class inertia of a
# weighted table.
#
# The statistic is s = sum_k w_k sum_j q_j m_kj^2, with w_k the summed row
# weight of class k and m_kj = (sum_{i in k} w_i x_ij) / w_k its weighted
# class mean; it is the between-class inertia when the columns are centred
# with the row weights, which center = TRUE does here first. Each
# permutation reassigns the rows, each with its weight, to the class
# positions.

inertia_test <- function(X, classes, row.w = rep(1 / nrow(X), nrow(X)),
                         col.w = rep(1, ncol(X)), nperm = 999, center = TRUE) {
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
  if (anyNA(classes))
    stop(sprintf("'classes' must not be missing: classes[%d] is NA",
                 which(is.na(classes))[1L]), call. = FALSE)
  cls <- as_codes(classes, "classes")
  nclass <- length(cls$levels)
  if (nclass < 2L)
    stop(sprintf("'classes' has a single class, %s: at least two classes are needed",
                 dQuote(cls$levels[1L], FALSE)), call. = FALSE)

  storage.mode(X) <- "double"
  if (center) {
    # Weighted column means: sum_i w_i x_ij / sum_i w_i.
    m <- colSums(X * row.w) / sum(row.w)
    X <- sweep(X, 2L, m)
  }
  out <- .C("testinter", npermut = nperm, rowwt = as.double(row.w), nrowwt = n,
            colwt = as.double(col.w), ncolwt = p, nclass = nclass,
            rowclass = as.double(cls$codes), nrowclass = n,
            data = as.double(t(X)), nrow = n, ncol = p,
            res = double(nperm + 1), PACKAGE = "compperm")
  res <- check_native(out$res, "testinter")
  obs <- res[1L]
  perm <- res[-1L]
  # Permuted values equal to the observed one in exact arithmetic may differ
  # from it in the last bits, the sums being taken in another order: they
  # count as reaching it, as in chisq.test's simulated p-values.
  count <- sum(perm >= obs * (1 - 64 * .Machine$double.eps))
  structure(list(statistic = c(inertia = obs), perm = perm, count = count,
                 p.value = (count + 1) / (nperm + 1), nperm = nperm,
                 center = center, classes = cls$levels,
                 sizes = c(rows = n, columns = p, classes = nclass),
                 data.name = deparse_one(cl$X), call = cl),
            class = "inertia_test")
}

print.inertia_test <- function(x, digits = getOption("digits"), ...) {
  cat("\n\tPermutation test of between-class inertia\n\n")
  cat("data:  ", x$data.name, "  (", x$sizes[["rows"]], " rows, ",
      x$sizes[["columns"]], " columns, ", x$sizes[["classes"]], " classes; ",
      if (x$center) "columns centred with the row weights" else "uncentred",
      ")\n", sep = "")
  cat("inertia = ", format(x$statistic, digits = max(1L, digits - 2L)),
      ", permutations = ", x$nperm, ", p-value = ",
      format.pval(x$p.value, digits = max(1L, digits - 3L)), "\n", sep = "")
  cat("p-value = (number of permuted values >= observed + 1) / ", x$nperm + 1,
      "\n\n", sep = "")
  invisible(x)
}

plot.inertia_test <- function(x, breaks = "Sturges", main = "Between-class inertia",
                              xlab = "inertia", ...) {
  h <- graphics::hist(x$perm, breaks = breaks, plot = FALSE)
  graphics::plot(h, main = main, xlab = xlab, xlim = range(h$breaks, x$statistic),
                 col = "grey85", border = "grey40", ...)
  graphics::abline(v = x$statistic, col = "red", lwd = 2)
  graphics::mtext(sprintf("observed %s, p = %s", format(x$statistic, digits = 3L),
                          format.pval(x$p.value, digits = 2L)),
                  side = 3, line = 0.2, cex = 0.8)
  invisible(x)
}
