// Shared pieces of the nested-design tests (within groups, and across
// subgroups within groups): the working storage, variance and permutations
// of one group's table, held whole or by its non-zero cells. In both designs
// every group g contributes its per-category profile variance V_g, weighted
// by its share of the records n_g / nrec (outputs.h: add_group).
#ifndef COMPPERM_STATS_NESTED_GROUPS_H
#define COMPPERM_STATS_NESTED_GROUPS_H

#include <cstdint>

#include "compperm.h"
#include "sparse_table.h"
#include "../random/permuter.h"
#include "../storage/owned.h"
#include "../storage/sizes.h"

namespace compperm {

// Working storage of one group whose table is held by its non-zero cells
// (sparse_table.h), sized once for the largest group of the call: its items
// (records, or unit slots) bucketed by the row they feed (members, slots
// 1..maxrows+1, and items from slot 1), the cells of the table (their
// counts of type Count: int from records, std::int64_t from counts), a row
// former (tally and touched), the variance, frequency and row-sum vectors
// and the cells' quotients, and a permutation of the items with its key
// vector. Nothing in it grows with rows x categories.
template <typename Count>
struct sparse_group_work_of {
  sparse_group_work_of(int maxrows, int ncat, int maxitems, int maxcells,
                       int nkeys)
      : members(maxrows + 1), items(maxitems), start(maxrows + 1),
        col(maxcells), count(maxcells), tally(ncat), touched(ncat), v(ncat),
        f(ncat), rowsum(maxrows), quot(maxcells), perm(maxitems),
        keys(nkeys), ncat_(ncat) {}
  // The blocks the constructor obtains.
  static void blocks(int maxrows, int ncat, int maxitems, int maxcells,
                     int nkeys, storage_tally &t) {
    t.intvec(maxrows + 1);
    t.intvec(maxitems);
    t.intvec(maxrows + 1);
    t.intvec(maxcells);
    t.add(static_cast<double>(maxcells) + 1, sizeof(Count), "a group table's cells");
    t.add(static_cast<double>(ncat) + 1, sizeof(Count), "a vector of counts");
    t.intvec(ncat);
    t.vec(ncat);
    t.vec(ncat);
    t.vec(maxrows);
    t.vec(maxcells);
    t.intvec(maxitems);
    t.intvec(nkeys);
  }
  bool ok() const {
    return members.ok() && items.ok() && start.ok() && col.ok() &&
           count.ok() && tally.ok() && touched.ok() && v.ok() && f.ok() &&
           rowsum.ok() && quot.ok() && perm.ok() && keys.ok();
  }
  // An empty former over tally and touched (they are left empty by every
  // row_emit, and start so).
  row_former_of<Count> former() const {
    return row_former_of<Count>{tally.get(), touched.get() + 1, 0, ncat_};
  }
  owned_intvec members, items;
  owned_intvec start, col;
  owned_slots<Count> count, tally;
  owned_intvec touched;
  owned_vec v, f, rowsum, quot;
  owned_intvec perm, keys;

 private:
  int ncat_;
};
using sparse_group_work = sparse_group_work_of<int>;

// Whether a group's table of rows x ncat cells is held whole rather than by
// its non-zero cells: when the whole table takes at most
// whole_slots_per_item (sparse_table.h) slots per item bounding its
// non-zero cells (the group's records, or its units' cells), so that a
// whole table, sized for the largest such group, stays within a small
// multiple of the records. A dense table is then filled by plain additions
// into its cells and its variance taken column by column
// (profile_variance.h), which the cells' bookkeeping only slows down; the
// two give the same sums bit for bit.
inline bool whole_table_pays(int rows, int ncat, int items) {
  return static_cast<long long>(rows) * ncat <=
         whole_slots_per_item * static_cast<long long>(items);
}

// A whole table of rows x ncat reals for the groups that take the whole
// path, sized for the largest of them (at least one row, so that a call
// without such groups obtains a table of one row).
struct whole_group_work {
  whole_group_work(int maxrows, int ncat) : table(maxrows < 1 ? 1 : maxrows, ncat) {}
  static void blocks(int maxrows, int ncat, storage_tally &t) {
    t.tab(maxrows < 1 ? 1 : maxrows, ncat);
  }
  bool ok() const { return table.ok(); }
  owned_tab table;
};

// Profile variance of the first nrow rows of t over total records into w.v
// and w.f (both cleared first); w.rowsum is working storage.
void whole_group_variance(const owned_vec &v, const owned_vec &f,
                          const owned_vec &rowsum, tab t, int nrow, int ncat,
                          std::int64_t total);
template <typename Count>
void whole_group_variance(const sparse_group_work_of<Count> &w, tab t,
                          int nrow, int ncat, std::int64_t total) {
  whole_group_variance(w.v, w.f, w.rowsum, t, nrow, ncat, total);
}

// Items 0..n-1 bucketed by their row row[i] in 1..nrow: members and items
// as bucket_by_group leaves them.
void bucket_items(const owned_intvec &members, const owned_intvec &items,
                  const int *row, int n, int nrow);
template <typename Count>
void bucket_items(const sparse_group_work_of<Count> &w, const int *row, int n,
                  int nrow) {
  bucket_items(w.members, w.items, row, n, nrow);
}

// Profile variance of the table in w (rows 1..nrow, cells from slot 1 of
// w.col and w.count) over total records: V_g into w.v and f_g into w.f
// (both cleared first), bit for bit that of the whole table.
template <typename Count>
void group_variance(const sparse_group_work_of<Count> &w, int nrow, int ncat,
                    std::int64_t total) {
  w.v.clear();
  w.f.clear();
  sparse_profile_variance(w.start.get(), w.col.get() + 1, w.count.get() + 1,
                          nrow, ncat, total, w.v.get(), w.f.get(),
                          w.rowsum.get(), w.quot.get() + 1);
}

// Draws permutation p of stream g of src, a permutation of 1..len, into
// perm (perm[0] is set to len; the block has room for the largest group):
// for the key sort, the seeded draw of getpermutation.
void draw_group_permutation(const owned_intvec &perm, const owned_intvec &keys,
                            int len, int p, int g, permuter &src);
template <typename Count>
void draw_group_permutation(const sparse_group_work_of<Count> &w, int len,
                            int p, int g, permuter &src) {
  draw_group_permutation(w.perm, w.keys, len, p, g, src);
}

// One group g of n items (its records, or its units) in rows 1..rows of
// its table: the observed table (p = 0) and permutations p = 1..npermut of
// the items, drawn from src as permutation p of stream g, each table's V_g
// and f_g added to out with the group's total records. The table is held
// whole in t where whole_table_pays(rows, ncat, bound), bound being the
// items that bound its non-zero cells, and by its cells in w otherwise (the
// items bucketed by their row row[k] first). fill_whole(perm) fills rows
// 1..rows of t, fill_cells(perm) the cells of w, perm being null for the
// observed table and the permutation in w.perm otherwise. False when src
// says to stop before a permutation.
template <typename Work, typename Output, typename FillWhole,
          typename FillCells>
bool run_group(const Work &w, tab t, const int *row, int n, int rows,
               int ncat, int bound, std::int64_t total, int g, int npermut,
               permuter &src, Output &out, FillWhole fill_whole,
               FillCells fill_cells) {
  const bool whole = whole_table_pays(rows, ncat, bound);
  if (!whole) bucket_items(w, row, n, rows);
  for (int p = 0; p <= npermut; ++p) {
    const int *perm = nullptr;
    if (p >= 1) {
      if (src.stop()) return false;
      draw_group_permutation(w, n, p, g, src);
      perm = w.perm.get();
    }
    if (whole) {
      fill_whole(perm);
      whole_group_variance(w, t, rows, ncat, total);
    } else {
      fill_cells(perm);
      group_variance(w, rows, ncat, total);
    }
    out.add_group(p, w.v.get(), w.f.get(), total);
  }
  return true;
}

}  // namespace compperm

#endif
