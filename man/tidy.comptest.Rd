\name{tidy.comptest}
\alias{tidy.comptest}
\alias{glance.comptest}
\alias{nobs.comptest}
\alias{tidy.inertia_test}
\alias{glance.inertia_test}
\alias{nobs.inertia_test}
\alias{tidy.comptest_pairwise}
\title{Tidy Tables of Test Results}
\description{
  \code{tidy} and \code{glance} methods, for the generics of the
  \pkg{generics} package (which \pkg{broom} re-exports), for the results of
  \code{\link{comptest}}, \code{\link{inertia_test}} and
  \code{\link{comptest_pairwise}}, in the column names of broom's
  glossary, and \code{\link[stats]{nobs}} methods. The \code{tidy} and
  \code{glance} methods are registered when \pkg{generics} is loaded;
  compperm does not need it otherwise.
}
\usage{
\method{tidy}{comptest}(x, \dots)
\method{glance}{comptest}(x, \dots)
\method{nobs}{comptest}(object, \dots)
\method{tidy}{inertia_test}(x, \dots)
\method{glance}{inertia_test}(x, \dots)
\method{nobs}{inertia_test}(object, \dots)
\method{tidy}{comptest_pairwise}(x, \dots)
}
\arguments{
  \item{x, object}{an object of class \code{"comptest"},
    \code{"inertia_test"} or (for \code{tidy}) \code{"comptest_pairwise"}.}
  \item{\dots}{ignored.}
}
\value{
  Tibbles when the \pkg{tibble} package is installed, data frames
  otherwise.

  For a \code{"comptest"} result, \code{tidy} gives one row per category
  and per summary statistic \code{T1}, \code{T2}, \code{T3}, with columns
  \code{term}, \code{type} (\code{"category"} or \code{"summary"}),
  \code{statistic} (the observed profile variance or summary statistic),
  \code{count}, \code{p.value}, \code{p.value.low} and
  \code{p.value.high} (the 99\% interval of the p-value of all
  arrangements, from the count; see \sQuote{Monte Carlo error} in
  \code{\link{comptest}}: an interval of the p-value, not of the
  statistic) and \code{adj.p.value} (\code{NA} for the summary
  statistics, which are not adjusted). \code{glance} gives one row:
  \code{statistic} and \code{p.value}, which are \code{T1} and its p-value
  (the answer to \dQuote{do the groups differ at all} under the null
  model), then \code{null}, \code{method}, \code{adjust}, \code{nperm},
  \code{seed}, the sizes \code{nobs} (the number of records; of a design
  given as counts, the records its counts add up to), \code{groups},
  \code{subgroups}, \code{units} and \code{categories} (\code{NA} where
  the design has no such level), and \code{T1}, \code{T2}, \code{T3} with
  their p-values \code{T1.p.value}, \code{T2.p.value}, \code{T3.p.value}.
  \code{nobs} gives the number of records.

  For an \code{"inertia_test"} result, \code{tidy} gives one row with
  \code{statistic}, \code{count}, \code{p.value}, \code{p.value.low},
  \code{p.value.high} (as above), \code{parameter} (the number of
  permutations), \code{method} and \code{alternative}; \code{glance}
  gives the row of \code{as.data.frame} with its \code{rows} named
  \code{nobs}: the test's values with \code{nperm}, \code{seed},
  \code{center} and the numbers of rows (\code{nobs}), \code{columns}
  and \code{classes}. \code{nobs} gives the number of rows.

  For a \code{"comptest_pairwise"} table, \code{tidy} gives one row per
  term and pair of groups, in the table's order: \code{term},
  \code{group1}, \code{group2}, \code{statistic} (the pair's observed
  value), \code{p.value}, \code{adj.p.value} (Holm over the pairs within
  the term) and \code{seed} (the pair's run).
}
\note{
  Earlier versions gave data frames with the columns
  \code{p.adjusted}, \code{conf.low} and \code{conf.high} (now
  \code{adj.p.value}, \code{p.value.low}, \code{p.value.high}) and
  \code{glance} had \code{records} (now \code{nobs}) for
  \code{"comptest"} and \code{rows} (now \code{nobs}) for
  \code{"inertia_test"}. \code{as.data.frame} keeps its own names.
}
\seealso{\code{\link{comptest}}, \code{\link{inertia_test}},
  \code{\link{comptest_pairwise}}}
\examples{
data(pitfall)
res <- comptest(taxon ~ habitat, pitfall, nperm = 99, seed = 1)
nobs(res)
if (requireNamespace("generics", quietly = TRUE)) {
  generics::tidy(res)
  generics::glance(res)
}
}
\keyword{htest}
