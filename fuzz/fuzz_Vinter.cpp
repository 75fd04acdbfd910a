// Fuzzer for Vinter(data, nrow, ncol, total, res).
//
// Bytes: nrow, ncol, total (sizes), allocation budget, then the
// nrow x ncol reals of the table.
// Rule: ncol <= 0 writes nothing; nrow < 1 or total = NA_integer_ marks
// res[0..ncol-1] NaN;
// otherwise res[j-1] is the profile variance V(j) of the table divided by
// total, bit for bit as the formula gives it:
//   p(i,j) = x(i,j) / total, c(j) = sum_i p(i,j), r(i) = sum_j p(i,j),
//   V(j) = sum_i (r(i) * d) * d with d = p(i,j) / r(i) - c(j),
// every sum from 0.0 in increasing index order (reference.h), compared bit
// for bit.
#include "entry_points.h"
#include "reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes,
                                      std::size_t size) {
  fuzz::choices c{bytes, size};
  const int nrow = fuzz::size(c, 6);
  const int ncol = fuzz::size(c, 6);
  const int total = fuzz::size(c, 40);
  const long budget = fuzz::allocation_budget(c);

  const fuzz::index ncell = fuzz::product(nrow, ncol);
  const fuzz::index nres = ncol > 0 ? ncol : 0;
  if (ncell > fuzz::max_array || nres > fuzz::max_array) return -1;

  fuzz::host_array<double> data(ncell);
  for (fuzz::index k = 0; k < ncell; ++k) data[k] = fuzz::real(c);
  data.snapshot();
  fuzz::host_array<int> nr(1), nc(1), tot(1);
  fuzz::set_scalar(nr, nrow);
  fuzz::set_scalar(nc, ncol);
  fuzz::set_scalar(tot, total);
  fuzz::host_array<double> res(nres);
  std::vector<double> prefill(nres, -12345.5);
  if (nres > 0) std::memcpy(res.p, prefill.data(), nres * sizeof(double));

  fuzz::host_args a;
  a.data = data.p;
  a.nrow = nr.p;
  a.ncol = nc.p;
  a.total = tot.p;
  a.res = res.p;
  auto call = [&] { fuzz::entry_points::Vinter.call(a); };
  call();

  data.expect_unchanged("data changed");
  nr.expect_unchanged("nrow changed");
  nc.expect_unchanged("ncol changed");
  tot.expect_unchanged("total changed");
  if (nrow < 1 || total == INT_MIN) {
    fuzz::expect_nan(res.p, nres, "nrow < 1 or total NA must mark res NaN");
  } else if (nres > 0) {
    const fuzz::reals want = fuzz::profile_variance(
        fuzz::reals(data.p, data.p + ncell), nrow, ncol, total);
    fuzz::expect_bits(res.p, want.data(), nres, "res differs from V");
  }

  if (budget >= 0) {
    const std::vector<double> reference(res.p, res.p + nres);
    fuzz::expect_survives_allocation_failure(call, res, prefill, reference,
                                             budget);
    data.expect_unchanged("data changed (allocation failure)");
  }
  return 0;
}
