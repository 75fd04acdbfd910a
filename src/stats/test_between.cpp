// Between-group tests on records: host entry points testinter1, testinter2.
//
// Every record keeps its group; the null model shuffles the category codes
// among all records. The observed group-by-category table has cells
// n(g, j) = #{r : grp[r] = g, cat[r] = j}; permutation k gives record r the
// category of record perm(r + 1) - 1, so every group keeps its number of
// records and every category its number of records. Each table is measured
// by its profile variance V with divisor nrec (and, for testinter2, by the
// statistics T1, T2, T3 of V and the table's own category frequencies).
#include "compperm.h"

#include "../random/permutation.h"
#include "../random/source.h"
#include "../storage/host.h"
#include "../storage/owned.h"
#include "../storage/table_clear.h"
#include "count_output.h"
#include "profile_variance.h"
#include "record_tables.h"
#include "summary.h"

using compperm::host::index;
using compperm::host::write_mode;

namespace {

// Working storage of one call, obtained once: the group table, the variance
// and frequency vectors, the row sums profile_variance needs, and the
// permuted category codes with their sort keys.
struct between_work {
  between_work(int ncat, int ngrp, int nrec)
      : table(ngrp, ncat), V(ncat), f(ncat), rowsum(ngrp), shuffled(nrec),
        keys(nrec) {}
  bool ok() const {
    return table.ok() && V.ok() && f.ok() && rowsum.ok() && shuffled.ok() &&
           keys.ok();
  }
  compperm::owned_tab table;
  compperm::owned_vec V, f, rowsum;
  compperm::owned_intvec shuffled, keys;
};

// The sizes and codes the tests can use: ngrp >= 1 (the table needs a row),
// nrec >= 1 (with no record every share is 0/0, and counts of nothing would
// pass for a result), every cat[r] in 1..ncat and grp[r] in 1..ngrp.
bool records_valid(const int *cat, int ncat, const int *grp, int ngrp,
                   int nrec) {
  return ngrp >= 1 && nrec >= 1 &&
         compperm::host::codes_in_range(cat, nrec, ncat) &&
         compperm::host::codes_in_range(grp, nrec, ngrp);
}

// V and f of the observed table: tally, then the profile variance.
void observed_variance(const int *cat, const int *grp, int ncat, int ngrp,
                       int nrec, const between_work &w) {
  compperm::host::tally(grp, cat, nrec, w.table.get());
  compperm::profile_variance(w.table.get(), ngrp, ncat, nrec, w.V.get(),
                             w.f.get(), w.rowsum.get());
}

// V and f of permutation k, from cleared storage (as if freshly zero-filled).
void permuted_variance(const int *cat, const int *grp, int ncat, int ngrp,
                       int nrec, int k, const between_work &w) {
  compperm::between_permuted_table(cat, grp, nrec, k, w.table.get(),
                                   w.shuffled.get(), w.keys.get());
  w.V.clear();
  w.f.clear();
  compperm::profile_variance(w.table.get(), ngrp, ncat, nrec, w.V.get(),
                             w.f.get(), w.rowsum.get());
}

// Rows 0..nrows-1 of ncat values, set: row 0 observed, row k permutation k.
// False when working storage could not be obtained (nothing written then).
bool between_rows(const int *cat, int ncat, const int *grp, int ngrp, int nrec,
                  int nrows, double *res) {
  const between_work w(ncat, ngrp, nrec);
  if (!w.ok()) return false;
  observed_variance(cat, grp, ncat, ngrp, nrec, w);
  compperm::host::write_row(w.V.get(), ncat, res, 0, write_mode::set);
  for (int k = 1; k < nrows; ++k) {
    permuted_variance(cat, grp, ncat, ngrp, nrec, k, w);
    compperm::host::write_row(w.V.get(), ncat, res,
                              static_cast<index>(k) * ncat, write_mode::set);
  }
  return true;
}

// Counts of npermut permutations added to res (ncat + 3 positions).
bool between_counts(const int *cat, int ncat, const int *grp, int ngrp,
                    int nrec, int npermut, double *res) {
  const between_work w(ncat, ngrp, nrec);
  compperm::owned_vec V(ncat);  // the observed V, which w.V gives way to
  if (!w.ok() || !V.ok()) return false;
  observed_variance(cat, grp, ncat, ngrp, nrec, w);
  for (int j = 1; j <= ncat; ++j) V[j] = w.V[j];
  const compperm::summary S =
      compperm::summary_stats(w.V.get(), w.f.get(), ncat);
  for (int k = 1; k <= npermut; ++k) {
    permuted_variance(cat, grp, ncat, ngrp, nrec, k, w);
    compperm::count_permutation(V.get(), S, w.V.get(), w.f.get(), ncat, res);
  }
  compperm::mark_undefined(V.get(), S, ncat, res);
  return true;
}

}  // namespace

namespace compperm {

// The sort carries the category codes themselves rather than the positions,
// so shuffled[r + 1] ends as cat[perm(r + 1) - 1] without a gather through
// perm; the exchanges, and so the permutation, are those of getpermutation.
void between_permuted_table(const int *cat, const int *grp, int nrec, int k,
                            tab table, int *shuffled, int *keys) {
  for (int r = 0; r < nrec; ++r) shuffled[r + 1] = cat[r];
  draw_carried(nrec, shuffled, k, keys);
  const int ngrp = static_cast<int>(table[0][0]);
  const int ncat = static_cast<int>(table[1][0]);
  clear_rows(table, ngrp, ncat);
  host::tally(grp, shuffled + 1, nrec, table);
}

}  // namespace compperm

extern "C" {

// max(npermut, 1) rows of ncat values, set; npermut - 1 permutations.
// ncat < 0 is unusable (the output has no size) and writes nothing; ncat = 0
// has nothing to write. Otherwise an NA npermut, bad sizes (ngrp < 1,
// nrec < 1), a code out of range (NA_integer_ included) or storage that
// cannot be obtained set all max(npermut, 1) * ncat positions to NaN.
void testinter1(int *cat, int *ncat, int *grp, int *ngrp, int *nrec,
                int *npermut, double *res) {
  const compperm::call_scope scope;  // one salt and clock for the call
  const int nc = compperm::host::scalar(ncat);
  const int ng = compperm::host::scalar(ngrp);
  const int nr = compperm::host::scalar(nrec);
  const int np = compperm::host::scalar(npermut);
  if (nc <= 0) return;
  const int nrows = np > 1 ? np : 1;
  if (compperm::host::is_na(np) || !records_valid(cat, nc, grp, ng, nr) ||
      !between_rows(cat, nc, grp, ng, nr, nrows, res))
    compperm::host::mark_nan(res, static_cast<index>(nrows) * nc,
                             write_mode::set);
}

// ncat + 3 counts, added to, over npermut permutations. ncat < 0 writes
// nothing, nor does npermut <= 0 (no permutation, nothing to add) unless it
// is NA. Otherwise an NA npermut, bad sizes, codes or storage add NaN to the ncat + 3 positions.
void testinter2(int *cat, int *ncat, int *grp, int *ngrp, int *nrec,
                int *npermut, double *res) {
  const compperm::call_scope scope;  // one salt and clock for the call
  const int nc = compperm::host::scalar(ncat);
  const int ng = compperm::host::scalar(ngrp);
  const int nr = compperm::host::scalar(nrec);
  const int np = compperm::host::scalar(npermut);
  if (nc < 0 || (np <= 0 && !compperm::host::is_na(np))) return;
  if (compperm::host::is_na(np) || !records_valid(cat, nc, grp, ng, nr) ||
      !between_counts(cat, nc, grp, ng, nr, np, res))
    compperm::host::mark_nan(res, compperm::count_output_size(nc),
                             write_mode::add);
}

}  // extern "C"
