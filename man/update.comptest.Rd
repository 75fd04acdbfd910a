\name{update.comptest}
\alias{update.comptest}
\title{Run a Composition Test Again with Changes}
\description{
  \code{update} method for the results of \code{\link{comptest}}: the call
  that made the result is run again with a changed formula or arguments,
  and a nested formula stays a nesting.
}
\usage{
\method{update}{comptest}(object, formula., \dots, evaluate = TRUE)
}
\arguments{
  \item{object}{an object of class \code{"comptest"}.}
  \item{formula.}{changes to the formula, as for
    \code{\link{update.formula}}: \code{.} stands for the side of the
    formula as it was.}
  \item{\dots}{arguments of \code{comptest} to add or change, as for
    \code{\link{update}} (\code{nperm = 9999}, \code{null = "within"},
    \code{data = other}, ...).}
  \item{evaluate}{if \code{TRUE} (the default), run the changed call;
    otherwise return it.}
}
\details{
  \code{update.formula} simplifies the formula it returns into its terms,
  so that \code{habitat / trap} comes back as
  \code{habitat + habitat:trap}, which \code{comptest} does not read as a
  nesting. The method writes terms that form a nesting (\code{a},
  \code{a:b}, \code{a:b:c}, each the one before with one more variable)
  back as \code{a / b / c}: \code{. ~ .} gives the formula unchanged,
  \code{. ~ . / trap} nests one level more, and
  \code{. ~ . - habitat:trap} drops the innermost level. Other formulas are
  passed on as \code{update.formula} gives them, for \code{comptest} to
  accept or refuse.

  With \code{seed = NULL} in the call (the default) the run draws a new
  seed from R's generator; give \code{seed = object$seed} for the same
  permutations.
}
\value{
  The result of the changed call (a \code{"comptest"} object), or the call
  itself when \code{evaluate = FALSE}.
}
\seealso{\code{\link{comptest}}, \code{\link{update}}}
\examples{
data(pitfall)
res <- comptest(taxon ~ habitat / trap, pitfall, null = "across", nperm = 99)
update(res, . ~ ., nperm = 199, seed = res$seed)$formula
update(res, . ~ . - habitat:trap, null = "between")$formula
}
\keyword{htest}
