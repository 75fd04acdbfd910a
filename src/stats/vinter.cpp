// Host entry point: per-column profile variance of a row-major table.
#include <climits>

#include "compperm.h"

#include "../storage/host.h"
#include "../storage/owned.h"
#include "profile_variance.h"

using compperm::host::write_mode;

namespace {

// res[j-1] = V(j) of the nrow x ncol table in data, divided by total.
// Returns false when working storage could not be obtained.
bool vinter_work(const double *data, int nrow, int ncol, int total,
                 double *res) {
  compperm::owned_tab t(nrow, ncol);
  compperm::owned_vec v(ncol), c(ncol), r(nrow);
  if (!t.ok() || !v.ok() || !c.ok() || !r.ok()) return false;
  compperm::host::copy_table(data, nrow, ncol, t.get());
  compperm::profile_variance(t.get(), nrow, ncol, total, v.get(), c.get(),
                             r.get());
  compperm::host::write_row(v.get(), ncol, res, 0, write_mode::set);
  return true;
}

}  // namespace

extern "C" {

// ncol <= 0 has nothing to write; nrow < 1, a total that is R's NA_integer_
// (INT_MIN, which would otherwise divide every share into a plausible tiny
// number) or storage that cannot be had gives NaN in res[0..ncol-1].
void Vinter(double *data, int *nrow, int *ncol, int *total, double *res) {
  const int nr = compperm::host::scalar(nrow);
  const int nc = compperm::host::scalar(ncol);
  const int tot = compperm::host::scalar(total);
  if (nc <= 0) return;
  if (nr < 1 || tot == INT_MIN || !vinter_work(data, nr, nc, tot, res))
    compperm::host::mark_nan(res, nc, write_mode::set);
}

}  // extern "C"
