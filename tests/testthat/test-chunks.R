# How a run is cut into chunks decides its speed only: the plan's shape, and
# seeded results that no cost constant, chunk target or locale changes.

ns <- asNamespace("compperm")

test_that("the chunk plan: local under half a second, else whole blocks, >= 2 per worker, <= 1 s each", {
  cases <- expand.grid(nperm = c(1, 7, 63, 64, 65, 999, 4000, 99999, 2147483646),
                       cost = c(1, 1e3, 1e5, 5e6, 2e9), workers = c(1, 2, 4, 15))
  for (r in seq_len(nrow(cases))) {
    nperm <- cases$nperm[r]
    cost <- cases$cost[r]
    workers <- cases$workers[r]
    if (nperm * cost > 1e15) next          # a run of years
    info <- sprintf("nperm %g, cost %g, workers %d", nperm, cost, workers)
    p <- ns$chunk_plan(nperm, cost, workers)
    block <- ns$block_size(nperm)
    expect_identical(p$block, block, info = info)
    # Consecutive ranges covering 1..nperm, each starting a block.
    expect_identical(p$first, cumsum(c(1L, p$count))[seq_along(p$count)], info = info)
    expect_identical(sum(as.double(p$count)), as.double(nperm), info = info)
    expect_true(all(p$count >= 1L), info = info)
    expect_true(all((p$first - 1) %% block == 0), info = info)
    expect_identical(p$local, nperm * cost < ns$chunk_local_ns, info = info)
    if (p$local) {
      expect_identical(p$count, as.integer(nperm), info = info)
      next
    }
    nblock <- ceiling(nperm / block)
    expect_gte(length(p$count), min(nblock, 2 * workers))
    if (block * cost <= ns$chunk_target_ns)
      expect_lte(max(p$count) * cost, ns$chunk_target_ns * (1 + 1e-12))
    else
      expect_identical(max(p$count), block, info = info)
    # The blocks shared out evenly: chunk sizes differ by at most one block.
    expect_lte(max(p$count) - min(p$count[-length(p$count)], max(p$count)), block)
  }
  # The block size is a function of nperm alone.
  expect_identical(vapply(c(1, 64, 65, 999, 16384, 16385, 99999), ns$block_size, 0L),
                   c(1L, 1L, 2L, 16L, 256L, 256L, 256L))
})

# Runs `code` as if every cost estimate were `factor` times the engine's:
# the chunk target and the in-process limit divided by it, which cuts the
# run as that cost would.
with_scaled_costs <- function(factor, code)
  with_namespace_value("chunk_local_ns", ns$chunk_local_ns / factor,
                       with_namespace_value("chunk_target_ns", ns$chunk_target_ns / factor,
                                            code))

test_that("seeded results do not depend on the cost constants, the chunk target or the chunking", {
  designs <- list(between = taxon ~ habitat, across = taxon ~ habitat / trap,
                  within = taxon ~ habitat / trap,
                  acrosswithin = taxon ~ habitat / site / trap)
  run <- function(null, keep, adjust = "holm")
    comptest(designs[[null]], pitfall, null = null, nperm = 300, seed = 5, keep = keep,
             adjust = adjust, method = "records", progress = FALSE)
  for (null in names(designs)) for (keep in c(FALSE, TRUE)) {
    info <- paste(null, keep)
    ref <- run(null, keep)
    # Many chunks (costs a million times the estimate: every block a chunk).
    many <- with_scaled_costs(1e6, run(null, keep))
    # A short chunk target: several chunks, and an in-process limit of 0.
    short <- with_namespace_value("chunk_target_ns", 1e3,
               with_namespace_value("chunk_local_ns", 0, run(null, keep)))
    for (other in list(many, short)) {
      expect_identical(other$count, ref$count, info = info)
      expect_identical(other$perm, ref$perm, info = info)
    }
  }
  minp <- run("across", FALSE, "minP")
  expect_identical(with_scaled_costs(1e6, run("across", FALSE, "minP"))$p.adjusted,
                   minp$p.adjusted)
})

test_that("the permutations act on a numbering that no locale changes", {
  # Trap labels of mixed case: ICU collation orders "t10" beside "T10",
  # the C locale puts every capital first. The across test deals these
  # traps out, so their numbering is what a seed's permutations act on.
  d <- pitfall
  d$trap <- as.character(d$trap)
  lower <- d$trap %in% c("T2", "T5", "T7", "T11")
  d$trap[lower] <- tolower(d$trap[lower])
  d$taxon <- as.character(d$taxon)
  d$taxon[d$taxon == "spider"] <- "Spider"
  run <- function() comptest(taxon ~ habitat / trap, d, null = "across", nperm = 999,
                             seed = 1, keep = TRUE, progress = FALSE)
  # testthat runs tests in the C collation, with ICU switched off; the
  # other collations are taken back for this test, then left as they were.
  old <- Sys.getlocale("LC_COLLATE")
  icu_off <- capabilities("ICU") && identical(icuGetCollate(), "ICU not in use")
  on.exit({
    Sys.setlocale("LC_COLLATE", old)
    if (icu_off) icuSetCollate(locale = "ASCII")
  }, add = TRUE)
  results <- list()
  orders <- character()
  for (loc in unique(c("C", old, "C.UTF-8", "en_US.UTF-8"))) {
    if (!nzchar(suppressWarnings(Sys.setlocale("LC_COLLATE", loc)))) next
    if (capabilities("ICU") && loc != "C") icuSetCollate(locale = "default")
    orders[[loc]] <- paste(sort(c("b", "A", "a", "B")), collapse = "")
    results[[loc]] <- run()
  }
  if (length(unique(orders)) < 2L)
    skip("no two collations that order letters differently on this system")
  for (loc in names(results)) for (part in c("V", "T", "count", "perm", "sizes"))
    expect_identical(results[[loc]][[part]], results[["C"]][[part]],
                     info = paste(loc, part))
  # The categories carry the C locale's order: capitals first.
  expect_identical(names(results[["C"]]$V)[1L], "Spider")
  # A factor keeps the order of its levels.
  d$taxon <- factor(d$taxon, levels = rev(sort(unique(d$taxon))))
  expect_identical(names(run()$V), levels(d$taxon))
})
