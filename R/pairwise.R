# comptest_pairwise(): which pairs of groups differ. Each pair of groups is
# tested by comptest() under the same null model on the records (between)
# or units (across) of those two groups only; within each term (every
# category, then T1, T2, T3) the pairs' p-values are adjusted by Holm's
# method over the pairs.

# The seed of the pair of groups a < b (their positions among the groups)
# in a run with seed S: (S mod 2^53 + a * 2^32 + b) mod 2^53, formed
# exactly in doubles, 2^53 being the engine's seed limit. Distinct pairs
# of one run get distinct seeds.
pair_seed <- function(seed, a, b) {
  top <- engine_facts$seed_limit
  s <- seed %% top
  offset <- (a * 2^32 + b) %% top
  if (s >= top - offset) s - (top - offset) else s + offset
}

# The table: the design read as comptest() reads it (records, a matrix
# response, long counts; `subset` and the other arguments of `...`), each
# pair run by comptest() on the rows of `data` in its two groups, chosen by
# `subset`.
comptest_pairwise <- function(formula, data, null = c("between", "across", "within", "acrosswithin"),
                              nperm = 999, seed = NULL, ...) {
  design <- design_terms(formula)
  data <- if (!missing(data)) read_data(data)
  if (!is.null(data) && !is.list(data) && !is.environment(data))
    stop(sprintf("'data' must be a data frame, not %s", class(data)[1L]), call. = FALSE)
  env <- environment(formula)
  if (is.null(env)) env <- parent.frame()
  dots <- pass_on(substitute(list(...)), function(i) ...elt(i))
  response <- response_form(formula, if (is.list(data) || is.environment(data)) data, env,
                            !is.null(dots$counts))
  null <- if (response$form == "records") match_null(null, design$depth, formula, !missing(null))
          else match_count_null(null, design$depth, formula, !missing(null), response$form)
  if (!(null %in% c("between", "across")))
    stop(sprintf(paste("comptest_pairwise compares groups under null = \"between\" or",
                       "\"across\"; under \"%s\" the permutations stay inside each group",
                       "and do not compare groups with one another"), null), call. = FALSE)
  nperm <- check_nperm(nperm)
  seed <- check_seed(seed)
  if (is.null(seed)) seed <- draw_seed()
  check_variables(formula, if (is.environment(data)) NULL else data)
  # The rows of data (records, cells or units) that the call tests, and
  # each one's group.
  grp <- eval_argument(design$terms[[2L]], data, env, design$labels[2L])
  chosen <- chosen_rows(eval_argument(dots$subset, data, env, "subset"), length(grp))
  groups <- as_codes(grp[chosen], design$labels[2L])
  code <- rep(NA_integer_, length(grp))
  code[chosen] <- groups$codes
  groups <- groups$levels
  if (length(groups) < 3L)
    stop(sprintf("'%s' has %d groups: pairwise comparisons need at least three",
                 design$labels[2L], length(groups)), call. = FALSE)
  cats <- if (response$form == "matrix") matrix_categories(response$M)
          else {
            y <- eval_argument(design$terms[[1L]], data, env, design$labels[1L])
            as_codes(y[chosen & !is.na(y)], design$labels[1L])$levels
          }
  n <- length(groups)
  pairs <- do.call(cbind, lapply(seq_len(n - 1L), function(a) rbind(a, (a + 1L):n)))
  npair <- ncol(pairs)
  dots$subset <- NULL
  runs <- lapply(seq_len(npair), function(i) {
    a <- pairs[1L, i]
    b <- pairs[2L, i]
    pair <- paste(groups[a], "vs", groups[b])
    args <- c(list(formula = formula, data = data, null = null, nperm = nperm,
                   seed = pair_seed(seed, a, b), adjust = "none",
                   subset = !is.na(code) & (code == a | code == b)), dots)
    # A pair's own warning that its p-values cannot reach 0.05 is set
    # aside: what counts is Holm over the pairs (warn_pairs_unreachable).
    # A pair whose records hold one category has nothing to test: NA.
    tryCatch(withCallingHandlers(do.call(comptest, args),
                                 compperm_unreachable = function(w) invokeRestart("muffleWarning")),
             compperm_single_category = function(e) {
               warning(sprintf("pair %s is not tested: %s; its rows are NA", dQuote(pair, FALSE),
                               conditionMessage(e)), call. = FALSE)
               list(seed = args$seed)
             })
  })
  # Every category of the tested rows, in the design's order (a matrix's
  # columns without records in any pair are left out, as comptest drops them).
  cats <- cats[cats %in% unlist(lapply(runs, function(res) names(res$V)))]
  terms <- c(cats, "T1", "T2", "T3")
  rows <- lapply(seq_len(npair), function(i) {
    a <- pairs[1L, i]
    b <- pairs[2L, i]
    res <- runs[[i]]
    tested <- !is.null(res$V)
    at <- match(cats, names(res$V))
    data.frame(pair = paste(groups[a], "vs", groups[b]), group1 = groups[a],
               group2 = groups[b], term = terms,
               observed = if (tested) c(unname(res$V)[at], unname(res$T)) else NA_real_,
               p.value = if (tested) c(unname(res$p.value)[at], unname(res$T.p.value))
                         else NA_real_,
               seed = res$seed, least = if (tested) run_floor(res$exact, res$nperm) else NA_real_,
               bound = if (tested) res$exact$floor else NA_real_, stringsAsFactors = FALSE)
  })
  out <- do.call(rbind, rows)
  warn_pairs_unreachable(out, terms, nperm, null)
  out$p.adjusted <- stats::ave(out$p.value, factor(out$term, terms),
                               FUN = function(p) stats::p.adjust(p, "holm"))
  out <- out[order(factor(out$term, terms)), c("pair", "group1", "group2", "term",
                                               "observed", "p.value", "p.adjusted", "seed")]
  rownames(out) <- NULL
  structure(out, class = c("comptest_pairwise", "data.frame"), null = null,
            nperm = nperm, run_seed = seed, formula = formula)
}

# The arguments of `...` (their expressions `exprs`, substitute(list(...))
# of the caller, and value(i) forcing the i-th) as comptest() is to be
# called with them: `subset` and `counts` as written, since comptest
# evaluates them in `data`, the others by value (a language object quoted
# so that the call built from them gives it back). Names are matched to
# comptest's arguments as R matches them, exactly or by a unique prefix.
pass_on <- function(exprs, value) {
  exprs <- as.list(exprs)[-1L]
  if (!length(exprs)) return(list())
  given <- names(exprs)
  if (is.null(given)) given <- rep("", length(exprs))
  formal <- names(formals(comptest))
  full <- formal[pmatch(given, formal, duplicates.ok = TRUE)]
  full[is.na(full)] <- given[is.na(full)]
  out <- lapply(seq_along(exprs), function(i) {
    if (full[i] %in% c("subset", "counts")) return(exprs[[i]])
    v <- value(i)
    if (is.language(v) && !inherits(v, "formula")) call("quote", v) else v
  })
  names(out) <- full
  out
}

# The rows that `subset` (a logical, positive or negative index, or NULL)
# keeps out of n, as TRUE or FALSE, as model.frame's subset keeps them
# (a missing index keeps no row).
chosen_rows <- function(subset, n) {
  if (is.null(subset)) return(rep(TRUE, n))
  k <- seq_len(n)[subset]
  chosen <- logical(n)
  chosen[k[!is.na(k)]] <- TRUE
  chosen
}

# The categories of a matrix response, its column names (numbers where it
# has none), as matrix_codes names them.
matrix_categories <- function(M) {
  cats <- if (is.data.frame(M)) names(M) else colnames(M)
  if (is.null(cats)) as.character(seq_len(ncol(M))) else cats
}

print.comptest_pairwise <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat("\n\tPairwise permutation tests of composition, null model \"", attr(x, "null"),
      "\":\n\t", null_models[[attr(x, "null")]]$text, "\n\n", sep = "")
  cat("data:  ", deparse_one(attr(x, "formula")), "; each pair tested on its own records or units ",
      "with ", attr(x, "nperm"), " permutations, seeds derived from ",
      sprintf("%.0f", attr(x, "run_seed")), "\n", sep = "")
  cat("p.adjusted: Holm over the pairs, within each term\n\n")
  d <- as.data.frame(unclass(x), stringsAsFactors = FALSE)[c("pair", "term", "observed",
                                                              "p.value", "p.adjusted")]
  d$observed <- format(signif(d$observed, digits))
  d$p.value <- format.pval(d$p.value, digits = digits, na.form = "NA")
  d$p.adjusted <- format.pval(d$p.adjusted, digits = digits, na.form = "NA")
  print(d, row.names = FALSE)
  cat("\n")
  invisible(x)
}
