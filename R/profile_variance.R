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
  if (missing(total)) check_table_sum(x) else check_total(total)
  check_storage(engine_matrix_storage("vinter", nr, nc), "profile_variance")
  storage.mode(x) <- "double"
  out <- .C("Vinter", data = as.double(t(x)), nrow = nr, ncol = nc,
            total = as.integer(total), res = double(nc), PACKAGE = "compperm")
  v <- check_native(out$res, "Vinter")
  names(v) <- colnames(x)
  v
}

# A given total: a single whole number >= 1 that fits a 32-bit integer.
check_total <- function(total) {
  if (!is_whole_number(total) || total < 1)
    stop(sprintf("'total' must be a single whole number >= 1, not %s", show_value(total)),
         call. = FALSE)
  check_int_size(total, "'total'")
}

# The default total is the sum of the table, which the native routine takes
# as a whole number of records: without a 'total' the cells must be whole
# counts, and their sum must fit a 32-bit integer. (Sums of whole numbers
# below 2^53 are exact, so a sum that is not whole has a cell that is not.)
check_table_sum <- function(x) {
  total <- sum(x)
  if (total != trunc(total)) {
    bad <- x != trunc(x)
    k <- which(bad)[1L]
    stop(sprintf(paste("'table' must hold whole counts when no 'total' is given:",
                       "table%s is %s, and the table sums to %s"),
                 first_position(bad), format(x[k]), format(total)), call. = FALSE)
  }
  if (total > .Machine$integer.max)
    stop(sprintf(paste("'table' sums to %s, more than the largest 32-bit integer",
                       "(%d) that the native routine can take as its total"),
                 format(total, scientific = FALSE), .Machine$integer.max), call. = FALSE)
  invisible(total)
}
