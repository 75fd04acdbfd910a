// Zero-filled allocation used by every allocator of the library.
//
// All working storage comes from here, so that a test can make the n-th
// request fail and check that every caller survives it (the seam exists
// only in the test build, compiled with COMPPERM_TEST_SEAMS).
#ifndef COMPPERM_STORAGE_ZALLOC_H
#define COMPPERM_STORAGE_ZALLOC_H

#include <cstddef>

namespace compperm {

// calloc(count, size), or nullptr when the request fails, when count * size
// does not fit in size_t, or (test build) when the failure seam says so.
void *zalloc(std::size_t count, std::size_t size);

// Asks the operating system to back the whole 2 MiB pages inside a large
// block with huge pages where it offers them on request (Linux's
// transparent huge pages in "madvise" mode): data read in random order then
// costs one address translation per 2 MiB instead of one per 4 KiB page.
// Only advice: nothing changes where it is not offered.
void prefer_huge_pages(void *block, std::size_t bytes);

#if defined(COMPPERM_TEST_SEAMS)
namespace testing_seam {
// Let the next `ok` requests succeed and make every request after them fail;
// a negative value turns failure off again (the default).
void fail_allocations_after(long ok);
// From now on the bytes of every request that succeeds (count * size) are
// summed, from 0, until stop_counting(); counted_bytes() gives the sum.
void start_counting();
void stop_counting();
double counted_bytes();
}  // namespace testing_seam
#endif

}  // namespace compperm

#endif
