# Writes the R side of the Python package's identity tests: the data (the
# pitfall records, the factor levels, a count matrix of their traps and its
# units' table, long counts) and what comptest() gives on them with a seed,
# every number in hexadecimal ("%a"), so that Python compares bits.
# Usage: Rscript r_fixture.R DIR   (the compperm of R_LIBS)
args <- commandArgs(trailingOnly = TRUE)
dir <- args[1L]
dir.create(dir, showWarnings = FALSE, recursive = TRUE)
suppressPackageStartupMessages(library(compperm))

d <- pitfall
write.csv(data.frame(lapply(d, as.character)), file.path(dir, "pitfall.csv"),
          row.names = FALSE)
writeLines(vapply(names(d), function(v) paste(c(v, levels(d[[v]])), collapse = "|"), ""),
           file.path(dir, "levels.txt"))

# The traps as units: a units x taxa table with named rows, and its units.
key <- paste(d$habitat, d$site, d$trap, sep = "/")
unit <- factor(key, levels = unique(key))
M <- unclass(table(unit, d$taxon))
M <- matrix(as.vector(M), nrow(M), dimnames = list(rownames(M), levels(d$taxon)))
first <- match(levels(unit), key)
units <- data.frame(habitat = d$habitat[first], site = d$site[first],
                    row.names = rownames(M))
write.csv(data.frame(row = rownames(M), M, check.names = FALSE),
          file.path(dir, "matrix.csv"), row.names = FALSE)
write.csv(data.frame(row = rownames(units), lapply(units, as.character)),
          file.path(dir, "units.csv"), row.names = FALSE)
# The same without row names: rows paired by position, units numbered by
# their row numbers.
M0 <- unname(M)
units0 <- units
rownames(units0) <- NULL

# Long counts: one row per trap and taxon (zero cells included).
long <- as.data.frame(table(habitat = d$habitat, trap = d$trap, taxon = d$taxon),
                      responseName = "n")
long <- long[long$n > 0 | seq_len(nrow(long)) %% 7 == 0, ]
write.csv(data.frame(lapply(long[c("habitat", "trap", "taxon")], as.character), n = long$n),
          file.path(dir, "long.csv"), row.names = FALSE)

chr <- data.frame(lapply(d, as.character), stringsAsFactors = FALSE)

cases <- list(
  records_between = function() comptest(taxon ~ habitat, d, seed = 7),
  records_between_tables = function()
    comptest(taxon ~ habitat, d, seed = 7, method = "tables"),
  records_across = function()
    comptest(taxon ~ habitat / trap, d, null = "across", seed = 7, effects = TRUE),
  records_within = function() comptest(taxon ~ habitat / trap, d, null = "within", seed = 7),
  records_within_tables = function()
    comptest(taxon ~ habitat / trap, d, null = "within", seed = 7, method = "tables"),
  records_acrosswithin = function()
    comptest(taxon ~ habitat / site / trap, d, null = "acrosswithin", seed = 7),
  strings_across = function()
    comptest(taxon ~ habitat / trap, chr, null = "across", seed = -12),
  strings_minp = function()
    comptest(taxon ~ habitat, chr, seed = 3, adjust = "minP"),
  matrix_between = function() comptest(M ~ habitat, units, null = "between", seed = 7),
  matrix_across = function() comptest(M ~ habitat, units, null = "across", seed = 7),
  matrix_within = function() comptest(M ~ habitat, units, null = "within", seed = 7),
  matrix_acrosswithin = function()
    comptest(M ~ habitat / site, units, null = "acrosswithin", seed = 7),
  unnamed_across = function() comptest(M0 ~ habitat, units0, null = "across", seed = 7),
  unnamed_acrosswithin = function()
    comptest(M0 ~ habitat / site, units0, null = "acrosswithin", seed = 7),
  small_across = function() {
    Ms <- M0[c(1:3, 13:15), ]
    us <- units0[c(1:3, 13:15), , drop = FALSE]
    rownames(us) <- NULL
    comptest(Ms ~ habitat, us, null = "across", seed = 7)
  },
  long_across = function()
    comptest(taxon ~ habitat / trap, long, null = "across", counts = n, seed = 7),
  long_between = function()
    comptest(taxon ~ habitat, long, null = "between", counts = n, seed = 7)
)

hex <- function(x) ifelse(is.na(x), "NA", sprintf("%a", as.double(x)))
rows <- list()
terms <- character(0)
for (name in names(cases)) {
  r <- cases[[name]]()
  put <- function(what, x) data.frame(case = name, what = what, i = seq_along(x) - 1L,
                                      value = hex(x))
  rows[[length(rows) + 1L]] <- rbind(
    put("V", r$V), put("T", r$T), put("count", r$count),
    put("p", c(r$p.value, r$T.p.value)), put("adj", r$p.adjusted),
    put("nperm", r$nperm), put("method", match(r$method, c("records", "tables")) - 1L),
    if (!is.null(r$effects)) rbind(put("z", r$effects$z), put("mean", r$effects$mean)))
  terms <- c(terms, paste(c(name, names(r$V)), collapse = "|"))
}
write.csv(do.call(rbind, rows), file.path(dir, "expected.csv"), row.names = FALSE)
writeLines(terms, file.path(dir, "terms.txt"))
# Pairs of groups: each pair's seed, statistic and p-value, and Holm over
# the pairs.
pairwise <- list(
  pairs_between = function() comptest_pairwise(taxon ~ habitat, d, seed = 7),
  pairs_across = function()
    comptest_pairwise(taxon ~ habitat / trap, d, null = "across", seed = 2^40 + 3),
  pairs_matrix = function() comptest_pairwise(M0 ~ habitat, units0, null = "across", seed = 11))
prows <- lapply(names(pairwise), function(name) {
  r <- as.data.frame(pairwise[[name]]())
  data.frame(case = name, pair = r$pair, term = r$term, observed = hex(r$observed),
             p = hex(r$p.value), adj = hex(r$p.adjusted), seed = hex(r$seed))
})
write.csv(do.call(rbind, prows), file.path(dir, "pairwise.csv"), row.names = FALSE)
# The profile variance of the habitats x taxa table, and over a total.
tab <- unclass(table(d$habitat, d$taxon))
write.csv(data.frame(what = c(rep("sum", ncol(tab)), rep("total", ncol(tab))),
                     value = hex(c(profile_variance(tab), profile_variance(tab, total = 1000)))),
          file.path(dir, "profile.csv"), row.names = FALSE)
# The inertia test of the traps' taxon shares by habitat, centred with the
# default weights, and uncentred with weights of both sides.
P <- M / rowSums(M)
inertia <- list(
  centred = inertia_test(P, units$habitat, seed = 7, progress = FALSE),
  uncentred = inertia_test(P, units$site, row.w = rowSums(M) / sum(M), col.w = 1:6,
                           center = FALSE, nperm = 499, seed = -3, progress = FALSE))
write.csv(data.frame(case = names(inertia),
                     statistic = vapply(inertia, function(r) hex(r$statistic), ""),
                     count = vapply(inertia, function(r) r$count, 0),
                     p = vapply(inertia, function(r) hex(r$p.value), ""),
                     last = vapply(inertia, function(r) hex(r$perm[length(r$perm)]), "")),
          file.path(dir, "inertia.csv"), row.names = FALSE)
cat("fixture written to", dir, "\n")
