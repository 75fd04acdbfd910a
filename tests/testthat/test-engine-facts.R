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
      expect_identical(r$methods[[method]]$forms, forms, info = paste(name, method))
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
  # Counts are whole numbers below the engine's count limit.
  d <- data.frame(k = c("a", "b", "a", "b"), g = c("x", "x", "y", "y"),
                  n = c(1, facts$count_limit, 2, 3))
  expect_error(comptest(k ~ g, d, null = "between", counts = n),
               "'n' must hold counts below 2\\^53: n\\[2\\] is 9007199254740992")
})

test_that("no numeric literal of the tie margin or the seed limit is left in R's code", {
  # Every closure of the namespace, its body and its formals: no constant
  # equal to the tie margin or the seed limit, and no call 2^53. R reads
  # both from the engine's tables.
  ns <- asNamespace("compperm")
  found <- character(0)
  walk <- function(e, where) {
    if (is.numeric(e) && length(e) == 1L && !is.na(e) &&
        (e == facts$tie_margin || e == facts$seed_limit)) {
      found <<- c(found, sprintf("%s: %s", where, format(e, digits = 17L)))
    } else if (is.call(e) || is.pairlist(e)) {
      if (is.call(e) && identical(e[[1L]], as.name("^")) && length(e) == 3L &&
          identical(e[[2L]], 2) && identical(e[[3L]], 53))
        found <<- c(found, sprintf("%s: 2^53", where))
      parts <- as.list(e)
      for (i in seq_along(parts))
        if (!identical(parts[i][[1L]], quote(expr = ))) walk(parts[[i]], where)
    }
  }
  for (name in ls(ns, all.names = TRUE)) {
    f <- get(name, envir = ns)
    if (!is.function(f) || is.primitive(f)) next
    walk(formals(f), name)
    walk(body(f), name)
  }
  expect_identical(found, character(0))
  # The scan sees what it looks for.
  found <- character(0)
  walk(quote(function(x, top = 2^53) x - 1e-9 * abs(x)), "probe")
  expect_identical(found, c("probe: 2^53", "probe: 1.0000000000000001e-09"))
})
