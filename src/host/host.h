// The boundary with R's .C interface.
//
// Every host entry point (src/host/*.cpp) is a thin layer over a worker of
// src/stats/: it reads its scalars once, through their pointers, checks the
// sizes and codes before it obtains anything, hands the worker what it
// read, and writes its output by *set* (store each value) or *add* (add to
// what the host passed). On input it cannot use it marks every output
// position the call would have written with NaN (added to an added-to
// output), so that the failure is visible and nothing is read or written
// outside the arrays whose sizes the host gave.
//
// Index arithmetic on host arrays is done in 64 bits (host::index), so that
// nrow * ncol of a large table is formed without overflow.
#ifndef COMPPERM_HOST_HOST_H
#define COMPPERM_HOST_HOST_H

#include <cstdint>
#include <limits>

#include "compperm.h"
#include "../stats/design.h"
#include "../stats/outputs.h"
#include "../random/permuter.h"
#include "../storage/sizes.h"

namespace compperm {
namespace host {

using index = std::int64_t;

// R's NA_integer_ is the smallest 32-bit integer. A count such as npermut
// that arrives as NA is a missing value, not a request for no permutations.
inline bool is_na(int v) { return v == std::numeric_limits<int>::min(); }

// --- the records of a composition test --------------------------------------

// The design as the host passed it, every scalar read once. The between
// tests pass no subgroup and no unit, the across and within tests no
// subgroup: a level without a size pointer is absent (null codes, size 0).
design read_design(const int *cat, const int *ncat, const int *grp,
                   const int *ngrp, const int *sub, const int *nsub,
                   const int *unit, const int *nunit, const int *nrec,
                   const int *npermut);

// The two shorter designs: records in groups (the between tests), and
// records in units in groups (the across and within tests).
design read_groups(const int *cat, const int *ncat, const int *grp,
                   const int *ngrp, const int *nrec, const int *npermut);
design read_units(const int *cat, const int *ncat, const int *grp,
                  const int *ngrp, const int *unit, const int *nunit,
                  const int *nrec, const int *npermut);

// True when a worker can use d (engine::check_records, engine/check.h):
// npermut is not NA; there is a record (with none every share is 0/0, and
// zeros or counts of nothing would pass for a result); every level the
// design has, the categories among them, counts 1 .. INT_MAX - 2 codes (a
// table indexed by code needs code + 2 slots); and every code lies in
// 1..its size (R's NA_integer_ and codes of 0 or below fail, as do codes
// above it).
bool usable(const design &d);

// --- the output -------------------------------------------------------------

// Output writes. `set` stores, `add` adds to what the host passed.
enum class write_mode { set, add };

// The positions an entry point writes, and how. `nothing` when the call has
// nothing to write (the output is then left exactly as it arrived).
struct output {
  double *res;
  index size;
  write_mode mode;
  bool nothing;
};

// nrows rows of ncat values (nothing when ncat <= 0).
output rows_output(double *res, int ncat, index nrows, write_mode mode);

// The ncat + 3 counts of the tests ending in 2, added to: nothing when
// ncat < 0, or when npermut <= 0 and is not NA (no permutation, nothing to
// count).
output counts_output(double *res, int ncat, int npermut);

// The one mark of a failed call: every position of out receives NaN, stored
// under set and added under add.
void mark_nan(const output &out);

// --- running a composition test ---------------------------------------------

// The worker of a test, for either output form (stats/between.h, across.h,
// within.h, across_within.h): it feeds the accumulator the observed table
// and npermut permutations drawn from the source it is given and finishes
// it; false when its working storage cannot be obtained (or the source says
// stop). The entry points give it the key sort (random/permuter.h).
using rows_worker = bool (*)(const design &, int npermut, permuter &,
                             rows_accumulator &);
using counts_worker = bool (*)(const design &, int npermut, permuter &,
                               counts_accumulator &);

// The row output: nrows rows of ncat values, row 0 the observed table and
// rows 1..nrows-1 the permutations, written by mode (set by the whole-table
// tests, added to by the nested ones). Nothing when ncat <= 0; NaN in every
// position when d is not usable or the worker fails.
void run_rows(const design &d, index nrows, write_mode mode, double *res,
              rows_worker worker);

// The ncat + 3 counts over npermut permutations, added to; pooled for the
// nested designs (outputs.h). Nothing when counts_output says so; NaN added
// to every position when d is not usable or storage cannot be obtained.
void run_counts(const design &d, bool pooled, double *res,
                counts_worker worker);

// Adds to t the blocks Vinter obtains for a table of nrow x ncol.
void vinter_storage(int nrow, int ncol, storage_tally &t);

// --- copies into the library's storage --------------------------------------

// res[offset + j - 1] (j = 1..n) receives v[j], stored or added.
void write_row(const double *v, int n, double *res, index offset,
               write_mode mode);

// Copies the row-major host table data (nrow x ncol) into the 1-based t:
// position i*ncol + j (from 0) goes to cell (i+1, j+1).
void copy_table(const double *data, int nrow, int ncol, tab t);

// Copies the host reals src[0..n-1] into slots 1..n of v.
void copy_vector(const double *src, int n, vec v);

}  // namespace host
}  // namespace compperm

#endif
