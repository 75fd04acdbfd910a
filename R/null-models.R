# The null models of comptest(), one record each, by name. What the engine
# knows of a null model -- its name, how deep the formula nests its terms,
# the level its effects describe, whether it pools the groups or deals
# whole units, which methods serve it and from which forms of a design,
# what each costs -- is the engine's, published in its tables
# (engine_facts, read when the package loads: zzz.R) and used by its run
# (engine.R), which decides the method, enumeration and effects. R adds its
# words for them (null_model_words). Nothing else branches on the model's
# name: adding a null model is one entry in the engine's table, its worker,
# and its words here.
#
# A record holds
#   depth, level, pooled, deals_units, exact_moments
#                 the engine's facts (depth 1 to 3);
#   methods       the methods that serve the model, a list by the engine's
#                 names in its order, each list(forms = the forms of a
#                 design it runs from: "records", "cells");
#   shape         the formula's shape in words, for the messages;
#   text          what one permutation does, in words, for print;
#   idle          (optional) function(codes, labels): why the design
#                 permutes nothing, in words, or NULL when it does.
# Permutation k of a run depends on the seed and k alone, so any cutting of
# 1..nperm into calls gives the same counts and rows.

# The engine's tables, and the null models built from them, set when the
# package loads (zzz.R).
engine_facts <- NULL
null_models <- NULL

# Within shuffles the labels among the records of each group across its
# units, so a group with a single unit keeps its table, and when no group
# has two units every permuted table is the observed one (V = 0 and p = 1
# throughout). `codes` holds each unit's group (unit_grp, comptest.R).
within_idle <- function(codes, labels) {
  units <- tabulate(codes$unit_grp, codes$ngrp)
  if (any(units >= 2L)) return(NULL)
  sprintf(paste("no group of '%s' has two units of '%s': the within design",
                "has nothing to permute, and every p-value is 1"), labels[2L], labels[3L])
}

# R's words for each null model, by the engine's name (see the record
# above).
null_model_words <- list(
  between = list(
    shape = "category ~ group",
    text = "category labels shuffled among all records"),
  across = list(
    shape = "category ~ group / unit",
    text = "whole units dealt out at random among the groups"),
  within = list(
    shape = "category ~ group / unit",
    text = "category labels shuffled among the records of each group",
    idle = within_idle),
  acrosswithin = list(
    shape = "category ~ group / subgroup / unit",
    text = "whole units dealt out at random among the subgroups of each group")
)

# The null models' records (above) from the engine's facts (the list
# compperm_engine_facts returns) and R's words. Every model of the engine
# needs its words, and every model R has words for must be the engine's: a
# model added on one side alone stops the package from loading, naming it.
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
    methods <- lapply(m$methods, function(name) list(forms = m$forms[[name]]))
    names(methods) <- m$methods
    c(m[c("depth", "level", "pooled", "deals_units", "exact_moments")],
      words[[m$name]], list(methods = methods))
  })
}

# The methods a null model can run by: "auto" and the names of its methods
# (the engine refuses the others too; here the refusal comes before any
# data are read).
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
