// Fuzzer for testacrosswithin1. Across subgroups within groups, rows added:
// rows 0..npermut of ncat pooled variances (row 0 only when npermut <= 0).
// Byte layout and checks: records.h.
#include "records.h"

namespace {
const fuzz::entry kEntry{
      true, true, fuzz::output::rows_add,
      [](int np) { return np > 0 ? np + 1 : 1; }, fuzz::acrosswithin_sizes,
      [](const fuzz::design &d, int np, const fuzz::reals &prior) {
        return fuzz::flat(fuzz::acrosswithin(d, np > 0 ? np : 0, prior));
      },
      [](int *cat, int *ncat, int *grp, int *ngrp, int *sub, int *nsub,
         int *unit, int *nunit, int *nrec, int *np, double *res) {
        testacrosswithin1(cat, ncat, grp, ngrp, sub, nsub, unit, nunit, nrec,
                          np, res);
      }};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes,
                                      std::size_t size) {
  return fuzz::fuzz_records(bytes, size, kEntry);
}
