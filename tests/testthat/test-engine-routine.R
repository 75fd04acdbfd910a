# The one routine of a whole run (src/rapi/engine.cpp): a design given as
# records' factor codes or as its units' cells gets one plan (observed
# values, method, enumeration) and, under one seed, the counts that
# comptest and the R-only routines give; any cutting of a run into ranges
# adds up to the whole; every bad argument is named; an interrupt gives
# NULL.

engine_call <- function(input, run, first = NULL, count = NULL)
  .Call(compperm:::C_compperm_engine, input, run, first, count)

run_list <- function(null, method = "auto", seed = 7, nperm = 199L, exact = NA,
                     effects = FALSE, keep_rows = FALSE, local_ns = 0, ...)
  utils::modifyList(list(null = null, method = method, seed = seed, nperm = nperm,
                         exact = exact, exact_max = 1e6, effects = effects,
                         keep_rows = keep_rows, available = NA_real_,
                         local_ns = local_ns), list(...))

formulas <- list(between = taxon ~ habitat, across = taxon ~ habitat / trap,
                 within = taxon ~ habitat / trap,
                 acrosswithin = taxon ~ habitat / site / trap)

# The records of `data` as the routine takes them: the factors' codes as
# they are, the levels of the subgroups and units not yet nested.
records_input <- function(data, null) {
  v <- all.vars(formulas[[null]])
  depth <- length(v) - 1L
  list(form = "records", cat = data[[v[1]]], ncat = nlevels(data[[v[1]]]),
       grp = data[[v[2]]], ngrp = nlevels(data[[v[2]]]),
       sub = if (depth == 3L) data[[v[3]]],
       nsub = if (depth == 3L) nlevels(data[[v[3]]]) else NA_integer_,
       unit = if (depth >= 2L) data[[v[depth + 1L]]],
       nunit = if (depth >= 2L) nlevels(data[[v[depth + 1L]]]) else NA_integer_,
       nrec = nrow(data), nested = FALSE)
}

# The codes the R-only routines take (nested by R), and their units' cells
# sorted by unit and category; between takes the cells of habitat / trap.
old_codes <- function(data, null) {
  f <- if (null == "between") formulas$across else formulas[[null]]
  compperm:::comptest_codes(data[all.vars(f)], compperm:::design_terms(f))
}
cells_input <- function(codes) {
  key <- (codes$unit - 1L) * codes$ncat + codes$cat
  tab <- tabulate(key, codes$nunit * codes$ncat)
  nz <- which(tab > 0L)
  first <- match(seq_len(codes$nunit), codes$unit)
  sub <- length(codes$sub) > 0L
  list(form = "cells", cell_unit = as.integer((nz - 1L) %/% codes$ncat + 1L),
       cell_cat = as.integer((nz - 1L) %% codes$ncat + 1L),
       cell_count = as.double(tab[nz]), unit_grp = codes$grp[first],
       unit_sub = if (sub) codes$sub[first], ncat = codes$ncat, ngrp = codes$ngrp,
       nsub = if (sub) codes$nsub else NA_integer_, nunit = codes$nunit)
}

reference <- function(data, null, method)
  unname(comptest(formulas[[null]], data = data, null = null, method = method,
                  nperm = 199, seed = 7, progress = FALSE, adjust = "none",
                  exact = FALSE)$count)

# (null, method) pairs the models serve; the records method of between and
# within deals the records in the engine's canonical order (by group, then
# unit, then category), in which rows of pitfall sorted so are dealt by the
# R-only routines too.
served <- list(c("between", "records"), c("between", "tables"),
               c("across", "records"), c("within", "records"),
               c("within", "tables"), c("acrosswithin", "records"))
canonical <- list(between = function(d) d[order(d$habitat, d$taxon), ],
                  within = function(d) d[order(d$habitat, d$trap, d$taxon), ])

test_that("records and cells get one plan and comptest's seeded counts", {
  for (pair in served) {
    null <- pair[1]
    method <- pair[2]
    info <- paste(null, method)
    run <- run_list(null, method)
    rec <- engine_call(records_input(pitfall, null), run)
    cel <- engine_call(cells_input(old_codes(pitfall, null)), run)
    expect_null(rec$refused, info = info)
    for (field in c("V", "f", "T", "method", "enumerate", "nperm"))
      expect_identical(cel[[field]], rec[[field]], info = paste(info, field))
    expect_identical(rec$method, method, info = info)
    expect_false(rec$enumerate, info = info)
    expect_false(rec$ran, info = info)
    expect_identical(rec$V, unname(engine_observed(null, old_codes(pitfall, null))$V),
                     info = info)
    count <- engine_call(records_input(pitfall, null), run, 1, 199)$count
    expect_identical(engine_call(cells_input(old_codes(pitfall, null)), run, 1, 199)$count,
                     count, info = info)
    # Another row order of the records gives the same draws.
    expect_identical(engine_call(records_input(pitfall[nrow(pitfall):1, ], null), run,
                                 1, 199)$count, count, info = info)
    # comptest on rows already in the order the engine deals them.
    data <- if (method == "records" && null %in% names(canonical))
      canonical[[null]](pitfall) else pitfall
    expect_identical(count, reference(data, null, method), info = info)
  }
})

test_that("the plan's call runs a cheap run whole, as the ranges do", {
  for (pair in served) {
    null <- pair[1]
    info <- paste(pair, collapse = " ")
    input <- records_input(pitfall, null)
    for (keep in c(FALSE, TRUE)) {
      run <- run_list(null, pair[2], keep_rows = keep)
      whole <- engine_call(input, run, 1, 199)
      here <- engine_call(input, utils::modifyList(run, list(local_ns = Inf)))
      expect_true(here$ran, info = info)
      field <- if (keep) "rows" else "count"
      expect_identical(here[[field]], whole[[field]], info = info)
      # Cut anywhere, the ranges add up (counts) or join (rows).
      for (cut in c(1, 57, 198)) {
        a <- engine_call(input, run, 1, cut)[[field]]
        b <- engine_call(input, run, cut + 1, 199 - cut)[[field]]
        expect_identical(if (keep) rbind(a, b) else a + b, whole[[field]],
                         info = paste(info, keep, cut))
      }
    }
    # A run estimated above local_ns is left to the ranges.
    expect_false(engine_call(input, run_list(null, pair[2], local_ns = 1e-3))$ran,
                 info = info)
  }
})

test_that("the effects: exact moments of between and within, pass sums that add up", {
  for (null in c("between", "within")) {
    plan <- engine_call(records_input(pitfall, null), run_list(null, effects = TRUE))
    expect_identical(plan$effects, "exact", info = null)
    old <- exact_moments(null, old_codes(pitfall, null))
    for (k in c("share", "mean", "sd", "z"))
      expect_equal(plan$moments[[k]], old[[k]], tolerance = 1e-15, info = paste(null, k))
  }
  for (null in c("across", "acrosswithin")) {
    input <- records_input(pitfall, null)
    run <- run_list(null, effects = TRUE)
    plan <- engine_call(input, run)
    expect_identical(plan$effects, "pass", info = null)
    whole <- engine_call(input, run, 1, 199)
    parts <- list(engine_call(input, run, 1, 80), engine_call(input, run, 81, 119))
    expect_identical(parts[[1]]$share, whole$share, info = null)
    # The limbs of the parts add up to the whole's sums once carried.
    expect_identical(compperm:::combine_effects(parts, 199),
                     compperm:::combine_effects(list(whole), 199), info = null)
    old <- engine_effects(null, old_codes(pitfall, null), 7, 1, 199, FALSE)
    expect_identical(whole$share, old$share, info = null)
    expect_identical(whole$limbs, old$limbs, info = null)
    expect_identical(engine_call(cells_input(old_codes(pitfall, null)), run, 1, 199)$limbs,
                     whole$limbs, info = null)
  }
})

test_that("a small design is enumerated, from records and from cells alike", {
  # Two groups of three units: 20 arrangements of the units under across.
  d <- data.frame(k = factor(c(1, 2, 1, 2, 2, 1, 1, 2, 2, 1, 2, 2)),
                  g = factor(rep(1:2, each = 6)), u = factor(rep(1:6, each = 2)))
  input <- list(form = "records", cat = d$k, ncat = 2L, grp = d$g, ngrp = 2L,
                unit = d$u, nunit = 6L, nrec = 12L, nested = FALSE)
  codes <- compperm:::comptest_codes(d, compperm:::design_terms(k ~ g / u))
  run <- run_list("across", nperm = 999L)
  for (x in list(input, cells_input(codes))) {
    plan <- engine_call(x, run)
    expect_true(plan$enumerate)
    expect_identical(plan$arrangements, 20)
    expect_identical(plan$nperm, 20L)
    expect_identical(engine_call(x, run, 1, 20)$count,
                     engine_exact_counts("across", codes, 0, 1, 20))
  }
  expect_false(engine_call(input, run_list("across", exact = FALSE))$enumerate)
})

test_that("refusals R words with its labels come back as refused", {
  one <- within(pitfall, habitat <- factor(rep("grassland", nrow(pitfall)), levels(habitat)))
  plan <- engine_call(records_input(one, "between"), run_list("between"))
  expect_identical(plan$refused, "single_group")
  expect_false(plan$ran)
  expect_identical(plan$design$kept_grp, 1L)
  two <- within(pitfall, taxon <- factor(ifelse(taxon == "spider", "spider", "ant"),
                                         c("ant", "spider", "fly")))
  expect_identical(engine_call(records_input(two, "between"), run_list("between"))$design$kept_cat,
                   1:2)
  single <- within(pitfall, taxon <- factor(rep("spider", nrow(pitfall)), levels(taxon)))
  plan <- engine_call(records_input(single, "between"), run_list("between"))
  expect_identical(plan$refused, "single_category")
  expect_identical(plan$design$kept_cat, 2L)
  na <- pitfall
  na$trap[c(5, 9)] <- NA
  plan <- engine_call(records_input(na, "within"), run_list("within"))
  expect_identical(plan$refused, "missing_codes")
  expect_identical(plan$missing, list(what = "unit", at = 5))
  # In a range call it is an error.
  expect_error(engine_call(records_input(na, "within"), run_list("within"), 1, 5),
               "'input\\$unit' must hold codes in 1..12: element 5 is NA")
})

test_that("the design's numbering is R's: sizes, kept codes and units' labels", {
  plan <- engine_call(records_input(pitfall, "acrosswithin"), run_list("acrosswithin"))
  codes <- old_codes(pitfall, "acrosswithin")
  first <- match(seq_len(codes$nunit), codes$unit)
  d <- plan$design
  expect_identical(d$sizes, c(records = 373, categories = 6, groups = 3, subgroups = 9,
                              units = as.double(codes$nunit), cells = d$sizes[["cells"]]))
  expect_identical(d$unit_grp, codes$grp[first])
  expect_identical(d$unit_sub, codes$sub[first])
  expect_identical(d$unit_label, as.integer(pitfall$trap)[first])
  expect_identical(d$sub_label, as.integer(pitfall$site)[match(seq_len(9), codes$sub)])
  between <- engine_call(records_input(pitfall, "between"), run_list("between"))$design
  expect_true(is.na(between$sizes[["units"]]))
  expect_null(between$unit_sub)
})

test_that("bad arguments get the message naming them", {
  input <- records_input(pitfall, "within")
  cells <- cells_input(old_codes(pitfall, "within"))
  run <- run_list("within")
  with_input <- function(...) utils::modifyList(input, list(...))
  with_run <- function(...) utils::modifyList(run, list(...))
  # Codes said to be nested that are not: trap labels recur in the habitats.
  first <- match(pitfall$trap, pitfall$trap)
  r <- which(pitfall$habitat != pitfall$habitat[first])[1]
  nested_units <- sprintf(paste("'input\\$unit' is nested \\(input\\$nested is TRUE\\)",
                                "but unit %d of record %d holds records of another group"),
                          as.integer(pitfall$trap[r]), r)
  # Units' subgroups that do not nest in their groups.
  cw <- cells_input(old_codes(pitfall, "acrosswithin"))
  u2 <- which(cw$unit_grp == 2L)[1]
  cw$unit_sub[u2] <- 1L
  cases <- list(
    list(quote(engine_call(input, unlist(run))), "'run' must be a list"),
    list(quote(engine_call(input, with_run(null = "betwen"))),
         "'null' must be \"between\", .* not \"betwen\""),
    list(quote(engine_call(input, with_run(method = "fast"))),
         "'run\\$method' must be \"auto\", \"records\" or \"tables\", not \"fast\""),
    list(quote(engine_call(input, with_run(seed = "7"))), "'run\\$seed' must be one number"),
    list(quote(engine_call(input, with_run(seed = 0.5))),
         "'seed' must be a whole number between -2\\^53 and 2\\^53, not 0.5"),
    list(quote(engine_call(input, with_run(seed = 2^53 + 2))),
         "'seed' must be a whole number between -2\\^53 and 2\\^53, not 9007199254740994"),
    list(quote(engine_call(input, with_run(nperm = 1.5))), "'run\\$nperm' must be a whole number"),
    list(quote(engine_call(input, with_run(nperm = 0L))), "'nperm' must be at least 1, not 0"),
    list(quote(engine_call(input, with_run(exact = "auto"))),
         "'run\\$exact' must be NA, TRUE or FALSE"),
    list(quote(engine_call(input, with_run(effects = 1))),
         "'run\\$effects' must be NA, TRUE or FALSE"),
    list(quote(engine_call(input, with_run(keep_rows = NA))),
         "'run\\$keep_rows' must be TRUE or FALSE"),
    list(quote(engine_call(input, with_run(available = -1))),
         "'run\\$available' must be at least 0, not -1"),
    list(quote(engine_call(input, with_run(local_ns = NA_real_))),
         "'run\\$local_ns' must be a number, not NA"),
    list(quote(engine_call(input, with_run(exact_max = NULL))), "'run\\$exact_max' must be one number"),
    list(quote(engine_call(unlist(input), run)), "'input' must be a list"),
    list(quote(engine_call(with_input(form = "tally"), run)),
         "'input\\$form' must be \"records\", \"cells\" or \"table\", not \"tally\""),
    list(quote(engine_call(with_input(cat = as.double(pitfall$taxon)), run)),
         "'input\\$cat' must be an integer vector or a factor of input\\$nrec = 373 codes"),
    list(quote(engine_call(with_input(unit = NULL), run)),
         "'input\\$unit' must be an integer vector or a factor"),
    list(quote(engine_call(with_input(cat = replace(as.integer(pitfall$taxon), 4, 7L)), run)),
         "'input\\$cat' must hold codes in 1..6: element 4 is 7"),
    list(quote(engine_call(with_input(ncat = 0L), run)),
         "'input\\$ncat' must lie in 1..2\\^31 - 3, not 0"),
    list(quote(engine_call(with_input(nrec = 0L), run)),
         "'input\\$nrec' must be a whole number in 1..9007199254740992, not 0"),
    list(quote(engine_call(with_input(nested = NA), run)),
         "'input\\$nested' must be TRUE or FALSE"),
    list(quote(engine_call(utils::modifyList(cells, list(cell_count = replace(cells$cell_count, 3, 0))), run)),
         "'cells\\$cell_count' must hold whole numbers from 1 to below 2\\^53: element 3 is 0"),
    list(quote(engine_call(with_input(nested = TRUE, unit = as.integer(pitfall$trap)), run)),
         nested_units),
    list(quote(engine_call(cw, run_list("acrosswithin"))),
         sprintf("'cells\\$unit_sub' must nest in the groups: subgroup 1 of unit %d holds", u2)),
    list(quote(engine_call(utils::modifyList(cells, list(unit_grp = replace(cells$unit_grp, 2, NA))), run)),
         "'cells\\$unit_grp' must hold codes in 1..3: element 2 is NA"),
    list(quote(engine_call(input, run, first = 1)),
         "'first' and 'count' must both be NULL"),
    list(quote(engine_call(input, run, 0, 5)),
         "'first' must be a whole number in 1..9007199254740992, not 0"),
    list(quote(engine_call(input, run, 2^53, 2)),
         "'first' \\+ 'count' - 1 must be at most 2\\^53"),
    # The engine's refusals, in its words.
    list(quote(engine_call(records_input(pitfall, "across"), run_list("across", "tables"))),
         "method = \"tables\" serves the between and within null models only"),
    list(quote(engine_call(input, with_run(exact = TRUE))),
         "exact = TRUE: the within design has more than 2\\^53 arrangements"),
    list(quote(engine_call(input, with_run(available = 10))),
         "more than the 10 bytes of memory available"))
  for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]], info = deparse(cs[[1]]))
})

test_that("an interrupt gives NULL, in a range and in the plan's own run", {
  skip_if_not(identical(Sys.getenv("COMPPERM_FULL_TESTS"), "true"),
              "sends signals: set COMPPERM_FULL_TESTS=true")
  skip_if_not_installed("processx")
  # 10^5 records in 10 groups by the records method: some 0.3 ms a
  # permutation, minutes for 10^6 of them unless stopped.
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    "library(compperm)",
    "set.seed(1)",
    "n <- 1e5L",
    "input <- list(form = 'records', cat = sample(20L, n, TRUE), ncat = 20L,",
    "  grp = sample(10L, n, TRUE), ngrp = 10L, nrec = n, nested = FALSE)",
    "run <- list(null = 'between', method = 'records', seed = 1, nperm = 1e6L,",
    "  exact = FALSE, exact_max = 1e6, effects = FALSE, keep_rows = FALSE,",
    "  available = NA_real_, local_ns = 0)",
    "for (i in 1:2) {",
    "  cat('start', i, '\\n')",
    "  x <- if (i == 1) .Call(compperm:::C_compperm_engine, input, run, 1, 1e6)",
    "       else .Call(compperm:::C_compperm_engine, input, modifyList(run, list(local_ns = Inf)),",
    "                  NULL, NULL)",
    "  cat('end', i, is.null(x), '\\n')",
    "}",
    "cat('done\\n')"), script)
  p <- processx::process$new(file.path(R.home("bin"), "Rscript"), script,
                             stdout = "|", stderr = "2>&1")
  on.exit(p$kill(), add = TRUE)
  lines <- character()
  wait_for <- function(pattern, seconds) {
    deadline <- Sys.time() + seconds
    while (!any(grepl(pattern, lines)) && Sys.time() < deadline && p$is_alive()) {
      p$poll_io(50)
      lines <<- c(lines, p$read_output_lines())
    }
    any(grepl(pattern, lines))
  }
  for (i in 1:2) {
    expect_true(wait_for(sprintf("^start %d", i), 120), info = paste(lines, collapse = "\n"))
    Sys.sleep(1)
    sent <- Sys.time()
    p$interrupt()
    expect_true(wait_for(sprintf("^end %d", i), 30), info = paste(lines, collapse = "\n"))
    expect_lt(as.numeric(Sys.time() - sent, units = "secs"), 2)
    expect_true(any(grepl(sprintf("^end %d TRUE", i), lines)),
                info = paste(lines, collapse = "\n"))
  }
  expect_true(wait_for("^done", 30))
})
