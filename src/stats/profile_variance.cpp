// Profile variance: the worker and the exported varinter, varinter2.
#include "profile_variance.h"

#include "../storage/owned.h"

namespace compperm {

void profile_variance(tab t, int nrow, int ncol, std::int64_t total, vec out,
                      vec freq, vec rowsum) {
  const double divisor = static_cast<double>(total);
  for (int i = 1; i <= nrow; ++i) {
    double *row = t[i];
    double r = 0.0;
    for (int j = 1; j <= ncol; ++j) {
      row[j] = row[j] / divisor;
      freq[j] = freq[j] + row[j];
      r = r + row[j];
    }
    rowsum[i] = r;
  }
  // Each out(j) receives its terms in increasing i, exactly as a column-wise
  // pass would give them; walking the rows instead keeps to the row blocks.
  for (int i = 1; i <= nrow; ++i) {
    const double *row = t[i];
    const double r = rowsum[i];
    for (int j = 1; j <= ncol; ++j) {
      const double d = row[j] / r - freq[j];
      out[j] = out[j] + (r * d) * d;
    }
  }
}

}  // namespace compperm

extern "C" {

// V added to out; the category frequencies live in working storage.
// Storage that cannot be obtained leaves table and out untouched.
void varinter(tab t, int nrow, int ncol, int total, vec out) {
  compperm::owned_vec c(ncol < 0 ? 0 : ncol), r(nrow < 0 ? 0 : nrow);
  if (!c.ok() || !r.ok()) return;
  compperm::profile_variance(t, nrow, ncol, total, out, c.get(), r.get());
}

// As varinter, with the frequencies accumulated into the caller's freq.
void varinter2(tab t, int nrow, int ncol, int total, vec out, vec freq) {
  compperm::owned_vec r(nrow < 0 ? 0 : nrow);
  if (!r.ok()) return;
  compperm::profile_variance(t, nrow, ncol, total, out, freq, r.get());
}

}  // extern "C"
