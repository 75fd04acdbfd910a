// Fuzzer for testacrosscell1. Across groups from the units' cells, rows
// set: rows 0..npermut of ncat values (row 0 only when npermut <= 0), those
// of testacross1 on the records the cells tally. Byte layout and checks:
// cells.h.
#include "cells.h"

namespace {
const fuzz::cells_entry kEntry{
    fuzz::entry_points::testacrosscell1,
    [](const fuzz::design &d, int np, const fuzz::reals &) {
      return fuzz::across_rows(d, np > 0 ? np : 0);
    }};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes,
                                      std::size_t size) {
  return fuzz::fuzz_cells(bytes, size, kEntry);
}
