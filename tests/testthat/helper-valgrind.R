# Statistical checks that run many thousands of permutations mostly in R
# measure the method, not the memory safety of the native library; under
# valgrind (tools/valgrind-r.sh sets COMPPERM_UNDER_VALGRIND) each would take
# many minutes, so they are left to the ordinary test run.
skip_under_valgrind <- function()
  testthat::skip_if(nzchar(Sys.getenv("COMPPERM_UNDER_VALGRIND")),
                    "statistical check: run without valgrind")
