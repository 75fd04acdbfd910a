// Between-class inertia: the worker and the exported inerbetween.
#include "inertia.h"

#include <climits>
#include <cstdint>
#include <limits>

#include "../order/bucket.h"
#include "../random/permutation.h"
#include "../storage/owned.h"

namespace compperm {

double inertia_between(const double *W, const double *Q, int nclass,
                       const double *K, tab X, const int *from, int n, int p,
                       tab M, vec w) {
  for (int k = 1; k <= nclass; ++k) {
    w[k] = 0.0;
    for (int j = 1; j <= p; ++j) M[k][j] = 0.0;
  }
  // Class weights and weighted class sums in one pass over the positions:
  // each w[k] and each M[k][j] still receives its terms in increasing i.
  // Under a permutation the rows are read out of order, so the row needed a
  // few positions ahead is requested early.
  constexpr int ahead = 8;
  for (int i = 1; i <= n; ++i) {
    if (from != nullptr && i + ahead <= n) __builtin_prefetch(X[from[i + ahead]]);
    const int row = from != nullptr ? from[i] : i;
    const int k = static_cast<int>(K[i]);
    const double wi = W[row];
    w[k] = w[k] + wi;
    const double *x = X[row];
    double *m = M[k];
    for (int j = 1; j <= p; ++j) m[j] = x[j] * wi + m[j];
  }
  for (int k = 1; k <= nclass; ++k) {
    double *m = M[k];
    for (int j = 1; j <= p; ++j) m[j] = m[j] / w[k];
  }
  double s = 0.0;
  for (int k = 1; k <= nclass; ++k) {
    const double *m = M[k];
    for (int j = 1; j <= p; ++j) s = s + ((m[j] * m[j]) * w[k]) * Q[j];
  }
  return s;
}

double inertia_classwise(const double *rows, int stride, int p,
                         const int *from, const int *order, const int *start,
                         int nclass, const double *Q, tab M, vec w) {
  // Rows this many positions ahead are requested while the current one is
  // added: a row costs a few nanoseconds to add and far more to fetch.
  constexpr int ahead = 24;
  const std::int64_t line = stride;
  for (int k = 1; k <= nclass; ++k) {
    double *__restrict m = M[k];
    for (int j = 1; j <= p; ++j) m[j] = 0.0;
    double wk = 0.0;
    const int first = start[k], end = start[k + 1];
    for (int t = first; t < end; ++t) {
      if (t + ahead < end) {
        const int pos = order[t + ahead];
        const double *next = rows + ((from != nullptr ? from[pos] : pos) - 1) * line;
        for (int off = 0; off < stride; off += 8) __builtin_prefetch(next + off);
      }
      const int pos = order[t];
      const double *__restrict x =
          rows + ((from != nullptr ? from[pos] : pos) - 1) * line;
      wk = wk + x[0];
      for (int j = 1; j <= p; ++j) m[j] = x[j] + m[j];
    }
    w[k] = wk;
  }
  for (int k = 1; k <= nclass; ++k) {
    double *m = M[k];
    for (int j = 1; j <= p; ++j) m[j] = m[j] / w[k];
  }
  double s = 0.0;
  for (int k = 1; k <= nclass; ++k) {
    const double *m = M[k];
    for (int j = 1; j <= p; ++j) s = s + ((m[j] * m[j]) * w[k]) * Q[j];
  }
  return s;
}

namespace {

// Row length of the packed rows: the weight and p products, rounded up to
// whole cache lines of 8 doubles (-1 when p is too large for that).
int packed_stride(int p) {
  return p > INT_MAX - 8 ? -1 : (p + 1 + 7) / 8 * 8;
}

// Row r of the table, packed for the permutation loop: W_r, then X_rj * W_r
// for j = 1..p (inertia_classwise reads them).
void pack_rows(const double *rowwt, const double *data, int nrow, int ncol,
               int stride, double *rows) {
  for (int r = 0; r < nrow; ++r) {
    double *line = rows + static_cast<std::int64_t>(r) * stride;
    const double *x = data + static_cast<std::int64_t>(r) * ncol;
    const double wr = rowwt[r];
    line[0] = wr;
    for (int j = 0; j < ncol; ++j) line[j + 1] = x[j] * wr;
  }
}

}  // namespace

void inertia_storage(int nrow, int ncol, int nclass, storage_tally &t) {
  t.lines(static_cast<std::int64_t>(nrow) * packed_stride(ncol),
          "the packed rows of the table");
  t.vec(ncol);
  t.intvec(nrow);
  t.intvec(nclass + 1);
  t.intvec(nrow);
  t.intvec(nrow);
  t.intvec(nrow);
  t.tab(nclass, ncol);
  t.vec(nclass);
}

// (inertia_storage lists these blocks: keep the two in step.)
bool inertia_test(int npermut, const double *rowwt, const double *colwt,
                  int nclass, const double *rowclass, const double *data,
                  int nrow, int ncol, double *res) {
  const int stride = packed_stride(ncol);
  if (stride < 0 || nclass > INT_MAX - 2) return false;
  owned_lines rows(static_cast<std::int64_t>(nrow) * stride);
  owned_vec Q(ncol);
  owned_intvec code(nrow), start(nclass + 1), order(nrow);
  owned_intvec P(nrow), keys(nrow);
  owned_tab M(nclass, ncol);
  owned_vec w(nclass);
  if (!rows.ok() || !Q.ok() || !code.ok() || !start.ok() || !order.ok() ||
      !P.ok() || !keys.ok() || !M.ok() || !w.ok())
    return false;
  pack_rows(rowwt, data, nrow, ncol, stride, rows.get());
  for (int j = 0; j < ncol; ++j) Q[j + 1] = colwt[j];
  for (int i = 0; i < nrow; ++i)
    code[i + 1] = static_cast<int>(rowclass[i]);  // truncation toward zero
  // Positions 0..nrow-1 by class, then numbered from 1.
  int *pos = order.get() + 1;
  bucket_by_group(code.get() + 1, nrow, nclass, start.get(), pos);
  for (int i = 0; i < nrow; ++i) ++pos[i];
  auto value = [&](const int *from) {
    return inertia_classwise(rows.get(), stride, ncol, from, pos, start.get(),
                             nclass, Q.get(), M.get(), w.get());
  };
  res[0] = value(nullptr);
  for (int j = 1; j <= npermut; ++j) {
    draw_permutation(P.get(), j, keys.get());
    res[j] = value(P.get());
  }
  return true;
}

namespace {

// Lines of the packed rows and of the class sums: the weight and ncol
// values, rounded up to an even number of doubles (the spare slot 0).
std::int64_t dealt_line(int ncol) {
  return (static_cast<std::int64_t>(ncol) + 2) / 2 * 2;
}

// The statistic of one labelling from its class sums: class k has its line
// at sums + (k - 1) * dealt_line(ncol), slot 0 the weight w_k and slots
// 1..ncol the S_kj, laid out as the packed rows are.
double inertia_of_sums(const double *sums, int nclass, int ncol,
                       const double *Q) {
  const std::int64_t line = dealt_line(ncol);
  double s = 0.0;
  for (int k = 1; k <= nclass; ++k) {
    const double *a = sums + (k - 1) * line;
    const double wk = a[0];
    for (int j = 1; j <= ncol; ++j) {
      const double m = a[j] / wk;
      s = s + ((m * m) * wk) * Q[j];
    }
  }
  return s;
}

// Two doubles added lane by lane (one SSE2 addition on x86-64, one NEON
// addition on ARM): lane l of a + b is a_l + b_l, rounded as the scalar
// addition is. It reads and writes blocks of doubles (may_alias), at
// 16-byte boundaries (every line starts at one).
typedef double lanes2 __attribute__((vector_size(16), may_alias));

// Adds row after row of the packed table (lines of `line` doubles, an even
// number, from a 64-byte boundary) into the sums of the nb labellings
// labels[b][1..nrow]; each sum receives its rows in increasing r. Two
// slots at a time: a row's slots are independent sums.
void add_rows(const double *rows, int nrow, std::int64_t line, int nclass,
              const int *const *labels, int nb, double *sums) {
  const std::int64_t block = static_cast<std::int64_t>(nclass) * line;
  const std::int64_t pairs = line / 2;
  for (int r = 1; r <= nrow; ++r) {
    const lanes2 *__restrict x =
        reinterpret_cast<const lanes2 *>(rows + (r - 1) * line);
    for (int b = 0; b < nb; ++b) {
      lanes2 *__restrict a = reinterpret_cast<lanes2 *>(
          sums + b * block + (labels[b][r] - 1) * line);
      for (std::int64_t q = 0; q < pairs; ++q) a[q] = a[q] + x[q];
    }
  }
}

}  // namespace

void inertia_dealt_storage(int nrow, int ncol, int nclass, int keyslots,
                           storage_tally &t) {
  const std::int64_t line = dealt_line(ncol);
  t.lines(static_cast<std::int64_t>(nrow) * line, "the packed rows of the table");
  t.lines(static_cast<std::int64_t>(inertia_block) * nclass * line,
          "the class sums of a block of permutations");
  t.vec(ncol);
  t.intvec(nrow);
  for (int b = 0; b < inertia_block; ++b) t.intvec(nrow, "a permutation's labels");
  t.intvec(keyslots);
}

// (inertia_dealt_storage lists these blocks: keep the two in step.)
bool inertia_dealt(int count, permuter &src, const double *rowwt,
                   const double *colwt, int nclass, const int *rowclass,
                   const double *data, int nrow, int ncol, double *res) {
  if (ncol > INT_MAX - 2 || nclass > INT_MAX / inertia_block) return false;
  const std::int64_t line = dealt_line(ncol);
  owned_lines rows(static_cast<std::int64_t>(nrow) * line);
  owned_lines sums(static_cast<std::int64_t>(inertia_block) * nclass * line);
  owned_vec Q(ncol);
  owned_intvec labels(nrow);
  static_assert(inertia_block == 8, "one labelling block per permutation");
  owned_intvec dealt[inertia_block] = {
      owned_intvec(nrow), owned_intvec(nrow), owned_intvec(nrow),
      owned_intvec(nrow), owned_intvec(nrow), owned_intvec(nrow),
      owned_intvec(nrow), owned_intvec(nrow)};
  owned_intvec keys(key_slots(src, nrow));
  bool ok = rows.ok() && sums.ok() && Q.ok() && labels.ok() && keys.ok();
  for (const owned_intvec &d : dealt) ok = ok && d.ok();
  if (!ok) return false;
  // Row r: W_r, then X_rj * W_r for j = 1..ncol (the spare slot 0).
  for (int r = 0; r < nrow; ++r) {
    double *x = rows.get() + r * line;
    const double wr = rowwt[r];
    x[0] = wr;
    for (int j = 0; j < ncol; ++j)
      x[j + 1] = data[static_cast<std::int64_t>(j) * nrow + r] * wr;
  }
  for (int j = 0; j < ncol; ++j) Q[j + 1] = colwt[j];
  for (int r = 1; r <= nrow; ++r) labels[r] = rowclass[r - 1];
  const int *lab[inertia_block];
  const std::int64_t nsums = static_cast<std::int64_t>(nclass) * line;
  // The observed labelling, then the permutations, block by block.
  lab[0] = labels.get();
  for (std::int64_t q = 0; q < nsums; ++q) sums.get()[q] = 0.0;
  add_rows(rows.get(), nrow, line, nclass, lab, 1, sums.get());
  res[0] = inertia_of_sums(sums.get(), nclass, ncol, Q.get());
  for (int first = 1; first <= count; first += inertia_block) {
    if (src.stop()) return false;
    const int nb = count - first + 1 < inertia_block ? count - first + 1
                                                      : inertia_block;
    for (int b = 0; b < nb; ++b) {
      int *d = dealt[b].get();
      for (int r = 1; r <= nrow; ++r) d[r] = labels[r];
      src.carry(nrow, d, first + b, 0, keys.get());
      lab[b] = d;
    }
    for (std::int64_t q = 0; q < nb * nsums; ++q) sums.get()[q] = 0.0;
    add_rows(rows.get(), nrow, line, nclass, lab, nb, sums.get());
    for (int b = 0; b < nb; ++b)
      res[first + b] =
          inertia_of_sums(sums.get() + b * nsums, nclass, ncol, Q.get());
  }
  return true;
}

}  // namespace compperm

extern "C" {

// The statistic of X (n = its row count, p = its column count) with row
// weights W[1..n], column weights Q[1..p] and classes trunc(K[1..n]);
// nothing passed is modified. The class means and weights are obtained here
// and released before returning; when they cannot be obtained (or nclass < 1
// leaves no class to hold them) the result is NaN.
double inerbetween(vec W, vec Q, int nclass, vec K, tab X) {
  const int n = static_cast<int>(X[0][0]);
  const int p = static_cast<int>(X[1][0]);
  if (nclass < 1) return std::numeric_limits<double>::quiet_NaN();
  compperm::owned_tab M(nclass, p);
  compperm::owned_vec w(nclass);
  if (!M.ok() || !w.ok()) return std::numeric_limits<double>::quiet_NaN();
  return compperm::inertia_between(W, Q, nclass, K, X, nullptr, n, p, M.get(),
                                   w.get());
}

}  // extern "C"
