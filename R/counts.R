# Designs given as counts: a units x categories table of whole counts as
# the response (M ~ group, M ~ group / subgroup, data one row per unit), or
# long counts, one row per cell (category ~ group / unit, counts = n).
#
# Both are held by their units' non-zero cells, never as one row per
# record; the cells form of the codes is
#   form = "cells"
#   cell_unit, cell_cat, cell_count   the ncell cells, sorted by unit, then
#                                     category; counts >= 1 as doubles
#                                     holding whole numbers below 2^53
#   unit_grp, unit_sub                each unit's group (and subgroup) code
#   ncat, ngrp, nsub, nunit, ncell    the sizes (nsub NA without subgroups)
#   nrec                              the total of records, a double (64-bit
#                                     totals: no limit of 2^31 records)
#   levels, units, grp_levels,        the names of the categories, the
#   sub_labels                        labels of the units, the names of
#                                     the groups and the labels of the
#                                     subgroups (NULL without)
# Units are numbered as comptest_codes numbers those of records, by group,
# then subgroup, then the unit's label (as_codes and nest_codes, which say
# how labels are ordered): so the two forms of the same data have the same
# units under the same numbers, and their permutations act alike. Long
# counts of the between null have no unit term: there each group is one
# unit, which the between statistics never look at.

# The form of comptest()'s response: "matrix" when the formula's response
# is a table of counts (a matrix, a data frame or a Matrix), "long" when
# `counts` names a column of counts, "records" otherwise. A response that
# cannot be evaluated here is left to the records path, which reports it.
response_form <- function(formula, data, env, has_counts) {
  lhs <- formula[[2L]]
  M <- tryCatch(if (is.null(data)) eval(lhs, env) else eval(lhs, data, env),
                error = function(e) NULL)
  if (is.matrix(M) || is.data.frame(M) || inherits(M, "Matrix")) {
    if (has_counts)
      stop(sprintf(paste("'counts' cannot be given with the matrix response '%s':",
                         "its cells are the counts"), deparse_one(lhs)), call. = FALSE)
    return(list(form = "matrix", M = M))
  }
  list(form = if (has_counts) "long" else "records")
}

# The null model of a count design. There is no default: reads or trees
# are counted in units, and shuffling them one by one among all records
# (the default of records nested in nothing) ignores the units, so the
# user must say which null model the data answer. A matrix response's rows
# are the units, so its formula names the levels above them: the null
# model's formula less its unit term (M ~ group for between, across and
# within, M ~ group / subgroup for acrosswithin).
match_count_null <- function(null, depth, formula, given, form) {
  choices <- eval(formals(comptest)$null)
  shape <- function(m) {
    s <- null_models[[m]]$shape
    if (form == "matrix") s <- sub("category", "M", sub(" / unit", "", s, fixed = TRUE))
    s
  }
  fits <- function(m)
    if (form == "matrix") max(1L, null_models[[m]]$depth - 1L) == depth
    else null_models[[m]]$depth == depth
  fit <- choices[vapply(choices, fits, NA)]
  if (!length(fit))
    stop(sprintf(paste("'formula' with a matrix response must be M ~ group or",
                       "M ~ group / subgroup (its rows are the units), not %s"),
                 deparse_one(formula)), call. = FALSE)
  if (!given || is.null(null) || identical(null, choices)) {
    stop(sprintf(paste("a count response has no default null model: records counted",
                       "in units, shuffled one by one among all records, ignore the",
                       "units they were counted in; choose %s for %s"),
                 paste(sprintf("null = \"%s\"", fit), collapse = " or "),
                 deparse_one(formula)), call. = FALSE)
  }
  null <- match_choice(null, choices, "null")
  if (!fits(null))
    stop(sprintf("null = \"%s\" needs a formula %s, not %s", null, shape(null),
                 deparse_one(formula)), call. = FALSE)
  null
}

# The design of a matrix response for comptest_result and the messages:
# its rows are the units, one level below the formula's terms.
matrix_design <- function(design) {
  list(labels = c(design$labels, sprintf("rows of %s", design$labels[1L])),
       depth = design$depth + 1L)
}

# Whole counts >= 0 and below 2^53 (the engine's count limit,
# engine_facts$count_limit): x the values, name the argument, at(k)
# the position of value k in words (e.g. "BCI[3, 5]"). Stops at the first
# missing, infinite, negative, fractional or too large count, naming it.
check_counts <- function(x, name, at) {
  if (!is.numeric(x))
    stop(sprintf("'%s' must hold counts (numbers), not %s", name,
                 if (is.factor(x)) "a factor" else class(x)[1L]), call. = FALSE)
  stop_at <- function(bad, what) {
    k <- which(bad)[1L]
    stop(sprintf("'%s' must hold %s: %s is %s", name, what, at(k), count_text(x[k])),
         call. = FALSE)
  }
  if (anyNA(x)) stop_at(is.na(x), "counts, not missing values")
  if (is.double(x)) {
    bad <- !is.finite(x)
    if (any(bad)) stop_at(bad, "finite counts")
  }
  bad <- x < 0
  if (any(bad)) stop_at(bad, "counts >= 0")
  if (is.double(x)) {
    bad <- x != floor(x)
    if (any(bad)) stop_at(bad, "whole counts")
    bad <- x >= engine_facts$count_limit
    if (any(bad)) stop_at(bad, "counts below 2^53")
  }
  invisible(x)
}

# The total of whole counts below 2^53 (check_counts) must be below 2^53
# too, the records' total being a double: stops naming the count at which
# the running total reaches 2^53. Partial sums below 2^53 are exact, and
# the first to reach it, rounded, is still at least 2^53. (2^53 is the
# engine's count limit, engine_facts$count_limit.)
check_counts_total <- function(x, name, at) {
  total <- cumsum(as.double(x))
  limit <- engine_facts$count_limit
  if (length(total) && total[length(total)] >= limit) {
    k <- which(total >= limit)[1L]
    stop(sprintf(paste("'%s' must hold fewer than 2^53 = 9007199254740992 records in all:",
                       "its counts reach that total at %s, which is %s"),
                 name, at(k), count_text(x[k])), call. = FALSE)
  }
  invisible(x)
}

# A count in a message: a whole number in all its digits (2^53 is
# 9007199254740992, not 9.007199e+15), anything else as format() gives it.
count_text <- function(v) {
  if (is.double(v) && is.finite(v) && v == floor(v) && abs(v) < 1e18) sprintf("%.0f", v)
  else format(v)
}

# The non-zero (and missing) entries of a table of counts, column after
# column: list(i, j, x) with rows and columns 1-based, and the table's
# dimensions and names; own_rows says whether its rows have names of their
# own (not a data frame's automatic numbers). A sparse Matrix is read from
# its slots, never made dense (sparse_entries); a data frame column by
# column.
count_entries <- function(M, name) {
  if (inherits(M, "Matrix")) return(sparse_entries(M, name))
  if (is.data.frame(M)) {
    cols <- lapply(seq_along(M), function(j) {
      x <- M[[j]]
      if (!is.numeric(x) || !is.null(dim(x)))
        stop(sprintf("'%s' must hold counts (numbers): its column %s is %s", name,
                     dQuote(names(M)[j], FALSE),
                     if (is.factor(x)) "a factor" else class(x)[1L]), call. = FALSE)
      i <- which(is.na(x) | x != 0)
      list(i = i, x = x[i])
    })
    n <- vapply(cols, function(c) length(c$i), 0L)
    return(list(i = c(integer(0), unlist(lapply(cols, `[[`, "i"))),
                j = rep.int(seq_along(M), n),
                x = c(numeric(0), unlist(lapply(cols, `[[`, "x"))),
                nrow = nrow(M), ncol = ncol(M),
                rownames = rownames(M), colnames = names(M),
                own_rows = .row_names_info(M) > 0L))
  }
  if (!is.numeric(M))
    stop(sprintf("'%s' must hold counts (numbers), not %s", name, typeof(M)),
         call. = FALSE)
  k <- which(is.na(M) | M != 0)
  d <- dim(M)
  list(i = (k - 1L) %% d[1L] + 1L, j = (k - 1L) %/% d[1L] + 1L, x = M[k],
       nrow = d[1L], ncol = d[2L], rownames = rownames(M), colnames = colnames(M),
       own_rows = !is.null(rownames(M)))
}

# The entries of a Matrix of numbers, as count_entries gives them. The
# sparse forms are read from their slots: by column (CsparseMatrix: i, p),
# by row (RsparseMatrix: p, j) or as triplets (TsparseMatrix: i, j, where
# the entries of one cell add up); a symmetric matrix holds one triangle,
# mirrored here, and a triangular one with a unit diagonal ("U") leaves
# its diagonal of 1s out of its slots. Other Matrix forms (dense,
# diagonal) hold every cell anyway and are read as a base matrix. Entries
# that are not numbers (logical, pattern) are refused with the conversion
# that makes them numbers.
sparse_entries <- function(M, name) {
  if (!inherits(M, "dMatrix"))
    stop(sprintf(paste("'%s' must hold counts (numbers), not the %s entries of a %s:",
                       "convert it with as(%s, \"dMatrix\")"), name,
                 if (inherits(M, "lMatrix")) "logical" else if (inherits(M, "nMatrix"))
                   "pattern (non-zero or not)" else "non-numeric",
                 class(M)[1L], name), call. = FALSE)
  dims <- dim(M)
  dn <- dimnames(M)
  if (!inherits(M, c("CsparseMatrix", "RsparseMatrix", "TsparseMatrix"))) {
    e <- count_entries(as.matrix(M), name)
    e$rownames <- dn[[1L]]
    e$colnames <- dn[[2L]]
    e$own_rows <- !is.null(dn[[1L]])
    return(e)
  }
  x <- M@x
  if (inherits(M, "CsparseMatrix")) {
    i <- M@i + 1L
    j <- rep.int(seq_len(dims[2L]), diff(M@p))
  } else if (inherits(M, "RsparseMatrix")) {
    i <- rep.int(seq_len(dims[1L]), diff(M@p))
    j <- M@j + 1L
  } else {
    i <- M@i + 1L
    j <- M@j + 1L
  }
  if (inherits(M, "symmetricMatrix")) {
    off <- i != j
    i_all <- c(i, j[off])
    j <- c(j, i[off])
    i <- i_all
    x <- c(x, x[off])
  }
  if (inherits(M, "triangularMatrix") && identical(M@diag, "U")) {
    d <- seq_len(dims[1L])
    i <- c(i, d)
    j <- c(j, d)
    x <- c(x, rep(1, dims[1L]))
  }
  # Column after column, each cell once (a general CsparseMatrix is so).
  if (!inherits(M, "CsparseMatrix") || !inherits(M, "generalMatrix")) {
    key <- (j - 1) * dims[1L] + i               # exact in doubles below 2^53
    o <- order(key, method = "radix")
    key <- key[o]
    x <- x[o]
    if (anyDuplicated(key)) {
      x <- as.vector(rowsum(x, key, reorder = FALSE))
      key <- unique(key)
    }
    j <- as.integer((key - 1) %/% dims[1L] + 1)
    i <- as.integer(key - (j - 1) * dims[1L])
  }
  list(i = i, j = j, x = x, nrow = dims[1L], ncol = dims[2L],
       rownames = dn[[1L]], colnames = dn[[2L]], own_rows = !is.null(dn[[1L]]))
}

# The units of a matrix response: the model frame of the formula's terms
# (the rows of `data`, or variables as long as M has rows) with the call's
# `subset` (evaluated as comptest_records evaluates it) applied and units with a missing term handled by na.action (na.omit
# unless given), as comptest_records does for records. Returns the frame of
# the terms and, in `row`, the row of M each unit is.
matrix_units <- function(cl, env, formula, labels, na.action, nrow_M, data) {
  if (is.data.frame(data) && nrow(data) != nrow_M)
    stop(sprintf(paste("'%s' has %d rows and 'data' %d: each row of '%s' is a unit,",
                       "described by the row of 'data' at its place"),
                 labels[1L], nrow_M, nrow(data), labels[1L]), call. = FALSE)
  where <- environment(formula)
  if (is.null(where)) where <- env
  mf <- list(formula = formula[-2L], data = data,
             subset = eval_argument(cl$subset, data, where, "subset"),
             na.action = stats::na.pass, drop.unused.levels = FALSE,
             unit_row = seq_len(nrow_M))
  frame <- tryCatch(do.call(stats::model.frame, mf), error = function(e) {
    # model.frame finds the row numbers' length unlike the terms' first.
    if (grepl("(unit_row)", conditionMessage(e), fixed = TRUE))
      stop(sprintf(paste("the terms of 'formula' must have one value for each of the",
                         "%d rows of '%s', its units"), nrow_M, labels[1L]), call. = FALSE)
    stop(sprintf("cannot form the units of 'formula' (the rows of '%s'): %s",
                 labels[1L], conditionMessage(e)), call. = FALSE)
  })
  row <- frame[["(unit_row)"]]
  frame[["(unit_row)"]] <- NULL
  for (k in seq_along(frame)) {
    x <- frame[[k]]
    if (!is.atomic(x) || !is.null(dim(x)))
      stop(sprintf("variable '%s' must be a factor, a character or an integer vector, not %s",
                   labels[k + 1L], if (is.null(dim(x))) class(x)[1L] else "a matrix"),
           call. = FALSE)
  }
  if (anyNA(frame, recursive = TRUE)) {
    if (is.null(na.action)) na.action <- stats::na.omit
    kept <- match.fun(na.action)(cbind(frame, `(unit_row)` = row))
    if (!is.data.frame(kept) || anyNA(kept, recursive = TRUE))
      stop("'na.action' left units with missing values", call. = FALSE)
    check_lost_groups(cbind(NA, frame), cbind(NA, kept), labels[2L])
    row <- kept[["(unit_row)"]]
    frame <- kept[seq_along(frame)]
  }
  if (length(row) == 0L) stop("no units left to test", call. = FALSE)
  list(frame = frame, row = row)
}

# The cells codes of a matrix response M (see the top of this file).
matrix_codes <- function(M, cl, env, formula, design, na.action, data,
                         data_label = "data") {
  name <- design$labels[1L]
  e <- count_entries(M, name)
  units <- matrix_units(cl, env, formula, design$labels, na.action, e$nrow, data)
  row <- units$row
  # The entries of the units tested, checked where they are in M.
  unit_of_row <- integer(e$nrow)
  unit_of_row[row] <- seq_along(row)
  keep <- unit_of_row[e$i] > 0L
  i <- e$i[keep]
  j <- e$j[keep]
  x <- e$x[keep]
  at <- function(k) sprintf("%s[%d, %d]", name, i[k], j[k])
  check_counts(x, name, at)
  check_counts_total(x, name, at)
  nz <- x > 0
  labels <- if (!e$own_rows) row else e$rownames[row]
  if (anyDuplicated(labels))
    stop(sprintf("'%s' has two rows named %s: each row is one unit", name,
                 dQuote(labels[anyDuplicated(labels)], FALSE)), call. = FALSE)
  check_rows_match(e, data, name, data_label)
  cats <- if (is.null(e$colnames)) as.character(seq_len(e$ncol)) else e$colnames
  if (anyDuplicated(cats))
    stop(sprintf("'%s' has two columns named %s: each column is one category", name,
                 dQuote(cats[anyDuplicated(cats)], FALSE)), call. = FALSE)
  terms <- c(list(units$frame[[1L]]), if (design$depth == 2L) list(units$frame[[2L]]),
             list(labels))
  cells_codes(unit_of_row[i[nz]], j[nz], as.double(x[nz]), terms,
              design$labels[-1L], cats, labels, name, name)
}

# Row i of M is the unit that row i of `data` describes, and nothing else
# says which row is which unit: rows in different orders would give units
# the wrong groups without a sign. So where either side has row names of
# its own (M: any row names; `data`: character row names, or the numbers a
# data frame keeps after its rows were reordered or subset, as
# .row_names_info() tells them from automatic ones), they must equal the
# other side's, whose automatic names are the row numbers "1" to "n".
# Rows pair by position only when neither side has names of its own.
check_rows_match <- function(e, data, name, data_label = "data") {
  if (!is.data.frame(data)) return(invisible(TRUE))
  own_data <- .row_names_info(data) > 0L
  if (!e$own_rows && !own_data) return(invisible(TRUE))
  in_M <- if (e$own_rows) e$rownames else as.character(seq_len(e$nrow))
  in_data <- rownames(data)
  bad <- which(in_M != in_data)
  if (!length(bad)) return(invisible(TRUE))
  show <- bad[seq_len(min(3L, length(bad)))]
  first <- sprintf("row %d is %s in '%s' but %s in 'data'", show[1L],
                   dQuote(in_M[show[1L]], FALSE), name, dQuote(in_data[show[1L]], FALSE))
  more <- sprintf(", row %d %s but %s", show[-1L], dQuote(in_M[show[-1L]], FALSE),
                  dQuote(in_data[show[-1L]], FALSE))
  d <- if (grepl("^[.[:alpha:]][._[:alnum:]]*$", data_label)) data_label else "data"
  remedy <- if (!e$own_rows)
    sprintf("If the order is right, name the rows of '%s' alike: rownames(%s) <- rownames(%s)",
            name, name, d)
  else {
    same <- sprintf("If the order is right, name the rows of 'data' alike: rownames(%s) <- rownames(%s)",
                    d, name)
    if (all(in_M %in% in_data))
      sprintf("%s; if 'data' holds the units of '%s' in another order, put them in its order: %s[rownames(%s), ]",
              same, name, d, name)
    else same
  }
  stop(sprintf(paste("the row names of '%s' and of 'data' differ: %s%s (%d of the %d rows",
                     "differ). Each row of '%s' is the unit that the row of 'data' at its",
                     "place describes, so where either names its rows, both must name the",
                     "same units in the same order. %s"),
               name, first, paste(more, collapse = ""), length(bad), e$nrow, name, remedy),
       call. = FALSE)
}

# The cells codes of long counts: `records` the model frame of the formula
# with the column "(counts)" (comptest_records), one row per cell, `name`
# the counts as the call gives them; rows of the same cell add up.
long_codes <- function(records, design, name = "counts") {
  n <- records[["(counts)"]]
  rows <- rownames(records)
  check_counts_total(n, name, function(k) sprintf("%s[%s]", name, rows[k]))
  terms <- as.list(records[seq_len(design$depth) + 1L])
  labels <- design$labels
  cat <- as_codes(records[[1L]], labels[1L])
  if (design$depth == 1L) terms <- c(terms, terms)    # each group one unit
  cells_codes(NULL, cat$codes, as.double(n), terms, labels[-1L], cat$levels, NULL,
              name, labels[1L])
}

# The cells codes from cells given by unit (or NULL: numbered here from
# `terms`), category code and count, where `terms` holds the group, (the
# subgroup) and the unit label of every cell (matrix: of every unit).
# Units are numbered by group, subgroup, label (comptest_codes' rule);
# zero cells go, cells of the same unit and category add up, categories
# without records go (their columns in the order given); every unit must
# hold records, and two groups and two categories are needed. `what` names
# the counts in messages (the matrix, or the column of long counts) and
# `cat_label` the categories (the matrix, or the category variable).
cells_codes <- function(unit, cat, count, terms, term_labels, cat_levels, unit_labels,
                        what, cat_label = what) {
  grp <- as_codes(terms[[1L]], term_labels[1L])
  sub <- sub_labels <- NULL
  outer <- grp$codes
  if (length(terms) == 3L) {
    sub_label <- as_codes(terms[[2L]], term_labels[2L])
    sub <- nest_codes(grp$codes, sub_label$codes)
    outer <- sub
    sub_labels <- sub_label$levels[sub_label$codes[match(seq_len(max(sub)), sub)]]
  }
  label <- as_codes(terms[[length(terms)]], term_labels[length(terms)])
  code <- nest_codes(outer, label$codes)       # per cell (long) or per unit (matrix)
  nunit <- max(code)
  first <- match(seq_len(nunit), code)
  unit_grp <- grp$codes[first]
  unit_sub <- if (!is.null(sub)) sub[first]
  if (is.null(unit)) {
    unit <- code
    unit_labels <- label$levels[label$codes[first]]
  } else {
    unit <- code[unit]
    unit_labels <- unit_labels[first]
  }
  # Cells in (unit, category) order, those of one cell added up (sums of
  # whole numbers below 2^53 are exact in any order).
  ncat0 <- length(cat_levels)
  key <- (unit - 1) * ncat0 + cat
  o <- order(key, method = "radix")
  key <- key[o]
  count <- count[o]
  last <- c(key[-1L] != key[-length(key)], TRUE)
  if (!all(last)) {
    total <- cumsum(count)[last]
    count <- c(total[1L], diff(total))
    key <- key[last]
  }
  nz <- count > 0
  key <- key[nz]
  count <- count[nz]
  unit <- (key - 1) %/% ncat0 + 1
  cat <- as.integer(key - (unit - 1) * ncat0)
  unit <- as.integer(unit)
  per_unit <- tabulate(unit, nunit)
  if (any(per_unit == 0L)) {
    u <- which(per_unit == 0L)[1L]
    stop(sprintf("unit %s has no records: all its counts in '%s' are 0",
                 dQuote(unit_labels[u], FALSE), what), call. = FALSE)
  }
  used <- tabulate(cat, ncat0) > 0L
  cat <- cumsum(used)[cat]
  levels <- cat_levels[used]
  ncat <- length(levels)
  ngrp <- length(grp$levels)
  if (ngrp < 2L)
    stop(sprintf("'%s' has a single group, %s: at least two groups are needed",
                 term_labels[1L], dQuote(grp$levels[1L], FALSE)), call. = FALSE)
  if (ncat < 2L)
    stop_single_category(sprintf(
      "'%s' has a single category with records, %s: at least two categories are needed",
      cat_label, dQuote(levels[1L], FALSE)))
  check_int_size(as.double(ngrp) * ncat,
                 "the number of cells of the groups by categories table")
  list(form = "cells", cell_unit = unit, cell_cat = as.integer(cat), cell_count = count,
       unit_grp = as.integer(unit_grp), unit_sub = as.integer(unit_sub),
       ncat = as.integer(ncat), ngrp = as.integer(ngrp),
       nsub = if (is.null(sub)) NA_integer_ else as.integer(max(sub)),
       nunit = as.integer(nunit), ncell = length(unit), nrec = sum(count),
       levels = levels, units = as.character(unit_labels), grp_levels = grp$levels,
       sub_labels = sub_labels)
}
