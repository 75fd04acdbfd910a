# The main job: compperm's permutation tests from R on the bundled data.
#
# pitfall: simulated trap catches, one record per animal caught, with its
# taxon (the category), habitat (group), site within habitat (subgroup) and
# trap within site (unit). Site and trap labels repeat across habitats, so
# nested codes are formed with interaction().
library(compperm)
data(pitfall, package = "compperm")

nperm <- 999L
codes <- function(f) as.integer(droplevels(as.factor(f)))
cat_ <- codes(pitfall$taxon)
grp <- codes(pitfall$habitat)
sub <- codes(interaction(pitfall$habitat, pitfall$site, drop = TRUE))
unit <- codes(interaction(pitfall$habitat, pitfall$site, pitfall$trap, drop = TRUE))
ncat <- max(cat_); ngrp <- max(grp); nsub <- max(sub); nunit <- max(unit)
nrec <- length(cat_)
labels <- c(levels(droplevels(as.factor(pitfall$taxon))), "T1", "T2", "T3")

cat(sprintf("pitfall: %d records, %d taxa, %d habitats, %d sites, %d traps\n",
            nrec, ncat, ngrp, nsub, nunit))

# p-values of the count outputs: (count + 1) / (nperm + 1).
show <- function(title, counts) {
  cat("\n", title, " (", nperm, " permutations)\n", sep = "")
  p <- (counts + 1) / (nperm + 1)
  print(data.frame(statistic = labels, count = counts, p.value = round(p, 4)),
        row.names = FALSE)
}
available <- function(name) is.loaded(name, PACKAGE = "compperm")

# Profile variance of each taxon between habitats.
tbl <- table(grp, cat_)
v <- .C("Vinter", as.double(t(tbl)), nrow(tbl), ncol(tbl), as.integer(sum(tbl)),
        res = double(ncol(tbl)), PACKAGE = "compperm")$res
names(v) <- labels[seq_len(ncat)]
cat("\nProfile variance of each taxon between habitats:\n")
print(signif(v, 4))

if (available("testinter2")) {
  out <- .C("testinter2", cat_, ncat, grp, ngrp, nrec, nperm,
            res = double(ncat + 3), PACKAGE = "compperm")$res
  show("Between habitats, taxa shuffled among all records", out)
}
if (available("testacross2")) {
  out <- .C("testacross2", cat_, ncat, grp, ngrp, unit, nunit, nrec, nperm,
            res = double(ncat + 3), PACKAGE = "compperm")$res
  show("Across habitats, whole traps dealt out among habitats", out)
}
if (available("testwithin2")) {
  out <- .C("testwithin2", cat_, ncat, grp, ngrp, unit, nunit, nrec, nperm,
            res = double(ncat + 3), PACKAGE = "compperm")$res
  show("Within habitats, taxa shuffled among the records of each habitat", out)
}
if (available("testacrosswithin2")) {
  out <- .C("testacrosswithin2", cat_, ncat, grp, ngrp, sub, nsub, unit, nunit,
            nrec, nperm, res = double(ncat + 3), PACKAGE = "compperm")$res
  show("Across sites within habitats, whole traps dealt out among the sites of each habitat",
       out)
}
