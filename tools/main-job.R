# The main job: compperm's permutation tests from R on the bundled data.
#
# pitfall: simulated trap catches, one record per animal caught, with its
# taxon (the category), habitat (group), site within habitat (subgroup) and
# trap (unit; trap labels are unique within a habitat, site labels repeat
# across habitats). Each null model answers its own question about it.
library(compperm)
data(pitfall, package = "compperm")
nperm <- 999
# A fixed seed: every run prints the same permutation counts and p-values
# (the README shows them), on any machine and under any future plan.
seed <- 7

cat("Taxa caught per habitat:\n")
print(table(pitfall$habitat, pitfall$taxon))

section <- function(title) cat("\n====", title, "====\n")

section("Between habitats: taxa shuffled among all animals")
print(comptest(taxon ~ habitat, data = pitfall, null = "between", nperm = nperm,
               seed = seed))

section("Across habitats: whole traps dealt out among the habitats")
across <- comptest(taxon ~ habitat / trap, data = pitfall, null = "across",
                   nperm = nperm, keep = TRUE, seed = seed)
print(across)

section("Within habitats: do traps of the same habitat differ?")
print(comptest(taxon ~ habitat / trap, data = pitfall, null = "within",
               nperm = nperm, seed = seed))

section("Across sites within habitats: whole traps dealt out among the sites of each habitat")
print(comptest(taxon ~ habitat / site / trap, data = pitfall,
               null = "acrosswithin", nperm = nperm, seed = seed))

section("Between-habitat inertia of the traps' taxon profiles")
counts <- table(interaction(pitfall$habitat, pitfall$trap, drop = TRUE),
                pitfall$taxon)
profiles <- unclass(counts) / rowSums(counts)
habitat <- sub("[.].*", "", rownames(profiles))
print(inertia_test(profiles, habitat, row.w = rowSums(counts) / sum(counts),
                   nperm = nperm, seed = seed))

png_path <- file.path(Sys.getenv("COMPPERM_PLOT_DIR", tempdir()),
                      "compperm-across.png")
png(png_path, width = 900, height = 600)
plot(across)
invisible(dev.off())
cat("\nPermutation distributions (across habitats) drawn to", png_path, "\n")
