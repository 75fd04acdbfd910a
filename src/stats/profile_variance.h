// Profile variance of a count table, the worker behind varinter/varinter2.
#ifndef COMPPERM_STATS_PROFILE_VARIANCE_H
#define COMPPERM_STATS_PROFILE_VARIANCE_H

#include <cstdint>

#include "compperm.h"

namespace compperm {

// With p(i,j) = x(i,j) / total, r(i) = sum_j p(i,j), c(j) = sum_i p(i,j):
//   V(j) = sum_i r(i) * (p(i,j) / r(i) - c(j))^2.
// First pass (rows i = 1..nrow, then columns j = 1..ncol): the cell becomes
// x / total and is added to freq(j) and to r(i). Second pass, only after the
// first: out(j) += (r(i) * d) * d with d = p(i,j) / r(i) - freq(j), each out(j)
// summed over i in increasing order from the value it held on entry.
//
// The table is left holding the quotients. freq is added to (zero-filled on
// entry, it ends as c); rowsum is working storage of nrow slots that the
// worker sets itself. Nothing is allocated, so permutation loops reuse the
// same buffers. total is 64-bit (a table of counts may pass 2^31 records);
// an int total converts to the same real as it does here.
void profile_variance(tab t, int nrow, int ncol, std::int64_t total, vec out,
                      vec freq, vec rowsum);

}  // namespace compperm

#endif
