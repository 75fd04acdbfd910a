// The effects' moments from the pass's limbs (moments.h).
#include "moments.h"

#include <cmath>
#include <limits>

namespace compperm {
namespace capi {

// Adds to what total already holds, so the caller zeroes it before the first range. Limbs 0 to 2
// must be whole numbers in 0..2^32 - 1.
void add_limbs(const double *limbs, std::int64_t n, wide *total) {
  for (std::int64_t i = 0; i < n; ++i) {
    const double *l = limbs + 4 * i;
    const unsigned __int128 u =
        static_cast<unsigned __int128>(static_cast<std::uint32_t>(l[0])) |
        static_cast<unsigned __int128>(static_cast<std::uint32_t>(l[1])) << 32 |
        static_cast<unsigned __int128>(static_cast<std::uint32_t>(l[2])) << 64;
    // The top limb is signed: its sign extends the sum.
    const wide top = static_cast<wide>(static_cast<std::int32_t>(l[3]));
    // Multiplied, not shifted, since top may be negative. A sum of -1 has three low limbs of 2^32
    // - 1 and a top of -1: 2^96 - 1 - 2^96 = -1.
    total[i] += static_cast<wide>(u) + top * (static_cast<wide>(1) << 96);
  }
}

void to_limbs(const wide *total, std::int64_t n, double *limbs) {
  for (std::int64_t i = 0; i < n; ++i) {
    // Unsigned, so that the shifts fill with zeros and each cast keeps just the low 32 bits.
    const unsigned __int128 u = static_cast<unsigned __int128>(total[i]);
    double *out = limbs + 4 * i;
    out[0] = static_cast<double>(static_cast<std::uint32_t>(u));
    out[1] = static_cast<double>(static_cast<std::uint32_t>(u >> 32));
    out[2] = static_cast<double>(static_cast<std::uint32_t>(u >> 64));
    out[3] = static_cast<double>(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(u >> 96)));
  }
}

namespace {

// The value of one sum's normal limbs, as R reads it.
double limbs_value(const double *l) {
  const double b = 4294967296.0;  // 2^32
  // Each step may round, so the grouping decides the last bits. Limbs 0, 2^30, 0, 0 give 2^62
  // 2^-62 = 1.
  return (((l[3] * b + l[2]) * b + l[1]) * b + l[0]) * 0x1p-62;
}

}  // namespace

void pass_moments(const double *share, const double *limbs, std::int64_t cells,
                  double nperm, double *mean, double *sd, double *z) {
  for (std::int64_t c = 0; c < cells; ++c) {
    const double S1 = limbs_value(limbs + 8 * c) / nperm;
    const double S2 = limbs_value(limbs + 8 * c + 4) / nperm;
    mean[c] = share[c] + S1;
    const double v = S2 - S1 * S1;
    // Rounding can leave v just below zero, which would make the root NaN.
    sd[c] = std::sqrt(v > 0 ? v : 0.0);
    // Subtracts the rounded mean; using -S1 instead could change the last bits. An sd of 0 ends as
    // NaN below.
    const double zc = (share[c] - mean[c]) / sd[c];
    z[c] = std::isfinite(zc) ? zc : std::numeric_limits<double>::quiet_NaN();
  }
}

}  // namespace capi
}  // namespace compperm
