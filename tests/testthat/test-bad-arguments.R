# Bad arguments to the entry points: each called the way a careless user
# would call it through .C:
# factor codes with an unused level, NA in a code vector, 0-based codes, a
# size larger than the true number of levels, a double vector where an
# integer one belongs, npermut 0 or negative. Each must give the documented
# result, NaN marks or (a double where an integer belongs: the registered
# types) an R error: no crash, no write beyond the layout, and no number
# that looks like a result of the data.

# Records of a nested design as a user holds them: 3 groups, 2 subgroups in
# each, 2 units in each subgroup, 3 records in each unit; 3 categories in
# use, and a fourth level "d" in the factor that no record carries.
records <- local({
  unit <- factor(rep(sprintf("u%02d", 1:12), each = 3))
  sub <- factor(rep(sprintf("s%d", 1:6), each = 6))
  grp <- factor(rep(c("g1", "g2", "g3"), each = 12))
  cat <- factor(c("a", "b", "c", "a", "a", "b", "c", "c", "a", "b", "b", "b",
                  "a", "c", "a", "c", "b", "a", "a", "a", "b", "c", "a", "a",
                  "b", "c", "b", "a", "c", "c", "a", "b", "a", "b", "c", "a"),
                levels = c("a", "b", "c", "d"))
  data.frame(cat, grp, sub, unit)
})

# The codes and sizes of the records, as integers (the correct call).
design <- function(r = records) {
  list(cat = as.integer(r$cat), ncat = nlevels(r$cat),
       grp = as.integer(r$grp), ngrp = nlevels(r$grp),
       sub = as.integer(r$sub), nsub = nlevels(r$sub),
       unit = as.integer(r$unit), nunit = nlevels(r$unit),
       nrec = nrow(r))
}

# The record-based entry points of the table (helper-entry-points.R): those
# that take records (nrec), with the levels each takes beyond cat and grp.
entries <- Filter(function(e) "nrec" %in% e$args, entry_points)
levels_of <- function(name) intersect(c("sub", "unit"), entries[[name]]$args)

layout_size <- function(name, ncat, np) layout_length(entries[[name]]$layout, ncat, np)

# The arguments of an entry point in the table's order, d's values by name,
# npermut np and the output res.
entry_args <- function(name, d, np, res) {
  values <- c(d, list(npermut = np, res = res))
  values[entries[[name]]$args]
}

# Calls an entry point with d's values exactly as they are (no coercion: a
# careless value goes through as it is), npermut np, and an output of the
# layout for ncat categories followed by sentinels.
call_entry <- function(name, d, np, ncat = d$ncat, fill = 0) {
  n <- layout_size(name, ncat, np)
  res <- do.call(.C, c(list(name), entry_args(name, d, np, with_sentinels(n, fill = fill)),
                       list(NAOK = TRUE, PACKAGE = "compperm")))$res
  expect_sentinels(res, n)
  res[seq_len(n)]
}

is_counts <- function(name) entries[[name]]$layout == "counts"
as_rows <- function(x, ncat) matrix(x, ncol = ncat, byrow = TRUE)

test_that("an unused category level, or ncat above the codes used, is a category without records", {
  np <- 7L
  for (name in names(entries)) {
    for (extra in c(0L, 2L)) {  # the factor's unused "d", then two more
      d <- design()
      d$ncat <- d$ncat + extra
      unused <- 4:d$ncat
      res <- call_entry(name, d, np)
      info <- paste(name, "ncat", d$ncat)
      expect_false(anyNA(res), info = info)
      if (is_counts(name)) {
        expect_true(all(res >= 0 & res <= np & res == round(res)), info = info)
        expect_identical(res[unused], rep(as.double(np), length(unused)), info = info)
      } else {
        expect_true(all(res >= 0), info = info)
        expect_identical(as.vector(as_rows(res, d$ncat)[, unused]),
                         rep(0, length(unused) * nrow(as_rows(res, d$ncat))),
                         info = info)
      }
    }
  }
})

test_that("unused group, subgroup and unit levels leave the observed values alone or give NaN", {
  np <- 4L
  for (name in names(entries)) {
    base <- call_entry(name, design(), np)
    for (size in c("ngrp", "nsub", "nunit")) {
      if (!(size %in% entries[[name]]$sizes)) next
      d <- design()
      d[[size]] <- d[[size]] + 3L
      res <- call_entry(name, d, np)
      info <- paste(name, size, "+ 3")
      empty_group_is_nan <- size == "ngrp" && name %in%
        c("testinter1", "testinter2", "testacross1", "testacross2")
      if (empty_group_is_nan) {
        # A group without records has a row of zeros: V is 0/0 throughout,
        # and so are T1, T2, T3; a count against them would mean nothing,
        # so the count outputs are NaN too, not 0.
        expect_true(all(is.nan(res)), info = info)
      } else if (is_counts(name)) {
        expect_true(all(res >= 0 & res <= np & res == round(res)), info = info)
      } else {
        # Codes without records belong to no group: the observed row is
        # the one of the exact sizes.
        expect_identical(res[1:4], base[1:4], info = info)
      }
    }
  }
})

test_that("NA and 0-based code vectors give NaN over the whole layout; double codes are refused", {
  np <- 3L
  for (name in names(entries)) {
    for (level in c("cat", "grp", levels_of(name))) {
      codes <- design()[[level]]
      careless <- list(
        `NA in the codes` = replace(codes, 5, NA_integer_),
        `0-based codes` = codes - 1L
      )
      for (what in names(careless)) {
        d <- design()
        d[[level]] <- careless[[what]]
        res <- call_entry(name, d, np, fill = if (is_counts(name)) 0 else 9)
        expect_true(all(is.nan(res)), info = paste(name, level, what))
      }
      d <- design()
      d[[level]] <- as.double(codes)
      expect_error(call_entry(name, d, np), "wrong type for argument",
                   info = paste(name, level, "double codes"))
    }
  }
})

test_that("without NAOK, .C itself refuses NA codes before the library runs", {
  d <- design()
  d$cat[1] <- NA_integer_
  expect_error(.C("testinter2", d$cat, d$ncat, d$grp, d$ngrp, d$nrec, 9L,
                  res = double(7), PACKAGE = "compperm"), "NA")
})

test_that("a double in any size argument is refused by .C before the library runs", {
  # Unregistered, the first 4 bytes of the double would be read as the size.
  for (name in names(entries)) {
    args <- entries[[name]]$args
    for (size in entries[[name]]$sizes) {
      d <- design()
      d[[size]] <- as.double(d[[size]])
      expect_error(call_entry(name, d, 3L, ncat = 4),
                   sprintf("wrong type for argument %d ", match(size, args)),
                   info = paste(name, size))
    }
  }
})

test_that("npermut 0 or negative: the observed row only, counts as they came", {
  for (name in names(entries)) {
    expect_error(call_entry(name, design(), 9), "wrong type for argument",
                 info = paste(name, "double npermut"))
    for (np in list(0L, -5L)) {
      info <- paste(name, "npermut", deparse(np))
      d <- design()
      if (is_counts(name)) {
        res <- call_entry(name, d, np, fill = 2)
        expect_identical(res, rep(2, 7), info = info)
      } else {
        # The layout of npermut <= 0 has one row; the host may have
        # allocated more, which must stay as it was.
        out <- do.call(.C, c(list(name),
                             entry_args(name, d, np, with_sentinels(4, extra = 12)),
                             list(NAOK = TRUE, PACKAGE = "compperm")))$res
        expect_true(all(is.finite(out[1:4]) & out[1:4] >= 0), info = info)
        expect_identical(out[5:16], rep(sentinel, 12), info = info)
      }
    }
  }
})

test_that("an NA npermut, or no records at all, marks the whole layout NaN", {
  # NA is a missing count, not a request for no permutations; and with no
  # record there is nothing to measure, so zeros or counts of nothing would
  # pass for a result.
  cases <- list(`NA npermut` = list(np = NA_integer_, nrec = NULL),
                `no records` = list(np = 5L, nrec = 0L))
  for (case in names(cases)) {
    for (name in names(entries)) {
      d <- design()
      if (!is.null(cases[[case]]$nrec)) d$nrec <- cases[[case]]$nrec
      res <- call_entry(name, d, cases[[case]]$np, fill = 1)
      expect_true(length(res) > 0 && all(is.nan(res)), info = paste(name, case))
    }
  }
  X <- as.double(1:8)
  res <- .C("testinter", NA_integer_, rep(0.25, 4), 4L, c(1, 1), 2L, 2L,
            c(1, 1, 2, 2), 4L, X, 4L, 2L, res = with_sentinels(1),
            NAOK = TRUE, PACKAGE = "compperm")$res
  expect_true(is.nan(res[1]))
  expect_sentinels(res, 1)
})

test_that("Vinter: double sizes and a zero total give NaN or nothing, never a variance", {
  data <- as.double(c(2, 0, 1, 0, 2, 3))  # 2 x 3, row-major
  call_vinter <- function(nrow, ncol, total, n = 3) {
    .C("Vinter", data, nrow, ncol, total, res = with_sentinels(n, fill = 7),
       NAOK = TRUE, PACKAGE = "compperm")$res
  }
  ok <- call_vinter(2L, 3L, 8L)
  expect_true(all(is.finite(ok[1:3])))
  expect_sentinels(ok, 3)
  # A double size is refused by .C.
  expect_error(call_vinter(2, 3L, 8L), "wrong type for argument 2 ")
  expect_error(call_vinter(2L, 3, 8L), "wrong type for argument 3 ")
  expect_error(call_vinter(2L, 3L, 8), "wrong type for argument 4 ")
  # A zero total: every share is a division by zero.
  for (total in list(0L, NA_integer_)) {
    r <- call_vinter(2L, 3L, total)
    expect_true(all(is.nan(r[1:3])), info = deparse(total))
  }
  # ncol larger than the data holds is outside what .C can show; an nrow
  # of NA or below 1 marks the output.
  r <- call_vinter(NA_integer_, 3L, 8L)
  expect_true(all(is.nan(r[1:3])))
})

test_that("testinter: unused classes, NA or 0-based class codes give NaN, double sizes an error", {
  X <- c(1, 2, 3, 4, 5, 6, 7, 8)  # 4 x 2
  classes <- factor(c("x", "x", "y", "y"), levels = c("x", "y", "z"))
  call_inertia <- function(np = 5L, rowclass = as.double(as.integer(classes)),
                           nclass = 2L, nrow = 4L, nrowwt = 4L, n = 6) {
    .C("testinter", np, rep(0.25, 4), nrowwt, c(1, 1), 2L, nclass, rowclass,
       4L, X, nrow, 2L, res = with_sentinels(n), NAOK = TRUE,
       PACKAGE = "compperm")$res
  }
  ok <- call_inertia()
  expect_true(all(is.finite(ok[1:6])))
  cases <- list(
    `an unused class level` = list(nclass = nlevels(classes)),
    `NA class code` = list(rowclass = c(1, NA, 2, 2)),
    `0-based class codes` = list(rowclass = as.double(as.integer(classes)) - 1)
  )
  for (what in names(cases)) {
    r <- do.call(call_inertia, cases[[what]])
    expect_true(all(is.nan(r[1:6])), info = what)
    expect_sentinels(r, 6)
  }
  expect_error(call_inertia(nrow = 4), "wrong type for argument 10 ")
  expect_error(call_inertia(nrowwt = 4), "wrong type for argument 3 ")
  expect_error(call_inertia(np = 5), "wrong type for argument 1 ")
  # npermut 0 or negative: position 0 only.
  for (np in list(0L, -3L)) {
    r <- call_inertia(np = np, n = 1)
    expect_identical(r[1], ok[1], info = deparse(np))
    expect_sentinels(r, 1)
  }
})
