test_that("the shared library exports exactly the names of the export list", {
  nm <- Sys.which("nm")
  skip_if(nm == "", "nm not available")
  lib <- compperm_library()
  out <- system2(nm, c("-D", "--defined-only", shQuote(lib)), stdout = TRUE)
  fields <- strsplit(trimws(out), "[[:space:]]+")
  got <- sort(unique(sub("@.*", "", vapply(fields[lengths(fields) >= 3],
                                             `[`, "", 3))))
  listed <- system.file("exports", package = "compperm")
  skip_if(listed == "", "export list not installed")
  want <- sort(unique(trimws(readLines(listed))))
  want <- want[nzchar(want)]
  expect_identical(got, want)
})
