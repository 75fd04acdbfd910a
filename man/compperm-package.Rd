\docType{package}
\name{compperm-package}
\alias{compperm-package}
\alias{compperm}
\title{Permutation Tests of Differences in Category Composition}
\description{
  Tests whether the category composition of records differs between groups,
  for designs in which records belong to units, units to subgroups and
  subgroups to groups. For every category the test statistic is its profile
  variance: the variance, weighted by the rows' shares of the records, of the
  category's share across the rows of a count table (see
  \code{\link{profile_variance}}). Three whole-table summaries, T1, T2 and
  T3, fold the categories together. The observed values are compared with
  their distribution under one of four null models (\code{\link{comptest}}).
  \code{\link{inertia_test}} tests the between-class inertia of a weighted
  table in the same way.
}
\section{The four null models}{
  \describe{
    \item{\code{"between"} (\code{category ~ group})}{The category labels
      are shuffled among all records; every record keeps its group. Suits
      records that were sampled independently of each other, one by one: a
      difference between groups is judged against the variation that random
      records would show.}
    \item{\code{"across"} (\code{category ~ group / unit})}{Whole units are
      dealt out at random among the groups: every unit keeps all its
      records, and every group keeps its number of units (not of records).
      Suits designs where the unit (a trap, a plot, a patient) was sampled,
      and its records are not independent of each other: the group
      difference is judged against the variation between units, so
      clustering within units does not make it look stronger than it is.}
    \item{\code{"within"} (\code{category ~ group / unit})}{The category
      labels are shuffled among the records of each group separately, and
      the statistic measures the variation between the units of the same
      group, pooled over the groups with weights given by their shares of the
      records. Tests whether units differ within groups, whatever the
      differences between groups.}
    \item{\code{"acrosswithin"} (\code{category ~ group / subgroup / unit})}{
      Whole units are dealt out at random among the subgroups of their own
      group; every subgroup keeps its number of units. The statistic measures
      the variation between the subgroups of the same group, pooled over the
      groups. Tests whether subgroups differ within groups, judged against
      the variation between units.}
  }
  \dQuote{Whole units dealt out} means that the unit, not the record, is
  what moves: a unit's records go together to the group (or subgroup)
  position the permutation gives it.
}
\section{Random numbers}{
  Permutations are drawn from the native library's own generator, never
  from R's: permutation \eqn{k} of a run with seed \eqn{S} is drawn from a
  stream fixed by the text of \eqn{S}, by \eqn{k} and, under
  \code{"within"} and \code{"acrosswithin"}, by the group. A run is cut
  into chunks, ranges of permutation numbers, and each call of the
  library is handed the seed and its range as arguments, so any cutting,
  in any processes, gives the same permutations. The seed is drawn from
  R's generator unless given (argument \code{seed}), so
  \code{\link{set.seed}} makes a run, and its p-values, reproducible, and
  the same seed gives the same permutations on one core or on many (the
  chunks are dispatched over the \pkg{future} plan of the session). See
  \code{\link{comptest}}, section \sQuote{Random numbers and parallel
  runs}. The R functions set no seed of the process and leave the
  environment alone.

  An entry point called through \code{.C} by hand (or from native code)
  draws under the text of the environment variable \env{COMPPERM_SEED}
  when it holds a non-empty one: its permutations then depend only on that
  text and the call's arguments, \code{Sys.setenv(COMPPERM_SEED = "my
  run")} makes them reproducible; it plays no part in the R functions'
  runs, which hand their seed to the library with every call. With
  \env{COMPPERM_SEED} unset or empty the permutations come from the
  operating system's entropy mixed with the count of the process's calls,
  so that no two calls share
  permutations, even when they follow each other within a tick of the
  clock, and forked processes differ from each other.
}
\section{p-values}{
  For a statistic with observed value \eqn{t_0} and \eqn{B} permutations
  giving \eqn{t_1, \dots, t_B}, the p-value is
  \deqn{p = \frac{1 + \#\{b : t_b \ge t_0\}}{B + 1},}{p = (1 + #{b : t_b >= t_0}) / (B + 1),}
  as \code{\link{chisq.test}} computes its simulated p-values: the observed
  data count as one of the possible arrangements, so \eqn{p} lies in
  \eqn{[1/(B + 1), 1]} and is never 0. Ties are counted: \eqn{t_b} is at
  or above \eqn{t_0} when
  \eqn{t_b \ge t_0 - 10^{-9} |t_0|}{t_b >= t_0 - 1e-9 |t_0|}, so that a
  permutation that gives the observed value in exact arithmetic, but whose
  sums taken in another order fall a few units in the last place short of
  it, counts as reaching it (rounding errors of these sums stay far inside
  \eqn{10^{-9}}, and no two genuinely different values come that close). A
  \code{NaN} on either side never counts. A statistic that is undefined for the
  data (T2 when a category's frequency is exactly 1) has no p-value
  (\code{NA}).
}
\section{What the native entry points check}{
  \code{\link{comptest}}, \code{\link{inertia_test}} and
  \code{\link{profile_variance}} are the safe way into the native library:
  they check every argument, form the codes and sizes themselves, compute
  the working storage the engine will ask for before calling it (and stop,
  naming the size and the design, when it is beyond \eqn{2^{31}}{2^31}
  cells or beyond the memory available), and allocate every output at the
  length the entry point fills.

  The entry points can also be called through \code{\link{.C}}. They then
  check what they can see: their sizes and every code against its range
  (\code{NA}, 0 and codes above the size included); on unusable sizes or
  codes, or working storage that cannot be obtained, they mark their whole
  output with \code{NaN}. They cannot see the length of any array, since
  \code{.C} passes bare addresses: an \code{nrec} larger than the code
  vectors, or an output shorter than the layout that the sizes and
  \code{npermut} describe, makes them read or write past the end of R's
  vectors, which can crash the session. Types and argument counts are
  checked by \code{.C} itself, since the entry points are registered with
  the types of their arguments: a double where an integer belongs, or a
  missing or extra argument, is an R error. The toolkit functions
  (\code{vecalloc}, \code{freevec}, \code{initvec}, \code{prodmatABC},
  \dots) take the library's own vectors and tables, not R vectors; they
  serve C and C++ callers (other packages through
  \code{R_GetCCallable("compperm", name)}), and are not registered for
  \code{.C}, so reaching them through it is an R error.
}
\seealso{
  \code{\link{comptest}}, \code{\link{inertia_test}},
  \code{\link{profile_variance}}, \code{\link{pitfall}}; the vignette,
  \code{vignette("compperm", package = "compperm")}, teaches the method on
  \code{pitfall} and on a census of tropical trees.
}
\examples{
data(pitfall)
comptest(taxon ~ habitat, pitfall, nperm = 199)
comptest(taxon ~ habitat / trap, pitfall, null = "across", nperm = 199)
}
\keyword{package}
\keyword{htest}
