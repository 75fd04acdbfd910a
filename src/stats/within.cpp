// Within-group tests: the worker behind testwithin1 and testwithin2.
//
// For every group g the records form a units-by-categories count table,
// held by its non-zero cells (a unit holds a handful of records), or whole
// where that takes at most four cells per record (whole_table_pays); its
// per-category profile variance V_g, weighted by the group's share of the
// records n_g / nrec, is pooled over the groups in increasing g. The null
// model shuffles the category labels among the records of each group: every
// record keeps its unit, every unit its number of records, every group its
// category counts. Permutation p of every group is drawn with the number p
// (it restarts at 1 in each group).
#include "within.h"

#include "nested_groups.h"
#include "../order/bucket.h"
#include "../order/levels.h"
#include "../storage/owned.h"
#include "../storage/table_clear.h"

namespace compperm {

namespace {

// The records bucketed by group, each group's records in record order:
// group g holds positions start[g] .. start[g+1]-1 of cat and level, where
// cat is the record's category and level the record's unit level, numbered
// within its group by first occurrence (1..nlevel[g]), or by increasing
// unit code with by_code (design.h: units_by_code; distinct is then its
// working storage).
struct grouped_records {
  grouped_records(int nrec, int ngrp, int nunit, bool by_code)
      : start(ngrp + 1),
        cat(nrec),
        level(nrec),
        nlevel(ngrp),
        seen(nunit),
        order(nrec),
        distinct(by_code ? nunit : 0) {}
  static void blocks(int nrec, int ngrp, int nunit, bool by_code,
                     storage_tally &t) {
    t.intvec(ngrp + 1);
    t.intvec(nrec);
    t.intvec(nrec);
    t.intvec(ngrp);
    t.intvec(nunit);
    t.intvec(nrec);
    t.intvec(by_code ? nunit : 0);
  }
  bool ok() const {
    return start.ok() && cat.ok() && level.ok() && nlevel.ok() && seen.ok() &&
           order.ok() && distinct.ok();
  }
  owned_intvec start, cat, level, nlevel;
  owned_intvec seen, order, distinct;  // preparation only
};

// Buckets the records in one stable pass and numbers each group's units by
// first occurrence through a unit-indexed table: linear in nrec + ngrp (by
// increasing code with by_code, at the cost of sorting each group's
// distinct units).
// A group's table then needs exactly nlevel[g] rows, which under the
// design's contract (a unit's records share one group) is the number of
// units of g; on any data every level names a row. Returns the largest
// nlevel and the largest group size through the last two arguments.
void group_records(const int *cat, const int *grp, const int *unit, int nrec,
                   int ngrp, bool by_code, const grouped_records &d,
                   int &maxlevels, int &maxsize) {
  int *order = d.order.get() + 1;
  int *start = d.start.get();
  bucket_by_group(grp, nrec, ngrp, start, order);
  for (int pos = 0; pos < nrec; ++pos) {
    d.cat[pos + 1] = cat[order[pos]];
    order[pos] = unit[order[pos]];  // from now on the unit codes, grouped
  }
  maxlevels = 0;
  maxsize = 0;
  for (int g = 1; g <= ngrp; ++g) {
    const int first = start[g], size = start[g + 1] - first;
    int *level = d.level.get() + 1 + first;
    const int k =
        by_code ? levels_by_code(order + first, size, level, d.seen.get(),
                                 d.distinct.get() + 1)
                : levels_by_table(order + first, size, level, d.seen.get());
    d.nlevel[g] = k;
    if (k > maxlevels) maxlevels = k;
    if (size > maxsize) maxsize = size;
  }
}

// Table of one group, held by its non-zero cells: row i gathers the
// categories of the records bucketed into it (unit level i), record k
// bringing C_k, or, with a permutation, C_{perm(k+1)-1}: the record at k
// keeps its unit and takes the category of the record at position perm(k+1)
// of the group.
void fill_records(const sparse_group_work &w, int rows, const int *C,
                  const int *perm) {
  row_former r = w.former();
  const int *members = w.members.get();
  const int *items = w.items.get() + 1;
  int *start = w.start.get();
  int *col = w.col.get() + 1;
  int *count = w.count.get() + 1;
  int at = 0;
  for (int i = 1; i <= rows; ++i) {
    for (int q = members[i]; q < members[i + 1]; ++q) {
      const int k = items[q];
      row_add(r, perm == nullptr ? C[k] : C[perm[k + 1] - 1], 1);
    }
    start[i] = at;
    at += row_emit(r, col + at, count + at);
  }
  start[rows + 1] = at;
}

// Whole table of one group (a group where whole_table_pays): rows
// 1..rows cleared, then cell (L_k, C_k) grows by 1.0 for k = 0..n-1, or,
// with a permutation, cell (L_k, C_{perm(k+1)-1}), as in fill_records.
void fill_whole(tab t, int rows, int ncat, const int *L, const int *C,
                const int *perm, int n) {
  clear_rows(t, rows, ncat);
  if (perm == nullptr) {
    for (int k = 0; k < n; ++k) t[L[k]][C[k]] += 1.0;
  } else {
    for (int k = 0; k < n; ++k) t[L[k]][C[perm[k + 1] - 1]] += 1.0;
  }
}

// The most rows of a group whose table is held whole (0 if none is).
int most_whole_rows(const grouped_records &r, int ngrp, int ncat) {
  int most = 0;
  for (int g = 1; g <= ngrp; ++g) {
    const int ng = r.start[g + 1] - r.start[g], rows = r.nlevel[g];
    if (ng > 0 && whole_table_pays(rows, ncat, ng) && rows > most) most = rows;
  }
  return most;
}

// Every group g = 1..ngrp in turn, inside it the observed table (p = 0)
// and permutations p = 1..npermut, each table's V_g and f_g added to out
// with the group's n_g records. A group that no record carries is skipped:
// it has no table and draws no permutation. All working storage is obtained
// before the first table; false when it cannot be.
template <typename Output>
bool run(const design &d, int npermut, permuter &src, Output &out) {
  const int ncat = d.ncat;
  grouped_records r(d.nrec, d.ngrp, d.nunit, d.units_by_code);
  if (!r.ok()) return false;
  int maxlevels = 0, maxsize = 0;
  group_records(d.cat, d.grp, d.unit, d.nrec, d.ngrp, d.units_by_code, r,
                maxlevels, maxsize);
  const sparse_group_work w(maxlevels, ncat, maxsize, maxsize,
                            key_slots(src, maxsize));
  const whole_group_work whole(most_whole_rows(r, d.ngrp, ncat), ncat);
  // (within_storage lists these blocks: keep the two in step.)
  if (!w.ok() || !whole.ok()) return false;
  const tab t = whole.table.get();
  for (int g = 1; g <= d.ngrp; ++g) {
    const int first = r.start[g], ng = r.start[g + 1] - first;
    if (ng == 0) continue;
    const int *L = r.level.get() + 1 + first;
    const int *C = r.cat.get() + 1 + first;
    const int rows = r.nlevel[g];
    if (!run_group(
            w, t, L, ng, rows, ncat, ng, ng, g, npermut, src, out,
            [&](const int *perm) { fill_whole(t, rows, ncat, L, C, perm, ng); },
            [&](const int *perm) { fill_records(w, rows, C, perm); }))
      return false;
  }
  return out.finish();
}

}  // namespace

bool within_storage(const design &d, const permuter &src, storage_tally &t) {
  grouped_records::blocks(d.nrec, d.ngrp, d.nunit, d.units_by_code, t);
  grouped_records r(d.nrec, d.ngrp, d.nunit, d.units_by_code);
  if (!r.ok()) return false;
  int maxlevels = 0, maxsize = 0;
  group_records(d.cat, d.grp, d.unit, d.nrec, d.ngrp, d.units_by_code, r,
                maxlevels, maxsize);
  sparse_group_work::blocks(maxlevels, d.ncat, maxsize, maxsize,
                            key_slots(src, maxsize), t);
  whole_group_work::blocks(most_whole_rows(r, d.ngrp, d.ncat), d.ncat, t);
  return true;
}

bool within_test(const design &d, int npermut, permuter &src,
                 rows_accumulator &out) {
  return run(d, npermut, src, out);
}

bool within_test(const design &d, int npermut, permuter &src,
                 counts_accumulator &out) {
  return run(d, npermut, src, out);
}

bool within_test(const design &d, int npermut, permuter &src,
                 observed_accumulator &out) {
  return run(d, npermut, src, out);
}

}  // namespace compperm
