// Profile variance (profile_variance.h) of a table of integer counts, for
// the tests that deal whole units into their tables (across, across
// within): bit for bit what profile_variance gives on the same counts as
// reals, with the work that does not change between tables done once.
//
// profile_variance divides every cell by the table's total and sums the
// quotients into the category frequencies (in increasing row) and into the
// row sums (in increasing category); a second pass spreads each cell's
// deviation into V. Here:
//   - where no cell can reach the table's size, the quotient x / total of
//     every count x a cell can hold is listed once, by the same expression,
//     and read instead of divided;
//   - rows_together rows take the first pass at once, so that as many row
//     sums advance side by side instead of one long chain after another
//     (each sum still takes its terms in increasing category, and each
//     frequency in increasing row);
//   - the second pass takes four categories at a time, one vector
//     operation each (the categories are independent of one another).
// Integer rows are read once and left zero, ready for the next table.
#ifndef COMPPERM_STATS_COUNT_VARIANCE_H
#define COMPPERM_STATS_COUNT_VARIANCE_H

#include <climits>
#include <cstdint>

#include "compperm.h"

namespace compperm {

// Rows taken together through the first pass: enough sums side by side to
// hide an addition's latency, few enough that rows just dealt are still in
// the cache.
constexpr int rows_together = 4;

// What the storage query calls the list of quotients.
constexpr const char *quotients_label = "the quotients of the counts a cell can hold";

// The counts x = 0..limit-1 whose quotients are listed for a table of nrow
// x ncat cells none of which can exceed `largest` (a category total): all
// of them where that list is no longer than the table; none (0) otherwise,
// the quotients then being divided out cell by cell.
inline int quotient_limit(double largest, int nrow, int ncat) {
  const double cells = static_cast<double>(nrow) * ncat;
  return largest + 1 <= cells && largest + 1 < INT_MAX
             ? static_cast<int>(largest) + 1
             : 0;
}

// The largest of the category totals gathered in scratch[1..ncat], which
// it leaves zero for the next use (the bound quotient_limit takes).
inline double take_largest_total(double *scratch, int ncat) {
  double most = 0;
  for (int j = 1; j <= ncat; ++j) {
    if (scratch[j] > most) most = scratch[j];
    scratch[j] = 0;
  }
  return most;
}

// quotient[x + 1] = x / total for x = 0..limit-1, each by the expression a
// cell's quotient is formed by (the count converted to a real, divided by
// the total converted to a real).
void list_quotients(int limit, std::int64_t total, double *quotient);

// The first pass on R consecutive rows of counts (at rows, stride apart;
// R <= rows_together), which it leaves zero: each cell's quotient p =
// x / total (quotient[x + 1] where Listed, x / divisor otherwise) into the
// real rows out[0..R-1] (1-based), added to freq(j) in increasing row and
// to the rows' sums sum[0..R-1] in increasing j, from their values on
// entry.
template <int R, bool Listed, typename Count>
void quotient_rows(Count *rows, int stride, int ncat, const double *quotient,
                   double divisor, double *const *out, double *freq,
                   double *sum) {
  double r[R];
  double *row[R];
  Count *x[R];
  for (int i = 0; i < R; ++i) {
    r[i] = sum[i];
    row[i] = out[i];
    x[i] = rows + static_cast<std::int64_t>(i) * stride;
  }
  for (int j = 1; j <= ncat; ++j) {
    double c = freq[j];
    // Unrolled whole, so that the R sums stay in registers.
#pragma GCC unroll 4
    for (int i = 0; i < R; ++i) {
      const Count n = x[i][j - 1];
      x[i][j - 1] = 0;
      const double p = Listed ? quotient[n + 1] : static_cast<double>(n) / divisor;
      row[i][j] = p;
      c = c + p;
      r[i] = r[i] + p;
    }
    freq[j] = c;
  }
  for (int i = 0; i < R; ++i) sum[i] = r[i];
}

// quotient_rows on R = 1..rows_together rows, listed where quotient is not
// null.
template <typename Count>
void quotient_block(int R, Count *rows, int stride, int ncat,
                    const double *quotient, double divisor, double *const *out,
                    double *freq, double *sum) {
  if (quotient != nullptr) {
    switch (R) {
      case 4: quotient_rows<4, true>(rows, stride, ncat, quotient, divisor, out, freq, sum); return;
      case 3: quotient_rows<3, true>(rows, stride, ncat, quotient, divisor, out, freq, sum); return;
      case 2: quotient_rows<2, true>(rows, stride, ncat, quotient, divisor, out, freq, sum); return;
      default: quotient_rows<1, true>(rows, stride, ncat, quotient, divisor, out, freq, sum); return;
    }
  }
  switch (R) {
    case 4: quotient_rows<4, false>(rows, stride, ncat, quotient, divisor, out, freq, sum); return;
    case 3: quotient_rows<3, false>(rows, stride, ncat, quotient, divisor, out, freq, sum); return;
    case 2: quotient_rows<2, false>(rows, stride, ncat, quotient, divisor, out, freq, sum); return;
    default: quotient_rows<1, false>(rows, stride, ncat, quotient, divisor, out, freq, sum); return;
  }
}

// The second pass on rows 1..nrow of the table of quotients t: out(j) +=
// (r(i) * d) * d, d = p(i,j) / r(i) - freq(j), r(i) = rowsum[i], rows in
// increasing i.
void spread_rows(const tab t, int nrow, int ncat, const double *rowsum,
                 const double *freq, double *out);

// The whole profile variance of rows 1..nrow of counts (row i at
// (i - 1) * stride, left zero) over `total` records: V into V and the
// frequencies into f (both 1-based, cleared first), t (at least nrow x
// ncat) and rowsum (nrow slots) working storage; the quotients listed in
// quotient where it is not null.
template <typename Count>
void count_variance(Count *counts, int stride, int nrow, int ncat,
                    std::int64_t total, const double *quotient, tab t,
                    double *V, double *f, double *rowsum) {
  const double divisor = static_cast<double>(total);
  for (int j = 1; j <= ncat; ++j) {
    V[j] = 0.0;
    f[j] = 0.0;
  }
  for (int i = 1; i <= nrow; ++i) rowsum[i] = 0.0;
  for (int i0 = 1; i0 <= nrow; i0 += rows_together) {
    const int R = nrow - i0 + 1 < rows_together ? nrow - i0 + 1 : rows_together;
    quotient_block(R, counts + static_cast<std::int64_t>(i0 - 1) * stride,
                   stride, ncat, quotient, divisor, t + i0, f, rowsum + i0);
  }
  spread_rows(t, nrow, ncat, rowsum, f, V);
}

}  // namespace compperm

#endif
