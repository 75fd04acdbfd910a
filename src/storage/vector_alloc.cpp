// Allocation and release of the 1-based vectors.
//
// A vector of length n is one zero-filled block of n + 1 slots; slot 0 holds
// n (converted to a real in a vec). On failure the handle is left null and
// nothing is written. A negative length is refused the same way, since n + 1
// slots cannot describe it.
#include "compperm.h"
#include "zalloc.h"

#include <cstdlib>

extern "C" {

void vecalloc(vec *v, int n) {
  *v = nullptr;
  if (n < 0) return;
  auto *block = static_cast<double *>(
      compperm::zalloc(static_cast<std::size_t>(n) + 1, sizeof(double)));
  if (block == nullptr) return;
  block[0] = static_cast<double>(n);
  *v = block;
}

void vecintalloc(intvec *v, int n) {
  *v = nullptr;
  if (n < 0) return;
  auto *block = static_cast<int *>(
      compperm::zalloc(static_cast<std::size_t>(n) + 1, sizeof(int)));
  if (block == nullptr) return;
  block[0] = n;
  *v = block;
}

// The release of a vector does not read its length.
void freevec(vec v) { std::free(v); }

void freeintvec(intvec v) { std::free(v); }

}  // extern "C"
