// Fuzzer for testinter(npermut, rowwt, nrowwt, colwt, ncolwt, nclass,
// rowclass, nrowclass, data, nrow, ncol, res).
//
// Bytes: npermut, nrow, ncol, nclass (sizes), then nrowwt, ncolwt and
// nrowclass (mostly equal to nrow, ncol, nrow; sometimes a size of their
// own), allocation budget, clock reading, then the reals of data (nrow x
// ncol), rowwt, colwt and the class codes (mostly whole or fractional codes
// inside 1..nclass, sometimes NaN, 0, nclass + 1, huge).
// Rule: res[0..max(npermut, 0)] is set. Sizes that disagree or are out of
// range (nrow < 1, ncol < 0, nclass < 1, nrowwt != nrow, ncolwt != ncol,
// nrowclass != nrow), a class code that is NaN or truncates outside
// 1..nclass, or storage that cannot be obtained: every position NaN.
// Otherwise res[0] is the between-class inertia of the table as passed and
// res[j] that of permutation j, where row i of the table and its weight are
// those of row P[i]; compared bit for bit with the formula
//   w(k) = sum_{i in k} W(i), m(k,j) = (sum_{i in k} X(i,j) W(i)) / w(k),
//   s = sum_k sum_j ((m(k,j) m(k,j)) w(k)) Q(j).
#include "entry_points.h"
#include "records.h"

namespace {

// A size that mostly agrees with the one it must equal.
int paired_size(fuzz::choices &c, int equal) {
  return c.byte() < 224 ? equal : fuzz::size(c, 6);
}

// A class code for 1..nclass as a real.
double class_code(fuzz::choices &c, int nclass) {
  const int b = c.byte();
  if (b < 200) return nclass >= 1 ? 1 + b % nclass : b % 3;
  if (b < 216) return (nclass >= 1 ? 1 + b % nclass : 1) + 0.9;
  if (b == 216) return static_cast<double>(nclass) + 1.0;
  if (b == 217) return 0.999;
  if (b == 218) return static_cast<double>(nclass) + 0.999;
  return fuzz::real(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes,
                                      std::size_t size) {
  fuzz::choices c{bytes, size};
  const int np = fuzz::npermut(c);
  const int nrow = fuzz::size(c, 8);
  const int ncol = fuzz::size(c, 5);
  const int nclass = fuzz::size(c, 4);
  const int nrowwt = paired_size(c, nrow);
  const int ncolwt = paired_size(c, ncol);
  const int nrowclass = paired_size(c, nrow);
  const long budget = fuzz::allocation_budget(c);
  const int clock = fuzz::clock_reading(c);

  const int perms = np > 0 ? np : 0;
  const fuzz::index len = fuzz::index{perms} + 1;
  const fuzz::index ncell = fuzz::product(nrow, ncol);
  const fuzz::index nrw = nrowwt > 0 ? nrowwt : 0;
  const fuzz::index ncw = ncolwt > 0 ? ncolwt : 0;
  const fuzz::index nrc = nrowclass > 0 ? nrowclass : 0;
  for (fuzz::index n : {len, ncell, nrw, ncw, nrc})
    if (n > fuzz::max_array) return -1;

  fuzz::host_array<double> data(ncell), rowwt(nrw), colwt(ncw), rowclass(nrc);
  for (fuzz::index k = 0; k < ncell; ++k) data[k] = fuzz::real(c);
  for (fuzz::index k = 0; k < nrw; ++k) rowwt[k] = fuzz::real(c);
  for (fuzz::index k = 0; k < ncw; ++k) colwt[k] = fuzz::real(c);
  for (fuzz::index k = 0; k < nrc; ++k) rowclass[k] = class_code(c, nclass);
  data.snapshot();
  rowwt.snapshot();
  colwt.snapshot();
  rowclass.snapshot();

  bool valid = np != INT_MIN && nrow >= 1 && ncol >= 0 && nclass >= 1 &&
               nrowwt == nrow &&
               ncolwt == ncol && nrowclass == nrow;
  for (fuzz::index k = 0; k < nrc && valid; ++k)
    valid = rowclass[k] >= 1.0 && rowclass[k] < nclass + 1.0;
  const bool huge = nclass >= fuzz::huge_size;
  if (valid && !huge &&
      (perms + 1) * (fuzz::index{nclass} + 2 * fuzz::index{nrow}) * (ncol + 1) >
          fuzz::max_cells)
    return -1;

  fuzz::host_array<int> npermut(1), nrowwt_(1), ncolwt_(1), nclass_(1),
      nrowclass_(1), nrow_(1), ncol_(1);
  fuzz::set_scalar(npermut, np);
  fuzz::set_scalar(nrowwt_, nrowwt);
  fuzz::set_scalar(ncolwt_, ncolwt);
  fuzz::set_scalar(nclass_, nclass);
  fuzz::set_scalar(nrowclass_, nrowclass);
  fuzz::set_scalar(nrow_, nrow);
  fuzz::set_scalar(ncol_, ncol);
  const fuzz::reals prefill(len, -12345.5);
  fuzz::host_array<double> res(len);
  std::memcpy(res.p, prefill.data(), len * sizeof(double));

  compperm::testing_seam::fix_clock(clock);
  compperm::testing_seam::fix_salt(fuzz::fixed_salt);
  fuzz::host_args a;
  a.npermut = npermut.p;
  a.rowwt = rowwt.p;
  a.nrowwt = nrowwt_.p;
  a.colwt = colwt.p;
  a.ncolwt = ncolwt_.p;
  a.nclass = nclass_.p;
  a.rowclass = rowclass.p;
  a.nrowclass = nrowclass_.p;
  a.data = data.p;
  a.nrow = nrow_.p;
  a.ncol = ncol_.p;
  a.res = res.p;
  auto call = [&] { fuzz::entry_points::testinter.call(a); };
  call();

  data.expect_unchanged("data changed");
  rowwt.expect_unchanged("rowwt changed");
  colwt.expect_unchanged("colwt changed");
  rowclass.expect_unchanged("rowclass changed");
  for (const fuzz::host_array<int> *s :
       {&npermut, &nrowwt_, &ncolwt_, &nclass_, &nrowclass_, &nrow_, &ncol_})
    s->expect_unchanged("a size changed");

  if (!valid) {
    fuzz::expect_nan(res.p, len, "bad sizes or class codes must mark NaN");
  } else if (huge) {
    fuzz::expect_nan(res.p, len, "storage beyond the machine must mark NaN");
  } else {
    const fuzz::reals X(data.p, data.p + ncell), W(rowwt.p, rowwt.p + nrw),
        Q(colwt.p, colwt.p + ncw), K(rowclass.p, rowclass.p + nrc);
    fuzz::reals want(len);
    want[0] = fuzz::inertia(W, Q, nclass, K, X, nrow, ncol);
    for (int j = 1; j <= perms; ++j) {
      const fuzz::ints P = fuzz::drawn(nrow, j, j - 1);
      fuzz::reals Xp(ncell), Wp(nrow);
      for (int i = 0; i < nrow; ++i) {
        Wp[i] = W[P[i] - 1];
        for (int q = 0; q < ncol; ++q)
          Xp[fuzz::index{i} * ncol + q] = X[fuzz::index{P[i] - 1} * ncol + q];
      }
      want[j] = fuzz::inertia(Wp, Q, nclass, K, Xp, nrow, ncol);
    }
    fuzz::expect_bits(res.p, want.data(), len, "res differs from the inertia");
  }

  if (budget >= 0) {
    const fuzz::reals reference(res.p, res.p + len);
    fuzz::expect_survives_allocation_failure(call, res, prefill, reference,
                                             budget);
    data.expect_unchanged("data changed (allocation failure)");
  }
  return 0;
}
