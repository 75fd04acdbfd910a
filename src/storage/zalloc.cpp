// Zero-filled allocation, with a failure seam in the test build
// (COMPPERM_TEST_SEAMS).
#include "zalloc.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace compperm {

#if defined(COMPPERM_TEST_SEAMS)
namespace {
// Requests still allowed to succeed; negative means no failure is injected.
long allocations_left = -1;
// The bytes of the successful requests while counting.
bool counting = false;
double counted = 0;
}  // namespace
#endif

void *zalloc(std::size_t count, std::size_t size) {
#if defined(COMPPERM_TEST_SEAMS)
  if (allocations_left == 0) return nullptr;
  if (allocations_left > 0) --allocations_left;
#endif
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
#if defined(COMPPERM_TEST_SEAMS)
  void *block = std::calloc(count, size);
  if (block != nullptr && counting)
    counted += static_cast<double>(count) * static_cast<double>(size);
  return block;
#else
  return std::calloc(count, size);
#endif
}

void prefer_huge_pages(void *block, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t huge = std::uintptr_t{1} << 21;
  const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(block) + huge - 1) & ~(huge - 1);
  const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(huge - 1);
  if (to > from) madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

#if defined(COMPPERM_TEST_SEAMS)
namespace testing_seam {
void fail_allocations_after(long ok) { allocations_left = ok < 0 ? -1 : ok; }
void start_counting() {
  counting = true;
  counted = 0;
}
void stop_counting() { counting = false; }
double counted_bytes() { return counted; }
}  // namespace testing_seam
#endif

}  // namespace compperm
