# What registration makes of a careless .C call: the host entry points are
# registered with the number and the types of their arguments, so a
# call with a wrong type or a wrong count stops with an R error before the
# library runs (unregistered, .C would hand over the bytes of a double as
# integers); and nothing else can be reached, so a toolkit function, which
# takes the library's own vectors rather than R's (freevec would release
# R's memory), is an R error too, not a crash.

# A correct call of each entry point: a small design, 3 permutations.
good_calls <- local({
  cat <- c(1L, 2L, 1L, 2L, 2L, 1L)
  grp <- c(1L, 1L, 1L, 2L, 2L, 2L)
  sub <- c(1L, 1L, 2L, 3L, 3L, 4L)
  unit <- c(1L, 1L, 2L, 3L, 4L, 5L)
  np <- 3L
  rows <- function(n) double(n * 2L)
  counts <- double(2L + 3L)
  units <- function(res) list(cat, 2L, grp, 2L, unit, 5L, 6L, np, res)
  subs <- function(res) list(cat, 2L, grp, 2L, sub, 4L, unit, 5L, 6L, np, res)
  # The same units by their cells, with each unit's group and subgroup.
  cunit <- c(1L, 1L, 2L, 3L, 4L, 5L)
  ccat <- c(1L, 2L, 1L, 2L, 2L, 1L)
  count <- rep(1, 6L)
  ugrp <- c(1L, 1L, 2L, 2L, 2L)
  usub <- c(1L, 2L, 3L, 3L, 4L)
  cells <- function(res) list(cunit, ccat, count, 6L, 2L, ugrp, 2L, 5L, np, res)
  subcells <- function(res)
    list(cunit, ccat, count, 6L, 2L, ugrp, 2L, usub, 4L, 5L, np, res)
  list(
    Vinter = list(c(2, 0, 1, 3), 2L, 2L, 6L, double(2)),
    testinter1 = list(cat, 2L, grp, 2L, 6L, np, rows(np)),
    testinter2 = list(cat, 2L, grp, 2L, 6L, np, counts),
    testacross1 = units(rows(np + 1L)),
    testacross2 = units(counts),
    testwithin1 = units(rows(np + 1L)),
    testwithin2 = units(counts),
    testacrosswithin1 = subs(rows(np + 1L)),
    testacrosswithin2 = subs(counts),
    testacrosscell1 = cells(rows(np + 1L)),
    testacrosscell2 = cells(counts),
    testacrosswithincell1 = subcells(rows(np + 1L)),
    testacrosswithincell2 = subcells(counts),
    testinter = list(np, rep(0.25, 4), 4L, c(1, 1), 2L, 2L, c(1, 1, 2, 2), 4L,
                     as.double(1:8), 4L, 2L, double(np + 1L))
  )
})

call_c <- function(name, args) do.call(.C, c(list(name), args, PACKAGE = "compperm"))

# The same vector in the other of the two types .C distinguishes here.
other_type <- function(x) if (is.integer(x)) as.double(x) else as.integer(x)

test_that("exactly the host entry points are registered for .C", {
  routines <- getDLLRegisteredRoutines("compperm")$.C
  expect_setequal(names(routines), names(good_calls))
  for (name in names(good_calls))
    expect_identical(routines[[name]]$numParameters, length(good_calls[[name]]),
                     info = name)
})

test_that("a wrong type in any position, or a wrong argument count, is an R error", {
  for (name in names(good_calls)) {
    args <- good_calls[[name]]
    out <- call_c(name, args)
    expect_true(all(is.finite(out[[length(args)]])), info = name)
    for (i in seq_along(args)) {
      bad <- args
      bad[[i]] <- other_type(bad[[i]])
      expect_error(call_c(name, bad),
                   sprintf("wrong type for argument %d in call to %s", i, name),
                   info = paste(name, "argument", i))
    }
    expect_error(call_c(name, args[-1]), "Incorrect number of arguments",
                 info = paste(name, "one argument short"))
    expect_error(call_c(name, c(args, list(1L))), "Incorrect number of arguments",
                 info = paste(name, "one argument extra"))
  }
})

test_that("a character or list argument is refused too", {
  args <- good_calls$testinter2
  args[[2]] <- "2"
  expect_error(call_c("testinter2", args), "wrong type for argument 2")
})

test_that("the entry points are reached by name, with or without PACKAGE, and by symbol", {
  args <- good_calls$Vinter
  by_package <- call_c("Vinter", args)[[5]]
  expect_identical(do.call(.C, c(list("Vinter"), args))[[5]], by_package)
  expect_identical(do.call(.C, c(list(compperm:::C_Vinter), args))[[5]],
                   by_package)
})

test_that("toolkit functions and unknown names cannot be reached through .C or .Call", {
  toolkit <- c("vecalloc", "vecintalloc", "taballoc", "tabintalloc", "freevec",
               "freeintvec", "freetab", "freeinttab", "initvec", "maxvec",
               "sqrvec", "varinter", "varinter2", "getpermutation",
               "trirapideint", "trirapideintswap", "unduplicint",
               "changeintlevels", "alea", "aleapermutvec", "aleapermutmat",
               "vecpermut", "matpermut", "inerbetween", "trild", "trirap",
               "trildswap", "trildintswap", "prodmatABC", "prodmatAtAB",
               "prodmatAtBC", "prodmatAAtB", "prodmatAtBrandomC",
               "traceXtdLXq", "matcentrage", "matmodifcm", "matmodifcn",
               "matmodifcp", "matmodifcs", "matmodiffc", "DiagobgComp",
               "dtodelta", "R_init_compperm", "no_such_routine")
  for (name in toolkit) {
    expect_error(.C(name, double(3), PACKAGE = "compperm"),
                 "not available for .C", info = name)
    expect_error(.C(name, double(3)), "not in load table", info = name)
    expect_error(.Call(name, double(3), PACKAGE = "compperm"),
                 "not available for .Call", info = name)
  }
  # The host entry points are .C routines, not .Call ones.
  expect_error(.Call("Vinter", double(4), PACKAGE = "compperm"),
               "not available for .Call")
})

test_that("the run API (compperm_run.h) cannot be reached through .C or .Call", {
  # Its functions take the library's handles, not R's vectors: other
  # packages reach them as C-callables (test-rconsumer.R), R code never.
  exports <- test_path("..", "..", "src", "exports")
  skip_if_not(file.exists(exports), "the export list is not in this tree")
  names <- grep("^compperm_", trimws(readLines(exports)), value = TRUE)
  expect_true(all(c("compperm_run_create", "compperm_run_run", "compperm_status_text") %in% names))
  for (name in names) {
    expect_error(.C(name, double(3), PACKAGE = "compperm"), "not available for .C",
                 info = name)
    expect_error(.Call(name, double(3), PACKAGE = "compperm"), "not available for .Call",
                 info = name)
  }
})
