// Profile variance of a table of integer counts (count_variance.h).
#include "count_variance.h"

namespace compperm {

void list_quotients(int limit, std::int64_t total, double *quotient) {
  const double divisor = static_cast<double>(total);
  for (int x = 0; x < limit; ++x)
    quotient[x + 1] = static_cast<double>(x) / divisor;
}

// The categories are independent of one another, so they are taken four
// at a time (one vector operation each: the pointers name separate blocks)
// and then one at a time.
void spread_rows(const tab t, int nrow, int ncat, const double *rowsum,
                 const double *__restrict freq, double *__restrict out) {
  for (int i = 1; i <= nrow; ++i) {
    const double *__restrict row = t[i];
    const double r = rowsum[i];
    int j = 1;
    for (; j + 3 <= ncat; j += 4)
      for (int l = 0; l < 4; ++l) {
        const double d = row[j + l] / r - freq[j + l];
        out[j + l] = out[j + l] + (r * d) * d;
      }
    for (; j <= ncat; ++j) {
      const double d = row[j] / r - freq[j];
      out[j] = out[j] + (r * d) * d;
    }
  }
}

}  // namespace compperm
