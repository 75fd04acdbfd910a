// Fuzzer for testinter2. Between groups, counts added: ncat + 3 counts over
// npermut permutations. Byte layout and checks: records.h.
#include "records.h"

namespace {
const fuzz::entry kEntry{
      false, false, fuzz::output::counts_add, nullptr, fuzz::between_sizes,
      [](const fuzz::design &d, int np, const fuzz::reals &prior) {
        return fuzz::between_counts(d, np, prior);
      },
      [](int *cat, int *ncat, int *grp, int *ngrp, int *, int *, int *, int *,
         int *nrec, int *np, double *res) {
        testinter2(cat, ncat, grp, ngrp, nrec, np, res);
      }};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes,
                                      std::size_t size) {
  return fuzz::fuzz_records(bytes, size, kEntry);
}
