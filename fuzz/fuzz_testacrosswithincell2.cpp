// Fuzzer for testacrosswithincell2. Across subgroups within groups from the
// units' cells, counts added: ncat + 3 counts over npermut permutations,
// those of testacrosswithin2 on the records the cells tally. Byte layout
// and checks: cells.h.
#include "cells.h"

namespace {
const fuzz::cells_entry kEntry{
    fuzz::entry_points::testacrosswithincell2,
    [](const fuzz::design &d, int np, const fuzz::reals &prior) {
      const fuzz::reals zero((fuzz::index{np} + 1) * d.ncat, 0.0);
      return fuzz::pooled_counts(fuzz::acrosswithin(d, np, zero), prior);
    }};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes,
                                      std::size_t size) {
  return fuzz::fuzz_cells(bytes, size, kEntry);
}
