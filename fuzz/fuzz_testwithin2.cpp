// Fuzzer for testwithin2. Within groups, counts added: ncat + 3 counts over
// npermut permutations, the statistics of every permutation with the
// observed frequency accumulator. Byte layout and checks: records.h.
#include "records.h"

namespace {
const fuzz::entry kEntry{
    fuzz::entry_points::testwithin2, fuzz::within_sizes,
    [](const fuzz::design &d, int np, const fuzz::reals &prior) {
      const fuzz::reals zero((fuzz::index{np} + 1) * d.ncat, 0.0);
      return fuzz::pooled_counts(fuzz::within(d, np, zero), prior);
    }};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes,
                                      std::size_t size) {
  return fuzz::fuzz_records(bytes, size, kEntry);
}
