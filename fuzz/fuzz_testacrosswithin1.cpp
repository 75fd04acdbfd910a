// Fuzzer for testacrosswithin1. Across subgroups within groups, rows added:
// rows 0..npermut of ncat pooled variances (row 0 only when npermut <= 0).
// Byte layout and checks: records.h.
#include "records.h"

namespace {
const fuzz::entry kEntry{
    fuzz::entry_points::testacrosswithin1, fuzz::acrosswithin_sizes,
    [](const fuzz::design &d, int np, const fuzz::reals &prior) {
      return fuzz::flat(fuzz::acrosswithin(d, np > 0 ? np : 0, prior));
    }};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes,
                                      std::size_t size) {
  return fuzz::fuzz_records(bytes, size, kEntry);
}
