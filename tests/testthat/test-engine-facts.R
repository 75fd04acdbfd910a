# The engine publishes its table of null models and the numbers of its
# rules (compperm_engine_facts); R reads them at load and keeps only its
# words. R's table of null models must be the engine's, the routines must
# accept exactly the models the table says they serve, and the numbers R
# states or checks against must be the engine's.

facts <- .Call(compperm:::C_compperm_engine_facts)

test_that("R's table of null models is the engine's", {
  expect_identical(compperm:::engine_facts, facts)
  models <- compperm:::null_models
  expect_identical(names(models), names(facts$models))
  # The names stay in comptest's formals and help: they must be the engine's.
  expect_identical(eval(formals(compperm::comptest)$null), names(facts$models))
  for (name in names(facts$models)) {
    m <- facts$models[[name]]
    r <- models[[name]]
    expect_identical(m$name, name)
    for (field in c("depth", "level", "pooled", "deals_units", "exact_moments"))
      expect_identical(r[[field]], m[[field]], info = paste(name, field))
    expect_identical(names(r$methods), m$methods, info = name)
    expect_true(all(m$methods %in% facts$methods), info = name)
    for (method in m$methods) {
      forms <- m$forms[[method]]
      expect_true("records" %in% forms, info = paste(name, method))
      expect_identical(!is.null(r$methods[[method]]$cells), "cells" %in% forms,
                       info = paste(name, method))
      expect_true(is.function(r$methods[[method]]$cost), info = paste(name, method))
    }
    # R's words for the model are all there.
    expect_true(is.character(r$shape) && is.character(r$text), info = name)
  }
})

test_that("a null model or a method on one side alone stops the table from being built", {
  build <- compperm:::build_null_models
  words <- compperm:::null_model_words
  extra <- facts
  extra$models$sideways <- utils::modifyList(facts$models$across, list(name = "sideways"))
  expect_error(build(extra), "the engine's null model \"sideways\" has no words in R")
  less <- facts
  less$models$within <- NULL
  expect_error(build(less), "R has words for the null model \"within\", which the engine does not have")
  served <- facts
  served$models$across$methods <- c("records", "tables")
  served$models$across$forms$tables <- "records"
  expect_error(build(served), "method \"tables\" of the null model \"across\" has no cost in R")
  served$models$across$methods <- c("records", "shuffled")
  expect_error(build(served), "the engine's method \"shuffled\" has no functions in R")
  # A method the engine stops serving from cells loses its cells record.
  fewer <- facts
  fewer$models$within$forms$tables <- "records"
  expect_null(build(fewer, words)$within$methods$tables$cells)
})

test_that("the routines accept exactly the null models the table says they serve", {
  served <- function(method, form)
    names(Filter(function(m) form %in% m$forms[[method]], facts$models))
  words <- function(names) {
    q <- dQuote(names, FALSE)
    if (length(q) == 1L) q else paste(paste(q[-length(q)], collapse = ", "), "or", q[length(q)])
  }
  routines <- list(
    list(call = function(null) .Call(compperm:::C_compperm_counts, null, list(), "1", 1, 1),
         names = served("records", "records"), where = ""),
    list(call = function(null) .Call(compperm:::C_compperm_cells_counts, null, list(), "1", 1, 1),
         names = served("records", "cells"), where = " for the units' cells"),
    list(call = function(null) .Call(compperm:::C_compperm_tables_counts, null, list(), "1", 1, 1),
         names = served("tables", "records"), where = " for the tables method"))
  for (r in routines) {
    message <- sprintf("'null' must be %s%s, not \"%s\"", words(r$names), r$where, "nothing")
    expect_error(r$call("nothing"), message, fixed = TRUE)
    for (name in names(facts$models)) {
      # A served model gets past the name to the design's first check.
      if (name %in% r$names) expect_error(r$call(name), "'(codes|cells)", info = name)
      else expect_error(r$call(name), sprintf("not \"%s\"", name), fixed = TRUE, info = name)
    }
  }
})

test_that("the numbers R checks and states against are the engine's", {
  # The tie rule: x counts against o when x >= o - margin * |o|.
  for (o in c(1, 0.37, 3e7, -2, 1e-300, 0))
    expect_identical(compperm:::tie_floor(o), o - facts$tie_margin * abs(o), info = o)
  # The seed range: magnitudes up to the limit, and not the next double.
  limit <- facts$seed_limit
  expect_identical(compperm:::check_seed(limit), limit)
  expect_identical(compperm:::check_seed(-limit), -limit)
  expect_error(compperm:::check_seed(limit + 2), "'seed' must be NULL or a single whole number")
  expect_error(compperm:::check_seed(-limit - 2), "'seed' must be NULL or a single whole number")
  # The last permutation number of a range is bounded by the same limit.
  codes <- list(cat = c(1L, 2L, 1L, 2L), ncat = 2L, grp = c(1L, 1L, 2L, 2L), ngrp = 2L,
                nrec = 4L)
  expect_length(compperm:::engine_counts("between", codes, 1, limit, 1), 5L)
  expect_error(compperm:::engine_counts("between", codes, 1, limit, 2),
               "'first' \\+ 'count' - 1 must be at most 2\\^53")
  # Effects are formed up to the engine's cap of levels x categories.
  expect_identical(compperm:::effects_max_cells, facts$effects_cap)
})

test_that("the dealing tests' cost sees the units laid out as the engine lays them out", {
  # Across lays its units' rows out whole (padded to the row padding) when
  # they take at most so many slots per non-zero cell; the storage then
  # holds them as its largest block. R's cost estimate must take the same
  # side of that rule, for ncat on either side of a multiple of the padding.
  pad <- facts$row_padding
  nunit <- 2000L
  for (ncat in c(pad + 1L, 2L * pad, 2L * pad + 1L, 3L * pad)) for (per in 1:4) {
    cells <- list(cell_unit = rep(seq_len(nunit), each = per),
                  cell_cat = rep(seq_len(per), nunit), cell_count = rep(1, nunit * per),
                  unit_grp = rep(1:2, length.out = nunit), ncat = ncat, ngrp = 2L,
                  nunit = nunit)
    s <- compperm:::cells_storage("across", cells, "counts", 1)
    engine_whole <- grepl("laid out whole", s$block_what)
    slots <- compperm:::unit_slots(list(nunit = nunit, ncat = ncat, ncell = nunit * per))
    info <- paste("ncat", ncat, "cells per unit", per)
    expect_identical(slots[1L] > 0, engine_whole, info = info)
    if (engine_whole) expect_identical(s$block, slots[1L] + 1, info = info)
  }
})
