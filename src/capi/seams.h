// The C run API's test seam (test build only, COMPPERM_TEST_SEAMS): the
// permutations of a chunk set by the test, so that the tests cut a small
// run into many chunks and see them join.
#ifndef COMPPERM_CAPI_SEAMS_H
#define COMPPERM_CAPI_SEAMS_H

#if defined(COMPPERM_TEST_SEAMS)
namespace compperm {
namespace testing_seam {

// Chunks of `perms` permutations from now on (0: the run's own rule). Set
// it while no run runs.
void set_run_chunk(int perms);

}  // namespace testing_seam
}  // namespace compperm
#endif

#endif
