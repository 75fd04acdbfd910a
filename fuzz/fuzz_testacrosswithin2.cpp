// Fuzzer for testacrosswithin2. Across subgroups within groups, counts
// added: ncat + 3 counts over npermut permutations. Byte layout and checks:
// records.h.
#include "records.h"

namespace {
const fuzz::entry kEntry{
    fuzz::entry_points::testacrosswithin2, fuzz::acrosswithin_sizes,
    [](const fuzz::design &d, int np, const fuzz::reals &prior) {
      const fuzz::reals zero((fuzz::index{np} + 1) * d.ncat, 0.0);
      return fuzz::pooled_counts(fuzz::acrosswithin(d, np, zero), prior);
    }};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes,
                                      std::size_t size) {
  return fuzz::fuzz_records(bytes, size, kEntry);
}
