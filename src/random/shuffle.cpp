// In-place shuffles of a vector and of the rows of a table.
//
// Both walk i = n down to 2 and exchange position i with a partner j in
// 1..i. How j is drawn depends on the length n:
//
//  - n <= 32767 (short): j = trunc(i * u + 1.0), u = alea() in [0, 1], one
//    draw per step. Since u can be exactly 1.0, j can reach i + 1; it is
//    then brought back to i (the element stays). u takes 32768 values, so
//    partner j has probability c / 32768 with c the number of draws that
//    give it, 32768 / i rounded up or down, or one more for j = i: off 1 / i
//    by up to about i / 32768 relatively (1.01 i / 32768 at most).
//  - n > 32767 (long): the formula would name only 32768 of the i
//    positions (with n = 10^5 the last slot could never receive element 2),
//    so every step draws j uniformly from 1..i instead: three draws make a
//    45-bit number r, uniform on 0..2^45 - 1; r is drawn again while it
//    lies in the top 2^45 mod i values, which the i residues cannot share
//    evenly, and j = 1 + r mod i. A redraw happens with probability below
//    i / 2^45 < 2^-14, so a step takes three draws but for rare exceptions,
//    and the shuffle is uniform over all n! orders as far as the draws are.
#include <cstdint>

#include "compperm.h"
#include "source.h"

namespace {

// The longest vector (or table) shuffled with the 15-bit formula.
constexpr int longest_short = 32767;

// j = trunc(i * u + 1.0), at most i. i * u + 1.0 lies in [1, i + 1], so the
// conversion is always defined.
inline int shuffle_partner(int i, double u) {
  const int j = static_cast<int>(static_cast<double>(i) * u + 1.0);
  return j > i ? i : j;
}

// j uniform on 1..i (i >= 1) from three 15-bit draws per attempt, with the
// incomplete top block of 2^45 mod i values rejected.
inline int uniform_partner(int i) {
  constexpr std::uint64_t range = std::uint64_t{1} << 45;
  const std::uint64_t m = static_cast<std::uint64_t>(i);
  const std::uint64_t limit = range - range % m;
  for (;;) {
    std::uint64_t r = 0;
    for (int k = 0; k < 3; ++k)
      r = (r << 15) | static_cast<std::uint64_t>(compperm::source_draw());
    if (r < limit) return static_cast<int>(r % m) + 1;
  }
}

// The partner of step i of a shuffle of length n (i <= n).
inline int partner(int n, int i) {
  return n > longest_short ? uniform_partner(i) : shuffle_partner(i, alea());
}

}  // namespace

extern "C" {

// Slots 1..n of v, n = trunc(v[0]); nothing drawn when n <= 1.
void aleapermutvec(vec v) {
  const int n = static_cast<int>(v[0]);
  for (int i = n; i >= 2; --i) {
    const int j = partner(n, i);
    const double t = v[i];
    v[i] = v[j];
    v[j] = t;
  }
}

// Values of rows 1..n, columns 1..p; each step i = n..2 draws its partner
// even when p <= 0. Only values move: the row blocks and column 0 (which
// holds the sizes in rows 0 and 1) stay in place.
void aleapermutmat(tab t) {
  const int n = static_cast<int>(t[0][0]);
  if (n <= 1) return;
  const int p = static_cast<int>(t[1][0]);
  for (int i = n; i >= 2; --i) {
    const int j = partner(n, i);
    if (p < 1) continue;
    double *ri = t[i];
    double *rj = t[j];
    for (int c = 1; c <= p; ++c) {
      const double x = ri[c];
      ri[c] = rj[c];
      rj[c] = x;
    }
  }
}

}  // extern "C"
