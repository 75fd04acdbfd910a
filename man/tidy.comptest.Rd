\name{tidy.comptest}
\alias{tidy.comptest}
\alias{glance.comptest}
\alias{tidy.inertia_test}
\alias{glance.inertia_test}
\title{Tidy Data Frames of Test Results}
\description{
  \code{tidy} and \code{glance} methods, for the generics of the
  \pkg{generics} package (which \pkg{broom} re-exports), for the results of
  \code{\link{comptest}} and \code{\link{inertia_test}}. The methods are
  registered when \pkg{generics} is loaded; compperm does not need it
  otherwise.
}
\usage{
\method{tidy}{comptest}(x, \dots)
\method{glance}{comptest}(x, \dots)
\method{tidy}{inertia_test}(x, \dots)
\method{glance}{inertia_test}(x, \dots)
}
\arguments{
  \item{x}{an object of class \code{"comptest"} or \code{"inertia_test"}.}
  \item{\dots}{ignored.}
}
\value{
  Data frames. For a \code{"comptest"} result, \code{tidy} gives one row
  per category and per summary statistic \code{T1}, \code{T2}, \code{T3},
  with columns \code{term}, \code{type} (\code{"category"} or
  \code{"summary"}), \code{statistic} (the observed profile variance or
  summary statistic), \code{count}, \code{p.value} and \code{p.adjusted}
  (\code{NA} for the summary statistics, which are not adjusted): the
  columns of \code{as.data.frame}, with \code{observed} named
  \code{statistic}. \code{glance} gives one row: \code{null},
  \code{method}, \code{adjust}, \code{nperm}, \code{seed}, the sizes
  \code{records}, \code{groups}, \code{subgroups}, \code{units} and
  \code{categories} (\code{NA} where the design has no such level), and
  \code{T1}, \code{T2}, \code{T3} with their p-values \code{T1.p.value},
  \code{T2.p.value}, \code{T3.p.value}.

  For an \code{"inertia_test"} result, \code{tidy} gives one row with
  \code{statistic}, \code{count}, \code{p.value}, \code{parameter} (the
  number of permutations), \code{method} and \code{alternative};
  \code{glance} gives the row of \code{as.data.frame}: those values with
  \code{nperm}, \code{seed}, \code{center} and the numbers of
  \code{rows}, \code{columns} and \code{classes}.
}
\seealso{\code{\link{comptest}}, \code{\link{inertia_test}}}
\examples{
if (requireNamespace("generics", quietly = TRUE)) {
  data(pitfall)
  res <- comptest(taxon ~ habitat, pitfall, nperm = 99, seed = 1)
  generics::tidy(res)
  generics::glance(res)
}
}
\keyword{htest}
