\name{profile_variance}
\alias{profile_variance}
\title{Profile Variance of the Categories of a Count Table}
\description{
  For every column (category) of a count table, the variance of its share
  across the rows, weighted by the rows' shares of the total.
}
\usage{
profile_variance(table, total = sum(table))
}
\arguments{
  \item{table}{a two-way table, matrix or data frame of non-negative counts,
    or a \pkg{Matrix} of numbers (a \code{dgCMatrix} or any other sparse or
    dense form, as \code{\link{comptest}} takes them), rows the levels
    (groups, units, ...), columns the categories. Every row must hold some
    count. Every column of a data frame must be numeric: make a column of
    labels the row names (\code{rownames(x) <- x$site; x$site <- NULL}).}
  \item{total}{the divisor of the cells, a whole number \eqn{\ge 1} (it is
    passed to the native library as a 32-bit integer); by default the sum of
    the table, which makes the row and column shares sum to 1. Without a
    \code{total} every cell must be a whole count (checked cell by cell: a
    table of shares whose sum is a whole number is refused too) and their
    sum must fit a 32-bit integer; with one, the cells may be any
    non-negative numbers.}
}
\details{
  With \eqn{p_{ij} = x_{ij} / \mathrm{total}}{p_ij = x_ij / total},
  row weights \eqn{r_i = \sum_j p_{ij}}{r_i = sum_j p_ij} and category
  frequencies \eqn{c_j = \sum_i p_{ij}}{c_j = sum_i p_ij}, the profile
  variance of category \eqn{j} is
  \deqn{V_j = \sum_i r_i \left(\frac{p_{ij}}{r_i} - c_j\right)^2,}{V_j = sum_i r_i (p_ij / r_i - c_j)^2,}
  the weighted variance of the category's share within each row around its
  overall share. It is 0 when every row has the same composition. It is the
  statistic of \code{\link{comptest}}.
}
\value{
  A numeric vector of the profile variances, one per column, named by the
  column names.
}
\seealso{\code{\link{comptest}}}
\examples{
profile_variance(matrix(c(2, 0, 0, 2), 2))      # 0.25 0.25
data(pitfall)
profile_variance(table(pitfall$habitat, pitfall$taxon))
}
\keyword{univar}
