// The library's random source: the portable generator given with the C
// standard's description of rand(), and the process clock in milliseconds.
//
// The generator's state is the one process-wide variable of the library. It
// starts at 1, as rand() does before any srand(). The test seam below can fix
// the clock reading and put given draws ahead of the generator, so that the
// exact draw sequences of a permutation can be checked.
#include "source.h"
#include "source_fill.h"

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

// The same draws as n calls of source_draw(). With a = 1103515245 and
// c = 12345, four steps of the recurrence s <- a s + c make one step
// s <- A s + C with A = a^4 and C = c (a^3 + a^2 + a + 1) (mod 2^32), so
// four consecutive states can be advanced side by side instead of waiting
// on one chain of products.
void source_fill(int *dst, int n) {
  int i = 0;
  for (; i < n && queued_next < queued.size(); ++i)
    dst[i] = queued[queued_next++];
  constexpr std::uint32_t a = 1103515245u, c = 12345u;
  constexpr std::uint32_t a2 = a * a, a3 = a2 * a, a4 = a3 * a;
  constexpr std::uint32_t c4 = c * (a3 + a2 + a + 1u);
  std::uint32_t s = generator_state;
  if (n - i >= 4) {
    std::uint32_t s0 = s * a + c;
    std::uint32_t s1 = s0 * a + c;
    std::uint32_t s2 = s1 * a + c;
    std::uint32_t s3 = s2 * a + c;
    for (;;) {
      dst[i] = static_cast<int>((s0 >> 16) & 0x7FFFu);
      dst[i + 1] = static_cast<int>((s1 >> 16) & 0x7FFFu);
      dst[i + 2] = static_cast<int>((s2 >> 16) & 0x7FFFu);
      dst[i + 3] = static_cast<int>((s3 >> 16) & 0x7FFFu);
      i += 4;
      s = s3;
      if (n - i < 4) break;
      s0 = s0 * a4 + c4;
      s1 = s1 * a4 + c4;
      s2 = s2 * a4 + c4;
      s3 = s3 * a4 + c4;
    }
  }
  for (; i < n; ++i) {
    s = s * a + c;
    dst[i] = static_cast<int>((s >> 16) & 0x7FFFu);
  }
  generator_state = s;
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
