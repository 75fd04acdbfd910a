// The library's random source: the portable generator given with the C
// standard's description of rand(), and the process clock in milliseconds.
//
// The generator's state is the one process-wide variable of the library. It
// starts at 1, as rand() does before any srand(). The test seam below can fix
// the clock reading and put given draws ahead of the generator, so that the
// exact draw sequences of a permutation can be checked.
#include "source.h"

#include <cstdint>
#include <ctime>
#include <vector>

namespace compperm {

namespace {

std::uint32_t generator_state = 1u;

// Test seam: a fixed clock reading and a queue of draws to hand out first.
bool clock_fixed = false;
int fixed_ms = 0;
std::vector<int> queued;
std::size_t queued_next = 0;

}  // namespace

void source_seed(unsigned int seed) {
  generator_state = static_cast<std::uint32_t>(seed);
}

// state <- state * 1103515245 + 12345 (mod 2^32); the draw is bits 16..30.
int source_draw() {
  if (queued_next < queued.size()) return queued[queued_next++];
  generator_state = generator_state * 1103515245u + 12345u;
  return static_cast<int>((generator_state >> 16) & 0x7FFFu);
}

// CPU time in whole milliseconds, clock() / (CLOCKS_PER_SEC / 1000), taken
// modulo 2^32 and read as a signed 32-bit value (two's complement), so that a
// long run wraps around instead of overflowing.
int clock_reading() {
  if (clock_fixed) return fixed_ms;
  const std::clock_t ticks = std::clock() / (CLOCKS_PER_SEC / 1000);
  const auto low = static_cast<std::uint32_t>(static_cast<long long>(ticks));
  return static_cast<int>(static_cast<std::int32_t>(low));
}

namespace testing_seam {

void fix_clock(int ms) {
  clock_fixed = true;
  fixed_ms = ms;
}

void release_clock() { clock_fixed = false; }

void queue_draws(const int *draws, int n) {
  // Drop what was already handed out, then append the new draws.
  queued.erase(queued.begin(),
               queued.begin() + static_cast<std::ptrdiff_t>(queued_next));
  queued_next = 0;
  for (int i = 0; i < n; ++i) queued.push_back(draws[i]);
}

void clear_draws() {
  queued.clear();
  queued_next = 0;
}

}  // namespace testing_seam

}  // namespace compperm
