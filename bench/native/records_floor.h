/* The floor of a between-group permutation on records, in plain C: what one
 * permutation of nrec category codes among fixed group codes costs at the
 * least, written without any of the engine's structure.
 *
 * One permutation is a copy of the codes, Fisher-Yates on the copy and the
 * tally of (group, category) into a zeroed integer table. The draws are
 * those of the engine's streams, written out here again: SplitMix64
 * (state += 0x9E3779B97F4A7C15, output mix64(state), a whole 64-bit word)
 * started at mix64(key ^ mix64(k * 2^32 + g)), and the bounded integer
 * below(i) by multiply and reject (the high word of x * i over 128 bits,
 * redrawn while the low word is below 2^64 mod i). Two shuffles:
 *   floor_shuffle_plain  exchange a[i] with a[1 + below(i)], i = n .. 2;
 *   floor_shuffle_ahead  the same exchanges, the partner of step i drawn
 *                        FLOOR_AHEAD steps early and its line prefetched,
 *                        so that the random read is under way while the
 *                        steps before it run.
 * Both are written for one-byte codes (<= 256 categories, stored as
 * code - 1) and for 32-bit codes, by one macro, so that the floor can have
 * the engine's code width.
 *
 * The file compiles as C and as C++ (the Google Benchmark cases include
 * it). */
#ifndef COMPPERM_BENCH_RECORDS_FLOOR_H
#define COMPPERM_BENCH_RECORDS_FLOOR_H

#include <stdint.h>
#include <string.h>

#ifndef FLOOR_AHEAD
#define FLOOR_AHEAD 32 /* a power of two */
#endif

static inline uint64_t floor_mix64(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

static inline uint64_t floor_stream(uint64_t key, uint64_t k, uint32_t g) {
  return floor_mix64(key ^ floor_mix64((k << 32) + g));
}

/* A uniform integer in 0..i-1 from the stream state *s. */
static inline uint64_t floor_below(uint64_t *s, uint64_t i) {
  unsigned __int128 m;
  uint64_t low;
  *s += 0x9E3779B97F4A7C15ull;
  m = (unsigned __int128)floor_mix64(*s) * i;
  low = (uint64_t)m;
  if (low < i) {
    const uint64_t bound = (0 - i) % i;
    while (low < bound) {
      *s += 0x9E3779B97F4A7C15ull;
      m = (unsigned __int128)floor_mix64(*s) * i;
      low = (uint64_t)m;
    }
  }
  return (uint64_t)(m >> 64);
}

/* floor_shuffle_plain_T, floor_shuffle_ahead_T on a[1..n] and
 * floor_tally_T: table[(grp[r] - 1) * ncat + a[r + 1] - base] += 1 for
 * r = 0..n-1 (base 1 for codes 1..ncat, 0 for one-byte codes 0..ncat-1). */
#define FLOOR_DEFINE(T)                                                      \
  static inline void floor_shuffle_plain_##T(uint64_t s, T *a, int64_t n) {  \
    int64_t i;                                                               \
    for (i = n; i >= 2; --i) {                                               \
      const int64_t j = 1 + (int64_t)floor_below(&s, (uint64_t)i);           \
      const T t = a[i];                                                      \
      a[i] = a[j];                                                           \
      a[j] = t;                                                              \
    }                                                                        \
  }                                                                          \
  static inline void floor_shuffle_ahead_##T(uint64_t s, T *a, int64_t n) {  \
    int64_t ring[FLOOR_AHEAD];                                               \
    int64_t i, m;                                                            \
    if (n < 2) return;                                                       \
    for (m = 0; m < FLOOR_AHEAD && n - m >= 2; ++m) {                        \
      ring[m] = 1 + (int64_t)floor_below(&s, (uint64_t)(n - m));             \
      __builtin_prefetch(a + ring[m], 1);                                    \
    }                                                                        \
    for (i = n, m = 0; i >= 2; --i, m = (m + 1) & (FLOOR_AHEAD - 1)) {       \
      const int64_t j = ring[m];                                             \
      T t;                                                                   \
      if (i - FLOOR_AHEAD >= 2) {                                            \
        ring[m] = 1 + (int64_t)floor_below(&s, (uint64_t)(i - FLOOR_AHEAD)); \
        __builtin_prefetch(a + ring[m], 1);                                  \
      }                                                                      \
      t = a[i];                                                              \
      a[i] = a[j];                                                           \
      a[j] = t;                                                              \
    }                                                                        \
  }                                                                          \
  static inline void floor_tally_##T(const int *grp, const T *a, int64_t n,  \
                                     int ncat, int base, int *table) {       \
    int64_t r;                                                               \
    for (r = 0; r < n; ++r)                                                  \
      ++table[(grp[r] - 1) * ncat + ((int)a[r + 1] - base)];                 \
  }

FLOOR_DEFINE(uint8_t)
FLOOR_DEFINE(int32_t)

#undef FLOOR_DEFINE

#endif
