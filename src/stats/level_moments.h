// The moments of the shares at the level a unit-dealing null model permutes
// (groups under across, subgroups under across-within), gathered by the
// worker that deals the units, from the level tables it forms anyway.
//
// For level l and category j the observed share is s_lj = n_lj / n_l and
// permutation k gives x_klj = n_klj / n_kl, n_kl being the records of the
// units dealt to l (their sizes added once per unit, not per cell). Over
// the permutations the sums
//     S1_lj = sum_k round(2^62 (x_klj - s_lj)),
//     S2_lj = sum_k round(2^62 (x_klj - s_lj)^2)
// are kept in 128-bit integers, each term rounded on its own: sums of any
// ranges of permutations add up exactly to the whole run's, in any order,
// so the moments depend on neither the chunks nor the order the worker
// takes its levels in. A permutation that deals no records to l adds
// nothing for l.
//
// A level held by its non-zero cells (the sparse tables of across-within)
// adds only those: its zero cells all add the one term of x = 0 / n_kl -
// s_lj = 0 - s_lj, so each cell counts the permutations in which it held
// records, each level those in which it held any, and finish() adds the
// zero cells' terms as (their number) x (the term), which is the same sum.
#ifndef COMPPERM_STATS_LEVEL_MOMENTS_H
#define COMPPERM_STATS_LEVEL_MOMENTS_H

#include <cmath>
#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

#include "../storage/owned.h"
#include "../storage/sizes.h"

namespace compperm {

// y rounded to the nearest integer, ties to even: llrint's value in the
// default rounding, by the one conversion instruction that rounds so
// (x86-64: cvtsd2si, which rounds as the current mode, as llrint does;
// AArch64: fcvtns, to nearest, ties to even) rather than by a call to the
// library, which a build that keeps errno cannot inline: two terms a cell
// of every permutation. y must be below 2^63 in magnitude.
inline std::int64_t nearest(double y) {
#if defined(__x86_64__) || defined(_M_X64)
  return _mm_cvtsd_si64(_mm_set_sd(y));
#elif defined(__aarch64__)
  return vcvtnd_s64_f64(y);
#else
  return std::llrint(y);
#endif
}

class level_moments {
 public:
  using wide = __int128;

  // For levels 1..levels and categories 1..ncat. share and limbs are the
  // caller's (levels x ncat by columns, and 8 x levels x ncat: see
  // finish()); share is cleared here and receives the observed shares.
  level_moments(int levels, int ncat, double *share, double *limbs);
  level_moments(const level_moments &) = delete;
  level_moments &operator=(const level_moments &) = delete;
  bool ok() const { return ok_; }
  int levels() const { return levels_; }

  // The blocks the constructor obtains for levels x ncat, added to t.
  static void blocks(int levels, int ncat, storage_tally &t);

  // The observed table: level l's counts row[0..ncat-1] (whole), or its
  // non-zero cells col[q] (categories 1..ncat), count[q], q in [from, to),
  // over its total records: the shares count / total, each level once. A
  // level never observed keeps the share 0 / 0 (NaN), as a level of no
  // records.
  template <typename Count>
  void observe(int l, const Count *row, std::int64_t total) {
    const double t = static_cast<double>(total);
    for (int j = 0; j < ncat_; ++j) set_share(l, j, static_cast<double>(row[j]) / t);
  }
  template <typename Count>
  void observe_cells(int l, const int *col, const Count *count, int from, int to,
                     std::int64_t total) {
    const double t = static_cast<double>(total);
    for (int j = 0; j < ncat_; ++j) set_share(l, j, 0.0 / t);
    for (int q = from; q < to; ++q)
      set_share(l, col[q] - 1, static_cast<double>(count[q]) / t);
  }

  // Permuted table: level l's counts (as observe) over its total records.
  template <typename Count>
  void add(int l, const Count *row, std::int64_t total) {
    if (total == 0) return;
    const double t = static_cast<double>(total);
    const std::int64_t at = static_cast<std::int64_t>(l - 1) * ncat_;
    const double *s = own_share_.get() + at;
    wide *s1 = s1_.get() + at, *s2 = s2_.get() + at;
    for (int j = 0; j < ncat_; ++j) {
      const double x = static_cast<double>(row[j]) / t - s[j];
      s1[j] += fixed(x);
      s2[j] += fixed(x * x);
    }
  }
  template <typename Count>
  void add_cells(int l, const int *col, const Count *count, int from, int to,
                 std::int64_t total) {
    if (total == 0) return;
    const double t = static_cast<double>(total);
    const std::int64_t at = static_cast<std::int64_t>(l - 1) * ncat_;
    const double *s = own_share_.get() + at;
    wide *s1 = s1_.get() + at, *s2 = s2_.get() + at;
    std::int64_t *held = held_.get() + at;
    for (int q = from; q < to; ++q) {
      const int j = col[q] - 1;
      const double x = static_cast<double>(count[q]) / t - s[j];
      s1[j] += fixed(x);
      s2[j] += fixed(x * x);
      ++held[j];
    }
    ++dealt_[l - 1];
  }

  // The zero cells' terms added, then the sums S1 and S2 of every cell as
  // four 32-bit limbs each, least significant first, the last signed, as
  // reals: limbs[8 c .. 8 c + 3] S1 and [8 c + 4 .. 8 c + 7] S2 of cell c
  // = (l - 1) + levels (j - 1), share's order.
  void finish();

  // round(2^62 x) for |x| <= 1, as an integer (2^62 x is below 2^63).
  static wide fixed(double x) { return static_cast<wide>(nearest(x * 0x1p62)); }

 private:
  // Level l's share of category j + 1, into share and own_share.
  void set_share(int l, int j, double v) {
    share_[(l - 1) + static_cast<std::int64_t>(levels_) * j] = v;
    own_share_[static_cast<std::int64_t>(l - 1) * ncat_ + j] = v;
  }

  int levels_, ncat_;
  double *share_, *limbs_;
  // Level-major (level l, category j at (l - 1) ncat + j - 1): the
  // observed shares, the two sums, and for the sparse levels the
  // permutations in which each cell held records; per level the
  // permutations in which it held records as cells.
  owned_slots<double> own_share_;
  owned_slots<wide> s1_, s2_;
  owned_slots<std::int64_t> held_, dealt_;
  bool ok_ = false;
};

}  // namespace compperm

#endif
