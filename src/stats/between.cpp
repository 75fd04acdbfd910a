// Between-group tests on records: the worker behind testinter1, testinter2.
//
// Every record keeps its group; the null model shuffles the category codes
// among all records. The observed group-by-category table has cells
// n(g, j) = #{r : grp[r] = g, cat[r] = j}; permutation k gives record r the
// category of record perm(r + 1) - 1, so every group keeps its number of
// records and every category its number of records. Each table is measured
// by its profile variance V with divisor nrec (and, for testinter2, by the
// statistics T1, T2, T3 of V and the table's own category frequencies).
#include "between.h"

#include "profile_variance.h"
#include "record_tables.h"
#include "../random/permuter.h"
#include "../storage/owned.h"
#include "../storage/sizes.h"
#include "../storage/table_clear.h"

namespace compperm {

namespace {

// Working storage of one call, obtained once: the group table, the variance
// and frequency vectors, the row sums profile_variance needs, and the
// permuted category codes with their sort keys.
struct between_work {
  between_work(int ncat, int ngrp, int nrec, int nkeys)
      : table(ngrp, ncat),
        V(ncat),
        f(ncat),
        rowsum(ngrp),
        shuffled(nrec),
        keys(nkeys) {}
  // The blocks the constructor obtains.
  static void blocks(int ncat, int ngrp, int nrec, int nkeys,
                     storage_tally &t) {
    t.tab(ngrp, ncat);
    t.vec(ncat);
    t.vec(ncat);
    t.vec(ngrp);
    t.intvec(nrec);
    t.intvec(nkeys);
  }
  bool ok() const {
    return table.ok() && V.ok() && f.ok() && rowsum.ok() && shuffled.ok() &&
           keys.ok();
  }
  owned_tab table;
  owned_vec V, f, rowsum;
  owned_intvec shuffled, keys;
};

// V and f of the observed table: tally, then the profile variance.
void observed_variance(const int *cat, const int *grp, int ncat, int ngrp,
                       int nrec, const between_work &w) {
  tally(grp, cat, nrec, w.table.get());
  profile_variance(w.table.get(), ngrp, ncat, nrec, w.V.get(), w.f.get(),
                   w.rowsum.get());
}

// V and f of permutation k, from cleared storage (as if freshly zero-filled).
void permuted_variance(const int *cat, const int *grp, int ncat, int ngrp,
                       int nrec, int k, permuter &src, const between_work &w) {
  between_permuted_table(cat, grp, nrec, k, src, w.table.get(),
                         w.shuffled.get(), w.keys.get());
  w.V.clear();
  w.f.clear();
  profile_variance(w.table.get(), ngrp, ncat, nrec, w.V.get(), w.f.get(),
                   w.rowsum.get());
}

// The observed table (p = 0) and permutations p = 1..npermut, each
// table's V and f added to out whole, then out finished. False when working
// storage cannot be obtained (nothing added) or src says stop (out left
// unfinished).
template <typename Output>
bool run(const design &d, int npermut, permuter &src, Output &out) {
  const between_work w(d.ncat, d.ngrp, d.nrec, key_slots(src, d.nrec));
  if (!w.ok()) return false;
  observed_variance(d.cat, d.grp, d.ncat, d.ngrp, d.nrec, w);
  out.add(0, w.V.get(), w.f.get());
  for (int k = 1; k <= npermut; ++k) {
    if (src.stop()) return false;
    permuted_variance(d.cat, d.grp, d.ncat, d.ngrp, d.nrec, k, src, w);
    out.add(k, w.V.get(), w.f.get());
  }
  return out.finish();
}

}  // namespace

// The source carries the category codes themselves rather than the
// positions, so shuffled[r + 1] ends as cat[perm(r + 1) - 1] without a
// gather through perm.
void between_permuted_table(const int *cat, const int *grp, int nrec, int k,
                            permuter &src, tab table, int *shuffled,
                            int *keys) {
  for (int r = 0; r < nrec; ++r) shuffled[r + 1] = cat[r];
  src.carry(nrec, shuffled, k, 0, keys);
  const int ngrp = static_cast<int>(table[0][0]);
  const int ncat = static_cast<int>(table[1][0]);
  clear_rows(table, ngrp, ncat);
  tally(grp, shuffled + 1, nrec, table);
}

void between_permuted_table(const int *cat, const int *grp, int nrec, int k,
                            tab table, int *shuffled, int *keys) {
  key_sort_permuter src;
  between_permuted_table(cat, grp, nrec, k, src, table, shuffled, keys);
}

bool between_storage(const design &d, const permuter &src, storage_tally &t) {
  between_work::blocks(d.ncat, d.ngrp, d.nrec, key_slots(src, d.nrec), t);
  return true;
}

bool between_test(const design &d, int npermut, permuter &src,
                  rows_accumulator &out) {
  return run(d, npermut, src, out);
}

bool between_test(const design &d, int npermut, permuter &src,
                  counts_accumulator &out) {
  return run(d, npermut, src, out);
}

bool between_test(const design &d, int npermut, permuter &src,
                  observed_accumulator &out) {
  return run(d, npermut, src, out);
}

}  // namespace compperm
