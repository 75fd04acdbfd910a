// Working storage that cannot be obtained, for the tests of the library's
// allocator (storage/zalloc.h, test build): a scoped failure, and a plain
// loop of failures. A call whose every storage request must be refused in
// turn belongs in the table of allocation_failure_test.cpp, which checks
// its status, its output and (under LeakSanitizer) that nothing is left.
#ifndef COMPPERM_TESTS_ALLOCATION_FAILURE_H
#define COMPPERM_TESTS_ALLOCATION_FAILURE_H

#include <vector>

#include "storage/zalloc.h"

namespace allocation_failure_test {

// While in scope, the first `ok` storage requests succeed and every later
// one fails; normal allocation returns when the scope ends, whatever the
// test asserted in between.
struct allocation_failure {
  explicit allocation_failure(long ok) {
    compperm::testing_seam::fail_allocations_after(ok);
  }
  ~allocation_failure() { compperm::testing_seam::fail_allocations_after(-1); }
  allocation_failure(const allocation_failure &) = delete;
  allocation_failure &operator=(const allocation_failure &) = delete;
};

// The results of call() with the first ok requests granted and the rest
// refused, for ok = 0, 1, ..., limit - 1 (element ok of the vector). Only
// the library's requests are refused: the vectors of the test come from
// the standard allocator.
template <typename Call>
auto each_allocation_failing(long limit, Call call)
    -> std::vector<decltype(call())> {
  std::vector<decltype(call())> results;
  for (long ok = 0; ok < limit; ++ok) {
    const allocation_failure fail(ok);
    results.push_back(call());
  }
  return results;
}

}  // namespace allocation_failure_test

#endif
