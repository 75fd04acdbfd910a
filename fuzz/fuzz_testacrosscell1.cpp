// Fuzzer for testacrosscell1. Across groups from the units' cells, rows
// set: rows 0..npermut of ncat values (row 0 only when npermut <= 0), those
// of testacross1 on the records the cells tally. Byte layout and checks:
// cells.h.
#include "cells.h"

namespace {
const fuzz::cells_entry kEntry{
    false, fuzz::output::rows_set,
    [](const fuzz::design &d, int np, const fuzz::reals &) {
      return fuzz::across_rows(d, np > 0 ? np : 0);
    },
    [](int *unit, int *cat, double *count, int *ncell, int *ncat, int *grp,
       int *ngrp, int *, int *, int *nunit, int *np, double *res) {
      testacrosscell1(unit, cat, count, ncell, ncat, grp, ngrp, nunit, np, res);
    }};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes,
                                      std::size_t size) {
  return fuzz::fuzz_cells(bytes, size, kEntry);
}
