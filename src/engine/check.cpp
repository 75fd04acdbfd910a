// The checks of a design, one per form (check.h).
#include "check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "../storage/zalloc.h"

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

// The kind of a count, in the order the faults are named: 0 for a whole
// number from 0 to below 2^53, else 1 missing, 2 infinite, 3 negative,
// 4 fractional, 5 too large.
int count_kind(double x, double most) {
  if (std::isnan(x)) return 1;
  if (std::isinf(x)) return 2;
  if (x < 0) return 3;
  if (x != std::floor(x)) return 4;
  if (!(x < most)) return 5;
  return 0;
}

// The place at which the running total of the counts, taken in the order
// of places, first reaches `most`: the counts' indices sorted by place
// (a fault's path only), -1 when their storage is not obtained.
std::int64_t total_reached(count_values v, std::int64_t n, count_order order,
                           double most, double &value) {
  value = -1;
  auto *by = static_cast<std::int64_t *>(
      zalloc(static_cast<std::size_t>(n < 1 ? 1 : n), sizeof(std::int64_t)));
  if (by == nullptr) return -1;
  for (std::int64_t q = 0; q < n; ++q) by[q] = q;
  if (order.col != nullptr)
    std::sort(by, by + n, [&](std::int64_t a, std::int64_t b) {
      return order(a) < order(b);
    });
  double sum = 0.0;
  std::int64_t at = -1;
  for (std::int64_t k = 0; k < n && at < 0; ++k) {
    sum += v(by[k]);
    if (!(sum < most)) {
      at = order(by[k]);
      value = v(by[k]);
    }
  }
  std::free(by);
  return at;
}

}  // namespace

double count_values::operator()(std::int64_t q) const {
  if (x != nullptr) return x[q];
  return xi[q] == na_int ? NAN : static_cast<double>(xi[q]);
}

std::int64_t count_order::operator()(std::int64_t q) const {
  if (col == nullptr) return q;
  return static_cast<std::int64_t>(col[q] - 1) * nrow + unit_row[unit[q] - 1];
}

bool check_counts(count_values v, std::int64_t n, count_order order,
                  double &total, fault &f) {
  const double most = static_cast<double>(max_cells_total);
  // The least place of each kind of fault: one pass, the kinds compared
  // only where a count is bad.
  std::int64_t first[6] = {-1, -1, -1, -1, -1, -1};
  std::int64_t cell[6] = {-1, -1, -1, -1, -1, -1};
  double sum = 0.0;
  bool bad = false;
  for (std::int64_t q = 0; q < n; ++q) {
    const double x = v(q);
    const int k = count_kind(x, most);
    if (k == 0) {
      sum += x;
      continue;
    }
    bad = true;
    const std::int64_t at = order(q);
    if (first[k] < 0 || at < first[k]) {
      first[k] = at;
      cell[k] = q;
    }
  }
  if (bad)
    for (int k = 1; k <= 5; ++k)
      if (first[k] >= 0) return failed(f, part::cell_count, first[k], v(cell[k]), 0);
  if (!(sum < most)) {
    double value = -1;
    const std::int64_t at = total_reached(v, n, order, most, value);
    return failed(f, part::cell_total, at, value, 0);
  }
  total = sum;
  return true;
}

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
