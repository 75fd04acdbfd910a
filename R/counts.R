# Designs given as counts: a units x categories table of whole counts as
# the response (M ~ group, M ~ group / subgroup, data one row per unit), or
# long counts, one row per cell (category ~ group / unit, counts = n).
#
# Both are held by their units' non-zero cells, never as one row per
# record, and both go to the engine as a table of counts (table_coded,
# the engine's form "table"): a matrix as it holds its entries (a sparse
# one by its slots, a dense one as it is), long counts as the entries
# (unit, category, count) of their rows. R codes only the units -- each
# unit's group and subgroup, and the unit of each row of the table -- and
# the engine sorts the entries into its cells by unit, adds up the entries
# of one cell, drops categories without records and checks every count,
# naming a bad one by its place, which R words (refuse_counts).
#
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
  # A column of `data` that the response names is what eval() would find,
  # read here without its handler.
  M <- if (is.name(lhs) && is.list(data)) .subset2(data, as.character(lhs))
  if (is.null(M))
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

# A count in a message: a whole number in all its digits (2^53 is
# 9007199254740992, not 9.007199e+15), anything else as format() gives it.
count_text <- function(v) {
  if (is.double(v) && is.finite(v) && v == floor(v) && abs(v) < 1e18) sprintf("%.0f", v)
  else format(v)
}

# A table of counts as the engine reads it (src/rapi/engine.cpp, the form
# "table"), without a pass over its counts here: a compressed sparse
# matrix by its slots as they are (by column: p, i; by row: p, j; or
# triplets i, j, where the entries of one cell add up), a base matrix as
# it is (dense), a data frame by the non-zero entries of its columns. The
# engine sorts the entries by unit, adds up those of one cell and checks
# the counts. Returns list(layout, ptr, row, col, x) for the engine (row
# and col from 0) with the table's dimensions and names; own_rows says
# whether its rows have names of their own (not a data frame's automatic
# numbers); value(r, c) reads the count of a cell, for a message.
count_table <- function(M, name) {
  if (inherits(M, "Matrix")) return(sparse_table(M, name))
  if (is.data.frame(M)) {
    cols <- lapply(seq_along(M), function(j) {
      x <- M[[j]]
      if (!is.numeric(x) || !is.null(dim(x)))
        stop(sprintf("'%s' must hold counts (numbers): its column %s is %s", name,
                     dQuote(names(M)[j], FALSE),
                     if (is.factor(x)) "a factor" else class(x)[1L]), call. = FALSE)
      i <- which(is.na(x) | x != 0)
      list(i = i - 1L, x = x[i])
    })
    n <- vapply(cols, function(c) length(c$i), 0L)
    return(list(layout = "by_column", ptr = c(0L, cumsum(n)),
                row = c(integer(0), unlist(lapply(cols, `[[`, "i"))),
                x = c(integer(0), unlist(lapply(cols, `[[`, "x"))),
                nrow = nrow(M), ncol = ncol(M),
                rownames = rownames(M), colnames = names(M),
                own_rows = .row_names_info(M) > 0L,
                value = function(r, c) M[[c]][r]))
  }
  if (!is.numeric(M))
    stop(sprintf("'%s' must hold counts (numbers), not %s", name, typeof(M)),
         call. = FALSE)
  d <- dim(M)
  list(layout = "dense", x = M, nrow = d[1L], ncol = d[2L], rownames = rownames(M),
       colnames = colnames(M), own_rows = !is.null(rownames(M)),
       value = function(r, c) M[r, c])
}

# The table of a Matrix of numbers, as count_table gives it. The sparse
# forms go by their slots; a symmetric matrix holds one triangle, mirrored
# here, and a triangular one with a unit diagonal ("U") leaves its
# diagonal of 1s out of its slots, added here: both as entries. Other
# Matrix forms (dense, diagonal) hold every cell anyway and are read as a
# base matrix. Entries that are not numbers (logical, pattern) are refused
# with the conversion that makes them numbers.
sparse_table <- function(M, name) {
  if (!inherits(M, "dMatrix"))
    stop(sprintf(paste("'%s' must hold counts (numbers), not the %s entries of a %s:",
                       "convert it with as(%s, \"dMatrix\")"), name,
                 if (inherits(M, "lMatrix")) "logical" else if (inherits(M, "nMatrix"))
                   "pattern (non-zero or not)" else "non-numeric",
                 class(M)[1L], name), call. = FALSE)
  dims <- dim(M)
  dn <- dimnames(M)
  names <- list(nrow = dims[1L], ncol = dims[2L], rownames = dn[[1L]],
                colnames = dn[[2L]], own_rows = !is.null(dn[[1L]]),
                value = function(r, c) M[r, c])
  if (!inherits(M, c("CsparseMatrix", "RsparseMatrix", "TsparseMatrix"))) {
    t <- count_table(as.matrix(M), name)
    return(c(t[c("layout", "x")], names))
  }
  mirror <- inherits(M, "symmetricMatrix")
  unit_diag <- inherits(M, "triangularMatrix") && identical(M@diag, "U")
  if (!mirror && !unit_diag) {
    slots <- if (inherits(M, "CsparseMatrix")) list(layout = "by_column", ptr = M@p, row = M@i)
             else if (inherits(M, "RsparseMatrix")) list(layout = "by_row", ptr = M@p, col = M@j)
             else list(layout = "entries", row = M@i, col = M@j)
    return(c(slots, list(x = M@x), names))
  }
  x <- M@x
  if (inherits(M, "CsparseMatrix")) {
    i <- M@i
    j <- rep.int(seq_len(dims[2L]) - 1L, diff(M@p))
  } else if (inherits(M, "RsparseMatrix")) {
    i <- rep.int(seq_len(dims[1L]) - 1L, diff(M@p))
    j <- M@j
  } else {
    i <- M@i
    j <- M@j
  }
  if (mirror) {
    off <- i != j
    i_all <- c(i, j[off])
    j <- c(j, i[off])
    i <- i_all
    x <- c(x, x[off])
  }
  if (unit_diag) {
    d <- seq_len(dims[1L]) - 1L
    i <- c(i, d)
    j <- c(j, d)
    x <- c(x, rep(1, dims[1L]))
  }
  c(list(layout = "entries", row = i, col = j, x = x), names)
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

# The units' codes from their terms: `terms` holds the group, (the
# subgroup) and the unit label of every item (a matrix's tested rows, or
# long counts' rows), term_labels their names. Units are numbered by group,
# subgroup, label (comptest_codes' rule); one pass of each term's codes.
# Returns the unit of every item (code), each unit's group and subgroup,
# the sizes, the groups' names, the subgroups' labels and `first`, each
# unit's first item.
unit_codes <- function(terms, term_labels) {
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
  code <- nest_codes(outer, label$codes)
  nunit <- max(code)
  first <- match(seq_len(nunit), code)
  list(code = code, first = first, label = label, unit_grp = as.integer(grp$codes[first]),
       unit_sub = if (!is.null(sub)) as.integer(sub[first]),
       ngrp = length(grp$levels), nsub = if (is.null(sub)) NA_integer_ else as.integer(max(sub)),
       nunit = as.integer(nunit), grp_levels = grp$levels, sub_labels = sub_labels)
}

# The coded design of a table of counts for the engine (comptest.R:
# list(input, levels), as records_coded gives it, and `counts`, which
# words a refusal of its counts: refuse_counts). `table` is count_table's
# (or long counts' entries), `units` unit_codes', row_unit the unit of
# each row of the table (0: left out), cat_levels the names of its
# columns; `counts` list(name, cat_label, place(at) the place `at` of a
# count in words, value(at) its count).
table_coded <- function(table, units, row_unit, cat_levels, unit_labels, counts,
                        by_entry = FALSE) {
  input <- c(list(form = "table"), table[c("layout", "ptr", "row", "col", "x")],
             list(nrow = as.integer(table$nrow), ncol = as.integer(table$ncol),
                  ncat = as.integer(table$ncol), row_unit = row_unit,
                  unit_grp = units$unit_grp, unit_sub = units$unit_sub,
                  ngrp = as.integer(units$ngrp), nsub = units$nsub, nunit = units$nunit,
                  by_entry = by_entry))
  list(input = input[!vapply(input, is.null, NA)],
       levels = list(cat = cat_levels, grp = units$grp_levels,
                     sub_labels = units$sub_labels, unit_labels = unit_labels),
       counts = counts)
}

# The coded design of a matrix response M (table_coded). Only the units
# are coded here, one item a row; the entries go to the engine as M holds
# them.
matrix_codes <- function(M, cl, env, formula, design, na.action, data,
                         data_label = "data") {
  name <- design$labels[1L]
  tab <- count_table(M, name)
  units <- matrix_units(cl, env, formula, design$labels, na.action, tab$nrow, data)
  row <- units$row
  labels <- if (!tab$own_rows) row else tab$rownames[row]
  if (anyDuplicated(labels))
    stop(sprintf("'%s' has two rows named %s: each row is one unit", name,
                 dQuote(labels[anyDuplicated(labels)], FALSE)), call. = FALSE)
  check_rows_match(tab, data, name, data_label)
  cats <- if (is.null(tab$colnames)) as.character(seq_len(tab$ncol)) else tab$colnames
  if (anyDuplicated(cats))
    stop(sprintf("'%s' has two columns named %s: each column is one category", name,
                 dQuote(cats[anyDuplicated(cats)], FALSE)), call. = FALSE)
  terms <- c(list(units$frame[[1L]]), if (design$depth == 2L) list(units$frame[[2L]]),
             list(labels))
  u <- unit_codes(terms, design$labels[-1L])
  row_unit <- integer(tab$nrow)
  row_unit[row] <- u$code
  nrow <- tab$nrow
  cell <- function(at) c((at - 1) %% nrow + 1, (at - 1) %/% nrow + 1)
  counts <- list(name = name, cat_label = name,
                 place = function(at) { k <- cell(at); sprintf("%s[%d, %d]", name, k[1L], k[2L]) },
                 value = function(at) { k <- cell(at); tab$value(k[1L], k[2L]) })
  table_coded(tab, u, row_unit, cats, as.character(labels[u$first]), counts)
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

# The coded design of long counts (table_coded): `records` the model
# frame of the formula with the column "(counts)" (comptest_records), one
# row per cell, `name` the counts as the call gives them. The rows go to
# the engine as the entries of a units x categories table (row: the unit,
# column: the category), whose rows of the same cell add up; their counts
# are named by their row.
long_codes <- function(records, design, name = "counts") {
  n <- records[["(counts)"]]
  terms <- as.list(records[seq_len(design$depth) + 1L])
  labels <- design$labels
  cat <- as_codes(records[[1L]], labels[1L])
  if (design$depth == 1L) terms <- c(terms, terms)    # each group one unit
  u <- unit_codes(terms, labels[-1L])
  table <- list(layout = "entries", row = u$code - 1L, col = cat$codes - 1L, x = n,
                nrow = u$nunit, ncol = length(cat$levels))
  rows <- function(k) rownames(records)[k]
  counts <- list(name = name, cat_label = labels[1L],
                 place = function(at) sprintf("%s[%s]", name, rows(at)),
                 value = function(at) n[at])
  table_coded(table, u, seq_len(u$nunit), cat$levels,
              u$label$levels[u$label$codes[u$first]], counts, by_entry = TRUE)
}

# Stops for the engine's refusal of a table of counts (the plan's refused
# and fault: src/rapi/engine.cpp) in the words of check_counts: a bad
# count, the total of the records reaching 2^53, a unit whose counts are
# all 0, or a single category with records. Other refusals are left to
# refuse_design (comptest.R).
refuse_counts <- function(plan, coded) {
  w <- coded$counts
  if (identical(plan$refused, "single_category"))
    stop_single_category(sprintf(
      "'%s' has a single category with records, %s: at least two categories are needed",
      w$cat_label, dQuote(coded$levels$cat[plan$design$kept_cat[1L]], FALSE)))
  if (!identical(plan$refused, "counts")) return(invisible(NULL))
  f <- plan$fault
  if (f$what == "empty")
    stop(sprintf("unit %s has no records: all its counts in '%s' are 0",
                 dQuote(coded$levels$unit_labels[f$at], FALSE), w$name), call. = FALSE)
  if (f$what == "total") {
    at <- if (is.na(f$at)) "" else
      sprintf(" at %s, which is %s", w$place(f$at), count_text(w$value(f$at)))
    stop(sprintf(paste0("'%s' must hold fewer than 2^53 = 9007199254740992 records in all:",
                        " its counts reach that total%s"), w$name, at), call. = FALSE)
  }
  v <- w$value(f$at)
  what <- if (is.na(v)) "counts, not missing values" else if (!is.finite(v)) "finite counts"
          else if (v < 0) "counts >= 0" else if (v != floor(v)) "whole counts"
          else "counts below 2^53"
  stop(sprintf("'%s' must hold %s: %s is %s", w$name, what, w$place(f$at), count_text(v)),
       call. = FALSE)
}
