# update() of a comptest result: its call run again with the changes asked
# for, the nesting of the formula kept.
#
# stats' update.formula() substitutes the old sides for the dots and then
# simplifies the result into its terms, so that habitat / trap comes back
# as habitat + habitat:trap, a formula comptest does not read as a nesting.
# The terms of a nesting are a chain, each the one before with one more
# variable; such a chain is written back as a / b / c.

update.comptest <- function(object, formula., ..., evaluate = TRUE) {
  call <- object$call
  if (is.null(call))
    stop("'object' holds no call to update", call. = FALSE)
  if (!missing(formula.))
    call$formula <- update_nested(object$formula, formula.)
  extras <- match.call(expand.dots = FALSE)$...
  if (length(extras)) {
    given <- names(extras) %in% names(call)
    for (a in names(extras)[given]) call[[a]] <- extras[[a]]
    if (any(!given)) call <- as.call(c(as.list(call), extras[!given]))
  }
  if (evaluate) eval(call, parent.frame()) else call
}

# The formula `old` updated by `new` as update.formula() does, its terms
# written back as a nesting when they form one (nesting_chain); other
# formulas are left as update.formula() gives them, for comptest to judge.
update_nested <- function(old, new) {
  f <- stats::update.formula(old, new)
  chain <- nesting_chain(stats::terms(f))
  if (!is.null(chain)) f[[length(f)]] <- chain
  f
}

# The right-hand side a / b / c of a terms object whose terms are a,
# a:b and a:b:c in this order (each the one before with one more
# variable), with the intercept and nothing else (no offset); NULL when
# they are not such a chain.
nesting_chain <- function(tt) {
  fac <- attr(tt, "factors")
  if (attr(tt, "intercept") != 1L || !is.null(attr(tt, "offset")) ||
      length(fac) == 0L)
    return(NULL)
  vars <- as.list(attr(tt, "variables"))[-1L]
  held <- fac != 0
  chain <- list()
  for (k in seq_len(ncol(held))) {
    now <- which(held[, k])
    before <- if (k > 1L) which(held[, k - 1L]) else integer(0)
    added <- setdiff(now, before)
    if (length(now) != k || !all(before %in% now) || length(added) != 1L)
      return(NULL)
    chain[[k]] <- vars[[added]]
  }
  Reduce(function(a, b) call("/", a, b), chain)
}
