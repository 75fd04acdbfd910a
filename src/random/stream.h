// Counter-based random streams for the draws of the R front end: every
// permutation (or random table) of a run draws from a stream of its own,
// keyed by the run's seed text, the permutation's number k and a stream
// index g (the group, in the nested designs; 0 otherwise). A draw therefore
// depends on (text, k, g) alone, never on which process or which native
// call runs permutation k, so a seeded run gives the same result however it
// is cut into calls and whichever workers run them.
//
// Generator: SplitMix64. The state s advances by the odd constant
// gamma = 0x9E3779B97F4A7C15 and each draw is mix64(s) (source.h), a whole
// 64-bit output. Keys:
//   run key     K = mix64(FNV-1a-64 of the text's bytes)
//   stream      s0(k, g) = mix64(K ^ mix64(k * 2^32 + g)),  0 <= g < 2^32
// mix64 is a bijection of 64-bit words, so distinct (k, g) of one run start
// at distinct states; those are spread over the generator's period of 2^64,
// and a run of m streams of n draws each overlaps another stream with
// probability about m^2 n / 2^64.
//
// Bounded integers by Lemire's multiply-and-reject (unbiased for every
// bound), uniforms of 53 bits strictly inside (0, 1). Neither uses the
// 15-bit draw of source.h, whose range would bias a shuffle of more than
// 32768 items.
#ifndef COMPPERM_RANDOM_STREAM_H
#define COMPPERM_RANDOM_STREAM_H

#include <cstdint>

#include "source.h"

namespace compperm {

struct stream {
  std::uint64_t state;
};

// K = mix64(FNV-1a-64(text)).
inline std::uint64_t run_key(const char *text) { return mix64(fnv1a64(text)); }

// The stream of permutation k, index g, of the run with key K.
inline stream stream_at(std::uint64_t key, std::uint64_t k, std::uint32_t g) {
  return stream{mix64(key ^ mix64((k << 32) + g))};
}

// The next whole 64-bit output: s += gamma; mix64(s).
inline std::uint64_t stream_next(stream &s) {
  s.state += source_gamma;
  return mix64(s.state);
}

// A uniform integer in 0..n-1 (n >= 1): the high word of x * n over 128
// bits, x a 64-bit output, rejecting the low words below 2^64 mod n so that
// each value has exactly floor(2^64 / n) preimages.
inline std::uint64_t stream_below(stream &s, std::uint64_t n) {
  unsigned __int128 m = static_cast<unsigned __int128>(stream_next(s)) * n;
  std::uint64_t low = static_cast<std::uint64_t>(m);
  if (low < n) {
    const std::uint64_t floor = (0 - n) % n;  // 2^64 mod n
    while (low < floor) {
      m = static_cast<unsigned __int128>(stream_next(s)) * n;
      low = static_cast<std::uint64_t>(m);
    }
  }
  return static_cast<std::uint64_t>(m >> 64);
}

// A uniform real m * 2^-53 with m the top 53 bits of an output, redrawn
// while m = 0: exact, and strictly inside (0, 1).
inline double stream_uniform(stream &s) {
  std::uint64_t m;
  do {
    m = stream_next(s) >> 11;
  } while (m == 0);
  return static_cast<double>(m) * 0x1.0p-53;
}

// Fisher-Yates on a[1..n] (1-based): for i = n down to 2, exchange a[i]
// with a[1 + below(i)]. Every one of the n! orders has probability 1/n!.
template <typename T>
inline void stream_shuffle(stream &s, T *a, std::int64_t n) {
  for (std::int64_t i = n; i >= 2; --i) {
    const std::int64_t j =
        1 + static_cast<std::int64_t>(stream_below(s, static_cast<std::uint64_t>(i)));
    const T t = a[i];
    a[i] = a[j];
    a[j] = t;
  }
}

}  // namespace compperm

#endif
