// The moments of the shares of the dealt levels (level_moments.h).
#include "level_moments.h"

namespace compperm {

namespace {

// Widened before the multiplication, so that a product beyond the range of int is still formed
// exactly.
std::int64_t cells_of(int levels, int ncat) {
  return static_cast<std::int64_t>(levels) * ncat;
}

}  // namespace

level_moments::level_moments(int levels, int ncat, double *share, double *limbs)
    : levels_(levels), ncat_(ncat), share_(share), limbs_(limbs),
      own_share_(cells_of(levels, ncat)),
      s1_(cells_of(levels, ncat)), s2_(cells_of(levels, ncat)),
      held_(cells_of(levels, ncat)), dealt_(levels) {
  ok_ = levels >= 0 && ncat >= 0 && own_share_.ok() && s1_.ok() && s2_.ok() &&
        held_.ok() && dealt_.ok();
  // On failure share and limbs stay as the caller passed them, so ok() must be asked before
  // anything else is called.
  if (!ok_) return;
  // 0 / 0 for the levels never observed: divided here, from the zeros of
  // fresh storage, as the quotient of an empty level's tallies would be.
  const double none = static_cast<double>(dealt_[0]) / static_cast<double>(held_[0]);
  const std::int64_t cells = cells_of(levels, ncat);
  // share_ and own_share_ order their cells differently, but one flat index serves both here
  // because every cell gets the same value.
  for (std::int64_t c = 0; c < cells; ++c) {
    share_[c] = none;
    own_share_[c] = none;
  }
}

void level_moments::blocks(int levels, int ncat, storage_tally &t) {
  // Formed in double, so a huge request is tallied rather than overflowing.
  const double cells = static_cast<double>(levels) * ncat + 1;
  t.add(cells, sizeof(double), "the effects' observed shares");
  t.add(cells, sizeof(wide), "the effects' sums S1");
  t.add(cells, sizeof(wide), "the effects' sums S2");
  t.add(cells, sizeof(std::int64_t), "the effects' counts of held cells");
  t.add(static_cast<double>(levels) + 1, sizeof(std::int64_t), "the effects' counts of dealt levels");
}

// Call once, after the last permutation: the counts are not reset, so a second call would add the
// zero cells' terms again.
void level_moments::finish() {
  for (int l = 1; l <= levels_; ++l)
    for (int j = 1; j <= ncat_; ++j) {
      const std::int64_t at = static_cast<std::int64_t>(l - 1) * ncat_ + (j - 1);
      // A level dealt records in 10 permutations whose cell held some in 7 leaves 3 zero terms.
      // Levels passed whole to add() leave both counts at 0 and gain nothing here.
      const std::int64_t zeros = dealt_[l - 1] - held_[at];
      if (zeros > 0) {
        const double x = 0.0 - own_share_[at];
        s1_[at] += static_cast<wide>(zeros) * fixed(x);
        s2_[at] += static_cast<wide>(zeros) * fixed(x * x);
      }
      // From level-major to share's order: with 3 levels and 2 categories, l = 2, j = 2 has at = 3
      // but c = 4, so its limbs start at 32.
      const std::int64_t c = (l - 1) + static_cast<std::int64_t>(levels_) * (j - 1);
      const wide sums[2] = {s1_[at], s2_[at]};
      for (int k = 0; k < 2; ++k) {
        // Unsigned, so the shifts below move plain two's complement bits: a sum of -1 gives
        // 4294967295 three times, then -1. Each limb fits a double exactly.
        const unsigned __int128 u = static_cast<unsigned __int128>(sums[k]);
        double *out = limbs_ + 8 * c + 4 * k;
        out[0] = static_cast<double>(static_cast<std::uint32_t>(u));
        out[1] = static_cast<double>(static_cast<std::uint32_t>(u >> 32));
        out[2] = static_cast<double>(static_cast<std::uint32_t>(u >> 64));
        out[3] = static_cast<double>(
            static_cast<std::int32_t>(static_cast<std::uint32_t>(u >> 96)));
      }
    }
}

}  // namespace compperm
