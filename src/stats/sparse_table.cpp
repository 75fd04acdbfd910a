// Count tables held by their non-zero cells: forming rows, their profile
// variance, and the rows of the records' units.
#include "sparse_table.h"

#include "../order/bucket.h"

namespace compperm {

template <typename Count>
int row_emit(row_former_of<Count> &r, int *col, Count *count) {
  const int n = r.ntouched;
  // Insertion costs about n * n / 4 steps against ncat for the scan.
  if (n <= 32 && n * n / 4 < r.ncat) {
    int *t = r.touched;
    for (int a = 1; a < n; ++a) {
      const int j = t[a];
      int b = a;
      for (; b > 0 && t[b - 1] > j; --b) t[b] = t[b - 1];
      t[b] = j;
    }
    for (int a = 0; a < n; ++a) {
      col[a] = t[a];
      count[a] = r.tally[t[a]];
      r.tally[t[a]] = 0;
    }
  } else {
    int a = 0;
    for (int j = 1; j <= r.ncat && a < n; ++j) {
      if (r.tally[j] == 0) continue;
      col[a] = j;
      count[a] = r.tally[j];
      r.tally[j] = 0;
      ++a;
    }
  }
  r.ntouched = 0;
  return n;
}

namespace {

// First pass with total > 0: only the non-zero cells add to c(j) and r(i).
template <typename Count>
void first_pass_sparse(const int *start, const int *col, const Count *count,
                       int nrow, double divisor, double *freq, double *rowsum,
                       double *quot) {
  for (int i = 1; i <= nrow; ++i) {
    double r = 0.0;
    for (int q = start[i]; q < start[i + 1]; ++q) {
      const double p = static_cast<double>(count[q]) / divisor;
      quot[q] = p;
      freq[col[q]] = freq[col[q]] + p;
      r = r + p;
    }
    rowsum[i] = r;
  }
}

// First pass with any other total: every cell, zero or not, in its place.
template <typename Count>
void first_pass_whole(const int *start, const int *col, const Count *count,
                      int nrow, int ncat, double divisor, double *freq,
                      double *rowsum, double *quot) {
  const double zero = 0.0 / divisor;
  for (int i = 1; i <= nrow; ++i) {
    double r = 0.0;
    int q = start[i];
    const int end = start[i + 1];
    for (int j = 1; j <= ncat; ++j) {
      double p = zero;
      if (q < end && col[q] == j) {
        p = static_cast<double>(count[q]) / divisor;
        quot[q++] = p;
      }
      freq[j] = freq[j] + p;
      r = r + p;
    }
    rowsum[i] = r;
  }
}

// out(j) += (r * d) * d with d = z - c(j), columns lo..hi-1: the terms of a
// run of zero cells in one row, z being a zero cell's profile 0 / r.
inline void zero_terms(double *out, const double *freq, int lo, int hi,
                       double r, double z) {
  for (int j = lo; j < hi; ++j) {
    const double d = z - freq[j];
    out[j] = out[j] + (r * d) * d;
  }
}

}  // namespace

template <typename Count>
void sparse_profile_variance(const int *start, const int *col,
                             const Count *count, int nrow, int ncat,
                             std::int64_t total, vec out, vec freq,
                             vec rowsum, double *quot) {
  const double divisor = static_cast<double>(total);
  const double zero = 0.0 / divisor;  // what a zero cell holds
  if (total > 0)
    first_pass_sparse(start, col, count, nrow, divisor, freq, rowsum, quot);
  else
    first_pass_whole(start, col, count, nrow, ncat, divisor, freq, rowsum,
                     quot);
  // Each out(j) receives its terms in increasing i, as a column-wise pass
  // gives them: walking the rows, every column of a row in turn.
  for (int i = 1; i <= nrow; ++i) {
    const double r = rowsum[i];
    const double z = zero / r;
    int j = 1;
    for (int q = start[i]; q < start[i + 1]; ++q) {
      zero_terms(out, freq, j, col[q], r, z);
      j = col[q];
      const double d = quot[q] / r - freq[j];
      out[j] = out[j] + (r * d) * d;
      ++j;
    }
    zero_terms(out, freq, j, ncat + 1, r, z);
  }
}

template int row_emit(row_former_of<int> &, int *, int *);
template int row_emit(row_former_of<std::int64_t> &, int *, std::int64_t *);
template void sparse_profile_variance(const int *, const int *, const int *,
                                      int, int, std::int64_t, vec, vec, vec,
                                      double *);
template void sparse_profile_variance(const int *, const int *,
                                      const std::int64_t *, int, int,
                                      std::int64_t, vec, vec, vec, double *);

void unit_rows(const int *cat, const int *unit, int nrec, int nunit,
               int *start, int *col, int *count, int *order, row_former &r) {
  bucket_by_group(unit, nrec, nunit, start, order);
  int at = 0;  // the next free cell
  int begin = start[1];
  for (int v = 1; v <= nunit; ++v) {
    const int end = start[v + 1];
    for (int k = begin; k < end; ++k) row_add(r, cat[order[k]], 1);
    start[v] = at;
    at += row_emit(r, col + at, count + at);
    begin = end;
  }
  start[nunit + 1] = at;
}

}  // namespace compperm
