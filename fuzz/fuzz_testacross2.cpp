// Fuzzer for testacross2. Across groups, counts added: ncat + 3 counts over
// npermut permutations. Byte layout and checks: records.h.
#include "records.h"

namespace {
const fuzz::entry kEntry{
    fuzz::entry_points::testacross2, fuzz::across_sizes,
    [](const fuzz::design &d, int np, const fuzz::reals &prior) {
      return fuzz::across_counts(d, np, prior);
    }};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes,
                                      std::size_t size) {
  return fuzz::fuzz_records(bytes, size, kEntry);
}
