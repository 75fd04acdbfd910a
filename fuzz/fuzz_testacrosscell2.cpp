// Fuzzer for testacrosscell2. Across groups from the units' cells, counts
// added: ncat + 3 counts over npermut permutations, those of testacross2 on
// the records the cells tally. Byte layout and checks: cells.h.
#include "cells.h"

namespace {
const fuzz::cells_entry kEntry{
    fuzz::entry_points::testacrosscell2,
    [](const fuzz::design &d, int np, const fuzz::reals &prior) {
      return fuzz::across_counts(d, np, prior);
    }};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes,
                                      std::size_t size) {
  return fuzz::fuzz_cells(bytes, size, kEntry);
}
