\name{comptest_pairwise}
\alias{comptest_pairwise}
\alias{print.comptest_pairwise}
\title{Pairwise Comparisons of Groups' Composition}
\description{
  When three or more groups differ, tests every pair of groups by
  \code{\link{comptest}} under the same null model, on the records
  (\code{"between"}) or units (\code{"across"}) of those two groups only,
  and adjusts the pairs' p-values of each term by Holm's method.
}
\usage{
comptest_pairwise(formula, data,
                  null = c("between", "across", "within", "acrosswithin"),
                  nperm = 999, seed = NULL, \dots)

\method{print}{comptest_pairwise}(x, digits = max(3L, getOption("digits") - 3L), \dots)
}
\arguments{
  \item{formula, data, null, nperm}{as in \code{\link{comptest}}, in
    any of its forms: records, a matrix response (base matrix, data frame
    or \pkg{Matrix} of counts, with \code{data} one row per unit), or
    long counts (with \code{counts} in \code{\dots}). Only
    \code{"between"} and \code{"across"} compare groups: under
    \code{"within"} and \code{"acrosswithin"} the permutations stay
    inside each group, and those are refused.}
  \item{seed}{the seed of the whole table (drawn from R's generator when
    \code{NULL}). The pair of groups \eqn{a < b} (their positions in the
    groups' order) is run with seed
    \eqn{(S \bmod 2^{53} + a \cdot 2^{32} + b) \bmod 2^{53}}{(S mod 2^53 + a * 2^32 + b) mod 2^53},
    \eqn{S} the seed, so every pair has its own and the table is
    reproducible.}
  \item{\dots}{further arguments of \code{comptest} (for instance
    \code{method}, \code{exact}, \code{progress}, \code{subset},
    \code{counts}), \code{subset} and \code{counts} evaluated in
    \code{data} as \code{comptest} evaluates them; \code{adjust} is set
    to \code{"none"}, the adjustment being over the pairs. Each pair is
    the call's design restricted to the rows of \code{data} (records,
    cells or units) in its two groups.}
  \item{x}{a \code{"comptest_pairwise"} object.}
  \item{digits}{the number of significant digits to print.}
}
\value{
  A data frame of class \code{"comptest_pairwise"}, one row per pair and
  term (every category of the data, then \code{T1}, \code{T2},
  \code{T3}), with columns \code{pair}, \code{group1}, \code{group2},
  \code{term}, \code{observed} (the profile variance or statistic of the
  pair's test), \code{p.value}, \code{p.adjusted} (Holm over the pairs,
  within the term) and \code{seed} (the pair's). A category that neither
  group of a pair has gets \code{NA}, and so does every term of a pair
  whose records hold a single category, which has nothing to test: a
  warning names the pair, and the other pairs are tested (Holm then runs
  over the pairs tested). After the runs a warning names the
  terms whose adjusted p-values cannot reach 0.05: Holm over the \eqn{k}
  pairs that test a term (those where it is not \code{NA}) multiplies the
  smallest of their p-values by \eqn{k}, and each pair's p-values are at
  least \eqn{1 / (nperm + 1)} and its design's bound \eqn{K / A} (see
  \sQuote{Monte Carlo error} in \code{\link{comptest}}); the pairs' own
  warnings of that kind are not repeated.
}
\seealso{\code{\link{comptest}}}
\examples{
comptest_pairwise(taxon ~ habitat, pitfall, nperm = 199, seed = 1)
}
