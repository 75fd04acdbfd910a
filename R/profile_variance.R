# profile_variance(): for every column (category) of a count table, the
# weighted variance of its share across the rows,
#   V_j = sum_i r_i (p_ij / r_i - c_j)^2,
# with p_ij = x_ij / total, row weights r_i = sum_j p_ij and category
# frequencies c_j = sum_i p_ij.

profile_variance <- function(table, total = sum(table)) {
  if (is.data.frame(table)) table <- as.matrix(table)
  if (!is.numeric(table) || length(dim(table)) != 2L)
    stop(sprintf("'table' must be a two-way table or numeric matrix, not %s",
                 if (is.null(dim(table))) class(table)[1L]
                 else paste0(length(dim(table)), "-way ", typeof(table))),
         call. = FALSE)
  nr <- nrow(table)
  nc <- ncol(table)
  if (nr < 1L || nc < 1L)
    stop(sprintf("'table' must have at least one row and one column, not %d x %d", nr, nc),
         call. = FALSE)
  check_int_size(as.double(nr) * nc, "the number of cells of 'table'")
  x <- unclass(table)
  check_reals(x, "table", lower = 0)
  empty <- rowSums(x) == 0
  if (any(empty))
    stop(sprintf("'table' must have counts in every row: row %s is empty",
                 if (is.null(rownames(x))) which(empty)[1L]
                 else dQuote(rownames(x)[which(empty)[1L]], FALSE)), call. = FALSE)
  ok <- is.numeric(total) && length(total) == 1L && !is.na(total) && is.finite(total) &&
    total == trunc(total) && total >= 1
  if (!ok)
    stop(sprintf("'total' must be a single whole number >= 1, not %s", show_value(total)),
         call. = FALSE)
  check_int_size(total, "'total'")
  storage.mode(x) <- "double"
  out <- .C("Vinter", data = as.double(t(x)), nrow = nr, ncol = nc,
            total = as.integer(total), res = double(nc), PACKAGE = "compperm")
  v <- check_native(out$res, "Vinter")
  names(v) <- colnames(x)
  v
}
