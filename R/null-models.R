# The null models of comptest(), one record each, by name. What the engine
# knows of a null model -- its name, how deep the formula nests its terms,
# the level its effects describe, whether it pools the groups or deals
# whole units, and which methods serve it from which forms of a design --
# is the engine's, published in its tables (engine_facts, read when the
# package loads: zzz.R); R adds its words for them (null_model_words).
# Nothing else branches on the model's name: adding a null model is one
# entry in the engine's table, its worker, and its words here.
#
# A record holds
#   depth, level, pooled, deals_units, exact_moments
#                 the engine's facts (depth 1 to 3);
#   shape         the formula's shape in words, for the messages;
#   text          what one permutation does, in words, for print;
#   native        the entry points of the records method (name, then "1"
#                 for rows and "2" for counts) and how many more
#                 permutations than asked its rows form is given;
#   methods       the methods that serve the model, by name (see below),
#                 in the engine's order;
#   idle          (optional) function(codes, labels): why the design
#                 permutes nothing, in words, or NULL when it does.
#
# A method is a record of the functions that run it, each taking the null
# model's name and the codes of comptest_codes():
#   observed(null, codes)               the observed V (per category), the
#                                       frequencies f that T1, T2, T3 take,
#                                       and T;
#   counts(null, codes, seed, first, count)
#                                       the counts of permutations first ..
#                                       first + count - 1 of the run with
#                                       `seed` reaching the observed values
#                                       (categories, then T1, T2, T3);
#   rows(null, codes, seed, first, count)
#                                       the permuted V of those
#                                       permutations, a count x ncat matrix;
#   storage(null, codes, form, count)   the working storage of one call
#                                       (form "rows" or "counts") of count
#                                       permutations, for check_storage;
#   cost(codes)                         the estimated cost of one
#                                       permutation in nanoseconds, which
#                                       sizes the chunks and lets "auto"
#                                       choose; it never changes a result;
#   cells                               the same functions for the cells
#                                       form of the codes (a design given
#                                       as counts, counts.R), or NULL where
#                                       the method needs one row per record
#                                       (the cells are then expanded, and
#                                       only when asked for and they fit).
# Permutation k of a run depends on the seed and k alone, so any cutting of
# 1..nperm into calls gives the same counts and rows.

# The engine's tables, and the null models built from them, set when the
# package loads (zzz.R).
engine_facts <- NULL
null_models <- NULL

# The functions of the records method: the engine's routines for every null
# model (engine.R). They are looked up when called, so that each may live
# in its own file.
records_method <- function(cost, cells = FALSE)
  list(observed = function(...) engine_observed(...),
       counts = function(...) engine_counts(...),
       rows = function(...) engine_rows(...),
       storage = function(...) engine_storage(...),
       cost = cost, cells = if (cells) records_cells_method(cost))

# The functions of the records method on the cells of a count design, for
# the null models that deal out whole units (cells = TRUE above): the units
# dealt out from their cells, at the records' cost per unit and cell.
records_cells_method <- function(cost)
  list(observed = function(...) cells_observed(...),
       counts = function(...) cells_counts(...),
       rows = function(...) cells_rows(...),
       storage = function(...) cells_storage(...),
       cost = cost)

# The functions of the tables method (tables.R): random count tables with
# the observed margins, for the null models that fix them.
tables_method <- function(cost, cells = FALSE)
  list(observed = function(...) engine_observed(...),
       counts = function(...) tables_counts(...),
       rows = function(...) tables_rows(...),
       storage = function(...) tables_method_storage(...),
       cost = cost,
       # The same routines take the units' cells of a count design.
       cells = if (cells) list(observed = function(...) tables_observed(...),
                               counts = function(...) tables_counts(...),
                               rows = function(...) tables_rows(...),
                               storage = function(...) tables_method_storage(...),
                               cost = cost))

# The record of each method, by the engine's name for it.
method_records <- list(records = records_method, tables = tables_method)

# The cost estimates are fitted to the engine's records runs (engine_counts)
# on a grid of 2 x 10^4 to 2 x 10^5 records, 3 to 30 groups, 200 to 4 000
# units and 5 to 200 categories: within 15% for the dealing tests (across,
# across-within), a factor of about 2 for within. The units' non-zero
# cells are bounded by min(records, units x categories), and are known for
# a design given as counts.
unit_cells <- function(codes) {
  if (!is.null(codes$ncell)) return(as.double(codes$ncell))
  min(as.double(codes$nrec), as.double(codes$nunit) * codes$ncat)
}

# The units' table as the dealing tests add it up: c(whole, cells), the
# slots of the unit rows laid out whole (categories padded to a multiple of
# the engine's row padding) where those take at most the engine's number
# of slots per non-zero cell, else the non-zero cells added one by one (the
# other entry 0).
unit_slots <- function(codes) {
  pad <- engine_facts$row_padding
  whole <- as.double(codes$nunit) * (ceiling(codes$ncat / pad) * pad)
  cells <- unit_cells(codes)
  if (whole <= engine_facts$whole_slots_per_cell * cells) c(whole, 0) else c(0, cells)
}

# Within shuffles the labels among the records of each group across its
# units, so a group with a single unit keeps its table, and when no group
# has two units every permuted table is the observed one (V = 0 and p = 1
# throughout). Unit codes are nested in the groups (nest_codes): each names
# a unit of one group.
within_idle <- function(codes, labels) {
  units <- if (identical(codes$form, "cells")) tabulate(codes$unit_grp, codes$ngrp)
           else tabulate(codes$grp[!duplicated(codes$unit)], codes$ngrp)
  if (any(units >= 2L)) return(NULL)
  sprintf(paste("no group of '%s' has two units of '%s': the within design",
                "has nothing to permute, and every p-value is 1"), labels[2L], labels[3L])
}

# R's words for each null model, by the engine's name (see the record
# above), and the estimated cost of a permutation by each method that
# serves it (cost).
null_model_words <- list(
  between = list(
    shape = "category ~ group",
    native = list(name = "testinter", rows_offset = 1L),
    text = "category labels shuffled among all records",
    # Each permutation shuffles the records' labels and tallies the groups x
    # categories table.
    cost = list(
      # (Fitted beside the tables' costs by bench/tables-cost.R, 10^3 to 3 x
      # 10^6 records.)
      records = function(codes)
        3.2 * codes$nrec + 3.2 * as.double(codes$ngrp) * codes$ncat,
      tables = function(codes) tables_cost("between", codes))),
  across = list(
    shape = "category ~ group / unit",
    native = list(name = "testacross", rows_offset = 0L),
    text = "whole units dealt out at random among the groups",
    # Each permutation deals the units out and rebuilds the groups' table
    # from the units' cells.
    cost = list(
      records = function(codes)
        3.7 * codes$nunit + sum(c(0.13, 2) * unit_slots(codes)) +
          2.5 * as.double(codes$ngrp) * codes$ncat)),
  within = list(
    shape = "category ~ group / unit",
    native = list(name = "testwithin", rows_offset = 0L),
    text = "category labels shuffled among the records of each group",
    idle = within_idle,
    # Each permutation shuffles the labels in every group and rebuilds the
    # groups' unit tables.
    cost = list(
      # (Fitted beside the tables' costs by bench/tables-cost.R, 10^3 to 3 x
      # 10^6 records: the variance of a group's table walks every unit's row
      # over all categories.)
      records = function(codes)
        3.65 * codes$nrec + (2.3 * as.double(codes$nunit) + 2 * codes$ngrp) * codes$ncat,
      tables = function(codes) tables_cost("within", codes))),
  acrosswithin = list(
    shape = "category ~ group / subgroup / unit",
    native = list(name = "testacrosswithin", rows_offset = 0L),
    text = "whole units dealt out at random among the subgroups of each group",
    # Each permutation deals every group's units out among its subgroups and
    # rebuilds the subgroup tables from the units' cells.
    cost = list(
      records = function(codes)
        3.7 * codes$nunit + sum(c(0.14, 2.3) * unit_slots(codes)) +
          2.6 * as.double(codes$nsub) * codes$ncat))
)

# The null models' records (above) from the engine's facts (the list
# compperm_engine_facts returns) and R's words. Every model of the engine
# needs its words and a cost for every method that serves it, and every
# model R has words for must be the engine's: a model added on one side
# alone stops the package from loading, naming it.
build_null_models <- function(facts, words = null_model_words) {
  models <- facts$models
  unknown <- setdiff(names(models), names(words))
  if (length(unknown))
    stop(sprintf("the engine's null model \"%s\" has no words in R (null_model_words)",
                 unknown[1L]), call. = FALSE)
  stale <- setdiff(names(words), names(models))
  if (length(stale))
    stop(sprintf("R has words for the null model \"%s\", which the engine does not have",
                 stale[1L]), call. = FALSE)
  lapply(models, function(m) {
    w <- words[[m$name]]
    unknown <- setdiff(m$methods, names(method_records))
    if (length(unknown))
      stop(sprintf("the engine's method \"%s\" has no functions in R (method_records)",
                   unknown[1L]), call. = FALSE)
    missing <- setdiff(m$methods, names(w$cost))
    if (length(missing))
      stop(sprintf("method \"%s\" of the null model \"%s\" has no cost in R",
                   missing[1L], m$name), call. = FALSE)
    methods <- lapply(m$methods, function(name)
      method_records[[name]](w$cost[[name]], cells = "cells" %in% m$forms[[name]]))
    names(methods) <- m$methods
    c(m[c("depth", "level", "pooled", "deals_units", "exact_moments")],
      w[setdiff(names(w), "cost")], list(methods = methods))
  })
}

# The method record of `method` ("records" or "tables") for the null model,
# for codes of `form` ("records", or "cells" for a design given as counts:
# NULL where the method cannot run from cells).
null_method <- function(null, method, form = "records") {
  m <- null_models[[null]]$methods[[method]]
  if (identical(form, "cells")) m$cells else m
}

# The methods a null model can run by: "auto" and the names of its methods.
check_method <- function(method, null) {
  served <- names(null_models[[null]]$methods)
  if (method != "auto" && !(method %in% served)) {
    others <- names(null_models)[vapply(null_models, function(m)
      method %in% names(m$methods), NA)]
    stop(sprintf(paste("method = \"%s\" serves the %s null models only;",
                       "null = \"%s\" needs method = %s (or \"auto\")"),
                 method, paste(others, collapse = " and "), null,
                 paste(dQuote(served, FALSE), collapse = " or ")),
         call. = FALSE)
  }
  invisible(method)
}

# The method that runs: the one asked for or, for "auto", the one the cost
# rule of auto_method() takes among those that serve the null model.
resolve_method <- function(method, null, codes) {
  check_method(method, null)
  if (method != "auto") return(method)
  auto_method(null, codes)
}

# The rule of "auto": the method of least estimated cost per permutation
# among those that serve the null model (the first, records, on a tie; the
# only one where one serves), leaving out a method whose working storage is
# beyond the memory available while another's is not. For a design given as
# counts, only among the methods that run from its cells: "auto" never
# expands counts to records. The memory available is read only where a
# method needs more than memory_check_bytes (available_for).
auto_method <- function(null, codes, available = available_for(max(bytes))) {
  methods <- null_models[[null]]$methods
  if (identical(codes$form, "cells"))
    methods <- Filter(Negate(is.null), lapply(methods, `[[`, "cells"))
  if (length(methods) == 1L) return(names(methods))
  cost <- vapply(methods, function(m) m$cost(codes), 0)
  bytes <- vapply(methods, function(m) m$storage(null, codes, "counts", 1, words = FALSE)$bytes, 0)
  if (!is.na(available)) {
    fits <- bytes <= available
    if (any(fits)) cost[!fits] <- Inf
  }
  names(methods)[which.min(cost)]
}
