# The .C entry points of the four null models, as user code calls them:
# testX1 writes rows of permuted per-category variances (row 0 the
# observed table), testX2 adds the ncat + 3 counts of permutations reaching
# the observed values (categories, then T1, T2, T3). One table describes
# the entry points; every check runs over it, so each worker is held to
# the same behaviour and to values of its own.

# How one permutation of each null model moves the records, written
# plainly in R as the reference. The entry points' names (entry_stems,
# helper-host.R), their arguments, the output's layout and whether it is
# set or added to come from the one description of the entry points
# (helper-entry-points.R).
shuffles <- list(
  between = function(d) {
    d$cat <- sample(d$cat)
    d
  },
  across = function(d) {
    # Whole units dealt out among the groups: a unit keeps its records and
    # takes another unit's group.
    ug <- unit_groups(d)
    d$grp <- ug[sample(length(ug))][d$unit]
    d
  },
  within = function(d) {
    for (g in unique(d$grp)) {
      at <- which(d$grp == g)
      d$cat[at] <- d$cat[at][sample.int(length(at))]
    }
    d
  },
  acrosswithin = function(d) {
    # Whole units dealt out among the subgroups of their group.
    us <- integer(d$nunit)
    us[d$unit] <- d$sub
    ug <- unit_groups(d)
    for (g in unique(ug)) {
      at <- which(ug == g)
      us[at] <- us[at][sample.int(length(at))]
    }
    d$sub <- us[d$unit]
    d
  }
)
entries <- Map(function(shuffle, m) {
  stem <- entry_stems[[m]]
  rows <- entry_points[[paste0(stem, "1")]]
  list(stem = stem, shuffle = shuffle,
       # The design levels the entry points take after cat and grp.
       levels = intersect(c("sub", "unit"), rows$args),
       # testinter1 counts the observed row among its npermut rows, the
       # others write npermut + 1.
       rows_offset = if (rows$layout == "rows1") 1L else 0L,
       rows_layout = rows$layout,
       rows_add = rows$writes == "add")
}, shuffles, names(shuffles))

# The group of each unit: the group of its last record.
unit_groups <- function(d) {
  ug <- integer(d$nunit)
  ug[d$unit] <- d$grp
  ug
}

# Calls entry point `form` ("1" rows, "2" counts) of `e` on the design d
# (cat, grp, sub, unit and their sizes; levels the entry does not take are
# not passed), in the order of its arguments.
call_entry <- function(e, form, d, npermut, res, nrec = length(d$cat)) {
  name <- paste0(e$stem, form)
  entry <- entry_points[[name]]
  given <- c(d, list(nrec = nrec, npermut = npermut))
  codes <- setdiff(entry$args, "res")
  args <- lapply(codes, function(a) as.integer(given[[a]]))
  names(args) <- ifelse(codes %in% entry$sizes | codes == "npermut", "", codes)
  do.call(.C, c(list(name), args, list(res = res, NAOK = TRUE, PACKAGE = "compperm")))
}

# The rows form's rows as a matrix, one row per table; the counts form's
# counts.
rows_of <- function(e, d, npermut) {
  n <- entry_rows(e, npermut) * d$ncat
  out <- call_entry(e, "1", d, npermut, double(n))
  matrix(out$res[seq_len(n)], ncol = d$ncat, byrow = TRUE)
}
counts_of <- function(e, d, npermut)
  call_entry(e, "2", d, npermut, double(d$ncat + 3L))$res

# The rows the rows form writes for npermut.
entry_rows <- function(e, npermut) layout_length(e$rows_layout, 1L, npermut)

# The profile variance of each category of a table of counts (rows the
# levels): V_j = sum_i r_i (p_ij / r_i - c_j)^2, p the table over its
# total, r and c its margins.
profile_var <- function(tab) {
  p <- tab / sum(tab)
  r <- rowSums(p)
  cc <- colSums(p)
  keep <- r > 0
  colSums(r[keep] * (p[keep, , drop = FALSE] / r[keep] -
                     rep(cc, each = sum(keep)))^2)
}
level_table <- function(level, nlevel, cat, ncat)
  matrix(tabulate(level + nlevel * (cat - 1L), nlevel * ncat), nlevel)

# The observed per-category variance of each null model, by definition:
# between and across measure the group table (across's groups receiving
# whole units); within measures each group's unit table and acrosswithin
# each group's subgroup table, weighted by the group's share of the records.
observed_V <- function(model, d) {
  if (model %in% c("between", "across"))
    return(profile_var(level_table(d$grp, d$ngrp, d$cat, d$ncat)))
  level <- if (model == "within") d$unit else d$sub
  nlevel <- if (model == "within") d$nunit else d$nsub
  V <- numeric(d$ncat)
  for (g in unique(d$grp)) {
    at <- d$grp == g
    V <- V + sum(at) / length(d$cat) *
      profile_var(level_table(level[at], nlevel, d$cat[at], d$ncat))
  }
  V
}

# 60 records in 3 groups x 2 subgroups x 2 units each, four categories
# with category 1 commoner in group 1 and in the even subgroups, and a
# fifth category with no records. Drawn once with set.seed(20261231) and
# written out, so that the design does not depend on R's sampler.
nested <- local({
  size <- c(5, 4, 6, 5, 4, 6, 5, 5, 6, 5, 4, 5)
  list(cat = as.integer(strsplit(
         "131243313243312112122113243123241444422431221133224234133231", "")[[1]]),
       grp = rep(rep(1:3, each = 4), size), sub = rep(rep(1:6, each = 2), size),
       unit = rep(1:12, size), ncat = 5L, ngrp = 3L, nsub = 6L, nunit = 12L)
})

# The counts of 200 permutations of `nested` under the seed text
# "entry-counts", recorded once from the entry points as they stood at
# commit c708c10 (counts_of(entries[[m]], nested, 200) inside
# with_seed_text("entry-counts", ...), printed with dput). They pin each
# worker's statistics and tally: a worker measuring another null model,
# another statistic, or tallying another comparison gives other counts.
# They change only when the engine's draws or measures change on purpose;
# record them anew then, saying so in NEWS.
recorded <- list(
  between      = c(145, 200, 84, 16, 200, 67, 79, 103),
  across       = c(128, 167, 75, 30, 200, 52, 65, 74),
  within       = c(95, 196, 45, 46, 200, 91, 95, 105),
  acrosswithin = c(183, 33, 66, 48, 200, 56, 56, 56)
)

test_that("seeded counts are each worker's recorded counts", {
  for (m in names(entries)) {
    counts <- with_seed_text("entry-counts", counts_of(entries[[m]], nested, 200L))
    expect_identical(counts, recorded[[m]], info = m)
  }
})

test_that("the counts tally the rows form's permutations, row 0 the observed table", {
  np <- 200L
  for (m in names(entries)) {
    e <- entries[[m]]
    with_seed_text("entry-counts", {
      rows <- rows_of(e, nested, np + e$rows_offset)
      counts <- counts_of(e, nested, np)
    })
    expect_identical(nrow(rows), np + 1L, info = m)
    expect_equal(rows[1, ], observed_V(m, nested), tolerance = 1e-14, info = m)
    perm <- rows[-1, , drop = FALSE]
    expect_true(all(is.finite(perm) & perm >= 0), info = m)
    # The category without records has variance 0 in every table.
    expect_identical(rows[, 5], rep(0, np + 1L), info = m)
    tally <- vapply(seq_len(nested$ncat), function(j)
      sum(reaches(perm[, j], rows[1, j])), 0)
    expect_identical(counts[seq_len(nested$ncat)], as.double(tally), info = m)
  }
})

test_that("p-values agree with a plain R permutation test within Monte Carlo error", {
  skip_under_valgrind()
  B <- 4000L
  set.seed(11)
  for (m in names(entries)) {
    e <- entries[[m]]
    observed <- observed_V(m, nested)[1:4]
    reference <- rowSums(vapply(seq_len(B), function(b)
      reaches(observed_V(m, e$shuffle(nested))[1:4], observed), logical(4)))
    counts <- with_seed_text(paste0("mc-", m), counts_of(e, nested, B))[1:4]
    p_engine <- (counts + 1) / (B + 1)
    p_ref <- (reference + 1) / (B + 1)
    # Two independent estimates of one p: their difference has variance
    # 2 p (1 - p) / B.
    p <- (p_engine + p_ref) / 2
    expect_true(all(abs(p_engine - p_ref) <= 4 * sqrt(2 * p * (1 - p) / B) + 1 / B),
                info = m)
    expect_lt(min(p_ref), 0.3, label = m)  # not only p-values near 1
  }
})

test_that("the rows form writes its rows whatever npermut, and nothing beyond", {
  for (m in names(entries)) {
    e <- entries[[m]]
    V <- observed_V(m, nested)
    for (np in c(5L, 1L, 0L, -2L)) {
      n <- entry_rows(e, np) * nested$ncat
      out <- call_entry(e, "1", nested, np, with_sentinels(n, fill = 1))
      info <- sprintf("%s, npermut %d", m, np)
      expect_sentinels(out$res, n)
      # Set (the 1s gone) or added to (every value at least 1); a profile
      # variance V_j is at most c_j (1 - c_j) <= 1/4.
      rows <- out$res[seq_len(n)] - if (e$rows_add) 1 else 0
      expect_equal(rows[seq_len(nested$ncat)], V, tolerance = 1e-14, info = info)
      expect_true(all(rows >= 0 & rows <= 0.25), info = info)
      # The codes come back as they went in.
      for (v in c("cat", "grp", e$levels))
        expect_identical(out[[v]], as.integer(nested[[v]]), info = info)
    }
  }
})

test_that("the counts form adds to its output, and adds nothing without permutations", {
  for (m in names(entries)) {
    e <- entries[[m]]
    n <- nested$ncat + 3L
    with_seed_text("entry-counts", {
      once <- call_entry(e, "2", nested, 200L, with_sentinels(n, fill = 1))$res
      twice <- call_entry(e, "2", nested, 200L, once)$res
    })
    expect_identical(once[seq_len(n)], recorded[[m]] + 1, info = m)
    expect_identical(twice[seq_len(n)], 2 * recorded[[m]] + 1, info = m)
    expect_sentinels(twice, n)
    zero <- call_entry(e, "2", nested, 0L, with_sentinels(n, fill = 2))$res
    expect_identical(zero, with_sentinels(n, fill = 2), info = m)
  }
})

test_that("the same seed text gives the same permutations, another text others", {
  for (m in names(entries)) {
    e <- entries[[m]]
    a <- with_seed_text("S-1", rows_of(e, nested, 50L))
    expect_identical(with_seed_text("S-1", rows_of(e, nested, 50L)), a, info = m)
    b <- with_seed_text("S-2", rows_of(e, nested, 50L))
    expect_identical(b[1, ], a[1, ], info = m)  # the observed row
    expect_false(identical(b, a), info = m)
  }
})

# Bad input, by the field it spoils: each case's change to `nested`, and the
# levels an entry must take for the case to apply.
bad_inputs <- list(
  list(what = "category 0", cat = 0L),
  list(what = "category above ncat", cat = 6L),
  list(what = "category NA", cat = NA_integer_),
  list(what = "group 0", grp = 0L),
  list(what = "group above ngrp", grp = 4L),
  list(what = "group NA", grp = NA_integer_),
  list(what = "ngrp 0", ngrp = 0L),
  list(what = "ngrp NA", ngrp = NA_integer_),
  list(what = "ngrp negative", ngrp = -2L),
  list(what = "nrec negative", nrec = -1L),
  list(what = "nrec NA", nrec = NA_integer_),
  list(what = "unit 0", unit = 0L, needs = "unit"),
  list(what = "unit negative", unit = -1L, needs = "unit"),
  list(what = "unit above nunit", unit = 13L, needs = "unit"),
  list(what = "unit NA", unit = NA_integer_, needs = "unit"),
  list(what = "nunit 0", nunit = 0L, needs = "unit"),
  list(what = "nunit NA", nunit = NA_integer_, needs = "unit"),
  list(what = "subgroup 0", sub = 0L, needs = "sub"),
  list(what = "subgroup above nsub", sub = 7L, needs = "sub"),
  list(what = "nsub negative", nsub = -2L, needs = "sub")
)

# `nested` with the case's change: a code vector has its third value
# replaced, a size is replaced whole.
spoil <- function(d, k) {
  for (f in setdiff(names(k), c("what", "needs", "nrec"))) {
    if (length(d[[f]]) > 1L) d[[f]][3] <- k[[f]] else d[[f]] <- k[[f]]
  }
  d
}

test_that("bad codes and sizes give NaN over the layout and nothing beyond", {
  np <- 3L
  for (m in names(entries)) {
    e <- entries[[m]]
    n1 <- entry_rows(e, np) * nested$ncat
    n2 <- nested$ncat + 3L
    for (k in bad_inputs) {
      if (!is.null(k$needs) && !(k$needs %in% e$levels)) next
      d <- spoil(nested, k)
      nrec <- if (is.null(k$nrec)) length(d$cat) else k$nrec
      r1 <- call_entry(e, "1", d, np, with_sentinels(n1), nrec = nrec)$res
      r2 <- call_entry(e, "2", d, np, with_sentinels(n2), nrec = nrec)$res
      info <- paste(m, k$what, sep = ": ")
      expect_true(all(is.nan(r1[seq_len(n1)])), info = info)
      expect_true(all(is.nan(r2[seq_len(n2)])), info = info)
      expect_sentinels(r1, n1)
      expect_sentinels(r2, n2)
    }
    # ncat negative or NA gives the output no size: nothing is written.
    for (nc in c(-1L, NA_integer_)) {
      d <- modifyList(nested, list(ncat = nc))
      expect_identical(call_entry(e, "1", d, np, with_sentinels(n1))$res,
                       with_sentinels(n1), info = m)
      expect_identical(call_entry(e, "2", d, np, with_sentinels(n2))$res,
                       with_sentinels(n2), info = m)
    }
  }
})

# Designs whose every permutation reproduces the observed table (or one
# with the same variances): every count is npermut, and the rows repeat
# row 0.
still <- list(
  # Two records in two groups: a permutation keeps or swaps them.
  between = list(cat = c(1, 2), grp = c(1, 2), ncat = 2, ngrp = 2),
  # Two units in two groups, one category each: dealt kept or swapped.
  across = list(cat = c(1, 1, 2, 2), grp = c(1, 1, 2, 2), unit = c(1, 1, 2, 2),
                ncat = 2, ngrp = 2, nunit = 2),
  # A group lying in a single unit has variance zero.
  within = list(cat = c(1, 2, 2, 3, 1), grp = rep(1, 5), unit = rep(2, 5),
                ncat = 3, ngrp = 1, nunit = 2),
  # A group with a single subgroup has variance zero.
  acrosswithin = list(cat = c(1, 2, 2, 1, 3), grp = rep(2, 5), sub = rep(1, 5),
                      unit = c(1, 1, 2, 3, 3), ncat = 3, ngrp = 2, nsub = 1,
                      nunit = 3)
)

test_that("a design no permutation changes counts every permutation", {
  np <- 17L
  for (m in names(entries)) {
    e <- entries[[m]]
    d <- still[[m]]
    rows <- rows_of(e, d, np + e$rows_offset)
    expect_equal(rows, matrix(rows[1, ], np + 1L, d$ncat, byrow = TRUE),
                 tolerance = 1e-14, info = m)
    # T2 is 0/0 where every V is 0 (within and acrosswithin): NaN.
    counts <- counts_of(e, d, np)
    expect_identical(counts[-(d$ncat + 2L)], rep(as.double(np), d$ncat + 2L), info = m)
    expect_identical(is.nan(counts[d$ncat + 2L]), m %in% c("within", "acrosswithin"),
                     info = m)
  }
  # Within and acrosswithin measure nothing there: their rows are zero.
  for (m in c("within", "acrosswithin"))
    expect_identical(rows_of(entries[[m]], still[[m]], 6L),
                     matrix(0, 7L, still[[m]]$ncat), info = m)
})

test_that("permutations that tie with the observed value are counted", {
  # Groups 1 and 3 hold two records each, (2, 2) and (1, 1); group 2 holds
  # (2, 1, 2). Exchanging the records of groups 1 and 3 gives the observed
  # table with two rows exchanged: the same V mathematically, summed in
  # another order, an ulp or two below for category 2.
  e <- entries$between
  d <- list(cat = c(2, 2, 2, 1, 2, 1, 1), grp = c(1, 1, 2, 2, 2, 3, 3),
            ncat = 2, ngrp = 3)
  np <- 400L
  with_seed_text("ties-1", {
    rows <- rows_of(e, d, np + 1L)
    counts <- counts_of(e, d, np)
  })
  V <- rows[1, ]
  perm <- rows[-1, , drop = FALSE]
  tied <- sapply(1:2, function(j) sum(reaches(perm[, j], V[j])))
  expect_identical(counts[1:2], as.double(tied))
  # Not vacuous: some permutations fall just below V(2) and are counted
  # only thanks to the margin.
  expect_gt(tied[2], sum(perm[, 2] >= V[2]))
  expect_true(any(perm[, 2] < V[2] & perm[, 2] > V[2] * (1 - 1e-12)))
})

test_that("undefined observed values give NaN counts, not counts", {
  # Every record carries category 1: f = 1, T2 = 0/0; V, T1, T3 are 0 and
  # count every permutation.
  out <- call_entry(entries$between, "2", list(cat = c(1, 1, 1, 1), grp = c(1, 1, 2, 2),
                                              ncat = 1, ngrp = 2), 6L, with_sentinels(4))
  expect_identical(out$res[c(1, 2, 4)], c(6, 6, 6))
  expect_true(is.nan(out$res[3]))
  expect_sentinels(out$res, 4)
  # Unit 1's records carry groups 1 then 2, so group 1 receives no unit:
  # its row is zero, and V, T1, T2, T3 are NaN.
  d <- list(cat = c(1, 2, 1, 2), grp = c(1, 1, 2, 2), unit = c(1, 1, 1, 2),
            ncat = 2, ngrp = 2, nunit = 2)
  expect_true(all(is.nan(rows_of(entries$across, d, 0L))))
  expect_true(all(is.nan(counts_of(entries$across, d, 3L))))
})

test_that("a unit belongs to the group of its last record", {
  # Unit 2's records carry groups 1 then 2: the same as all in group 2.
  mixed <- list(cat = c(1, 2, 2, 1), grp = c(1, 1, 2, 2),
                unit = c(1, 2, 2, 3), ncat = 2, ngrp = 2, nunit = 3)
  plain <- modifyList(mixed, list(grp = c(1, 2, 2, 2)))
  expect_identical(rows_of(entries$across, mixed, 0L),
                   rows_of(entries$across, plain, 0L))
})

test_that("two groups of equal size draw their own permutations under one seed text", {
  # One group of 12 records in 3 units, and the same group twice (each copy
  # weighted half). Were the copies' permutations the same, every row of the
  # pair would equal the lone group's row.
  e <- entries$within
  one <- list(cat = rep(c(1L, 2L, 3L, 1L), 3), grp = rep(1L, 12),
              unit = rep(1:3, each = 4), ncat = 3L, ngrp = 1L, nunit = 3L)
  two <- list(cat = c(one$cat, one$cat), grp = rep(1:2, each = 12),
              unit = c(one$unit, one$unit + 3L), ncat = 3L, ngrp = 2L,
              nunit = 6L)
  np <- 40L
  with_seed_text("equal-groups", {
    alone <- rows_of(e, one, np)
    pair <- rows_of(e, two, np)
  })
  expect_identical(pair[1, ], alone[1, ])
  expect_gt(sum(rowSums(pair != alone) > 0), np / 4)
})
