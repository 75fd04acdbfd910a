\name{inertia_test}
\alias{inertia_test}
\alias{print.inertia_test}
\alias{plot.inertia_test}
\alias{as.data.frame.inertia_test}
\title{Permutation Test of Between-Class Inertia}
\description{
  Tests whether a partition of the rows of a weighted table into classes
  separates the rows more than a random partition of the same class sizes
  would, by the between-class inertia.
}
\usage{
inertia_test(X, classes, row.w = rep(1 / nrow(X), nrow(X)),
             col.w = rep(1, ncol(X)), nperm = 999, center = TRUE,
             seed = NULL, progress = TRUE, keep = TRUE)

\method{print}{inertia_test}(x, digits = getOption("digits"), \dots)
\method{as.data.frame}{inertia_test}(x, row.names = NULL, optional = FALSE, \dots)
\method{plot}{inertia_test}(x, breaks = "Sturges",
     main = "Between-class inertia", xlab = "inertia", \dots)
}
\arguments{
  \item{X}{a numeric matrix or data frame, rows the individuals; finite
    values only.}
  \item{classes}{the class of every row: a factor, character or integer
    vector with one value per row and no missing values. Classes without
    rows are dropped; at least two must remain. When every class holds a
    single row no permutation can change the classes: the run warns that
    the design has nothing to permute (p is then 1).}
  \item{row.w}{positive row weights, one per row. They need not sum to 1:
    the centring divides by their sum, and the statistic scales with it
    (the p-value does not).}
  \item{col.w}{non-negative column weights, one per column, of any sum;
    the statistic scales with them.}
  \item{nperm}{the number of permutations, a whole number \eqn{\ge 1}.}
  \item{center}{if \code{TRUE}, the columns are first centred with the row
    weights, so that the statistic is the between-class inertia; if
    \code{FALSE} it is measured from zero. The two differ by a term that
    no permutation changes, and the permuted values are counted on the
    centred statistic either way: the count and the p-value are those of
    the centred run (see Details).}
  \item{seed}{\code{NULL} (the default) to draw the seed of the run from
    R's generator, so that \code{\link{set.seed}} makes it reproducible, or
    a whole number between \eqn{-2^{53}}{-2^53} and \eqn{2^{53}}{2^53}, used
    as given; as in \code{\link{comptest}}.}
  \item{progress}{if \code{TRUE}, report progress per chunk of permutations
    through \pkg{progressr}; \code{FALSE} reports nothing. Outside an
    interactive session, enable progressr as \code{\link{comptest}}
    describes.}
  \item{keep}{if \code{TRUE} (the default), the permuted values are
    returned in \code{perm}; \code{FALSE} counts them only, in memory that
    does not grow with \code{nperm} (\code{plot} then has nothing to
    draw).}
  \item{x}{an object of class \code{"inertia_test"}.}
  \item{row.names, optional}{as in \code{\link{as.data.frame}};
    \code{optional} is ignored.}
  \item{digits}{the number of significant digits to print.}
  \item{breaks, main, xlab}{passed to \code{\link{hist}} and the plot.}
  \item{\dots}{further graphical parameters for \code{plot}
    (\code{col}, \code{border}, \code{xlim}, ...), which take the place of
    its own; ignored by \code{print}.}
}
\details{
  With \eqn{w_i} the row weights, \eqn{q_j} the column weights,
  \eqn{w_k} the summed weight of the rows of class \eqn{k} and
  \eqn{m_{kj} = \sum_{i \in k} w_i x_{ij} / w_k}{m_kj = sum_{i in k} w_i x_ij / w_k}
  their weighted mean, the statistic is
  \deqn{I = \sum_k w_k \sum_j q_j m_{kj}^2.}{I = sum_k w_k sum_j q_j m_kj^2.}
  \code{center = TRUE} first subtracts from every column its weighted mean
  \eqn{\bar x_j = \sum_i w_i x_{ij} / \sum_i w_i}{xbar_j = sum_i w_i x_ij / sum_i w_i}.
  Measured from zero (\code{center = FALSE}) the statistic is the centred
  one plus \eqn{\sum_i w_i \sum_j q_j \bar x_j^2}{sum_i w_i sum_j q_j xbar_j^2},
  which every permutation leaves alone (each row keeps its weight). The
  run therefore tests the centred table and adds that term to the observed
  and to every permuted value: its count and p-value are the centred
  run's, also for data far from zero (map coordinates, say), where the
  term can exceed the spread of the permuted values many times over and
  the tie margin below, taken on the uncentred values, would count them
  all.

  Each permutation deals the class labels at random to the rows (a
  Fisher-Yates shuffle; every row keeps its values and its weight), so every
  class keeps its number of rows: the same random regrouping as
  reassigning the rows to the class positions. Permutation \eqn{k} of a run
  is drawn from a random stream of its own, fixed by \code{seed} and
  \eqn{k}. The
  p-value is (count + 1) / (nperm + 1), the count being the number of
  permuted values \eqn{x} that reach the observed \eqn{o} (both centred):
  \eqn{x \ge o - 10^{-9} |o|}{x >= o - 1e-9 |o|}, so that values that fall
  short of it only by the rounding of a sum taken in another order count as
  equal. The permutations run in chunks dispatched over the \pkg{future}
  plan, exactly as for
  \code{\link{comptest}} (see its section \sQuote{Random numbers and
  parallel runs}): the same data, \code{nperm} and \code{seed} give the same
  permuted values on any plan.

  Before the run the storage it needs is checked against the memory the
  system reports available (as for \code{\link{comptest}}): the engine's
  working storage and, with \code{keep = TRUE}, 16 bytes per permutation,
  the kept values held by the chunks and, for a moment, gathered into
  \code{perm}. A run that cannot have it stops at once, saying how much it
  needs; \code{keep = FALSE} needs a few hundred kB whatever \code{nperm}.

  The statistic grows with the squares of \code{X} and with both weight
  vectors; scaling \code{X} or a weight vector by a constant scales the
  statistic and leaves the test alone. The run scales the table and the
  weights by powers of two into the middle of the range of doubles before
  testing, and scales the values back: the count and p-value are those of
  the rescaled data however small or large the table and weights are, and
  the values are the same to the last bit wherever no step of the
  statistic leaves the normal doubles. Weights whose sum is not a finite
  double, a centring that leaves the range of doubles, an observed or
  permuted value that overflows, and an observed value that underflows
  (below the smallest normal double, about \eqn{2.2 \times 10^{-308}}{2.2e-308},
  where a double holds too few of its digits) stop with an error naming
  the argument to rescale.
}
\value{
  An object of class \code{c("inertia_test", "htest")}, a list with the
  components of an \code{"htest"} object
  \item{statistic}{the observed inertia, named \code{inertia}.}
  \item{parameter}{the number of permutations, named \code{nperm}.}
  \item{p.value}{the p-value.}
  \item{method}{the name of the test.}
  \item{alternative}{\code{"greater"}: large values of the inertia speak
    against the null.}
  \item{data.name}{the name of \code{X}.}
  and
  \item{perm}{the \code{nperm} permuted values, or \code{NULL} with
    \code{keep = FALSE}.}
  \item{count}{the number of permuted values at or above the observed one.}
  \item{nperm, center}{the arguments.}
  \item{seed}{the seed of the run.}
  \item{classes}{the class labels.}
  \item{sizes}{the numbers of rows, columns and classes.}
  \item{call}{the call.}
  \code{as.data.frame} gives one row with columns \code{statistic},
  \code{count}, \code{p.value}, \code{nperm}, \code{seed}, \code{center},
  \code{rows}, \code{columns}, \code{classes}, \code{method} and
  \code{alternative}. \code{plot} draws a histogram of the permuted values
  with the observed value marked and returns \code{x} invisibly; it stops
  for a result run with \code{keep = FALSE}.
  \code{\link{tidy.inertia_test}} describes \code{tidy} and \code{glance}.
}
\seealso{\code{\link{comptest}}, \code{\link{compperm-package}}}
\examples{
# Four rows in two classes: inertia 7.25 from zero, 1 once centred.
X <- matrix(c(1, 2, 3, 4), ncol = 1)
inertia_test(X, c(1, 1, 2, 2), center = FALSE, nperm = 99)$statistic
inertia_test(X, c(1, 1, 2, 2), nperm = 99)$statistic

# Do the habitats separate the traps' taxon profiles?
data(pitfall)
counts <- table(interaction(pitfall$habitat, pitfall$trap, drop = TRUE),
                pitfall$taxon)
profiles <- unclass(counts) / rowSums(counts)
habitat <- sub("[.].*", "", rownames(profiles))
res <- inertia_test(profiles, habitat, row.w = rowSums(counts) / sum(counts),
                    nperm = 499)
res
plot(res)
}
\keyword{htest}
\keyword{multivariate}
