# comptest_pairwise(): which pairs of groups differ. Each pair of groups is
# tested by comptest() under the same null model on the records (between)
# or units (across) of those two groups only; within each term (every
# category, then T1, T2, T3) the pairs' p-values are adjusted by Holm's
# method over the pairs.

# The seed of the pair of groups a < b (their positions among the groups)
# in a run with seed S: (S mod 2^53 + a * 2^32 + b) mod 2^53, formed
# exactly in doubles. Distinct pairs of one run get distinct seeds.
pair_seed <- function(seed, a, b) {
  top <- 2^53
  s <- seed %% top
  offset <- (a * 2^32 + b) %% top
  if (s >= top - offset) s - (top - offset) else s + offset
}

comptest_pairwise <- function(formula, data, null = c("between", "across", "within", "acrosswithin"),
                              nperm = 999, seed = NULL, ...) {
  design <- design_terms(formula)
  null <- match_null(null, design$depth, formula, !missing(null))
  if (!(null %in% c("between", "across")))
    stop(sprintf(paste("comptest_pairwise compares groups under null = \"between\" or",
                       "\"across\"; under \"%s\" the permutations stay inside each group",
                       "and do not compare groups with one another"), null), call. = FALSE)
  if (missing(data) || !is.data.frame(data))
    stop("'data' must be a data frame holding the variables of 'formula'", call. = FALSE)
  nperm <- check_nperm(nperm)
  seed <- check_seed(seed)
  if (is.null(seed)) seed <- draw_seed()
  frame <- stats::model.frame(formula, data, na.action = stats::na.pass)
  cats <- as_codes(frame[[1L]][!is.na(frame[[1L]])], design$labels[1L])$levels
  grp <- frame[[2L]]
  groups <- as_codes(grp[!is.na(grp)], design$labels[2L])$levels
  if (length(groups) < 3L)
    stop(sprintf("'%s' has %d groups: pairwise comparisons need at least three",
                 design$labels[2L], length(groups)), call. = FALSE)
  n <- length(groups)
  pairs <- do.call(cbind, lapply(seq_len(n - 1L), function(a) rbind(a, (a + 1L):n)))
  npair <- ncol(pairs)
  terms <- c(cats, "T1", "T2", "T3")
  rows <- lapply(seq_len(npair), function(i) {
    a <- pairs[1L, i]
    b <- pairs[2L, i]
    keep <- !is.na(grp) & as.character(grp) %in% groups[c(a, b)]
    # A pair's own warning that its p-values cannot reach 0.05 is set
    # aside: what counts is Holm over the pairs (warn_pairs_unreachable).
    res <- withCallingHandlers(
      comptest(formula, data[keep, , drop = FALSE], null = null, nperm = nperm,
               seed = pair_seed(seed, a, b), adjust = "none", ...),
      compperm_unreachable = function(w) invokeRestart("muffleWarning"))
    at <- match(cats, names(res$V))
    data.frame(pair = paste(groups[a], "vs", groups[b]), group1 = groups[a],
               group2 = groups[b], term = terms,
               observed = c(unname(res$V)[at], unname(res$T)),
               p.value = c(unname(res$p.value)[at], unname(res$T.p.value)),
               seed = res$seed, least = run_floor(res$exact, res$nperm),
               bound = res$exact$floor, stringsAsFactors = FALSE)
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
