// Zero-filled allocation with a failure seam for tests.
#include "zalloc.h"

#include <cstdint>
#include <cstdlib>

namespace compperm {

namespace {
// Requests still allowed to succeed; negative means no failure is injected.
long allocations_left = -1;
}  // namespace

void *zalloc(std::size_t count, std::size_t size) {
  if (allocations_left == 0) return nullptr;
  if (allocations_left > 0) --allocations_left;
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  return std::calloc(count, size);
}

namespace testing_seam {
void fail_allocations_after(long ok) { allocations_left = ok < 0 ? -1 : ok; }
}  // namespace testing_seam

}  // namespace compperm
