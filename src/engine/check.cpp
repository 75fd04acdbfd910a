// The checks of a design, one per form (check.h).
#include "check.h"

#include <cmath>

namespace compperm {
namespace engine {

namespace {

// The host's NA for an integer (R's NA_integer_).
constexpr int na_int = INT_MIN;

// Sets f and returns false: the fault is `where`, at `at`, of `value`.
bool failed(fault &f, part where, std::int64_t at, double value, int size) {
  f.where = where;
  f.at = at;
  f.value = value;
  f.size = size;
  return false;
}

// A level's size in 1..max_levels, else the fault of `where`.
bool size_ok(int n, part where, fault &f) {
  return (n >= 1 && n <= max_levels) || failed(f, where, -1, n, 0);
}

// Every code[0..n-1] in 1..size, else the fault of `where` at the first
// that is not.
bool codes_ok(const int *code, int n, int size, part where, fault &f) {
  for (int i = 0; i < n; ++i)
    if (code[i] < 1 || code[i] > size)
      return failed(f, where, i, code[i], size);
  return true;
}

// The cells strictly increasing in (unit, category), each count a whole
// number from 1 to below 2^53 and their sum below 2^53; the sum into
// total. Every partial sum is below 2^53 + 2^53 = 2^54 and a sum of whole
// numbers below 2^53 each: exact, so the test of the sum is exact too.
bool cells_ok(const cells_design &d, std::int64_t &total, fault &f) {
  const double most = static_cast<double>(max_cells_total);
  double sum = 0.0;
  for (int q = 0; q < d.ncell; ++q) {
    if (q > 0 && (d.unit[q] < d.unit[q - 1] ||
                  (d.unit[q] == d.unit[q - 1] && d.cat[q] <= d.cat[q - 1])))
      return failed(f, part::cell_order, q, d.unit[q], 0);
    const double x = d.count[q];
    if (!(x >= 1.0 && x < most) || x != std::floor(x))
      return failed(f, part::cell_count, q, x, 0);
    sum += x;
    if (!(sum < most)) return failed(f, part::cell_total, q, sum, 0);
  }
  total = static_cast<std::int64_t>(sum);
  return true;
}

}  // namespace

bool check_record_sizes(const design &d, fault &f) {
  if (d.npermut == na_int) return failed(f, part::npermut, -1, d.npermut, 0);
  if (d.nrec < 1) return failed(f, part::nrec, -1, d.nrec, 0);
  return size_ok(d.ncat, part::ncat, f) && size_ok(d.ngrp, part::ngrp, f) &&
         (!d.has_unit || size_ok(d.nunit, part::nunit, f)) &&
         (!d.has_sub || size_ok(d.nsub, part::nsub, f));
}

bool check_records(const design &d, fault &f) {
  return check_record_sizes(d, f) &&
         codes_ok(d.cat, d.nrec, d.ncat, part::cat, f) &&
         codes_ok(d.grp, d.nrec, d.ngrp, part::grp, f) &&
         (!d.has_unit || codes_ok(d.unit, d.nrec, d.nunit, part::unit, f)) &&
         (!d.has_sub || codes_ok(d.sub, d.nrec, d.nsub, part::sub, f));
}

bool check_cell_sizes(const cells_design &d, fault &f) {
  if (d.npermut == na_int) return failed(f, part::npermut, -1, d.npermut, 0);
  return size_ok(d.ncat, part::ncat, f) && size_ok(d.ngrp, part::ngrp, f) &&
         size_ok(d.nunit, part::nunit, f) &&
         (!d.has_sub || size_ok(d.nsub, part::nsub, f));
}

bool check_cells(cells_design &d, fault &f) {
  if (!check_cell_sizes(d, f)) return false;
  if (d.ncell < 1) return failed(f, part::ncell, -1, d.ncell, 0);
  return codes_ok(d.unit, d.ncell, d.nunit, part::unit, f) &&
         codes_ok(d.cat, d.ncell, d.ncat, part::cat, f) &&
         codes_ok(d.grp, d.nunit, d.ngrp, part::grp, f) &&
         (!d.has_sub || codes_ok(d.sub, d.nunit, d.nsub, part::sub, f)) &&
         cells_ok(d, d.nrec, f);
}

}  // namespace engine
}  // namespace compperm
