# broom's conventions for the tidiers (tibbles, the glossary's column
# names, nobs), and output that fits: plot() of many categories on R's
# default device, its message, and the effects heat map's key and text.

skip_r_side_under_valgrind()

# The tidiers of generics, and of broom when it is installed (it
# re-exports them, so the methods registered for generics serve it).
tidiers <- function() {
  out <- list(generics = list(tidy = generics::tidy, glance = generics::glance))
  if (requireNamespace("broom", quietly = TRUE))
    out$broom <- list(tidy = broom::tidy, glance = broom::glance)
  out
}

# The table class a tidier is to return.
expect_tidy_table <- function(d, info = NULL) {
  if (requireNamespace("tibble", quietly = TRUE)) expect_s3_class(d, "tbl_df")
  else expect_identical(class(d), "data.frame")
  expect_identical(attr(d, "row.names"), seq_len(nrow(d)), info = info)
  expect_false(any(c("conf.low", "conf.high", "p.adjusted", "observed", "records") %in% names(d)),
               info = info)
}

test_that("tidy and glance of every result give glossary names without warnings", {
  skip_if_not_installed("generics")
  res <- comptest(taxon ~ habitat / trap, pitfall, null = "across", nperm = 199, seed = 4)
  it <- inertia_test(matrix(c(1, 2, 3, 4, 2, 7), ncol = 1), c(1, 1, 2, 2, 3, 3),
                     nperm = 19, seed = 1)
  pw <- comptest_pairwise(taxon ~ habitat / trap, pitfall, null = "across", nperm = 59,
                          seed = 2)
  k <- length(res$V)
  for (via in names(tidiers())) {
    f <- tidiers()[[via]]
    td <- expect_no_warning(f$tidy(res))
    expect_tidy_table(td, via)
    expect_identical(names(td), c("term", "type", "statistic", "count", "p.value",
                                  "p.value.low", "p.value.high", "adj.p.value"))
    expect_identical(td$term, c(names(res$V), "T1", "T2", "T3"))
    expect_identical(td$statistic, unname(c(res$V, res$T)))
    expect_identical(td$p.value, unname(c(res$p.value, res$T.p.value)))
    expect_identical(td$adj.p.value, c(unname(res$p.adjusted), NA, NA, NA))
    # The interval is of the p-value, around count / nperm, not of the
    # statistic beside it.
    expect_true(all(td$p.value.low <= td$count / 199 & td$count / 199 <= td$p.value.high))

    gl <- expect_no_warning(f$glance(res))
    expect_tidy_table(gl, via)
    expect_identical(nrow(gl), 1L)
    expect_identical(gl$nobs, res$sizes[["records"]])
    expect_identical(gl$units, res$sizes[["units"]])
    # The whole-table answer is the glance's statistic and p-value: T1.
    expect_identical(c(gl$statistic, gl$p.value), c(res$T[["T1"]], res$T.p.value[["T1"]]))
    expect_identical(unname(unlist(gl[c("T1.p.value", "T2.p.value", "T3.p.value")])),
                     unname(res$T.p.value))

    ti <- expect_no_warning(f$tidy(it))
    expect_tidy_table(ti, via)
    expect_identical(names(ti), c("statistic", "count", "p.value", "p.value.low",
                                  "p.value.high", "parameter", "method", "alternative"))
    expect_true(ti$p.value.low <= it$count / 19 && it$count / 19 <= ti$p.value.high)
    gi <- expect_no_warning(f$glance(it))
    expect_tidy_table(gi, via)
    expect_identical(gi$nobs, 6L)

    # Before its own tidier, broom took the pairwise table for a data frame:
    # a deprecation warning, then an error.
    tp <- expect_no_warning(f$tidy(pw))
    expect_tidy_table(tp, via)
    expect_identical(names(tp), c("term", "group1", "group2", "statistic", "p.value",
                                  "adj.p.value", "seed"))
    expect_identical(tp$term, pw$term)
    expect_identical(paste(tp$group1, "vs", tp$group2), pw$pair)
    expect_identical(tp$statistic, pw$observed)
    expect_identical(tp$adj.p.value, pw$p.adjusted)
  }
})

test_that("nobs counts the records, of counts as the counts tally them", {
  res <- comptest(taxon ~ habitat, pitfall, nperm = 199, seed = 1)
  expect_identical(nobs(res), nrow(pitfall))
  it <- inertia_test(matrix(c(1, 2, 3, 4, 2, 7), ncol = 1), c(1, 1, 2, 2, 3, 3),
                     nperm = 9, seed = 1)
  expect_identical(nobs(it), 6L)
  M <- matrix(c(5, 0, 2, 1, 4, 4, 0, 3, 6, 2, 2, 1, 3, 3, 0, 1, 2, 7, 1, 0, 4, 1, 1, 2), 8,
              dimnames = list(NULL, c("a", "b", "c")))
  units <- data.frame(g = rep(c("x", "y"), each = 4))
  counted <- comptest(M ~ g, data = units, null = "across", adjust = "none", seed = 1)
  expect_equal(nobs(counted), sum(M))
})

# The calls a plot made, from the device's display list: each as
# list(name = the graphics routine, args = its arguments).
drawn_calls <- function(draw) {
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  on.exit({ grDevices::dev.off(); unlink(file) })
  grDevices::dev.control("enable")
  draw()
  lapply(grDevices::recordPlot()[[1L]], function(e) {
    a <- as.list(e[[2L]])
    list(name = if (is.list(a[[1L]])) a[[1L]]$name else "", args = a[-1L])
  })
}

test_that("plot of many categories fits R's default device and says little", {
  skip_if_not_installed("vegan")
  data(BCI, BCI.env, package = "vegan", envir = environment())
  res <- suppressWarnings(comptest(BCI ~ Habitat, data = BCI.env, null = "across",
                                   nperm = 99, keep = TRUE, seed = 1))
  msg <- NULL
  calls <- withCallingHandlers(drawn_calls(function() plot(res)), message = function(m) {
    msg <<- c(msg, conditionMessage(m))
    invokeRestart("muffleMessage")
  })
  # A few lines, no wider than the console, naming ten of the 209 left out.
  lines <- strsplit(sub("\n$", "", paste(msg, collapse = "")), "\n")[[1L]]
  expect_lte(length(lines), 6L)
  expect_true(all(nchar(lines) <= getOption("width")))
  flat <- gsub("\\s+", " ", paste(lines, collapse = " "))
  expect_match(flat, "209 left out", fixed = TRUE)
  expect_match(flat, "and 199 more", fixed = TRUE)
  left <- setdiff(names(res$V), names(res$V)[order(res$p.value)][1:16])
  expect_identical(sum(vapply(left, grepl, NA, x = flat, fixed = TRUE)), 10L)

  # Each of the 16 titles no wider than its panel (a quarter of the 480
  # pixels at 72 per inch), at the size the grid's titles are drawn; each
  # p-value on a line of its own; the null model and nperm above them.
  titles <- unlist(lapply(calls[vapply(calls, `[[`, "", "name") == "C_title"],
                          function(cl) cl$args[[1L]]))
  titles <- titles[nzchar(titles)]
  expect_length(titles, 16L)
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  on.exit({ grDevices::dev.off(); unlink(file) })
  graphics::plot.new()
  widths <- graphics::strwidth(titles, units = "inches", cex = 0.8, font = 2L)
  expect_true(all(widths <= 480 / 72 / 4), info = titles[widths > 480 / 72 / 4][1L])
  texts <- unlist(lapply(calls[vapply(calls, `[[`, "", "name") == "C_mtext"],
                         function(cl) cl$args[[1L]]))
  expect_identical(sum(grepl("^p = ", texts)), 16L)
  expect_true(any(grepl("null model \"across\", 99 permutations", texts, fixed = TRUE)))
})

test_that("a long title is cut to its width, a short one kept whole", {
  file <- tempfile(fileext = ".png")
  grDevices::png(file)
  on.exit({ grDevices::dev.off(); unlink(file) })
  graphics::plot.new()
  long <- "Chrysophyllum.argenteum.subspecies"
  cut <- fit_text(long, 1, 1, 2L)
  expect_match(cut, "^Chrys.*\\.\\.\\.$")
  expect_identical(substr(long, 1L, nchar(cut) - 3L), sub("...", "", cut, fixed = TRUE))
  wide <- function(t) graphics::strwidth(t, units = "inches", font = 2L)
  expect_lte(wide(cut), 1)
  # As long as fits: one letter more would not.
  expect_gt(wide(paste0(substr(long, 1L, nchar(cut) - 2L), "...")), 1)
  expect_identical(fit_text("ant", 1, 1, 2L), "ant")
})

test_that("the effects heat map has a colour key and text that reads on its cells", {
  res <- comptest(taxon ~ habitat / trap, pitfall, null = "across", effects = TRUE, seed = 1)
  calls <- drawn_calls(function() plot(res, what = "effects"))
  names <- vapply(calls, `[[`, "", "name")
  # The key: one band per colour of the map, beside it.
  cols <- grDevices::hcl.colors(21L, "Blue-Red 3")
  bands <- Filter(function(cl) identical(cl$args[[5L]], cols), calls[names == "C_rect"])
  expect_length(bands, 1L)
  expect_true(all(bands[[1L]]$args[[1L]] > length(unique(res$effects$category)) + 0.5))
  # The cells' text: white on the darkest cells (|z| largest), black on
  # the palest (z nearest 0).
  cell <- calls[names == "C_text"][[1L]]$args
  z <- cell[[2L]]
  colour <- cell[[8L]]
  num <- suppressWarnings(as.numeric(z))
  expect_identical(colour[which.max(abs(num))], "white")
  expect_identical(colour[which.min(abs(num))], "black")
})
