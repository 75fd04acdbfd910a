// Fuzzer for testacross1. Across groups, rows set: rows 0..npermut of ncat
// values (row 0 only when npermut <= 0). Byte layout and checks: records.h.
#include "records.h"

namespace {
const fuzz::entry kEntry{
    fuzz::entry_points::testacross1, fuzz::across_sizes,
    [](const fuzz::design &d, int np, const fuzz::reals &) {
      return fuzz::across_rows(d, np > 0 ? np : 0);
    }};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes,
                                      std::size_t size) {
  return fuzz::fuzz_records(bytes, size, kEntry);
}
