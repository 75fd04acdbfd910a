// Fuzzer for testacrosswithincell1. Across subgroups within groups from the
// units' cells, rows added: rows 0..npermut of ncat pooled variances, those
// of testacrosswithin1 on the records the cells tally. Byte layout and
// checks: cells.h.
#include "cells.h"

namespace {
const fuzz::cells_entry kEntry{
    fuzz::entry_points::testacrosswithincell1,
    [](const fuzz::design &d, int np, const fuzz::reals &prior) {
      return fuzz::flat(fuzz::acrosswithin(d, np > 0 ? np : 0, prior));
    }};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes,
                                      std::size_t size) {
  return fuzz::fuzz_cells(bytes, size, kEntry);
}
