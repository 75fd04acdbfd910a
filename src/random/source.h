// The library's random source: one process-wide SplitMix64 generator, the
// salt that makes the streams of one process (or of one seed text) its own,
// and the clock that every permutation adds to its seed.
//
// Generator. A 64-bit state; a draw adds the odd constant
// gamma = 0x9E3779B97F4A7C15 to the state and returns the top 15 bits of
// mix(state), an integer in 0..32767, where
//   mix(z): z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
//           z = (z ^ (z >> 27)) * 0x94D049BB133111EB;  return z ^ (z >> 31)
// (all mod 2^64). Draw j after a seeding is therefore mix(s0 + j * gamma)
// >> 49, a function of the seeded state s0 and j alone, so a block of draws
// can be computed side by side.
//
// Seeding with the 32-bit value s: state = mix(salt + s + i * 2^32), s
// zero-extended, additions mod 2^64, where i = 0, 1, 2, ... counts the
// seedings made so far inside the current host call. Every seeding of a
// call thus starts its own stream, even when two groups of a nested test
// seed with the same permutation number k within one clock tick; k and
// k + 1 give states that mix() has made unrelated, not keys that differ by
// fixed offsets. Before any seeding the source is as if seeded with s = 1,
// i = 0.
//
// Salt and clock (call_context.cpp). A seed text is in force when R has
// set one for the calls that follow (use_seed_text), or else when the
// environment variable COMPPERM_SEED holds a non-empty text. Then
// salt = mix(FNV-1a-64 of its bytes) and the clock reads 0, so a call's
// permutations depend only on that text and the call's arguments.
// Otherwise the salt of the n-th call of the process (n = 0, 1, ...) is
// mix(e + n * gamma), e 64 bits of operating-system entropy, taken once per
// process and again in a child after fork, and the clock is the process
// CPU time in whole milliseconds: no two calls share a stream, even within
// one tick of the clock. What is in force when a host entry point (or an
// outside call of getpermutation) begins applies to that whole call.
#ifndef COMPPERM_RANDOM_SOURCE_H
#define COMPPERM_RANDOM_SOURCE_H

#include <cstdint>

namespace compperm {

constexpr std::uint64_t source_gamma = 0x9E3779B97F4A7C15ull;

// The SplitMix64 finaliser.
inline std::uint64_t mix64(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// state = mix(salt + s + i * 2^32), i the number of seedings made so far in
// the current call (0 outside any call); then i grows by one.
void source_seed(unsigned int s);

// The next draw, 0..32767.
int source_draw();

// The clock reading in milliseconds, as a signed 32-bit value: 0 while a
// seed text is in force.
int clock_reading();

// One call into the library. Its construction fixes, for the call's
// lifetime, the salt and the clock mode (from the seed text in force or the
// process's entropy and count of calls), sets the seeding count i to 0 and
// counts the call. Every host entry point that draws, and getpermutation,
// holds one; a scope opened inside another adds nothing (the outer call's
// settings and count go on).
class call_scope {
 public:
  call_scope();
  ~call_scope();
  call_scope(const call_scope &) = delete;
  call_scope &operator=(const call_scope &) = delete;
};

// The seed text for the calls that follow, set by R: while a non-empty text
// is set it wins over COMPPERM_SEED; null or "" clears it. The text is
// copied. False (nothing changed) when the copy cannot be stored.
bool use_seed_text(const char *text);
// The text set by use_seed_text, null when none is; valid until the next
// use_seed_text.
const char *seed_text_set();

// Internal to the source: the salt plus i * 2^32 for the next seeding (and
// i advanced), the salt alone for the initial state, and whether the clock
// reads 0. Outside any call each of these reads the settings afresh, i = 0.
std::uint64_t next_seeding_base();
std::uint64_t current_salt();
bool clock_is_zero();

// FNV-1a 64 of the bytes of a zero-terminated text: h = 0xCBF29CE484222325;
// per byte h = (h ^ byte) * 0x100000001B3 (mod 2^64).
std::uint64_t fnv1a64(const char *text);

#if defined(COMPPERM_TEST_SEAMS)
// Test seams, compiled only into the test build.
namespace testing_seam {
// From now on clock_reading() returns ms, until release_clock().
void fix_clock(int ms);
void release_clock();
// From now on every call uses this salt (whatever the environment holds),
// until release_salt(). The clock still follows fix_clock or COMPPERM_SEED.
void fix_salt(std::uint64_t salt);
void release_salt();
// The next n draws return draws[0..n-1] in order (the generator's state is
// left alone while queued draws remain); clear_draws() drops what is left.
void queue_draws(const int *draws, int n);
void clear_draws();
// The generator as at the start of a process: not yet seeded.
void forget_seeding();
}  // namespace testing_seam
#endif

}  // namespace compperm

#endif
