// Many draws at once from the library's random source.
#ifndef COMPPERM_RANDOM_SOURCE_FILL_H
#define COMPPERM_RANDOM_SOURCE_FILL_H

namespace compperm {

// dst[0..n-1] = the next n draws, exactly those n calls of source_draw()
// would give (queued test draws first), leaving the same generator state.
void source_fill(int *dst, int n);

}  // namespace compperm

#endif
