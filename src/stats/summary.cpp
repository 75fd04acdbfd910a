// T1, T2, T3 of a variance vector V and frequency vector f.
#include "summary.h"

#include <cmath>

namespace compperm {

summary summary_stats(const double *V, const double *f, int ncat) {
  summary s;
  for (int j = 1; j <= ncat; ++j) summary_add(s, V[j], f[j]);
  return s;
}

}  // namespace compperm
