# comptest(): permutation tests of differences in category composition for
# records nested in units, subgroups and groups.

# The null models and what each needs: null-models.R.

# The response and the nested terms of `category ~ a / b / c`, outermost
# first. Parentheses only group, and R's formula algebra nests the right
# operand of `/` in every variable of its left one, so any arrangement of
# `/` and parentheses over the terms x1, ..., xk in this order
# (x1 / x2 / x3, x1 / (x2 / x3), (x1 / x2) / x3, (x1 / x2)) expands to the
# same chain x1, x1:x2, x1:x2:x3: one nesting, read left to right. The terms
# are therefore the leaves of the tree of `/` and `(`, in order.
design_terms <- function(formula) {
  if (!inherits(formula, "formula") || length(formula) != 3L) formula_shape(formula)
  terms <- term_leaves(formula[[3L]], list())
  all_terms <- c(list(unwrap_parens(formula[[2L]])), terms)
  if (length(terms) > 3L) formula_shape(formula)
  labels <- character(length(all_terms))
  for (k in seq_along(all_terms)) {
    if (!is_term_leaf(all_terms[[k]])) formula_shape(formula)
    labels[k] <- term_label(all_terms[[k]])
  }
  if (anyDuplicated(labels)) formula_shape(formula)
  list(labels = labels, depth = length(terms), terms = all_terms)
}

# Stops: `formula` is not of a shape design_terms() reads.
formula_shape <- function(formula)
  stop(sprintf(paste("'formula' must be category ~ group, category ~ group / unit",
                     "or category ~ group / subgroup / unit, not %s"),
               if (inherits(formula, "formula")) deparse_one(formula)
               else paste("an object of class", class(formula)[1L])),
       call. = FALSE)

# The operators of R's formula algebra: a call of one of them is no term.
formula_operators <- c("+", "-", "*", "/", ":", "^", "%in%", "|", "(", "~")

# Whether e is a term: a name other than `.`, or a call of a function that
# is not an operator of the formula algebra (log(x), factor(x)).
is_term_leaf <- function(e)
  (is.name(e) && !identical(e, quote(.))) ||
    (is.call(e) && !(is.name(e[[1L]]) && as.character(e[[1L]]) %in% formula_operators))

# e without the parentheses around it.
unwrap_parens <- function(e) {
  while (is.call(e) && identical(e[[1L]], quote(`(`)) && length(e) == 2L) e <- e[[2L]]
  e
}

# The leaves of the tree of `/` (and parentheses) of e, in order, after
# those in `out`.
term_leaves <- function(e, out) {
  e <- unwrap_parens(e)
  if (is.call(e) && identical(e[[1L]], quote(`/`)) && length(e) == 3L)
    return(term_leaves(e[[3L]], term_leaves(e[[2L]], out)))
  c(out, list(e))
}

# The formula as a formula: a character string is read as lm() reads one,
# by as.formula() in the caller's frame `env`, where its variables are
# then looked up (a string has no environment of its own).
read_formula <- function(formula, env) {
  if (!is.character(formula) || length(formula) != 1L || is.na(formula)) return(formula)
  tryCatch(stats::as.formula(formula, env = env), error = function(e)
    stop(sprintf("cannot read 'formula' = \"%s\" as a formula: %s", formula,
                 conditionMessage(e)), call. = FALSE))
}

# A term as deparse() writes it: a syntactic name is its own text (read
# directly, deparse() being the slower way to the same string), anything
# else deparsed in one line (a non-syntactic name in backquotes).
term_label <- function(e) {
  if (is.name(e)) {
    s <- as.character(e)
    if (identical(make.names(s), s)) return(s)
  }
  deparse_one(e)
}

# Chooses and checks the null model against the depth of the formula: when
# `null` is not given (missing, NULL or the whole default vector, as
# match.arg() reads them), the one null model of that depth ("between" for
# one level, "acrosswithin" for three; two levels need a choice); when
# given, matched as match.arg() matches, so that unique abbreviations work.
match_null <- function(null, depth, formula, given) {
  choices <- eval(formals(comptest)$null)
  if (!given || is.null(null) || identical(null, choices)) {
    fits <- character(0)
    for (m in names(null_models)) if (null_models[[m]]$depth == depth) fits <- c(fits, m)
    if (length(fits) > 1L)
      stop(sprintf("'formula' %s nests units in groups: choose %s", deparse_one(formula),
                   paste(sprintf("null = \"%s\"", fits), collapse = " or ")),
           call. = FALSE)
    return(fits)
  }
  null <- match_choice(null, choices, "null")
  if (null_models[[null]]$depth != depth)
    stop(sprintf("null = \"%s\" needs a formula %s, not %s", null,
                 null_models[[null]]$shape, deparse_one(formula)), call. = FALSE)
  null
}

# The names that evaluating `e` looks up, as all.vars() finds them, except
# that in `x$name` and `x@name` only `x` is looked up: the name after the
# operator is a component, not a variable (all.vars() would return it).
looked_up <- function(e) {
  if (is.name(e)) return(if (nzchar(as.character(e))) as.character(e))
  if (!is.call(e)) return(NULL)
  if (is.name(e[[1L]]) && as.character(e[[1L]]) %in% c("$", "@")) return(looked_up(e[[2L]]))
  unique(unlist(lapply(as.list(e)[-1L], looked_up)))
}

# Every variable of the formula must be found in `data` or in the formula's
# environment (terms, design_terms()$terms: when all are columns of a data
# frame, they are found without a look).
check_variables <- function(formula, data, terms = NULL) {
  # Terms that are all columns of `data` are found.
  if (column_terms(data, terms)) return(invisible(NULL))
  env <- environment(formula)
  if (is.null(env)) env <- parent.frame(2L)
  for (v in looked_up(formula)) {
    found <- (!is.null(data) && v %in% names(data)) ||
      exists(v, envir = env, inherits = TRUE)
    if (!found)
      stop(sprintf("variable '%s' of 'formula' not found%s", v,
                   if (is.null(data)) "" else " in 'data'"), call. = FALSE)
  }
}

# Whether `data` is a data frame and every term (design_terms()$terms) the
# name of one of its columns.
column_terms <- function(data, terms) {
  if (is.null(terms) || !is.data.frame(data)) return(FALSE)
  columns <- names(data)
  for (e in terms)
    if (!is.name(e) || !(as.character(e) %in% columns)) return(FALSE)
  TRUE
}

# The value of `data`, forced here so that an object that does not exist
# stops at once naming 'data' (forced later, inside a handler, its promise
# would be left half-evaluated and R would warn of restarting it). The
# handler stops with its own error before any other sees the first one,
# as an exiting handler would, at less cost where nothing goes wrong.
read_data <- function(data)
  withCallingHandlers(data, error = function(e)
    stop(sprintf("cannot evaluate 'data': %s", conditionMessage(e)), call. = FALSE))

# The value of an argument written as an expression of the variables of
# `data`, as model.frame() evaluates `subset`: in `data`, then in `env`
# (the formula's environment); NULL for NULL. The expression is taken as
# written by the call (substitute() sees through the promises that a
# wrapper's `...` passes on), so no `..1` of another function's dots is
# ever evaluated away from them.
eval_argument <- function(expr, data, env, name) {
  if (is.null(expr)) return(NULL)
  tryCatch(if (is.null(data)) eval(expr, env) else eval(expr, data, env),
           error = function(e)
             stop(sprintf("cannot evaluate '%s' = %s in 'data' or the environment of 'formula': %s",
                          name, arg_label(expr, "its value"), conditionMessage(e)),
                  call. = FALSE))
}

# An argument as the call wrote it, for messages: a name or an expression
# in one line; a value that a call holds in place of an expression (as
# do.call() puts it there, a whole data frame perhaps) is not shown but
# named by `default`.
arg_label <- function(expr, default)
  if (is.name(expr)) as.character(expr) else if (is.call(expr)) deparse_one(expr) else default

# Records after na.action: stops if missing values took away every record of
# a group that the data has.
check_lost_groups <- function(frame, kept, label) {
  g_all <- frame[[2L]]
  g_kept <- kept[[2L]]
  had <- as.character(unique(g_all[!is.na(g_all)]))   # names of the groups, not of records
  lost <- setdiff(had, as.character(unique(g_kept)))
  if (length(lost))
    stop(sprintf("group %s of '%s' has no records left after removing records with missing values",
                 dQuote(lost[1L], FALSE), label), call. = FALSE)
}

# The test, top-down: check the arguments, read the records, code them, run
# the permutations, build the result.
comptest <- function(formula, data, null = c("between", "across", "within", "acrosswithin"),
                     nperm = 999, keep = FALSE, subset, na.action, seed = NULL,
                     progress = TRUE, adjust = c("holm", "minP", "none"),
                     method = c("auto", "records", "tables"), counts,
                     exact = "auto", effects = NULL, permutations = NULL) {
  cl <- match.call()
  formula <- read_formula(formula, parent.frame())
  data_label <- if (!missing(data)) arg_label(substitute(data), "data") else "data"
  data <- if (!missing(data)) read_data(data)
  # Bioconductor's containers (containers.R): their data frame, and for an
  # assay response the formula whose environment holds the assay.
  read <- container_data(data, formula, data_label)
  data <- read$data
  formula <- read$formula
  design <- design_terms(formula)
  # The arguments that are evaluated in `data`: `data` by value, `subset`
  # and `counts` as the call writes them (eval_argument).
  args <- as.call(list(quote(comptest), data = data,
                       subset = if (!missing(subset)) substitute(subset),
                       counts = if (!missing(counts)) substitute(counts)))
  env <- environment(formula)
  if (is.null(env)) env <- parent.frame()
  response <- response_form(formula, if (is.list(data) || is.environment(data)) data,
                            env, !is.null(args$counts))
  null_given <- !missing(null)
  if (!is.null(permutations)) {
    perm <- read_permutations(permutations, design$depth, response$form, null_given,
                              !missing(nperm))
    nperm <- perm$nperm
    if (!is.null(perm$null)) {
      null <- perm$null
      null_given <- TRUE
    }
  }
  null <- if (response$form == "records") match_null(null, design$depth, formula, null_given)
          else match_count_null(null, design$depth, formula, null_given, response$form)
  method <- match_choice(method, eval(formals(comptest)$method), "method")
  check_method(method, null)
  nperm <- check_nperm(nperm)
  keep <- check_flag(keep, "keep")
  seed <- check_seed(seed)
  progress <- check_flag(progress, "progress")
  adjust <- match_adjust(adjust)
  exact <- match_exact(exact)
  if (!is.null(effects)) effects <- check_flag(effects, "effects")
  if (!is.null(data) && !is.list(data) && !is.environment(data))
    stop(sprintf("'data' must be a data frame, not %s", class(data)[1L]), call. = FALSE)
  # Records whose terms are all columns of a data frame: their frame, the
  # columns as they stand (every variable is then found).
  columns <- if (response$form == "records" && is.null(args$subset))
               column_frame(data, design$terms)
  if (is.null(columns))
    check_variables(formula, if (is.environment(data)) NULL else data, design$terms)

  na.action <- if (!missing(na.action)) na.action
  if (response$form == "matrix") {
    coded <- cells_coded(matrix_codes(response$M, args, parent.frame(), formula, design,
                                      na.action, data, data_label))
    design <- matrix_design(design)
  } else {
    records <- comptest_records(args, parent.frame(), formula, design$labels, na.action,
                                design$terms, missing = response$form == "long",
                                frame = columns)
    coded <- if (response$form == "long")
               cells_coded(long_codes(records, design, arg_label(args$counts, "counts")))
             else records_coded(records, design)
  }
  if (is.null(seed)) seed <- draw_seed()
  # The engine decides the method, whether to enumerate (then nperm is the
  # number of arrangements), the effects and the storage, and measures the
  # observed values: one call, which runs a short run whole.
  run <- run_list(null, method, seed, nperm, exact, effects, keep || adjust == "minP",
                  coded$input$ncat)
  plan <- comptest_plan(coded, run, design$labels)
  if (identical(plan$refused, "missing_codes")) {
    # Records with missing values: na.action's records, planned again.
    coded <- records_coded(drop_missing(records, na.action, design$labels), design)
    plan <- comptest_plan(coded, run, design$labels)
    if (!is.null(plan$refused))
      stop("the engine found a missing code in records that na.action had left without",
           call. = FALSE)
  }
  codes <- plan_codes(plan, coded)
  check_permutable(null, codes, design$labels)
  enumeration <- list(enumerated = plan$enumerate, arrangements = plan$arrangements,
                      items = exact_items[[null]], floor = design_floor(null, codes)$floor)
  nperm <- plan$nperm
  if (keep) check_int_size((nperm + 1) * codes$ncat,
                           "the number of kept values, (nperm + 1) x categories")
  # min-P needs every permutation's row: the kept rows of the counted
  # permutations, dropped after the adjustment unless keep asks for them.
  if (adjust == "minP") check_minp_memory(nperm, codes$ncat)
  warn_unreachable(adjust, null, codes, nperm, enumeration, design$labels)
  out <- comptest_run(plan, coded$input, run, progress, codes, null)
  if (!is.null(out$effects)) codes$names <- level_names(codes)
  comptest_result(out, codes, design, null, nperm, seed, formula, cl, adjust, plan$method,
                  enumeration, keep)
}

# `permutations` as vegan takes it: a number of permutations (nperm), or a
# permute::how() design, read as the null model that permutes the same
# way. Free permutation of the units (a matrix response's rows, the unit
# term's units, or the records of category ~ group) is "across" (or
# "between" where the records are the units), with how()'s nperm; any
# other design (series, grids, plots, blocks) is refused saying what to
# write instead: blocks are the formula's outer groups of "acrosswithin".
read_permutations <- function(permutations, depth, form, null_given, nperm_given) {
  if (nperm_given)
    stop("give the number of permutations by 'nperm' or by 'permutations', not both",
         call. = FALSE)
  if (is.numeric(permutations) && length(permutations) == 1L && is.null(dim(permutations)))
    return(list(nperm = permutations, null = NULL))
  if (!inherits(permutations, "how"))
    stop(sprintf(paste("'permutations' must be a number of permutations or a",
                       "permute::how() design, not %s"),
                 if (is.numeric(permutations)) "a matrix or vector of numbers"
                 else class(permutations)[1L]), call. = FALSE)
  if (null_given)
    stop("give the null model by 'null' or by a how() in 'permutations', not both",
         call. = FALSE)
  within <- permutations$within$type
  if (!identical(within, "free") || !identical(permutations$plots$type, "none"))
    stop(sprintf(paste("'permutations' = how() permutes %s: the null models here deal",
                       "the units freely (how() of type \"free\", null = \"across\")",
                       "or within groups (null = \"acrosswithin\")"),
                 if (!identical(within, "free")) sprintf("within by type \"%s\"", within)
                 else sprintf("whole plots by type \"%s\"", permutations$plots$type)),
         call. = FALSE)
  # Strata of plots that are not permuted restrict the units to their
  # plots, as blocks do.
  if (!is.null(permutations$blocks) || !is.null(permutations$plots$strata))
    stop(paste("'permutations' = how(blocks = ) is not read: write the blocks as the",
               "formula's outer term, M ~ block / group (or category ~ block / group /",
               "unit), with null = \"acrosswithin\", which deals the units among the",
               "groups of each block"), call. = FALSE)
  units <- if (form == "matrix") depth + 1L else depth
  if (units > 2L)
    stop(paste("'permutations' = how() permutes the units freely, which fits",
               "category ~ group / unit or M ~ group (null = \"across\"); for units",
               "in subgroups use null = \"acrosswithin\""), call. = FALSE)
  list(nperm = permutations$nperm, null = if (units == 1L) "between" else "across")
}

# The run as the engine takes it (engine.R): the null model, the method
# asked for ("auto" or one that serves it), the seed, nperm, exact and
# effects (NA where the engine decides), whether the permuted rows are
# kept, and local_ns: a run estimated below chunk_local_ns is done in the
# plan's own call, as chunk_plan() would run it as one local chunk, unless
# its kept rows (at most max(nperm, enumerated) + 1 by at most ncat, the
# input's categories) could pass memory_check_bytes, whose memory R checks
# first. The memory available is left to the plan (comptest_plan).
run_list <- function(null, method, seed, nperm, exact, effects, rows, ncat) {
  most <- if (isTRUE(exact)) exact_max() else if (isFALSE(exact)) nperm else max(nperm, 1e4)
  local <- !rows || 16 * (max(nperm, most) + 1) * as.double(ncat) <= memory_check_bytes
  list(null = null, method = method, seed = seed, nperm = nperm,
       exact = if (is.logical(exact)) exact else NA,
       exact_max = if (isTRUE(exact)) most else 1e6,
       effects = if (is.null(effects)) NA else effects, keep_rows = rows,
       available = NA_real_, local_ns = if (local) chunk_local_ns else 0)
}

# The engine's plan of the run (engine.R) on `coded` (records_coded,
# cells_coded), its refusals worded with the design's labels. The plan is
# made without the memory available, which is read only where the plan's
# storage passes memory_check_bytes: then, for "auto", the plan is made
# again knowing it, so that a method beyond it is left out while another
# fits.
comptest_plan <- function(coded, run, labels) {
  plan <- engine(coded$input, run)
  if (!is.null(plan$refused)) {
    refuse_design(plan, coded, labels)
    return(plan)
  }
  if (run$method == "auto" && !isTRUE(plan$ran) &&
      plan$storage$bytes > memory_check_bytes) {
    run$available <- memory_available()
    if (!is.na(run$available)) plan <- engine(coded$input, run)
  }
  plan
}

# Stops for a design the engine refused in words that need the design's
# labels: one group or one category with records (the latter of class
# "compperm_single_category", stop_single_category). Records with missing
# codes ("missing_codes") are left to the caller, which handles them by
# na.action.
refuse_design <- function(plan, coded, labels) {
  if (identical(coded$input$form, "table")) refuse_counts(plan, coded)
  d <- plan$design
  switch(plan$refused,
    single_group =
      stop(sprintf("'%s' has a single group, %s: at least two groups are needed",
                   labels[2L], dQuote(coded$levels$grp[d$kept_grp[1L]], FALSE)),
           call. = FALSE),
    single_category =
      stop_single_category(sprintf(
        "'%s' has a single category, %s: at least two categories are needed",
        labels[1L], dQuote(coded$levels$cat[d$kept_cat[1L]], FALSE))),
    missing_codes = invisible(NULL),
    stop(sprintf("the engine refused the records of 'formula': %s", plan$refused),
         call. = FALSE))
}

# The records as the engine takes them (engine.R): list(input, levels).
# input holds each variable's codes (a factor's as they are, other values
# coded by as_codes, which orders them the same in every locale) with
# their numbers of levels, not nested: the engine nests subgroups in groups
# and units in subgroups (or groups) as nest_codes() numbers them, and
# drops categories and groups without records. levels holds each
# variable's labels by code, to name what the plan's design keeps.
records_coded <- function(records, design) {
  labels <- design$labels
  depth <- design$depth
  coded <- vector("list", depth + 1L)
  for (k in seq_len(depth + 1L)) {
    x <- .subset2(records, k)
    coded[[k]] <- if (is.factor(x)) list(codes = x, levels = attr(x, "levels"))
                  else as_codes(x, labels[k])
  }
  sub <- if (depth == 3L) coded[[3L]]
  unit <- if (depth >= 2L) coded[[depth + 1L]]
  list(input = list(form = "records", cat = coded[[1L]]$codes,
                    ncat = length(coded[[1L]]$levels), grp = coded[[2L]]$codes,
                    ngrp = length(coded[[2L]]$levels), sub = sub$codes,
                    nsub = if (is.null(sub)) NA_integer_ else length(sub$levels),
                    unit = unit$codes,
                    nunit = if (is.null(unit)) NA_integer_ else length(unit$levels),
                    nrec = .row_names_info(records, 2L), nested = FALSE),
       levels = list(cat = coded[[1L]]$levels, grp = coded[[2L]]$levels,
                     sub = sub$levels, unit = unit$levels))
}

# A count design as the engine takes it: its units' cells (cells_codes,
# counts.R), numbered by R, with the labels of their categories, groups,
# subgroups and units.
cells_coded <- function(cells) {
  if (!is.null(cells$input)) return(cells)     # a table of counts (table_coded)
  input <- cells[c("cell_unit", "cell_cat", "cell_count", "unit_grp", "unit_sub", "ncat",
                   "ngrp", "nsub", "nunit")]
  input$form <- "cells"
  list(input = input,
       levels = list(cat = cells$levels, grp = cells$grp_levels,
                     sub_labels = cells$sub_labels, unit_labels = cells$units))
}

# What R needs of the design the engine formed, for its checks, words and
# result: form ("records" or "cells"), the sizes (ncat, ngrp, nsub, nunit:
# NA for a level the design lacks; nrec, ncell), the categories' and
# groups' names (levels, grp_levels), each unit's group and subgroup and
# each subgroup's group (unit_grp, unit_sub, sub_grp), and what names the
# levels of the effects (level_names) and the bins of the deal
# (deal_bins): the coded input and its labels.
plan_codes <- function(plan, coded) {
  d <- plan$design
  s <- d$sizes
  records <- identical(coded$input$form, "records")
  level <- function(n) if (is.na(n)) NA_integer_ else as.integer(n)
  kept <- function(x, k) if (is.null(k)) x else x[k]
  list(form = if (records) "records" else "cells", ncat = as.integer(s[["categories"]]),
       ngrp = as.integer(s[["groups"]]), nsub = level(s[["subgroups"]]),
       nunit = level(s[["units"]]),
       nrec = if (records) as.integer(s[["records"]]) else s[["records"]],
       ncell = s[["cells"]], levels = kept(coded$levels$cat, d$kept_cat),
       grp_levels = kept(coded$levels$grp, d$kept_grp), unit_grp = d$unit_grp,
       unit_sub = d$unit_sub, sub_grp = d$sub_grp, unit_label = d$unit_label,
       sub_label = d$sub_label, unit_records = d$unit_records, input = coded$input,
       labels = coded$levels)
}

# The records of the arguments in the call `cl`: `data` (evaluated in
# `env`), and `subset` and `counts` as written, evaluated in `data` and the
# formula's environment (eval_argument). The model frame of `formula` with
# `subset` applied, then records with missing values handled by na.action
# (na.omit unless given). Every variable must be an atomic vector, and no
# group that the data has may lose all its records. `frame`, where given,
# is column_frame()'s frame of the terms, which the caller formed already.
comptest_records <- function(cl, env, formula, labels, na.action, terms = NULL,
                             missing = TRUE, frame = NULL) {
  if (is.null(frame)) {
    data <- eval(cl$data, env)
    if (is.null(cl$subset) && is.null(cl$counts)) frame <- column_frame(data, terms)
    if (is.null(frame)) frame <- model_frame(cl, data, env, formula)
  }
  for (k in seq_along(frame)) {
    x <- .subset2(frame, k)
    if (!is.atomic(x) || !is.null(dim(x)))
      stop(sprintf("variable '%s' must be a factor, a character or an integer vector, not %s",
                   labels[k], if (is.null(dim(x))) class(x)[1L] else "a matrix"),
           call. = FALSE)
  }
  # Long counts (the column "(counts)"): a missing count is an error, not a
  # record to drop.
  if (!is.null(.subset2(frame, "(counts)"))) {
    name <- arg_label(cl$counts, "counts")
    rows <- rownames(frame)
    check_counts(frame[["(counts)"]], name, function(k) sprintf("%s[%s]", name, rows[k]))
  }
  if (missing) return(drop_missing(frame, na.action, labels))
  n <- .row_names_info(frame, 2L)
  if (n == 0L) stop("no records left to test", call. = FALSE)
  check_int_size(n, "the number of records")
  frame
}

# The records of `frame` with missing values handled by na.action (na.omit
# unless given): no group that the data has may lose all its records, and
# some records must be left. (comptest() leaves the search for missing
# values to the engine, which refuses the codes of a missing value as it
# reads them, and comes here only then: a pass over every record in R
# costs about as much as the engine's whole reading of them.)
drop_missing <- function(frame, na.action, labels) {
  if (is.null(na.action)) na.action <- stats::na.omit
  na.action <- match.fun(na.action)
  records <- frame
  if (any_missing(frame)) {
    records <- na.action(frame)
    if (!is.data.frame(records) || anyNA(records, recursive = TRUE))
      stop("'na.action' left records with missing values", call. = FALSE)
    check_lost_groups(frame, records, labels[2L])
  }
  if (nrow(records) == 0L) stop("no records left to test", call. = FALSE)
  check_int_size(nrow(records), "the number of records")
  records
}

# Whether any record of the frame has a missing value, column by column:
# a factor by its codes (anyNA() of a factor forms is.na() of every record,
# several times the cost of reading the codes).
any_missing <- function(frame) {
  for (x in frame) if (anyNA(if (is.factor(x)) unclass(x) else x)) return(TRUE)
  FALSE
}

# The frame of the formula's terms (design_terms()$terms: the response,
# then the nested terms) taken as the columns of `data` as they stand,
# where model.frame() would give just that: `data` a data frame and every
# term the name of one of its columns (no subset, no counts: the caller
# sees to that). The columns are not copied, and the frame keeps the
# rows' names, as model.frame() does. NULL where the formula asks for more
# (an expression, a variable of the formula's environment), which
# model_frame() then evaluates.
column_frame <- function(data, terms) {
  if (is.null(terms) || !is.data.frame(data)) return(NULL)
  cols <- vector("list", length(terms))
  vars <- character(length(terms))
  for (k in seq_along(terms)) {
    if (!is.name(terms[[k]])) return(NULL)
    vars[k] <- as.character(terms[[k]])
    x <- .subset2(data, vars[k])
    if (is.null(x)) return(NULL)
    cols[[k]] <- x
  }
  # The rows' names as `data` holds them (.row_names_info(, 0L) keeps the
  # compact form of automatic names, which attr() would expand).
  attributes(cols) <- list(names = vars, class = "data.frame",
                           row.names = .row_names_info(data, 0L))
  cols
}

# The model frame of `formula` in `data` with the call's `subset` and
# `counts` (the column "(counts)"), every record kept (na.pass) and every
# level (drop.unused.levels = FALSE): comptest_records' general path.
model_frame <- function(cl, data, env, formula) {
  where <- environment(formula)
  if (is.null(where)) where <- env
  mf <- list(formula = formula, data = data,
             subset = eval_argument(cl$subset, data, where, "subset"),
             na.action = stats::na.pass, drop.unused.levels = FALSE)
  name <- if (!is.null(cl$counts)) arg_label(cl$counts, "counts")
  if (!is.null(name)) {
    n <- eval_argument(cl$counts, data, where, "counts")
    if (is.null(n))
      stop(sprintf("'counts' = %s is NULL: it must give the count of each row", name),
           call. = FALSE)
    mf$counts <- n
  }
  # The values go into the call itself, where model.frame() takes them as
  # they are.
  tryCatch(do.call(stats::model.frame, mf), error = function(e) {
    if (!is.null(name) && grepl("'(counts)'", conditionMessage(e), fixed = TRUE))
      stop(sprintf("'counts' = %s has %d values: it must give one count for each %s",
                   name, length(mf$counts),
                   if (is.data.frame(data)) sprintf("of the %d rows of 'data'", nrow(data))
                   else "value of the formula's variables"), call. = FALSE)
    stop(sprintf("cannot form the records of 'formula': %s", conditionMessage(e)),
         call. = FALSE)
  })
}

# Stops with `message` as an error of class "compperm_single_category":
# a design of one category has nothing to test, which comptest_pairwise
# reports for the pair and goes on.
stop_single_category <- function(message)
  stop(structure(class = c("compperm_single_category", "error", "condition"),
                 list(message = message, call = NULL)))

# The codes the .C entry points and the routines of one step (the seams
# of engine.R) take, nested by R: categories and groups numbered by their
# own levels, subgroups nested in groups and units in subgroups (or
# groups), with the sizes; `levels` names the categories. The numbering is
# the one the engine forms from records_coded()'s input, so the tests can
# hold comptest() to these routines: factor levels are taken as given, and
# other labels are ordered as the C locale orders them (see as_codes), so a
# seeded run is the same under every locale. At least two groups and two
# categories, and count tables whose cells fit 32-bit indices.
comptest_codes <- function(records, design) {
  labels <- design$labels
  cat <- as_codes(records[[1L]], labels[1L])
  grp <- as_codes(records[[2L]], labels[2L])
  ncat <- length(cat$levels)
  ngrp <- length(grp$levels)
  if (ngrp < 2L)
    stop(sprintf("'%s' has a single group, %s: at least two groups are needed",
                 labels[2L], dQuote(grp$levels[1L], FALSE)), call. = FALSE)
  if (ncat < 2L)
    stop_single_category(sprintf(
      "'%s' has a single category, %s: at least two categories are needed",
      labels[1L], dQuote(cat$levels[1L], FALSE)))
  sub <- unit <- NULL
  if (design$depth == 2L) {
    unit <- nest_codes(grp$codes, as_codes(records[[3L]], labels[3L])$codes)
  } else if (design$depth == 3L) {
    sub <- nest_codes(grp$codes, as_codes(records[[3L]], labels[3L])$codes)
    unit <- nest_codes(sub, as_codes(records[[4L]], labels[4L])$codes)
  }
  codes <- list(form = "records", cat = as.integer(cat$codes), ncat = as.integer(ncat),
                grp = as.integer(grp$codes), ngrp = as.integer(ngrp),
                sub = as.integer(sub), nsub = if (is.null(sub)) NA_integer_ else max(sub),
                unit = as.integer(unit),
                nunit = if (is.null(unit)) NA_integer_ else max(unit),
                nrec = as.integer(nrow(records)), levels = cat$levels)
  # The engine's count tables of groups by categories are indexed with 32-bit
  # integers (units and subgroups are held by their non-zero cells only).
  check_int_size(as.double(ngrp) * ncat,
                 "the number of cells of the groups by categories table")
  codes
}

# The "comptest" object of a run: observed values, counts and p-values
# (count + 1) / (nperm + 1), named by category, then T1, T2, T3. An
# undefined statistic (NaN) has neither count nor p-value (NA). The
# categories' p-values adjusted by `adjust` (see adjust.R), min-P from the
# run's kept rows, which the result holds (perm) only where `keep` asks.
comptest_result <- function(run, codes, design, null, nperm, seed, formula, cl,
                            adjust, method, exact = NULL, keep = TRUE) {
  ncat <- codes$ncat
  V <- run$V
  tstat <- run$T
  count <- run$count
  # Under enumeration the nperm runs are every arrangement, the data's own
  # among them: p = count / nperm, exactly.
  enumerated <- isTRUE(exact$enumerated)
  p <- if (enumerated) count / nperm else (count + 1) / (nperm + 1)
  undefined <- is.nan(c(V, tstat))
  count[undefined] <- NA_real_
  p[undefined] <- NA_real_
  names(V) <- codes$levels
  names(tstat) <- c("T1", "T2", "T3")
  names(count) <- names(p) <- c(codes$levels, names(tstat))
  perm <- run$perm
  if (!is.null(perm)) dimnames(perm) <- list(NULL, codes$levels)
  roles <- c("category", "group", if (design$depth == 3L) "subgroup",
             if (design$depth >= 2L) "unit")
  sizes <- c(records = codes$nrec, groups = codes$ngrp, subgroups = codes$nsub,
             units = if (design$depth >= 2L) codes$nunit else NA, categories = ncat)
  p_cat <- p[seq_len(ncat)]
  variables <- design$labels
  names(variables) <- roles
  res <- list(
    V = V, p.value = p_cat,
    p.adjusted = adjust_pvalues(adjust, p_cat, V,
                                if (enumerated && !is.null(perm)) drop_observed_row(perm, V)
                                else perm),
    adjust = adjust, exact = exact,
    effects = effects_frame(run$effects, codes, null),
    T = tstat, T.p.value = p[ncat + 1:3],
    count = count, nperm = nperm, null = null, method = method, seed = seed,
    formula = formula, variables = variables,
    form = if (identical(codes$form, "cells")) "counts" else "records",
    sizes = sizes, perm = if (keep) perm, call = cl)
  class(res) <- "comptest"
  res
}
