// The library's random source: one process-wide generator and the process
// clock that every permutation adds to its seed.
//
// The generator is the portable one given with the C standard's description
// of rand(): a 32-bit unsigned state, 1 before any seeding; seeding sets the
// state to the seed; each draw sets state = state * 1103515245 + 12345
// (mod 2^32) and returns (state >> 16) & 0x7FFF, an integer in 0..32767. It
// draws the same sequence on every platform, which the runtime's own rand()
// (here with a maximum of 2^31 - 1) would not.
//
// The clock reading is the process CPU time in whole milliseconds,
// clock() / (CLOCKS_PER_SEC / 1000), wrapped to a signed 32-bit value.
#ifndef COMPPERM_RANDOM_SOURCE_H
#define COMPPERM_RANDOM_SOURCE_H

namespace compperm {

// Sets the generator's state to seed.
void source_seed(unsigned int seed);

// The next draw, 0..32767.
int source_draw();

// The clock reading in milliseconds, as a signed 32-bit value.
int clock_reading();

namespace testing_seam {
// From now on clock_reading() returns ms, until release_clock().
void fix_clock(int ms);
void release_clock();
// The next n draws return draws[0..n-1] in order (the generator's state is
// left alone while queued draws remain); clear_draws() drops what is left.
void queue_draws(const int *draws, int n);
void clear_draws();
}  // namespace testing_seam

}  // namespace compperm

#endif
