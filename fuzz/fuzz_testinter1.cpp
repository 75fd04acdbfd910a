// Fuzzer for testinter1. Between groups, rows set: max(npermut, 1) rows of
// ncat values, row 0 observed and row k permutation k (npermut - 1
// permutations). Byte layout and checks: records.h.
#include "records.h"

namespace {
const fuzz::entry kEntry{
    fuzz::entry_points::testinter1, fuzz::between_sizes,
    [](const fuzz::design &d, int np, const fuzz::reals &) {
      return fuzz::between_rows(d, np > 1 ? np : 1);
    }};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes,
                                      std::size_t size) {
  return fuzz::fuzz_records(bytes, size, kEntry);
}
