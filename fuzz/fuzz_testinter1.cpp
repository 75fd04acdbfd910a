// Fuzzer for testinter1. Between groups, rows set: max(npermut, 1) rows of
// ncat values, row 0 observed and row k permutation k (npermut - 1
// permutations). Byte layout and checks: records.h.
#include "records.h"

namespace {
const fuzz::entry kEntry{
      false, false, fuzz::output::rows_set,
      [](int np) { return np > 1 ? np : 1; }, fuzz::between_sizes,
      [](const fuzz::design &d, int np, const fuzz::reals &) {
        return fuzz::between_rows(d, np > 1 ? np : 1);
      },
      [](int *cat, int *ncat, int *grp, int *ngrp, int *, int *, int *, int *,
         int *nrec, int *np, double *res) {
        testinter1(cat, ncat, grp, ngrp, nrec, np, res);
      }};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes,
                                      std::size_t size) {
  return fuzz::fuzz_records(bytes, size, kEntry);
}
