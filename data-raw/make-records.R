# Builds data/pitfall.rda: a simulated survey of ground-dwelling invertebrates
# caught in pitfall traps. Run from the package root:
#   Rscript data-raw/make-records.R
#
# Design: 3 habitats (groups), 3 sites per habitat (subgroups), 4 traps per
# site (units). Site labels "1" to "3" and trap labels "T1" to "T12" repeat
# in every habitat, as field sheets number them, so a site or a trap is only
# identified together with its habitat: the nesting that the formulas
# `taxon ~ habitat / trap` and `taxon ~ habitat / site / trap` express.
#
# Each record is one animal. The catch of a trap is a Poisson count with a
# trap-specific mean, so the traps hold very different numbers of records.
# The taxon of each animal is drawn from the trap's own profile, a Dirichlet
# draw around its site's profile, itself a Dirichlet draw around its
# habitat's profile. Grassland and hedgerow share one habitat profile;
# woodland has more woodlice and millipedes and fewer ants: a real difference
# between some of the groups, with extra variation between sites and traps.

set.seed(20240607)

taxa <- c("beetle", "spider", "ant", "woodlouse", "millipede", "springtail")
habitats <- c("grassland", "hedgerow", "woodland")
open <- c(beetle = 0.25, spider = 0.20, ant = 0.30, woodlouse = 0.05,
          millipede = 0.05, springtail = 0.15)
wood <- c(beetle = 0.22, spider = 0.15, ant = 0.08, woodlouse = 0.25,
          millipede = 0.15, springtail = 0.15)
habitat_profile <- list(grassland = open, hedgerow = open, woodland = wood)

# A Dirichlet draw with mean `p` and concentration `k`.
rdirichlet1 <- function(p, k) {
  g <- rgamma(length(p), shape = p * k)
  g / sum(g)
}

nsite <- 3
ntrap <- 4
rows <- list()
for (h in habitats) {
  trap_no <- 0
  for (s in seq_len(nsite)) {
    site_p <- rdirichlet1(habitat_profile[[h]], 60)
    for (t in seq_len(ntrap)) {
      trap_no <- trap_no + 1
      trap_p <- rdirichlet1(site_p, 40)
      n <- max(1, rpois(1, rgamma(1, shape = 2, rate = 2 / 10)))
      rows[[length(rows) + 1]] <- data.frame(
        taxon = sample(taxa, n, replace = TRUE, prob = trap_p),
        habitat = h,
        site = as.character(s),
        trap = paste0("T", trap_no),
        stringsAsFactors = FALSE)
    }
  }
}
pitfall <- do.call(rbind, rows)
pitfall$taxon <- factor(pitfall$taxon, levels = taxa)
pitfall$habitat <- factor(pitfall$habitat, levels = habitats)
pitfall$site <- factor(pitfall$site)
pitfall$trap <- factor(pitfall$trap, levels = paste0("T", seq_len(nsite * ntrap)))
rownames(pitfall) <- NULL

save(pitfall, file = file.path("data", "pitfall.rda"), compress = "xz",
     version = 2)
