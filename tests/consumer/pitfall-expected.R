# Writes the two files tests/consumer/pitfall.c reads, from data(pitfall)
# and comptest() of the installed package: the records' codes
# (pitfall-codes.txt) and the answers of every case (pitfall-seed7.txt;
# pitfall.c says what each case is). Run from the package root after a
# change that moves seeded results:
#   Rscript tests/consumer/pitfall-expected.R
# tests/testthat/test-capi-pitfall.R checks that both files are what this
# script writes.
pitfall_formulas <- list(between = taxon ~ habitat, across = taxon ~ habitat / trap,
                         within = taxon ~ habitat / trap,
                         acrosswithin = taxon ~ habitat / site / trap)

# The lines of the codes file: one record a line, the factors' codes.
pitfall_code_lines <- function(pitfall)
  c("# data(pitfall): taxon habitat site trap, as the factors' integer codes",
    sprintf("%d %d %d %d", as.integer(pitfall$taxon), as.integer(pitfall$habitat),
            as.integer(pitfall$site), as.integer(pitfall$trap)))

# A labelled run of numbers as the C program prints them: %.17g, NaN for
# R's NA.
pitfall_numbers <- function(label, x)
  c(label, ifelse(is.na(x), "NaN", sprintf("%.17g", unname(x))))

# The line of a case: V, T and the counts; or with min-P, the p-values, the
# adjusted ones and the effects' moments.
pitfall_line <- function(name, null, data, minp = FALSE, exact = "auto") {
  res <- compperm::comptest(pitfall_formulas[[null]], data = data, null = null, seed = 7,
                            progress = FALSE, exact = exact,
                            adjust = if (minp) "minP" else "holm",
                            effects = if (minp) TRUE)
  fields <- if (!minp) {
    c(pitfall_numbers("V", res$V), pitfall_numbers("T", res$T),
      pitfall_numbers("count", res$count))
  } else {
    c(pitfall_numbers("p", c(res$p.value, res$T.p.value)),
      pitfall_numbers("adjusted", res$p.adjusted),
      pitfall_numbers("mean", res$effects$mean), pitfall_numbers("sd", res$effects$sd),
      pitfall_numbers("z", res$effects$z))
  }
  paste(c(name, fields), collapse = " ")
}

pitfall_expected_lines <- function(pitfall) {
  part <- droplevels(pitfall[as.integer(pitfall$habitat) <= 2L &
                               as.integer(pitfall$site) <= 2L, ])
  lines <- unlist(lapply(names(pitfall_formulas), function(null)
    c(pitfall_line(null, null, pitfall),
      pitfall_line(paste0(null, "/minp"), null, pitfall, minp = TRUE))))
  c("# comptest() of data(pitfall), seed 7: tests/consumer/pitfall.c says what each case is",
    lines, pitfall_line("across/exact", "across", part, minp = TRUE, exact = TRUE))
}

if (sys.nframe() == 0L) {
  pitfall <- local({
    e <- new.env()
    utils::data("pitfall", package = "compperm", envir = e)
    e$pitfall
  })
  writeLines(pitfall_code_lines(pitfall), "tests/consumer/pitfall-codes.txt")
  writeLines(pitfall_expected_lines(pitfall), "tests/consumer/pitfall-seed7.txt")
}
