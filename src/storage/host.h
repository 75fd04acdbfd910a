// The boundary with R's .C interface.
//
// Every host entry point is a thin layer over an unchecked worker: it reads
// its scalars through their pointers, checks sizes and codes with the helpers
// below before it obtains anything, copies or tallies the host arrays into
// the library's 1-based storage, and writes its output by *set* (store each
// value) or *add* (add to what the host passed). On input it cannot use it
// marks every output position the call would have written with NaN (added to
// an added-to output), so that the failure is visible and nothing is read or
// written outside the arrays whose sizes the host gave.
//
// Index arithmetic on host arrays is done in 64 bits (std::int64_t), so that
// nrow * ncol of a large table is formed without overflow.
#ifndef COMPPERM_STORAGE_HOST_H
#define COMPPERM_STORAGE_HOST_H

#include <cstdint>
#include <limits>

#include "compperm.h"

namespace compperm {
namespace host {

using index = std::int64_t;

// The value of a host scalar.
inline int scalar(const int *p) { return *p; }

// R's NA_integer_ is the smallest 32-bit integer. A count such as npermut
// that arrives as NA is a missing value, not a request for no permutations.
inline bool is_na(int v) { return v == std::numeric_limits<int>::min(); }

// True when every code[0..n-1] lies in 1..hi. R's NA_integer_ (INT_MIN) and
// codes of 0 or below fail, as do codes above hi.
bool codes_in_range(const int *code, index n, int hi);

// Output writes. `set` stores, `add` adds to what the host passed.
enum class write_mode { set, add };

// res[0..n-1] receive NaN: stored under set, added under add.
void mark_nan(double *res, index n, write_mode mode);

// res[offset + j - 1] (j = 1..n) receives v[j], stored or added.
void write_row(const double *v, int n, double *res, index offset,
               write_mode mode);

// Copies the row-major host table data (nrow x ncol) into the 1-based t:
// position i*ncol + j (from 0) goes to cell (i+1, j+1).
void copy_table(const double *data, int nrow, int ncol, tab t);

// Copies the host reals src[0..n-1] into slots 1..n of v.
void copy_vector(const double *src, int n, vec v);

// Tallies records: for r = 0..n-1, cell (row[r], col[r]) grows by 1.0.
void tally(const int *row, const int *col, index n, tab t);

}  // namespace host
}  // namespace compperm

#endif
