# comptest() on the bundled data and on small fixtures: the observed values,
# exact relations between counts and p-values, fixtures where every
# permutation gives the observed value, the checks of the input and the
# printed output. Seeds, chunks and plans are tested in test-seeds.R.

designs <- list(
  between = taxon ~ habitat,
  across = taxon ~ habitat / trap,
  within = taxon ~ habitat / trap,
  acrosswithin = taxon ~ habitat / site / trap
)

# The profile variance of each group's table of `rows`, weighted by the
# group's share of the records and added over the groups.
pooled_pv <- function(data, rows) {
  v <- 0
  for (g in split(data, data$habitat, drop = TRUE)) {
    tab <- table(interaction(g$habitat, g[[rows]], drop = TRUE), g$taxon)
    v <- v + profile_variance(tab) * nrow(g) / nrow(data)
  }
  v
}

test_that("every null model gives a consistent result on the bundled data", {
  nperm <- 19
  between_V <- profile_variance(table(pitfall$habitat, pitfall$taxon))
  share <- as.vector(table(pitfall$taxon)) / nrow(pitfall)
  expected_V <- list(between = between_V, across = between_V,
                     within = pooled_pv(pitfall, "trap"),
                     acrosswithin = pooled_pv(pitfall, "site"))
  units <- c(between = NA, across = 36L, within = 36L, acrosswithin = 36L)
  subgroups <- c(between = NA, across = NA, within = NA, acrosswithin = 9L)
  for (null in names(designs)) {
    res <- comptest(designs[[null]], pitfall, null = null, nperm = nperm, keep = TRUE)
    info <- null
    expect_s3_class(res, "comptest")
    expect_identical(res$null, null, info = info)
    expect_identical(res$nperm, 19L, info = info)
    expect_identical(names(res$V), levels(pitfall$taxon), info = info)
    expect_identical(names(res$T), c("T1", "T2", "T3"), info = info)
    expect_identical(unname(res$sizes[c("records", "groups", "categories")]),
                     c(373L, 3L, 6L), info = info)
    expect_identical(res$sizes[["units"]], units[[null]], info = info)
    expect_identical(res$sizes[["subgroups"]], subgroups[[null]], info = info)
    # Observed values: the profile variance of the right tables.
    expect_equal(unname(res$V), unname(expected_V[[null]]), info = info)
    expect_equal(res$T[["T3"]], sum(res$V), info = info)
    # T1 divides by the categories' shares, or under the pooled nulls by
    # their numbers of records.
    f <- if (null %in% c("between", "across")) share else share * nrow(pitfall)
    expect_equal(res$T[["T1"]], sum(res$V / f), info = info)
    expect_equal(res$T[["T2"]], sum(log(1 / f) * res$V / (1 - f)), info = info)
    # Counts are whole numbers of permutations; p = (count + 1) / (nperm + 1).
    p <- c(res$p.value, res$T.p.value)
    expect_true(all(res$count >= 0 & res$count <= nperm &
                      res$count == round(res$count)), info = info)
    expect_identical(unname(p), unname((res$count + 1) / (nperm + 1)), info = info)
    expect_true(all(p > 0 & p <= 1), info = info)
    # Kept permutations: nperm rows, one column per category, finite, >= 0.
    expect_identical(dim(res$perm), c(19L, 6L), info = info)
    expect_identical(colnames(res$perm), names(res$V), info = info)
    expect_true(all(is.finite(res$perm) & res$perm >= 0), info = info)
    # Every kept row is a permutation's (a row left unwritten would be zeros).
    expect_true(all(rowSums(res$perm) > 0), info = info)
  }
})

test_that("the habitats differ more than labels shuffled between them would", {
  res <- comptest(taxon ~ habitat, pitfall, nperm = 99)
  expect_identical(res$T.p.value[["T1"]], 0.01)
})

test_that("fixtures whose every permutation equals the observed data give p = 1", {
  fixtures <- list(
    # Two records in two groups: keeping or swapping the labels is the same.
    between = list(f = k ~ g, d = data.frame(k = c("a", "b"), g = c("x", "y"))),
    # Two units in two groups, each all of one category: likewise for units.
    across = list(f = k ~ g / u, d = data.frame(k = c("a", "a", "b", "b"),
                                                g = c(1, 1, 2, 2), u = c(1, 1, 1, 1))),
    # Each group's records all of one category: shuffling changes nothing.
    within = list(f = k ~ g / u, d = data.frame(k = rep(c("a", "b"), each = 4),
                                                g = rep(1:2, each = 4), u = c(1, 1, 2, 2))),
    # All units alike: dealing them out changes nothing.
    acrosswithin = list(f = k ~ g / s / u,
                        d = data.frame(k = rep(c("a", "b"), 8), g = rep(1:2, each = 8),
                                       s = rep(rep(1:2, each = 4), 2),
                                       u = rep(rep(1:2, each = 2), 4)))
  )
  # By Monte Carlo and by enumeration of every arrangement.
  for (null in names(fixtures)) for (exact in c(FALSE, TRUE)) {
    fx <- fixtures[[null]]
    res <- suppressWarnings(comptest(fx$f, fx$d, null = null, nperm = 25, keep = TRUE,
                                     exact = exact))
    info <- paste(null, exact)
    n <- if (exact) res$nperm else 25
    expect_identical(unname(res$count), rep(as.double(n), 5), info = info)
    expect_identical(unname(c(res$p.value, res$T.p.value)), rep(1, 5), info = info)
    expect_equal(res$perm, matrix(res$V, n, 2, byrow = TRUE,
                                  dimnames = list(NULL, c("a", "b"))), info = info)
  }
  res <- comptest(k ~ g, fixtures$between$d, nperm = 3)
  expect_identical(unname(res$V), c(0.25, 0.25))
  expect_equal(unname(res$T), c(1, log(2), 0.5))
})

test_that("a statistic undefined for the data has no p-value", {
  # Under "within" a category's frequency is its number of records: a single
  # record in a group of 10 makes it exactly 1, and T2 0/0.
  d <- data.frame(k = c("z", rep(c("a", "b"), length.out = 9), rep(c("a", "b"), 5)),
                  g = rep(1:2, each = 10), u = rep(1:4, each = 5))
  res <- comptest(k ~ g / u, d, null = "within", nperm = 9)
  expect_true(is.nan(res$T[["T2"]]))
  expect_identical(res$T.p.value[["T2"]], NA_real_)
  expect_identical(res$count[["T2"]], NA_real_)
  expect_true(all(is.finite(res$T[c("T1", "T3")]) & !is.na(res$T.p.value[c("T1", "T3")])))
  expect_output(print(res), "T2 +NaN +NA")
})

test_that("a unit label reused in different groups names different units", {
  # The labels made unique keep each group's order of units (factors whose
  # levels follow habitat, then trap): within numbers a group's units by
  # their labels' order, so only then are the bits the same.
  relabel <- function(outer, inner) {
    lab <- paste(outer, inner)
    factor(lab, levels = unique(lab[order(outer, inner)]))
  }
  unique_labels <- transform(pitfall, trap = relabel(habitat, trap),
                             site = relabel(habitat, site))
  for (null in c("across", "within", "acrosswithin")) {
    a <- comptest(designs[[null]], pitfall, null = null, nperm = 5)
    b <- comptest(designs[[null]], unique_labels, null = null, nperm = 5)
    expect_identical(a$sizes, b$sizes, info = null)
    expect_identical(a$V, b$V, info = null)
    expect_identical(a$T, b$T, info = null)
  }
  # Sites labelled 1 to 3 in every habitat are nine sites, not three.
  expect_identical(comptest(taxon ~ habitat / site, pitfall, null = "within",
                            nperm = 5)$sizes[["units"]], 9L)
})

test_that("factors, characters and integers give the same test; unused levels drop", {
  d <- pitfall
  d$habitat <- factor(d$habitat, levels = c("marsh", levels(d$habitat)))
  d$taxon <- factor(d$taxon, levels = c(levels(d$taxon), "snail"))
  as_chr <- data.frame(lapply(pitfall, as.character))
  as_int <- data.frame(lapply(pitfall, as.integer))
  ref <- comptest(taxon ~ habitat / site / trap, pitfall, nperm = 3)
  for (x in list(d, as_int)) {
    res <- comptest(taxon ~ habitat / site / trap, x, nperm = 3)
    expect_identical(res$sizes, ref$sizes)
    expect_identical(unname(res$V), unname(ref$V))
    expect_identical(res$T, ref$T)
  }
  # Characters sort their labels: the same values, categories in another order.
  res <- comptest(taxon ~ habitat / site / trap, as_chr, nperm = 3)
  expect_identical(names(res$V), sort(levels(pitfall$taxon)))
  expect_identical(res$sizes, ref$sizes)
  expect_equal(res$V[names(ref$V)], ref$V)
  expect_equal(res$T, ref$T)
  expect_identical(names(comptest(taxon ~ habitat, d, nperm = 1)$V), levels(pitfall$taxon))
  # Variables from the formula's environment, and expressions of them.
  taxon <- pitfall$taxon
  zone <- as.integer(pitfall$habitat) == 3
  res <- comptest(taxon ~ factor(zone), nperm = 2)
  expect_identical(res$sizes[["groups"]], 2L)
  expect_identical(res$variables[["group"]], "factor(zone)")
})

test_that("subset and na.action choose the records", {
  ref <- comptest(taxon ~ habitat / trap, pitfall[pitfall$habitat != "hedgerow", ],
                  null = "across", nperm = 3)
  res <- comptest(taxon ~ habitat / trap, pitfall, null = "across", nperm = 3,
                  subset = habitat != "hedgerow")
  expect_identical(res$sizes, ref$sizes)
  expect_identical(res$V, ref$V)

  d <- pitfall
  d$taxon[c(2, 50, 300)] <- NA
  d$trap[7] <- NA
  drop <- c(2, 7, 50, 300)
  ref <- comptest(taxon ~ habitat / trap, pitfall[-drop, ], null = "within", nperm = 3)
  res <- comptest(taxon ~ habitat / trap, d, null = "within", nperm = 3)
  expect_identical(res$sizes[["records"]], 369L)
  expect_identical(res$V, ref$V)
  expect_identical(comptest(taxon ~ habitat / trap, d, null = "within", nperm = 3,
                            na.action = "na.exclude")$V, ref$V)
  expect_error(comptest(taxon ~ habitat / trap, d, null = "within", nperm = 3,
                        na.action = na.fail), "missing values")
  expect_error(comptest(taxon ~ habitat, d, nperm = 3, na.action = na.pass),
               "'na.action' left records with missing values")
  # Records with a missing group are not a group of their own.
  d <- pitfall
  d$habitat[1:5] <- NA
  expect_identical(comptest(taxon ~ habitat, d, nperm = 1)$sizes[["groups"]], 3L)
})

test_that("unusable input stops with a message naming it, before any native call", {
  d <- pitfall
  no_wood <- d
  no_wood$taxon[no_wood$habitat == "woodland"] <- NA
  one <- data.frame(k = c("a", "b"), g = c("x", "x"))
  gm <- matrix(1:8, 4)
  k3 <- c("a", "b", "a")
  g2 <- 1:2
  cases <- list(
    list(quote(comptest(taxon ~ habitat + site, d)), "'formula' must be category ~ group.*not taxon ~ habitat \\+ site"),
    list(quote(comptest(taxon ~ habitat:site, d)), "'formula' must be"),
    list(quote(comptest(~habitat, d)), "'formula' must be"),
    list(quote(comptest(taxon ~ ., d)), "'formula' must be"),
    list(quote(comptest(taxon ~ a / b / c / e, d)), "'formula' must be"),
    list(quote(comptest(taxon ~ habitat / habitat, d, null = "within")), "'formula' must be"),
    list(quote(comptest(c("taxon ~ habitat", "taxon ~ plot"), d)), "'formula' must be.*class character"),
    list(quote(comptest(taxon ~ habitats, d)), "variable 'habitats' of 'formula' not found in 'data'"),
    list(quote(comptest(taxa ~ habitat / trap, d, null = "across")), "variable 'taxa'"),
    list(quote(comptest(taxon ~ habitat, d, null = "within")), "null = \"within\" needs a formula category ~ group / unit, not taxon ~ habitat"),
    list(quote(comptest(taxon ~ habitat / trap, d, null = "between")), "null = \"between\" needs a formula category ~ group, not"),
    list(quote(comptest(taxon ~ habitat / trap, d)), "choose null = \"across\" or null = \"within\""),
    list(quote(comptest(taxon ~ habitat / site / trap, d, null = "across")), "null = \"across\" needs"),
    list(quote(comptest(taxon ~ habitat, d, null = "beside")), "'null' must be one of .*not \"beside\""),
    list(quote(comptest(taxon ~ habitat, d, nperm = 0)), "'nperm' must be a single whole number >= 1, not 0"),
    list(quote(comptest(taxon ~ habitat, d, nperm = 9.5)), "not 9.5"),
    list(quote(comptest(taxon ~ habitat, d, nperm = NA)), "not NA"),
    list(quote(comptest(taxon ~ habitat, d, nperm = c(9, 99))), "not of length 2"),
    list(quote(comptest(taxon ~ habitat, d, nperm = "99")), "not of class character"),
    list(quote(comptest(taxon ~ habitat, d, nperm = 2^31)), "'nperm' = 2147483648 is too large"),
    list(quote(comptest(taxon ~ habitat, d, keep = NA)), "'keep' must be TRUE or FALSE"),
    list(quote(comptest(taxon ~ habitat, d, progress = "no")), "'progress' must be TRUE or FALSE, not \"no\""),
    list(quote(comptest(taxon ~ habitat, d, seed = 1.5)), "'seed' must be NULL or a single whole number.*not 1.5"),
    list(quote(comptest(taxon ~ habitat, d, seed = NA)), "'seed' must be .*not NA"),
    list(quote(comptest(taxon ~ habitat, d, seed = 1:2)), "'seed' must be .*not of length 2"),
    list(quote(comptest(taxon ~ habitat, d, seed = "7")), "'seed' must be .*not \"7\""),
    list(quote(comptest(taxon ~ habitat, d, seed = 2^60)), "'seed' must be .*between -2\\^53 and 2\\^53, not 1.15"),
    list(quote(comptest(taxon ~ habitat / trap, d, null = "a")), "'null' = \"a\" is ambiguous"),
    list(quote(comptest(taxon ~ habitat / trap, d, null = NA_character_)), "'null' must be one of"),
    list(quote(comptest(taxon ~ habitat, d, subset = habitat == "woodland")), "'habitat' has a single group, \"woodland\""),
    list(quote(comptest(k ~ g, one)), "'g' has a single group, \"x\""),
    list(quote(comptest(taxon ~ habitat, d, subset = taxon == "ant")), "'taxon' has a single category, \"ant\""),
    list(quote(comptest(taxon ~ habitat, no_wood)), "group \"woodland\" of 'habitat' has no records left"),
    list(quote(comptest(taxon ~ habitat, d, subset = habitat == "marsh")), "no records left"),
    list(quote(comptest(taxon ~ habitat, as.matrix(d))), "'data' must be a data frame"),
    list(quote(comptest(k3 ~ g2, nperm = 3)), "variable lengths differ \\(found for 'g2'\\)"),
    list(quote(comptest(taxon ~ habitat, d, subset = nowhere > 1)), "object 'nowhere' not found"),
    list(quote(comptest(taxon ~ gm, data.frame(taxon = 1:4))), "variable 'gm' must be a factor, a character or an integer vector, not a matrix"),
    list(quote(comptest(taxon ~ habitat, d, nperm = 2^31 - 2, keep = TRUE)), "kept values.*exceeds the largest 32-bit integer")
  )
  for (k in cases) expect_error(eval(k[[1]]), k[[2]], info = deparse(k[[1]]))
})

test_that("print and summary show the tables; the deterministic fixture is stable", {
  d <- data.frame(k = c("a", "b"), g = c("x", "y"))
  res <- comptest(k ~ g, d, nperm = 9, seed = 1, exact = FALSE)
  # The output is deterministic, so it is checked everywhere, CRAN included.
  expect_snapshot(print(res), cran = TRUE)
  expect_snapshot(print(summary(res)), cran = TRUE)
  expect_snapshot(as.data.frame(res), cran = TRUE)
  out <- capture.output(print(comptest(taxon ~ habitat / trap, pitfall, null = "across",
                                       nperm = 19)))
  expect_match(out, "whole units dealt out at random among the groups", all = FALSE)
  expect_match(out, "373 records, 3 groups, 36 units, 6 categories", all = FALSE)
  expect_match(out, "^woodlouse ", all = FALSE)
})

test_that("null is matched partially; its default follows the depth of the formula", {
  for (given in list(c("w", "within"), c("acr", NA), c("across", "across"),
                     c("acrossw", "acrosswithin"), c("be", "between"))) {
    f <- if (given[2] %in% c("acrosswithin")) taxon ~ habitat / site / trap
         else if (identical(given[2], "between")) taxon ~ habitat else taxon ~ habitat / trap
    if (is.na(given[2])) {
      expect_error(comptest(f, pitfall, null = given[1], nperm = 1), "'null' = \"acr\" is ambiguous")
    } else {
      expect_identical(comptest(f, pitfall, null = given[1], nperm = 1)$null, given[2],
                       info = given[1])
    }
  }
  expect_identical(comptest(taxon ~ habitat, pitfall, nperm = 1)$null, "between")
  expect_identical(comptest(taxon ~ habitat / site / trap, pitfall, nperm = 1)$null,
                   "acrosswithin")
})

test_that("as.data.frame lists categories then T1, T2, T3", {
  res <- comptest(taxon ~ habitat, pitfall, nperm = 9)
  df <- as.data.frame(res)
  expect_identical(df$term, c(levels(pitfall$taxon), "T1", "T2", "T3"))
  expect_identical(df$type, rep(c("category", "summary"), c(6, 3)))
  expect_identical(df$observed, unname(c(res$V, res$T)))
  expect_identical(df$p.value, unname(c(res$p.value, res$T.p.value)))
  expect_identical(df$count, unname(res$count))
})

test_that("plot draws the kept permutations and needs keep = TRUE", {
  res <- comptest(taxon ~ habitat / trap, pitfall, null = "across", nperm = 49, keep = TRUE)
  file <- tempfile(fileext = ".png")
  png(file)
  on.exit(unlink(file))
  par_before <- par("mfrow")
  expect_invisible(plot(res))
  expect_identical(par("mfrow"), par_before)
  plot(res, which = "ant")
  plot(res, which = c(1, 4))
  expect_error(plot(res, which = "snail"), "'which' must name categories: \"snail\"")
  expect_error(plot(res, which = 7), "number them 1..6: 7")
  dev.off()
  expect_true(file.exists(file))
  expect_error(plot(comptest(taxon ~ habitat, pitfall, nperm = 9)), "keep = TRUE")
})
