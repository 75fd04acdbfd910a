// Host entry point: per-column profile variance of a row-major table.
#include <climits>

#include "compperm.h"

#include "host.h"
#include "../stats/profile_variance.h"
#include "../storage/owned.h"

namespace compperm {
namespace host {

void vinter_storage(int nrow, int ncol, storage_tally &t) {
  t.tab(nrow, ncol);
  t.vec(ncol);
  t.vec(ncol);
  t.vec(nrow);
}

}  // namespace host
}  // namespace compperm

namespace {

// (host::vinter_storage lists the blocks obtained here: keep the two in
// step.)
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
  compperm::host::write_row(v.get(), ncol, res, 0,
                            compperm::host::write_mode::set);
  return true;
}

}  // namespace

extern "C" {

// ncol <= 0 has nothing to write; nrow < 1, a total that is R's NA_integer_
// (INT_MIN, which would otherwise divide every share into a plausible tiny
// number) or storage that cannot be had gives NaN in res[0..ncol-1].
void Vinter(double *data, int *nrow, int *ncol, int *total, double *res) {
  using namespace compperm;
  const int nr = *nrow, nc = *ncol, tot = *total;
  const host::output out = host::rows_output(res, nc, 1, host::write_mode::set);
  if (out.nothing) return;
  if (nr < 1 || tot == INT_MIN || !vinter_work(data, nr, nc, tot, res))
    host::mark_nan(out);
}

}  // extern "C"
