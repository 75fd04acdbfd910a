// In-place shuffles of a vector and of the rows of a table.
//
// Both walk i = n down to 2 and exchange position i with position
// j = trunc(i * u + 1.0), u = alea() in [0, 1]. Since u can be exactly 1.0,
// j can reach i + 1; it is then brought back to i (the element stays).
#include "compperm.h"

namespace {

// j = trunc(i * u + 1.0), at most i. i * u + 1.0 lies in [1, i + 1], so the
// conversion is always defined.
inline int shuffle_partner(int i, double u) {
  const int j = static_cast<int>(static_cast<double>(i) * u + 1.0);
  return j > i ? i : j;
}

}  // namespace

extern "C" {

// Slots 1..n of v, n = trunc(v[0]); n - 1 draws, none when n <= 1.
void aleapermutvec(vec v) {
  const int n = static_cast<int>(v[0]);
  for (int i = n; i >= 2; --i) {
    const int j = shuffle_partner(i, alea());
    const double t = v[i];
    v[i] = v[j];
    v[j] = t;
  }
}

// Values of rows 1..n, columns 1..p; one draw per step i = n..2 even when
// p <= 0. Only values move: the row blocks and column 0 (which holds the
// sizes in rows 0 and 1) stay in place.
void aleapermutmat(tab t) {
  const int n = static_cast<int>(t[0][0]);
  if (n <= 1) return;
  const int p = static_cast<int>(t[1][0]);
  for (int i = n; i >= 2; --i) {
    const double u = alea();
    if (p < 1) continue;
    const int j = shuffle_partner(i, u);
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
