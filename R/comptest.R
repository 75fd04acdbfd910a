# comptest(): permutation tests of differences in category composition for
# records nested in units, subgroups and groups.

# The null models: how deep the formula's nesting must be, the formula shape,
# and what each permutation does.
null_models <- list(
  between = list(depth = 1L, shape = "category ~ group",
                 text = "category labels shuffled among all records"),
  across = list(depth = 2L, shape = "category ~ group / unit",
                text = "whole units dealt out at random among the groups"),
  within = list(depth = 2L, shape = "category ~ group / unit",
                text = "category labels shuffled among the records of each group"),
  acrosswithin = list(depth = 3L, shape = "category ~ group / subgroup / unit",
                      text = "whole units dealt out at random among the subgroups of each group")
)

# The response and the nested terms of `category ~ a / b / c`, outermost
# first. Parentheses only group, and R's formula algebra nests the right
# operand of `/` in every variable of its left one, so any arrangement of
# `/` and parentheses over the terms x1, ..., xk in this order
# (x1 / x2 / x3, x1 / (x2 / x3), (x1 / x2) / x3, (x1 / x2)) expands to the
# same chain x1, x1:x2, x1:x2:x3: one nesting, read left to right. The terms
# are therefore the leaves of the tree of `/` and `(`, in order.
design_terms <- function(formula) {
  shape <- function()
    stop(sprintf(paste("'formula' must be category ~ group, category ~ group / unit",
                       "or category ~ group / subgroup / unit, not %s"),
                 if (inherits(formula, "formula")) deparse_one(formula)
                 else paste("an object of class", class(formula)[1L])),
         call. = FALSE)
  if (!inherits(formula, "formula") || length(formula) != 3L) shape()
  operators <- c("+", "-", "*", "/", ":", "^", "%in%", "|", "(", "~")
  is_leaf <- function(e)
    (is.name(e) && !identical(e, as.name("."))) ||
      (is.call(e) && !(deparse_one(e[[1L]]) %in% operators))
  unwrap <- function(e) {
    while (is.call(e) && identical(e[[1L]], as.name("(")) && length(e) == 2L)
      e <- e[[2L]]
    e
  }
  leaves <- function(e) {
    e <- unwrap(e)
    if (is.call(e) && identical(e[[1L]], as.name("/")) && length(e) == 3L)
      return(c(leaves(e[[2L]]), leaves(e[[3L]])))
    list(e)
  }
  terms <- leaves(formula[[3L]])
  all_terms <- c(list(unwrap(formula[[2L]])), terms)
  if (length(terms) > 3L || !all(vapply(all_terms, is_leaf, NA))) shape()
  labels <- vapply(all_terms, deparse_one, "")
  if (anyDuplicated(labels)) shape()
  list(labels = labels, depth = length(terms))
}

# Chooses and checks the null model against the depth of the formula.
match_null <- function(null, depth, formula, given) {
  if (!given) {
    if (depth == 2L)
      stop(sprintf(paste("'formula' %s nests units in groups: choose",
                         "null = \"across\" or null = \"within\""),
                   deparse_one(formula)), call. = FALSE)
    return(if (depth == 1L) "between" else "acrosswithin")
  }
  if (!is.character(null) || length(null) != 1L || !(null %in% names(null_models)))
    stop(sprintf("'null' must be one of %s, not %s",
                 paste(dQuote(names(null_models), FALSE), collapse = ", "),
                 show_value(null)), call. = FALSE)
  if (null_models[[null]]$depth != depth)
    stop(sprintf("null = \"%s\" needs a formula %s, not %s", null,
                 null_models[[null]]$shape, deparse_one(formula)), call. = FALSE)
  null
}

# Every variable of the formula must be found in `data` or in the formula's
# environment.
check_variables <- function(formula, data) {
  env <- environment(formula)
  if (is.null(env)) env <- parent.frame(2L)
  for (v in all.vars(formula)) {
    found <- (!is.null(data) && v %in% names(data)) ||
      exists(v, envir = env, inherits = TRUE)
    if (!found)
      stop(sprintf("variable '%s' of 'formula' not found%s", v,
                   if (is.null(data)) "" else " in 'data'"), call. = FALSE)
  }
}

# Records after na.action: stops if missing values took away every record of
# a group that the data has.
check_lost_groups <- function(frame, kept, label) {
  g_all <- frame[[2L]]
  g_kept <- kept[[2L]]
  had <- unique(as.character(g_all[!is.na(g_all)]))
  lost <- setdiff(had, unique(as.character(g_kept)))
  if (length(lost))
    stop(sprintf("group %s of '%s' has no records left after removing records with missing values",
                 dQuote(lost[1L], FALSE), label), call. = FALSE)
}

comptest <- function(formula, data, null = c("between", "across", "within", "acrosswithin"),
                     nperm = 999, keep = FALSE, subset, na.action) {
  cl <- match.call()
  design <- design_terms(formula)
  null <- match_null(null, design$depth, formula, !missing(null))
  nperm <- check_nperm(nperm)
  keep <- check_flag(keep, "keep")
  if (!missing(data) && !is.null(data) && !is.list(data) && !is.environment(data))
    stop(sprintf("'data' must be a data frame, not %s", class(data)[1L]), call. = FALSE)
  check_variables(formula, if (missing(data) || is.environment(data)) NULL else data)

  # The records, with subset applied and missing values kept for now.
  mf <- match.call(expand.dots = FALSE)
  mf <- mf[c(1L, match(c("data", "subset"), names(mf), 0L))]
  mf$formula <- formula
  mf$na.action <- quote(stats::na.pass)
  mf$drop.unused.levels <- FALSE
  mf[[1L]] <- quote(stats::model.frame)
  frame <- tryCatch(eval(mf, parent.frame()), error = function(e)
    stop(sprintf("cannot form the records of 'formula': %s", conditionMessage(e)),
         call. = FALSE))
  labels <- design$labels
  for (k in seq_along(frame)) {
    x <- frame[[k]]
    if (!is.atomic(x) || !is.null(dim(x)))
      stop(sprintf("variable '%s' must be a factor, a character or an integer vector, not %s",
                   labels[k], if (is.null(dim(x))) class(x)[1L] else "a matrix"),
           call. = FALSE)
  }

  # Missing values, by na.action (na.omit unless given).
  if (missing(na.action) || is.null(na.action)) na.action <- stats::na.omit
  na.action <- match.fun(na.action)
  records <- frame
  if (anyNA(frame, recursive = TRUE)) {
    records <- na.action(frame)
    if (!is.data.frame(records) || anyNA(records, recursive = TRUE))
      stop("'na.action' left records with missing values", call. = FALSE)
    check_lost_groups(frame, records, labels[2L])
  }
  nrec <- nrow(records)
  if (nrec == 0L) stop("no records left to test", call. = FALSE)
  check_int_size(nrec, "the number of records")

  # Codes: categories and groups by their own levels, lower levels nested.
  cat <- as_codes(records[[1L]], labels[1L])
  grp <- as_codes(records[[2L]], labels[2L])
  ncat <- length(cat$levels)
  ngrp <- length(grp$levels)
  if (ngrp < 2L)
    stop(sprintf("'%s' has a single group, %s: at least two groups are needed",
                 labels[2L], dQuote(grp$levels[1L], FALSE)), call. = FALSE)
  if (ncat < 2L)
    stop(sprintf("'%s' has a single category, %s: at least two categories are needed",
                 labels[1L], dQuote(cat$levels[1L], FALSE)), call. = FALSE)
  sub <- unit <- NULL
  if (design$depth == 2L) {
    unit <- nest_codes(grp$codes, as_codes(records[[3L]], labels[3L])$codes)
  } else if (design$depth == 3L) {
    sub <- nest_codes(grp$codes, as_codes(records[[3L]], labels[3L])$codes)
    unit <- nest_codes(sub, as_codes(records[[4L]], labels[4L])$codes)
  }
  codes <- list(cat = as.integer(cat$codes), ncat = as.integer(ncat),
                grp = as.integer(grp$codes), ngrp = as.integer(ngrp),
                sub = as.integer(sub), nsub = if (is.null(sub)) NA_integer_ else max(sub),
                unit = as.integer(unit),
                nunit = if (is.null(unit)) NA_integer_ else max(unit),
                nrec = as.integer(nrec))
  # Count tables of rows (groups, or units) by categories are indexed with
  # 32-bit integers.
  table_rows <- if (is.null(unit)) ngrp else codes$nunit
  check_int_size(as.double(table_rows) * ncat, sprintf("the number of cells of the %s by categories table",
                                                 if (is.null(unit)) "groups" else "units"))
  if (keep) check_int_size((nperm + 1) * ncat,
                           "the number of kept values, (nperm + 1) x categories")

  check_test_storage(null, codes, if (keep) nperm else 0L, nperm)

  # The observed variances (and, with keep, the permuted ones) from the entry
  # point ending in 1; the counts from the one ending in 2.
  rows <- run_rows(null, codes, if (keep) nperm else 0L)
  count <- run_counts(null, codes, nperm)
  V <- rows[1L, ]
  f <- observed_frequencies(null, codes)
  tstat <- summary_statistics(V, f)

  # The engine gives a count NaN where its observed value is NaN (nothing
  # can be counted against it); any other NaN marks a failed call.
  observed <- c(V, tstat)
  undefined <- is.nan(observed)
  check_native(count[!undefined], native_name(null, "2"))
  count[undefined] <- NA_real_
  p <- (count + 1) / (nperm + 1)
  p[undefined] <- NA_real_     # an undefined statistic has no p-value
  names(V) <- cat$levels
  names(tstat) <- c("T1", "T2", "T3")
  names(count) <- names(p) <- c(cat$levels, names(tstat))
  perm <- NULL
  if (keep) {
    perm <- rows[-1L, , drop = FALSE]
    dimnames(perm) <- list(NULL, cat$levels)
  }
  roles <- c("category", "group", if (design$depth == 3L) "subgroup",
             if (design$depth >= 2L) "unit")
  sizes <- c(records = nrec, groups = ngrp,
             subgroups = if (is.null(sub)) NA_integer_ else codes$nsub,
             units = if (is.null(unit)) NA_integer_ else codes$nunit,
             categories = ncat)
  structure(list(
    V = V, p.value = p[seq_len(ncat)],
    T = tstat, T.p.value = p[ncat + 1:3],
    count = count, nperm = nperm, null = null,
    formula = formula, variables = stats::setNames(labels, roles),
    sizes = sizes, perm = perm, call = cl),
    class = "comptest")
}

# Calls the entry point of the null model ending in `form` ("1" or "2") on the
# codes, in the argument order the entry points share: cat, ncat, grp, ngrp,
# then the levels the design has (sub, nsub; unit, nunit), nrec, npermut and
# the output.
run_native <- function(null, form, codes, npermut, res, check = TRUE) {
  a <- codes
  levels <- switch(null,
    between = list(),
    across = , within = list(a$unit, a$nunit),
    acrosswithin = list(a$sub, a$nsub, a$unit, a$nunit))
  name <- native_name(null, form)
  args <- c(list(name, a$cat, a$ncat, a$grp, a$ngrp), levels,
            list(a$nrec, as.integer(npermut), res = res, PACKAGE = "compperm"))
  res <- do.call(.C, args)$res
  if (check) check_native(res, name) else res
}

# Rows 0..nperm of per-category variances: row 0 observed, row k permutation k.
# testinter1 performs npermut - 1 permutations, so it is asked for nperm + 1.
run_rows <- function(null, codes, nperm) {
  npermut <- if (null == "between") nperm + 1L else nperm
  res <- run_native(null, "1", codes, npermut, double((nperm + 1) * codes$ncat))
  matrix(res, nrow = nperm + 1L, ncol = codes$ncat, byrow = TRUE)
}

# Counts of permutations at or above the observed value: categories, then T1,
# T2, T3.
# Positions whose observed value is NaN come back NaN: the caller checks the
# others.
run_counts <- function(null, codes, nperm)
  run_native(null, "2", codes, nperm, double(codes$ncat + 3L), check = FALSE)

native_name <- function(null, form)
  paste0(c(between = "testinter", across = "testacross", within = "testwithin",
           acrosswithin = "testacrosswithin")[[null]], form)

# The category frequencies that the summary statistics take, summed in the
# order the native tests sum them, so that the statistics shown are the ones
# the permutations were compared with.
#  - between, across: f_j = sum over groups g of n_gj / n, the share of
#    category j in all records;
#  - within, acrosswithin: F_j = sum over groups of f_gj n_g, where f_gj is
#    the share of category j in group g summed over the rows of the group's
#    table (units, or subgroups); F_j is thus the number of records of j.
observed_frequencies <- function(null, codes) {
  ncat <- codes$ncat
  ngrp <- codes$ngrp
  nrec <- codes$nrec
  if (null %in% c("between", "across")) {
    x <- matrix(tabulate(codes$grp + ngrp * (codes$cat - 1L), ngrp * ncat), ngrp, ncat)
    f <- numeric(ncat)
    for (g in seq_len(ngrp)) f <- f + x[g, ] / nrec
    return(f)
  }
  # Rows of each group's table: units (within) in the order in which they
  # first occur among the group's records, or subgroups (acrosswithin) in
  # the order of their codes.
  row <- if (null == "within") codes$unit else codes$sub
  nrow <- max(row)
  first <- match(seq_len(nrow), row)
  row_group <- codes$grp[first]
  ord <- order(row_group, if (null == "within") first else seq_len(nrow))
  rank <- integer(nrow)
  rank[ord] <- sequence(tabulate(row_group, ngrp)[unique(row_group[ord])])
  x <- matrix(tabulate(row + nrow * (codes$cat - 1L), nrow * ncat), nrow, ncat)
  n_g <- tabulate(codes$grp, ngrp)
  fg <- matrix(0, ngrp, ncat)
  for (at in split(seq_len(nrow), rank)) {   # the r-th row of every group at once
    g <- row_group[at]
    fg[g, ] <- fg[g, , drop = FALSE] + x[at, , drop = FALSE] / n_g[g]
  }
  f <- numeric(ncat)
  for (g in seq_len(ngrp)) f <- fg[g, ] * n_g[g] + f
  f
}

# T1 = sum V_j / f_j, T2 = sum (ln(1 / f_j) V_j) / (1 - f_j), T3 = sum V_j,
# over the categories with f_j > 0, in category order.
summary_statistics <- function(V, f) {
  t1 <- t2 <- t3 <- 0
  for (j in seq_along(V)) {
    if (!is.na(f[j]) && f[j] > 0) {
      t1 <- t1 + V[j] / f[j]
      t2 <- t2 + (log(1 / f[j]) * V[j]) / (1 - f[j])
      t3 <- t3 + V[j]
    }
  }
  unname(c(t1, t2, t3))
}
