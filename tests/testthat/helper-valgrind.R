# Statistical checks that run many thousands of permutations mostly in R
# measure the method, not the memory safety of the native library; under
# valgrind (tools/valgrind-r.sh sets COMPPERM_UNDER_VALGRIND) each would take
# many minutes, so they are left to the ordinary test run.
skip_under_valgrind <- function()
  testthat::skip_if(nzchar(Sys.getenv("COMPPERM_UNDER_VALGRIND")),
                    "statistical check: run without valgrind")

# Files that check what R shows and says (messages, printing, plots, the
# README's chunks run in fresh processes) pass through the native library
# only on paths other files already run under valgrind; they would add many
# minutes there and find nothing the memory checker looks for.
skip_r_side_under_valgrind <- function()
  testthat::skip_if(nzchar(Sys.getenv("COMPPERM_UNDER_VALGRIND")),
                    "checks R's output and words: run without valgrind")
