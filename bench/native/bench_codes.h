// Reproducible codes for the benchmarks' designs.
#ifndef COMPPERM_BENCH_CODES_H
#define COMPPERM_BENCH_CODES_H

#include <cstdint>
#include <vector>

namespace bench {

// n uniform codes 1..m from a portable linear congruential generator
// (bits 8.. of s = s * 1103515245 + 12345 mod 2^32), the same on every
// machine for one seed.
inline std::vector<int> codes(int n, int m, unsigned seed) {
  std::uint32_t s = seed;
  std::vector<int> v(n);
  for (int &x : v) {
    s = s * 1103515245u + 12345u;
    x = 1 + static_cast<int>((s >> 8) % static_cast<std::uint32_t>(m));
  }
  return v;
}

}  // namespace bench

#endif
