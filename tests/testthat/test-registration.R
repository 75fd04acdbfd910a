# What registration makes of a careless .C call: the host entry points are
# registered with the number and the types of their arguments, so a
# call with a wrong type or a wrong count stops with an R error before the
# library runs (unregistered, .C would hand over the bytes of a double as
# integers); and nothing else can be reached, so a toolkit function, which
# takes the library's own vectors rather than R's (freevec would release
# R's memory), is an R error too, not a crash.

# A correct call of each entry point of the table (helper-entry-points.R):
# the arguments by name, from a small design of 6 records in 5 units (or
# the same units by their cells), 3 permutations, and an output of the
# entry point's layout.
good_calls <- local({
  np <- 3L
  by_records <- list(cat = c(1L, 2L, 1L, 2L, 2L, 1L), ncat = 2L,
                     grp = c(1L, 1L, 1L, 2L, 2L, 2L), ngrp = 2L,
                     sub = c(1L, 1L, 2L, 3L, 3L, 4L), nsub = 4L,
                     unit = c(1L, 1L, 2L, 3L, 4L, 5L), nunit = 5L,
                     nrec = 6L, npermut = np)
  # The same units by their cells, with each unit's group and subgroup.
  by_cells <- list(unit = c(1L, 1L, 2L, 3L, 4L, 5L),
                   cat = c(1L, 2L, 1L, 2L, 2L, 1L), count = rep(1, 6L),
                   ncell = 6L, ncat = 2L, grp = c(1L, 1L, 2L, 2L, 2L), ngrp = 2L,
                   sub = c(1L, 2L, 3L, 3L, 4L), nsub = 4L, nunit = 5L,
                   npermut = np)
  table <- list(data = c(2, 0, 1, 3), nrow = 2L, ncol = 2L, total = 6L)
  inertia <- list(npermut = np, rowwt = rep(0.25, 4), nrowwt = 4L,
                  colwt = c(1, 1), ncolwt = 2L, nclass = 2L,
                  rowclass = c(1, 1, 2, 2), nrowclass = 4L,
                  data = as.double(1:8), nrow = 4L, ncol = 2L)
  calls <- lapply(entry_points, function(e) {
    values <- if ("ncell" %in% e$args) by_cells
              else if ("nrec" %in% e$args) by_records
              else if ("nclass" %in% e$args) inertia
              else table
    values$res <- double(layout_length(e$layout, values$ncat, np, values$ncol))
    stopifnot(all(e$args %in% names(values)))
    stats::setNames(values[e$args], e$args)
  })
  calls
})

call_c <- function(name, args) do.call(.C, c(list(name), args, PACKAGE = "compperm"))

# The same vector in the other of the two types .C distinguishes here.
other_type <- function(x) if (is.integer(x)) as.double(x) else as.integer(x)

test_that("exactly the entry points of the table are registered for .C", {
  routines <- getDLLRegisteredRoutines("compperm")$.C
  expect_setequal(names(routines), names(entry_points))
  for (name in names(entry_points)) {
    expect_identical(routines[[name]]$numParameters,
                     length(entry_points[[name]]$args), info = name)
    # The correct call passes each argument in the type the table gives it.
    expect_identical(vapply(good_calls[[name]], storage.mode, ""),
                     vapply(entry_points[[name]]$types, storage_of, ""),
                     info = name)
  }
})

test_that("the table's type in every position is the registered one: the other is an R error", {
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
