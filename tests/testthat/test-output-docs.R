# What the package shows and says: print() of a wide result keeps to a
# screen (a few categories, lines within the width), and the examples of
# the README and of the help pages run as written.

# --- print of a wide result ---------------------------------------------------

test_that("print of a wide result shows the 20 smallest p-values, within the width", {
  # 30 units x 600 categories: an across test whose print, in full, gave a
  # line per category and one naming hundreds of them.
  set.seed(11)
  M <- matrix(rpois(30 * 600, 0.4), 30, 600,
              dimnames = list(NULL, sprintf("taxon_%03d", 1:600)))
  units <- data.frame(g = rep(c("x", "y", "z"), each = 10))
  res <- comptest(M ~ g, units, null = "across", nperm = 99, seed = 1, progress = FALSE,
                  adjust = "none")
  for (width in c(80L, 60L)) {
    old <- options(width = width)
    out <- capture.output(print(res))
    options(old)
    # A tab takes 8 columns on a terminal.
    expect_true(all(nchar(gsub("\t", strrep(" ", 8L), out), "width") <= width),
                info = paste(width, out[nchar(out) > width][1L]))
    rows <- grep("^taxon_", out, value = TRUE)
    expect_true(identical(sub(" .*", "", rows), names(res$V)[order(res$p.value)][1:20]),
                info = width)
    text <- paste(sub("^ +", "", out), collapse = " ")
    expect_true(grepl("(20 of the 600 categories shown, those of smallest p-value; as.data.frame(x) gives them all)",
                      text, fixed = TRUE), info = width)
    # The categories whose intervals hold 0.05: ten named, the rest counted.
    held <- sum(res$p.value > 0 & vapply(seq_along(res$V), function(j) {
      ci <- as.data.frame(res)[j, c("conf.low", "conf.high")]
      ci$conf.low <= 0.05 && ci$conf.high >= 0.05
    }, NA))
    expect_true(grepl(sprintf("intervals holding 0.05: (taxon_[0-9]+, ){9}taxon_[0-9]+ and %d more",
                              held - 10L), text), info = width)
    expect_lt(length(out), 60L)
  }
  # Up to 20 categories all show, in their own order.
  few <- comptest(taxon ~ habitat, pitfall, nperm = 199, seed = 1, progress = FALSE)
  out <- capture.output(print(few))
  rows <- grep(sprintf("^(%s) ", paste(names(few$V), collapse = "|")), out, value = TRUE)
  expect_identical(sub(" .*", "", rows), names(few$V))
  expect_false(any(grepl("categories shown", out)))
})
