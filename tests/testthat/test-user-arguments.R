# The R functions take their arguments as R users expect: formulas that
# reach into a data frame with `$`, the user's graphical parameters and
# many categories in plot(), null, method and adjust matched as match.arg
# matches them, progress in scripts under the documented settings, values
# in messages shown to enough digits, a checked memory option, and a
# warning for designs with nothing to permute.

test_that("a formula with $ works as it does for lm()", {
  d <- pitfall
  ref <- comptest(taxon ~ habitat, pitfall, nperm = 9, seed = 1)
  # The variables of the data frame exist nowhere else: only `$` finds them.
  res <- comptest(d$taxon ~ d$habitat, nperm = 9, seed = 1)
  expect_identical(res$count, ref$count)
  expect_identical(unname(res$V), unname(ref$V))
  expect_identical(unname(res$variables), c("d$taxon", "d$habitat"))
  nested <- list(
    across = list(d$taxon ~ d$habitat / d$trap, taxon ~ habitat / trap),
    acrosswithin = list(d$taxon ~ d$habitat / d$site / d$trap, taxon ~ habitat / site / trap),
    `mixed with data` = list(taxon ~ d$habitat / trap, taxon ~ habitat / trap),
    `[[` = list(d[["taxon"]] ~ d[["habitat"]] / d$trap, taxon ~ habitat / trap))
  for (case in names(nested)) {
    f <- nested[[case]]
    null <- if (case == "acrosswithin") "acrosswithin" else "across"
    got <- comptest(f[[1]], pitfall, null = null, nperm = 9, seed = 2)
    want <- comptest(f[[2]], pitfall, null = null, nperm = 9, seed = 2)
    expect_identical(got$count, want$count, info = case)
    expect_identical(got$sizes, want$sizes, info = case)
  }
  # An object that does not exist is named, the object and not its column.
  expect_error(comptest(nowhere$taxon ~ d$habitat), "variable 'nowhere' of 'formula' not found")
  expect_error(comptest(d$taxa ~ d$habitat), "cannot form the records|'d\\$taxa'")
})

test_that("plot takes the user's graphical parameters over its own", {
  res <- comptest(taxon ~ habitat / trap, pitfall, null = "across", nperm = 29,
                  keep = TRUE, seed = 1)
  inr <- inertia_test(matrix(c(1, 2, 3, 4, 5, 7), ncol = 1), c(1, 1, 2, 2, 3, 3),
                      nperm = 29, seed = 1)
  file <- tempfile(fileext = ".png")
  png(file)
  on.exit({ dev.off(); unlink(file) })
  # The x range that the last panel drew with.
  drawn <- function(obj, ...) {
    plot(obj, ...)
    par("usr")[1:2]
  }
  args <- list(main = "mine", xlab = "my x", col = "blue", border = "white",
               xlim = c(-1, 2), ylab = "how often", lwd = 2)
  for (obj in list(comptest = res, inertia_test = inr)) {
    for (a in names(args)) {
      call <- c(list(obj), args[a], if (inherits(obj, "comptest")) list(which = 1))
      expect_silent(do.call(plot, call))
    }
    usr <- do.call(drawn, c(list(obj), args, if (inherits(obj, "comptest")) list(which = 2)))
    expect_equal(usr, c(-1, 2) + c(-1, 1) * 0.04 * 3, info = class(obj)[1])
  }
})

test_that("plot draws at most 16 categories unless 'which' asks for more", {
  set.seed(1)
  many <- function(k, n) data.frame(species = sprintf("sp%03d", sample(k, n, TRUE)),
                                    plot = sample(c("a", "b", "c"), n, TRUE))
  d60 <- many(60, 3000)
  res <- comptest(species ~ plot, d60, nperm = 19, keep = TRUE, seed = 1)
  smallest <- names(res$V)[order(res$p.value)][1:16]
  file <- tempfile(fileext = ".png")
  on.exit(unlink(file), add = TRUE)
  png(file, width = 480, height = 480)
  msg <- tryCatch(plot(res), message = function(m) conditionMessage(m))
  dev.off()
  expect_match(msg, "the 16 categories with the smallest p-values of 60")
  # Ten of the 44 left out are named, in category order, then their number.
  left <- setdiff(names(res$V), smallest)
  for (s in left[1:10]) expect_match(msg, s, fixed = TRUE)
  expect_match(gsub("\\s+", " ", msg), paste0(left[10], " and 34 more"), fixed = TRUE)
  for (s in c(smallest, left[-(1:10)])) expect_no_match(msg, paste0("\\b", s, "\\b"))
  # All of them when asked, and no message then.
  png(file, width = 1600, height = 1600)
  expect_silent(plot(res, which = names(res$V)))
  dev.off()
  # 16 or fewer: all, silently.
  png(file)
  expect_silent(plot(res, which = 1:16))
  dev.off()
  # 225 categories on a pdf.
  pdf_file <- tempfile(fileext = ".pdf")
  on.exit(unlink(pdf_file), add = TRUE)
  res225 <- comptest(species ~ plot, many(225, 20000), nperm = 9, keep = TRUE, seed = 1)
  pdf(pdf_file)
  expect_message(plot(res225), "209 left out")
  dev.off()
  # Too many panels for the device: a clear message, not R's.
  png(file, width = 200, height = 200)
  expect_error(plot(res, which = 1:60), "60 panels do not fit")
  dev.off()
})

test_that("null, method and adjust are matched as match.arg matches them", {
  f1 <- taxon ~ habitat
  f2 <- taxon ~ habitat / trap
  f3 <- taxon ~ habitat / site / trap
  given <- list(
    # The whole default vector is no choice: the null follows the formula.
    list(f1, list(null = c("between", "across", "within", "acrosswithin")), null = "between"),
    list(f3, list(null = c("between", "across", "within", "acrosswithin")), null = "acrosswithin"),
    list(f1, list(method = c("auto", "records", "tables")), method = "auto"),
    list(f1, list(adjust = c("holm", "minP", "none")), adjust = "holm"),
    # Partial names.
    list(f2, list(null = "w"), null = "within"),
    list(f2, list(null = "across"), null = "across"),
    list(f3, list(null = "acrossw"), null = "acrosswithin"),
    list(f1, list(method = "rec"), method = "records"),
    list(f1, list(method = "t"), method = "tables"),
    list(f1, list(adjust = "m"), adjust = "minP"))
  for (g in given) {
    res <- do.call(comptest, c(list(g[[1]], pitfall, nperm = 3), g[[2]]))
    field <- names(g)[3]
    want <- g[[3]]
    if (field == "method" && want == "auto") want <- res$method
    expect_identical(res[[field]], want, info = deparse(g[[2]]))
  }
  refused <- list(
    list(f2, list(null = "a"), "'null' = \"a\" is ambiguous: it abbreviates \"across\" and \"acrosswithin\""),
    list(f2, list(null = "acr"), "'null' = \"acr\" is ambiguous"),
    list(f1, list(null = "beside"), "'null' must be one of \"between\", \"across\", \"within\", \"acrosswithin\", not \"beside\""),
    list(f2, list(null = c("across", "within")), "'null' must be one of .*, not of length 2"),
    list(f2, list(null = NA_character_), "'null' must be one of .*, not NA"),
    list(f2, list(null = ""), "'null' must be one of .*, not \"\""),
    list(f2, list(null = 2), "'null' must be one of .*, not 2"),
    list(f2, list(null = "Across"), "'null' must be one of .*, not \"Across\""),
    list(f1, list(method = "shuffle"), "'method' must be one of \"auto\", \"records\", \"tables\", not \"shuffle\""),
    list(f1, list(method = c("records", "tables")), "'method' must be one of .*, not of length 2"),
    list(f1, list(method = TRUE), "'method' must be one of .*, not TRUE"),
    list(f1, list(adjust = "bonferroni"), "'adjust' must be one of \"holm\", \"minP\", \"none\", not \"bonferroni\""))
  for (r in refused)
    expect_error(do.call(comptest, c(list(r[[1]], pitfall, nperm = 3), r[[2]])), r[[3]],
                 info = deparse(r[[2]]))
  # A wrapper passing its own defaults on.
  wrapper <- function(formula, null = c("between", "across", "within", "acrosswithin"),
                      method = c("auto", "records", "tables"))
    comptest(formula, pitfall, null = null, method = method, nperm = 3)
  expect_identical(wrapper(f1)$null, "between")
  expect_error(wrapper(f2), "choose null = \"across\" or null = \"within\"")
})

test_that("progress shows in a script with the documented settings", {
  skip_if_not_installed("processx")
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    "library(compperm)",
    "d <- data.frame(k = rep(c('a', 'b', 'c', 'd'), length.out = 1e5), g = rep(1:5, each = 2e4))",
    "run <- function(progress = TRUE) invisible(comptest(k ~ g, d, nperm = 450, seed = 1,",
    "  method = 'records', progress = progress))",
    "how <- commandArgs(TRUE)[1]",
    "if (how == 'with_progress') progressr::with_progress(run())",
    "if (how == 'enable') progressr::with_progress(run(), enable = TRUE)",
    "if (how == 'enable, progress off') progressr::with_progress(run(FALSE), enable = TRUE)",
    "if (how == 'global') {",
    "  progressr::handlers(global = TRUE)",
    "  options(progressr.enable = TRUE)",
    "  run()",
    "}",
    "cat('done\\n')"), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  # A bar shows as its 100% line, or as the bar's frame drawn with '|'.
  shown <- c(`with_progress` = FALSE, enable = TRUE, `enable, progress off` = FALSE,
             global = TRUE)
  for (how in names(shown)) {
    out <- processx::run(rscript, c(script, how), error_on_status = FALSE,
                         env = c("current", R_LIBS = paste(.libPaths(), collapse = ":")))
    info <- paste(how, out$stderr)
    expect_identical(out$status, 0L, info = info)
    expect_match(out$stdout, "done", info = info)
    expect_identical(grepl("|", out$stderr, fixed = TRUE), shown[[how]], info = info)
  }
})

test_that("a value in a message shows the digits that tell it apart", {
  expect_error(comptest(taxon ~ habitat, pitfall, nperm = 10 + 1e-12),
               "not 10.000000000001", fixed = TRUE)
  expect_error(inertia_test(matrix(1:4, 2), 1:2, nperm = 99 - 1e-13),
               "not 98.9999999999999", fixed = TRUE)
  expect_error(comptest(taxon ~ habitat, pitfall, seed = 2^40 + 0.5),
               "not 1099511627776.5", fixed = TRUE)
})

test_that("the option compperm.minP.memory is a positive number of bytes", {
  bad <- list("abc", "1000", -1, 0, NA, c(1e9, 2e9), TRUE)
  for (value in bad) {
    old <- options(compperm.minP.memory = value)
    expect_error(comptest(taxon ~ habitat, pitfall, nperm = 9, adjust = "minP"),
                 "option 'compperm.minP.memory' must be a single positive number of bytes, not",
                 info = deparse(value))
    options(old)
  }
  old <- options(compperm.minP.memory = 1000)
  expect_error(comptest(taxon ~ habitat, pitfall, nperm = 99, adjust = "minP"),
               "limit of option compperm.minP.memory \\(1e-06 GB\\)")
  options(compperm.minP.memory = Inf)
  expect_silent(comptest(taxon ~ habitat, pitfall, nperm = 19, adjust = "minP"))
  options(old)
})

test_that("a within design where no group has two units warns that nothing is permuted", {
  d <- data.frame(k = rep(c("a", "b", "b"), 8), g = rep(1:4, each = 6),
                  u = rep(c("x", "y", "z", "w"), each = 6))
  expect_warning(res <- comptest(k ~ g / u, d, null = "within", nperm = 9),
                 "no group of 'g' has two units of 'u': the within design has nothing to permute")
  expect_identical(unname(res$p.value), rep(1, 2))
  # One group with two units suffices: nothing is said of nothing to permute
  # (its 20 arrangements, in pairs, bound the p-values at 0.1, which the
  # floor warning says).
  d$u[1:3] <- "v"
  said <- character(0)
  withCallingHandlers(comptest(k ~ g / u, d, null = "within", nperm = 39, exact = FALSE),
                      warning = function(w) {
                        said <<- c(said, conditionMessage(w))
                        invokeRestart("muffleWarning")
                      })
  expect_false(any(grepl("nothing to permute", said)))
  expect_match(said, "2 / 20 = 0.1", fixed = TRUE, all = FALSE)
})
