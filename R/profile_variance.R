# profile_variance(): for every column (category) of a count table, the
# weighted variance of its share across the rows,
#   V_j = sum_i r_i (p_ij / r_i - c_j)^2,
# with p_ij = x_ij / total, row weights r_i = sum_j p_ij and category
# frequencies c_j = sum_i p_ij.

profile_variance <- function(table, total = sum(table)) {
  x <- profile_table(table)
  nr <- nrow(x)
  nc <- ncol(x)
  check_reals(x, "table", lower = 0)
  empty <- rowSums(x) == 0
  if (any(empty))
    stop(sprintf("'table' must have counts in every row: row %s is empty",
                 if (is.null(rownames(x))) which(empty)[1L]
                 else dQuote(rownames(x)[which(empty)[1L]], FALSE)), call. = FALSE)
  if (missing(total)) total <- check_table_sum(x) else check_total(total)
  storage.mode(x) <- "double"
  out <- .C("Vinter", data = as.double(t(x)), nrow = nr, ncol = nc,
            total = as.integer(total), res = double(nc), PACKAGE = "compperm")
  v <- check_native(out$res, "Vinter")
  names(v) <- colnames(x)
  v
}

# The table as a base numeric matrix with its dimnames: a matrix or a
# contingency table as it is, a data frame whose every column is numeric,
# a Matrix of numbers (sparse in any form, or dense: comptest takes them
# all) as the dense matrix the native routine reads. Anything else stops,
# naming the class, or the column of a data frame, and what to do. The
# storage of the call (the engine's, and the dense table with the row-major
# copy passed to it) is checked before any table is made dense.
profile_table <- function(table) {
  if (inherits(table, "Matrix")) {
    if (!inherits(table, "dMatrix"))
      stop(sprintf(paste("'table' must hold counts (numbers), not the %s entries of a %s:",
                         "convert it with as(table, \"dMatrix\")"),
                   if (inherits(table, "lMatrix")) "logical"
                   else if (inherits(table, "nMatrix")) "pattern (non-zero or not)"
                   else "non-numeric", class(table)[1L]), call. = FALSE)
    check_table_dims(nrow(table), ncol(table))
    return(as.matrix(table))
  }
  if (is.data.frame(table)) {
    for (j in seq_along(table)) {
      col <- table[[j]]
      if (!is.numeric(col) || !is.null(dim(col)))
        stop(sprintf(paste("'table' must hold counts in every column: its column %s is %s;",
                           "drop it, or make it the row names (rownames(table) <- table$%s)"),
                     dQuote(names(table)[j], FALSE),
                     if (is.factor(col)) "a factor"
                     else if (!is.null(dim(col))) "a matrix" else class(col)[1L],
                     names(table)[j]), call. = FALSE)
    }
    check_table_dims(nrow(table), ncol(table))
    return(as.matrix(table))
  }
  if (!is.numeric(table) || length(dim(table)) != 2L)
    stop(sprintf("'table' must be a two-way table, matrix or data frame of counts, not %s",
                 table_kind(table)), call. = FALSE)
  check_table_dims(nrow(table), ncol(table))
  unclass(table)
}

# At least one row and one column, a number of cells that 32-bit sizes
# hold, and the storage of the call: the engine's working storage, and the
# dense table and its row-major copy in R.
check_table_dims <- function(nr, nc) {
  if (nr < 1L || nc < 1L)
    stop(sprintf("'table' must have at least one row and one column, not %d x %d", nr, nc),
         call. = FALSE)
  check_int_size(as.double(nr) * nc, "the number of cells of 'table'")
  storage <- engine_matrix_storage("vinter", nr, nc)
  storage$bytes <- storage$bytes + 16 * as.double(nr) * nc
  check_storage(storage, "profile_variance")
}

# What an object is, in a few words: "a character matrix", "a 3-way
# array", "an integer vector", "a list".
table_kind <- function(x) {
  what <- if (length(dim(x)) == 2L) paste(typeof(x), "matrix")
          else if (length(dim(x)) > 2L) sprintf("%d-way array", length(dim(x)))
          else if (is.atomic(x) && !is.object(x)) paste(typeof(x), "vector")
          else class(x)[1L]
  paste(if (grepl("^[aeiou]", what)) "an" else "a", what)
}

# A given total: a single whole number >= 1 that fits a 32-bit integer.
check_total <- function(total) {
  if (!is_whole_number(total) || total < 1)
    stop(sprintf("'total' must be a single whole number >= 1, not %s", show_value(total)),
         call. = FALSE)
  check_int_size(total, "'total'")
}

# The default total is the sum of the table, which the native routine takes
# as a whole number of records: without a 'total' every cell must be a
# whole count (a table of shares can sum to a whole number, and a sum that
# rounds to one says nothing of its cells), and their sum must fit a 32-bit
# integer. The message gives the first cell that is not whole and, when it
# is not whole either, the sum (the default total), to all its digits.
# Returns the sum.
check_table_sum <- function(x) {
  bad <- x != trunc(x)
  total <- sum(x)
  if (any(bad))
    stop(sprintf(paste0("'table' must hold whole counts when no 'total' is given:",
                        " table%s is %s%s; pass the counts, or give 'total', the whole",
                        " number the cells are divided by"),
                 first_position(bad), show_value(x[which(bad)[1L]]),
                 if (total != trunc(total))
                   paste(", and the table sums to", show_value(total)) else ""),
         call. = FALSE)
  if (total > .Machine$integer.max)
    stop(sprintf(paste("'table' sums to %s, more than the largest 32-bit integer",
                       "(%d) that the native routine can take as its total"),
                 format(total, scientific = FALSE), .Machine$integer.max), call. = FALSE)
  total
}
