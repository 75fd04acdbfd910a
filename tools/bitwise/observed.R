# Writes the bundled data's codes to a file, then prints, in hexadecimal
# floating point, the observed outputs of every deterministic host call made
# through .C. tools/bitwise/observed.cpp makes the same calls on the CMake
# build; the two listings must agree to the last bit.
args <- commandArgs(trailingOnly = TRUE)
codes_file <- args[1]
library(compperm)
data(pitfall, package = "compperm")
code <- function(f) as.integer(droplevels(as.factor(f)))
d <- data.frame(cat = code(pitfall$taxon), grp = code(pitfall$habitat),
                sub = code(interaction(pitfall$habitat, pitfall$site, drop = TRUE)),
                unit = code(interaction(pitfall$habitat, pitfall$site,
                                        pitfall$trap, drop = TRUE)))
write.table(d, codes_file, row.names = FALSE, col.names = FALSE)
ncat <- max(d$cat); ngrp <- max(d$grp); nsub <- max(d$sub)
nunit <- max(d$unit); nrec <- nrow(d)

emit <- function(name, x) cat(name, sprintf("%a", x), "\n")
have <- function(name) is.loaded(name, PACKAGE = "compperm")

tbl <- table(d$unit, d$cat)
emit("Vinter", .C("Vinter", as.double(t(tbl)), nrow(tbl), ncol(tbl),
                  as.integer(nrec), res = double(ncat), PACKAGE = "compperm")$res)
if (have("testinter1"))
  emit("testinter1", .C("testinter1", d$cat, ncat, d$grp, ngrp, nrec, 1L,
                        res = double(ncat), PACKAGE = "compperm")$res)
for (f in c("testacross1", "testwithin1"))
  if (have(f))
    emit(f, .C(f, d$cat, ncat, d$grp, ngrp, d$unit, nunit, nrec, 0L,
               res = double(ncat), PACKAGE = "compperm")$res)
if (have("testacrosswithin1"))
  emit("testacrosswithin1", .C("testacrosswithin1", d$cat, ncat, d$grp, ngrp,
                               d$sub, nsub, d$unit, nunit, nrec, 0L,
                               res = double(ncat), PACKAGE = "compperm")$res)
if (have("testinter")) {
  # The unit-by-taxon profiles as a weighted table, habitats as classes.
  x <- prop.table(unclass(tbl), 1)
  w <- rowSums(tbl) / nrec
  cls <- as.double(tapply(d$grp, d$unit, function(g) g[length(g)]))
  emit("testinter", .C("testinter", 0L, as.double(w), nrow(x),
                       rep(1, ncol(x)), ncol(x), ngrp, cls, nrow(x),
                       as.double(t(x)), nrow(x), ncol(x), res = double(1),
                       PACKAGE = "compperm")$res)
}

# With a seed text in force (the calling script sets COMPPERM_SEED) the
# permutations are fixed too: the rows and counts of a few permutations of
# every test must agree as well.
np <- 5L
if (nzchar(Sys.getenv("COMPPERM_SEED"))) {
  emit("testinter1+perm", .C("testinter1", d$cat, ncat, d$grp, ngrp, nrec,
                             np + 1L, res = double((np + 1) * ncat),
                             PACKAGE = "compperm")$res)
  emit("testinter2+perm", .C("testinter2", d$cat, ncat, d$grp, ngrp, nrec, np,
                             res = double(ncat + 3), PACKAGE = "compperm")$res)
  for (f in c("testacross", "testwithin")) {
    emit(paste0(f, "1+perm"), .C(paste0(f, "1"), d$cat, ncat, d$grp, ngrp,
                                 d$unit, nunit, nrec, np,
                                 res = double((np + 1) * ncat),
                                 PACKAGE = "compperm")$res)
    emit(paste0(f, "2+perm"), .C(paste0(f, "2"), d$cat, ncat, d$grp, ngrp,
                                 d$unit, nunit, nrec, np,
                                 res = double(ncat + 3), PACKAGE = "compperm")$res)
  }
  emit("testacrosswithin1+perm", .C("testacrosswithin1", d$cat, ncat, d$grp,
                                    ngrp, d$sub, nsub, d$unit, nunit, nrec, np,
                                    res = double((np + 1) * ncat),
                                    PACKAGE = "compperm")$res)
  emit("testacrosswithin2+perm", .C("testacrosswithin2", d$cat, ncat, d$grp,
                                    ngrp, d$sub, nsub, d$unit, nunit, nrec, np,
                                    res = double(ncat + 3),
                                    PACKAGE = "compperm")$res)
  # The same units by their non-zero cells (sorted by unit, then taxon).
  tt <- t(unclass(tbl))
  k <- which(tt > 0)
  last <- function(v) as.integer(tapply(v, d$unit, function(g) g[length(g)]))
  cells <- list(as.integer((k - 1) %/% ncat + 1), as.integer((k - 1) %% ncat + 1),
                as.double(tt[k]), length(k), ncat, last(d$grp), ngrp)
  for (f in c("testacrosscell", "testacrosswithincell")) {
    sub <- if (f == "testacrosswithincell") list(last(d$sub), nsub)
    for (form in 1:2)
      emit(paste0(f, form, "+perm"),
           do.call(.C, c(paste0(f, form), cells, sub,
                         list(nunit, np, res = double(if (form == 1) (np + 1) * ncat else ncat + 3),
                              PACKAGE = "compperm")))$res)
  }
  emit("testinter+perm", .C("testinter", np, as.double(w), nrow(x),
                            rep(1, ncol(x)), ncol(x), ngrp, cls, nrow(x),
                            as.double(t(x)), nrow(x), ncol(x),
                            res = double(np + 1), PACKAGE = "compperm")$res)
}
