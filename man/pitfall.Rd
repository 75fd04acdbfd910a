\docType{data}
\name{pitfall}
\alias{pitfall}
\title{Invertebrates Caught in Pitfall Traps (Simulated)}
\description{
  A small simulated survey of ground-dwelling invertebrates: every record is
  one animal caught in a pitfall trap, with its taxon. Traps (units) are
  nested in sites (subgroups), sites in habitats (groups). The woodland
  catch differs in composition from the grassland and hedgerow catches,
  which share one underlying profile; sites and traps add variation of their
  own, and the traps hold very different numbers of animals.
}
\usage{pitfall}
\format{
  A data frame with 373 records and 4 factor columns:
  \describe{
    \item{\code{taxon}}{the category: \code{"beetle"}, \code{"spider"},
      \code{"ant"}, \code{"woodlouse"}, \code{"millipede"} or
      \code{"springtail"}.}
    \item{\code{habitat}}{the group: \code{"grassland"}, \code{"hedgerow"}
      or \code{"woodland"}.}
    \item{\code{site}}{the subgroup: sites \code{"1"} to \code{"3"} of each
      habitat. The labels repeat in every habitat, so a site is identified
      by its habitat and its label together.}
    \item{\code{trap}}{the unit: traps \code{"T1"} to \code{"T12"} of each
      habitat, four per site. The labels repeat in every habitat.}
  }
}
\seealso{\code{\link{comptest}}}
\source{
  Simulated with a fixed seed by the script \file{data-raw/make-records.R}
  of the package sources: Poisson catches with trap-specific means, taxa
  drawn from Dirichlet profiles nested trap within site within habitat.
}
\examples{
data(pitfall, package = "compperm")
str(pitfall)
table(pitfall$habitat, pitfall$taxon)
# Records per trap: traps are identified within their habitat.
table(interaction(pitfall$habitat, pitfall$trap, drop = TRUE))
}
\keyword{datasets}
