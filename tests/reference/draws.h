// The library's draws written out from their definition, for the native
// tests, the fuzzers and the benchmarks to compare the entry points with: SplitMix64 seeded with
// mix(salt + s + i * 2^32), s = k + clock (32-bit wrap), i the number of
// seedings made before it in the same call, each key the top 15 bits of
// mix(state += gamma), and the keys sorted by trirapideint with the
// positions carried along.
#ifndef COMPPERM_TESTS_REFERENCE_DRAWS_H
#define COMPPERM_TESTS_REFERENCE_DRAWS_H

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "compperm.h"
#include "random/source.h"
#include "storage/owned.h"

namespace reference {

// The salt the tests fix, unless they say otherwise.
constexpr std::uint64_t kSalt = 0x5EED5A170000ABCDull;

// The SplitMix64 finaliser.
inline std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// mix(FNV-1a-64 of the text): the salt a seed text gives.
inline std::uint64_t text_salt(const char *text) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (const char *p = text; *p; ++p) {
    h ^= static_cast<unsigned char>(*p);
    h *= 0x100000001B3ull;
  }
  return mix(h);
}

// The n draws after seeding with s as the i-th seeding (from 0) of a call.
inline std::vector<int> draws(std::uint64_t salt, std::uint32_t s,
                              std::uint64_t i, int n) {
  std::uint64_t state = mix(salt + s + (i << 32));
  std::vector<int> out;
  for (int r = 0; r < n; ++r) {
    state += 0x9E3779B97F4A7C15ull;
    out.push_back(static_cast<int>(mix(state) >> 49));
  }
  return out;
}

// Permutation number k of 1..n (values perm(1..n)) drawn as seeding i of a
// call, with the given clock reading and salt.
inline std::vector<int> permutation(int n, int k, std::uint64_t i,
                                    int clock = 0,
                                    std::uint64_t salt = kSalt) {
  const std::uint32_t s =
      static_cast<std::uint32_t>(k) + static_cast<std::uint32_t>(clock);
  const std::vector<int> d = draws(salt, s, i, n);
  compperm::owned_intvec keys(n), perm(n);
  for (int r = 1; r <= n; ++r) {
    keys[r] = d[r - 1];
    perm[r] = r;
  }
  trirapideint(keys.get(), perm.get(), 1, n);
  return std::vector<int>(perm.get() + 1, perm.get() + 1 + n);
}

// For its lifetime the clock reads ms and every call uses the salt.
struct fixed_source {
  explicit fixed_source(int ms, std::uint64_t salt = kSalt) {
    compperm::testing_seam::fix_clock(ms);
    compperm::testing_seam::fix_salt(salt);
  }
  ~fixed_source() {
    compperm::testing_seam::release_clock();
    compperm::testing_seam::release_salt();
  }
  fixed_source(const fixed_source &) = delete;
  fixed_source &operator=(const fixed_source &) = delete;
};

// COMPPERM_SEED holds the text for the lifetime of the guard (the clock and
// salt seams released, so the text alone decides); unset afterwards.
struct seed_text {
  explicit seed_text(const char *text) {
    compperm::testing_seam::release_clock();
    compperm::testing_seam::release_salt();
    setenv("COMPPERM_SEED", text, 1);
  }
  ~seed_text() { unsetenv("COMPPERM_SEED"); }
  seed_text(const seed_text &) = delete;
  seed_text &operator=(const seed_text &) = delete;
};

}  // namespace reference

#endif
