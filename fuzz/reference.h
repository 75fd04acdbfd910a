// The straightforward computations the fuzzers compare with: those of
// tests/reference (statistics.h, draws.h, designs.h, inertia.h), shared with the native
// tests and the benchmarks, seen from namespace fuzz.
#ifndef COMPPERM_FUZZ_REFERENCE_H
#define COMPPERM_FUZZ_REFERENCE_H

#include <cstdint>

#include "harness.h"
#include "reference/designs.h"
#include "reference/inertia.h"
#include "reference/statistics.h"

namespace fuzz {

using namespace reference;

// The salt the harnesses fix for every call.
constexpr std::uint64_t fixed_salt = 0xF0221E5A17C0FFEEull;

}  // namespace fuzz

#endif
