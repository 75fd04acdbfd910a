// The library's random source: the SplitMix64 generator and the process
// clock in milliseconds (source.h gives the rules).
//
// The generator's state is process-wide. In the test build
// (COMPPERM_TEST_SEAMS) the seam below can fix the clock reading and put
// given draws ahead of the generator, so that the exact draw sequences of a
// permutation can be checked; the library R loads has neither the seam nor
// its check on every draw.
#include "source.h"
#include "source_fill.h"

#include <ctime>
#include <vector>

namespace compperm {

namespace {

std::uint64_t generator_state = 0;
bool generator_seeded = false;

#if defined(COMPPERM_TEST_SEAMS)
// Test seam: a fixed clock reading and a queue of draws to hand out first.
bool clock_fixed = false;
int fixed_ms = 0;
std::vector<int> queued;
std::size_t queued_next = 0;
#endif

// The top 15 bits of mix(z).
inline int draw_of(std::uint64_t z) {
  return static_cast<int>(mix64(z) >> 49);
}

// Before any seeding: as if seeded with s = 1, i = 0.
inline void ensure_seeded() {
  if (generator_seeded) return;
  generator_state = mix64(current_salt() + 1u);
  generator_seeded = true;
}

}  // namespace

void source_seed(unsigned int s) {
  generator_state = mix64(next_seeding_base() + static_cast<std::uint64_t>(s));
  generator_seeded = true;
}

// state <- state + gamma; the draw is the top 15 bits of mix(state).
int source_draw() {
#if defined(COMPPERM_TEST_SEAMS)
  if (queued_next < queued.size()) return queued[queued_next++];
#endif
  ensure_seeded();
  generator_state += source_gamma;
  return draw_of(generator_state);
}

// The same draws as n calls of source_draw(): draw j (from 1) after the
// current state s is mix(s + j * gamma) >> 49, so the n draws are
// independent of one another and the loop has no chain through the state
// beyond one addition.
void source_fill(int *dst, int n) {
  int i = 0;
#if defined(COMPPERM_TEST_SEAMS)
  for (; i < n && queued_next < queued.size(); ++i)
    dst[i] = queued[queued_next++];
#endif
  if (i >= n) return;
  ensure_seeded();
  std::uint64_t s = generator_state;
  for (; i < n; ++i) {
    s += source_gamma;
    dst[i] = draw_of(s);
  }
  generator_state = s;
}

// 0 while a seed text is in force; otherwise the CPU time in whole
// milliseconds, clock() / (CLOCKS_PER_SEC / 1000), taken modulo 2^32 and
// read as a signed 32-bit value (two's complement), so that a long run
// wraps around instead of overflowing.
int clock_reading() {
#if defined(COMPPERM_TEST_SEAMS)
  if (clock_fixed) return fixed_ms;
#endif
  if (clock_is_zero()) return 0;
  const std::clock_t ticks = std::clock() / (CLOCKS_PER_SEC / 1000);
  const auto low = static_cast<std::uint32_t>(static_cast<long long>(ticks));
  return static_cast<int>(static_cast<std::int32_t>(low));
}

#if defined(COMPPERM_TEST_SEAMS)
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

void forget_seeding() { generator_seeded = false; }

}  // namespace testing_seam
#endif

}  // namespace compperm
