// Reading, checking, copying and writing at the host boundary.
#include "host.h"

#include <limits>

namespace compperm {
namespace host {

bool codes_in_range(const int *code, index n, int hi) {
  for (index r = 0; r < n; ++r)
    if (code[r] < 1 || code[r] > hi) return false;
  // Also reached when n is 0 or negative, so an empty record list passes and the sign of n goes
  // untested here.
  return true;
}

void mark_nan(double *res, index n, write_mode mode) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (index i = 0; i < n; ++i) {
    if (mode == write_mode::set)
      res[i] = nan;
    else
      res[i] = res[i] + nan;
  }
}

void write_row(const double *v, int n, double *res, index offset,
               write_mode mode) {
  // Slot 0 of v is its length, so copying starts at v[1]: with offset 4 and n = 2, v[1] and v[2]
  // land in res[4] and res[5].
  for (int j = 1; j <= n; ++j) {
    if (mode == write_mode::set)
      res[offset + j - 1] = v[j];
    else
      res[offset + j - 1] = res[offset + j - 1] + v[j];
  }
}

void copy_table(const double *data, int nrow, int ncol, tab t) {
  for (index i = 0; i < nrow; ++i) {
    double *row = t[i + 1];
    // With ncol = 3, row i = 2 starts at data[6], so data[7] goes to t[3][2].
    const double *src = data + i * ncol;
    for (index j = 0; j < ncol; ++j) row[j + 1] = src[j];
  }
}

void copy_vector(const double *src, int n, vec v) {
  for (index i = 0; i < n; ++i) v[i + 1] = src[i];
}

// The codes index t unchecked, so they must already have passed codes_in_range against its row and
// column counts. Counts build on what t holds, so a fresh tally needs zeroed cells.
void tally(const int *row, const int *col, index n, tab t) {
  for (index r = 0; r < n; ++r) t[row[r]][col[r]] += 1.0;
}

}  // namespace host
}  // namespace compperm
