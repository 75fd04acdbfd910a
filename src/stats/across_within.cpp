// Across-within tests: the worker behind testacrosswithin1 and
// testacrosswithin2.
//
// Units are nested in subgroups, subgroups in groups. For every group g the
// counts of its units are pooled by subgroup into a subgroups-by-categories
// table (units and tables held by their non-zero cells, a table whole where
// that takes at most four cells per cell of its units: whole_table_pays);
// its per-category profile variance V_g, weighted by the group's share of
// the records n_g / nrec, is pooled over the groups in increasing g. The null model deals the whole units of each group out at random among
// the subgroup slots of that group: every unit keeps its records, every
// subgroup its number of units. Permutation p of every group is drawn with
// the number p (it restarts at 1 in each group).
//
// The units come either from records, tallied here into their non-zero
// cells (int counts), or as those cells themselves (unit_cells.h: 64-bit
// counts, no records formed); both then run the same grouping, dealing
// and measuring, so the cells of a design give, bit for bit, what its
// records give.
//
// A group's table held whole is dealt as integers and measured from them
// (count_variance.h), with what its permutations cannot change formed once
// for the group: its units' rows, and the quotients x / n_g of the counts
// its cells can hold where that list is no longer than the table.
#include "across_within.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "count_variance.h"
#include "level_moments.h"
#include "nested_groups.h"
#include "record_tables.h"
#include "unit_cells.h"
#include "../order/bucket.h"
#include "../order/levels.h"
#include "../storage/owned.h"
#include "../storage/sizes.h"

namespace compperm {

namespace {

// The units and their counts, as the grouping below reads them. Cell
// (u, j) counts the records of unit u with category j; the units' counts
// are held by their non-zero cells (sparse_table.h: unit u has cells
// start[u] .. start[u+1]-1 of col and count, from 0). group[u] and sub[u]
// (slots 1..nunit) are unit u's group and subgroup (group 0 for a unit
// code without records), nrecs[g] (slots 1..ngrp) the records of group g.
template <typename Count>
struct units_view {
  const int *start, *col;
  const Count *count;
  const int *group, *sub;
  const std::int64_t *nrecs;
};

// The units of records, tallied: a unit's group and subgroup are those of
// its last record in record order, and nrecs[g] counts the records whose
// group code is g.
struct record_units {
  record_units(int nrec, int nunit, int ncat, int ngrp)
      : start(nunit + 1), col(nrec), count(nrec), group(nunit), sub(nunit),
        nrecs(ngrp), order(nrec), tally(ncat), touched(ncat) {}
  static void blocks(int nrec, int nunit, int ncat, int ngrp,
                     storage_tally &t) {
    t.intvec(nunit + 1);
    t.intvec(nrec);
    t.intvec(nrec);
    t.intvec(nunit);
    t.intvec(nunit);
    t.add(static_cast<double>(ngrp) + 1, sizeof(std::int64_t), "the groups' totals");
    t.intvec(nrec);
    t.intvec(ncat);
    t.intvec(ncat);
  }
  bool ok() const {
    return start.ok() && col.ok() && count.ok() && group.ok() && sub.ok() &&
           nrecs.ok() && order.ok() && tally.ok() && touched.ok();
  }
  units_view<int> view() const {
    return {start.get(), col.get() + 1, count.get() + 1, group.get(),
            sub.get(), nrecs.get()};
  }
  owned_intvec start, col, count, group, sub;
  owned_slots<std::int64_t> nrecs;
  owned_intvec order, tally, touched;  // preparation only
};

// One pass over the records sets the maps and totals, one bucketing forms
// the units' cells: linear in nrec + nunit.
void tally_units(const int *cat, const int *grp, const int *sub,
                 const int *unit, int nrec, int nunit, int ncat,
                 const record_units &d) {
  for (int r = 0; r < nrec; ++r) {
    const int u = unit[r];
    d.group[u] = grp[r];
    d.sub[u] = sub[r];
    ++d.nrecs[grp[r]];
  }
  row_former former{d.tally.get(), d.touched.get() + 1, 0, ncat};
  unit_rows(cat, unit, nrec, nunit, d.start.get(), d.col.get() + 1,
            d.count.get() + 1, d.order.get() + 1, former);
}

// The units given by their cells, indexed by unit (unit_cells.h): a unit's
// group and subgroup as given (group 0 for a unit without cells, as a unit
// code no record carries), nrecs[g] the counts of group g's units.
struct cell_units {
  explicit cell_units(const cells_design &d)
      : start(d.nunit + 1), count(d.ncell), group(d.nunit), sub(d.nunit),
        nrecs(d.ngrp) {}
  static void blocks(const cells_design &d, storage_tally &t) {
    t.intvec(d.nunit + 1);
    t.add(static_cast<double>(d.ncell) + 1, sizeof(std::int64_t),
          "the counts of the units' cells");
    t.intvec(d.nunit);
    t.intvec(d.nunit);
    t.add(static_cast<double>(d.ngrp) + 1, sizeof(std::int64_t), "the groups' totals");
  }
  bool ok() const {
    return start.ok() && count.ok() && group.ok() && sub.ok() && nrecs.ok();
  }
  units_view<std::int64_t> view(const cells_design &d) const {
    return {start.get(), d.cat, count.get(), group.get(), sub.get(),
            nrecs.get()};
  }
  owned_intvec start;
  owned_slots<std::int64_t> count;
  owned_intvec group, sub;
  owned_slots<std::int64_t> nrecs;
};

void index_units(const cells_design &d, const cell_units &u) {
  index_cells(d, u.start.get(), u.count.get(), u.group.get());
  for (int v = 1; v <= d.nunit; ++v) {
    u.sub[v] = d.sub[v - 1];
    for (int q = u.start[v]; q < u.start[v + 1]; ++q)
      u.nrecs[u.group[v]] += u.count[q];
  }
}

// The units of group g, in increasing unit code, are units[start_g[g] ..
// start_g[g+1]-1], and level gives each of them its subgroup level within
// the group, numbered by first occurrence in that order (1..nlevel[g]).
struct grouped_units {
  grouped_units(int nunit, int ngrp, int nsub)
      : start_g(ngrp + 1), units(nunit), level(nunit), nlevel(ngrp),
        subs(nunit), seen(nsub) {}
  static void blocks(int nunit, int ngrp, int nsub, storage_tally &t) {
    t.intvec(ngrp + 1);
    t.intvec(nunit);
    t.intvec(nunit);
    t.intvec(ngrp);
    t.intvec(nunit);
    t.intvec(nsub);
  }
  bool ok() const {
    return start_g.ok() && units.ok() && level.ok() && nlevel.ok() &&
           subs.ok() && seen.ok();
  }
  owned_intvec start_g, units, level, nlevel;
  owned_intvec subs, seen;  // preparation only
};

// The number of cells of the m units of a group (a bound on the non-zero
// cells of its subgroup table).
template <typename Count>
int group_cell_count(const units_view<Count> &u, const int *units, int m) {
  int cells = 0;
  for (int k = 0; k < m; ++k) cells += u.start[units[k] + 1] - u.start[units[k]];
  return cells;
}

// One stable pass buckets the units by group (so each group's units come
// in increasing unit code), and a subgroup-indexed table numbers each
// group's subgroups: linear in nunit + ngrp. A group's table then needs
// exactly nlevel[g] rows, which under the design's contract (a unit's
// records share one subgroup and group, a subgroup's records one group) is
// its number of subgroups; on any data every level names a row and every
// row holds at least one unit. Returns the largest nlevel, the largest
// number of units of a group and the largest number of cells of a group's
// units (a bound on the cells of its table).
template <typename Count>
void group_units(const units_view<Count> &u, int nunit, int ngrp,
                 const grouped_units &d, int &maxlevels, int &maxunits,
                 int &maxcells) {
  int *units = d.units.get() + 1;
  int *start = d.start_g.get();
  bucket_by_group(u.group + 1, nunit, ngrp, start, units);
  const int placed = start[ngrp + 1];
  for (int pos = 0; pos < placed; ++pos) {
    units[pos] += 1;  // item i is unit code i + 1
    d.subs[pos + 1] = u.sub[units[pos]];
  }
  maxlevels = 0;
  maxunits = 0;
  maxcells = 0;
  for (int g = 1; g <= ngrp; ++g) {
    const int first = start[g], m = start[g + 1] - first;
    const int k = levels_by_table(d.subs.get() + 1 + first, m,
                                  d.level.get() + 1 + first, d.seen.get());
    d.nlevel[g] = k;
    if (k > maxlevels) maxlevels = k;
    if (m > maxunits) maxunits = m;
    const int cells = group_cell_count(u, units + first, m);
    if (cells > maxcells) maxcells = cells;
  }
}

// The cells of one group's units, k = 0..m-1 (the unit units[k]), copied
// into slot k + 1 of a compact block so that the permutations read them
// from one short run rather than from rows scattered over all the units:
// unit k has cells start[k+1] .. start[k+2]-1 of col and count (from 0).
template <typename Count>
struct group_cells {
  group_cells(int maxunits, int maxcells)
      : start(maxunits + 1), col(maxcells), count(maxcells) {}
  static void blocks(int maxunits, int maxcells, storage_tally &t) {
    t.intvec(maxunits + 1);
    t.intvec(maxcells);
    t.add(static_cast<double>(maxcells) + 1, sizeof(Count), "a group's unit cells");
  }
  bool ok() const { return start.ok() && col.ok() && count.ok(); }
  owned_intvec start, col;
  owned_slots<Count> count;  // from slot 1
};

template <typename Count>
void copy_unit_cells(const group_cells<Count> &c, const units_view<Count> &u,
                     const int *units, int m) {
  int *col = c.col.get() + 1;
  Count *count = c.count.get() + 1;
  int at = 0;
  for (int k = 0; k < m; ++k) {
    c.start[k + 1] = at;
    for (int q = u.start[units[k]]; q < u.start[units[k] + 1]; ++q) {
      col[at] = u.col[q];
      count[at] = u.count[q];
      ++at;
    }
  }
  c.start[m + 1] = at;
}

// Subgroup table of one group, held by its non-zero cells: row s gathers
// the cells of the units of the slots bucketed into it (subgroup level s),
// slot k bringing unit k of the group, or, with a permutation, unit
// perm(k+1) - 1: slot k keeps its subgroup level and takes the whole unit
// drawn for it.
template <typename Count>
void fill_units(const sparse_group_work_of<Count> &w,
                const group_cells<Count> &c, int rows, const int *perm) {
  row_former_of<Count> r = w.former();
  const int *members = w.members.get();
  const int *items = w.items.get() + 1;
  const int *ustart = c.start.get() + 1;
  const int *ucol = c.col.get() + 1;
  const Count *ucount = c.count.get() + 1;
  int *start = w.start.get();
  int *col = w.col.get() + 1;
  Count *count = w.count.get() + 1;
  int at = 0;
  for (int s = 1; s <= rows; ++s) {
    for (int q = members[s]; q < members[s + 1]; ++q) {
      const int k = items[q];
      const int v = perm == nullptr ? k : perm[k + 1] - 1;
      for (int e = ustart[v]; e < ustart[v + 1]; ++e)
        row_add(r, ucol[e], ucount[e]);
    }
    start[s] = at;
    at += row_emit(r, col + at, count + at);
  }
  start[rows + 1] = at;
}

// A group's units are also laid out whole, as rows of count_stride(ncat)
// integers, when that takes at most whole_slots_per_item slots per cell of
// theirs (as in the across test): most units then hold most categories, and
// adding whole rows four lanes at a time is quicker than following cells.
bool whole_units_pay(int m, int ncat, int cells) {
  const long long slots = static_cast<long long>(m) * count_stride(ncat);
  return slots <= whole_slots_per_item * static_cast<long long>(cells) &&
         slots < INT_MAX;
}

// Working storage of the groups whose subgroup table is held whole, sized
// for the largest of them: the table as integers (rows of
// count_stride(ncat)), the table as reals, and the group's units as whole
// rows where whole_units_pay. Every block has at least one slot or row.
template <typename Count>
struct whole_tables {
  whole_tables(int maxrows, int ncat, int maxunitslots)
      : counts(std::max<long long>(
            1, static_cast<long long>(maxrows) * count_stride(ncat))),
        units(std::max(1, maxunitslots)),
        table(std::max(1, maxrows), ncat) {}
  static void blocks(int maxrows, int ncat, int maxunitslots,
                     storage_tally &t) {
    t.add(std::max<double>(1, static_cast<double>(maxrows) * count_stride(ncat)) + 1,
          sizeof(Count), "a group's subgroup table (categories padded to a multiple of 4)");
    t.add(static_cast<double>(std::max(1, maxunitslots)) + 1, sizeof(Count),
          "a group's units laid out whole (categories padded to a multiple of 4)");
    t.tab(std::max(1, maxrows), ncat);
  }
  bool ok() const { return counts.ok() && units.ok() && table.ok(); }
  owned_slots<Count> counts, units;  // from slot 1
  owned_tab table;
};

// The sizes whole_tables needs: the most rows of a group whose subgroup
// table is held whole, and the most slots of its units laid out whole (0
// where there are none). The integer table of rows x count_stride(ncat)
// slots is at most rows x ncat + 3 x rows, itself bounded by
// whole_slots_per_item slots per cell of the group's units.
template <typename Count>
void whole_sizes(const units_view<Count> &u, const grouped_units &d, int ngrp,
                 int ncat, int &maxrows, int &maxunitslots) {
  maxrows = 0;
  maxunitslots = 0;
  for (int g = 1; g <= ngrp; ++g) {
    const int first = d.start_g[g], m = d.start_g[g + 1] - first;
    const int rows = d.nlevel[g];
    if (m == 0) continue;
    const int cells = group_cell_count(u, d.units.get() + 1 + first, m);
    if (!whole_table_pays(rows, ncat, cells)) continue;
    maxrows = std::max(maxrows, rows);
    if (whole_units_pay(m, ncat, cells))
      maxunitslots = std::max(maxunitslots, m * count_stride(ncat));
  }
}

// Unit k = 0..m-1 of the group's cells as a whole row of stride integers
// from slot k * stride of rows (the spare columns zero).
template <typename Count>
void lay_out_group_units(const group_cells<Count> &c, int m, int stride,
                         Count *rows) {
  const int *ustart = c.start.get() + 1;
  const int *ucol = c.col.get() + 1;
  const Count *ucount = c.count.get() + 1;
  const long long slots = static_cast<long long>(m) * stride;
  for (long long q = 0; q < slots; ++q) rows[q] = 0;
  for (int k = 0; k < m; ++k)
    for (int e = ustart[k]; e < ustart[k + 1]; ++e)
      rows[static_cast<long long>(k) * stride + (ucol[e] - 1)] = ucount[e];
}

// dst[0..3] += src[0..3]; the rows lie in different blocks, and four lanes
// at a time is what the compiler turns into one vector addition.
template <typename Count>
inline void add4(Count *__restrict dst, const Count *__restrict src) {
  for (int l = 0; l < 4; ++l) dst[l] += src[l];
}

// Whole subgroup table of one group (a group where whole_table_pays), as
// integers: slot k adds unit k, or, with a permutation, unit perm(k+1) - 1,
// to row S_k of w.counts (rows of count_stride(ncat), zero on entry: the
// measure leaves them so), as in fill_units, from the units' whole rows
// when units is not null, from their cells otherwise. Integer sums are
// exact in any order, so the table holds what adding the counts as reals
// gives.
template <typename Count>
void deal_whole(const whole_tables<Count> &w, const group_cells<Count> &c,
                const Count *units, int ncat, const int *S, const int *perm,
                int m) {
  const int stride = count_stride(ncat);
  Count *counts = w.counts.get() + 1;
  const int *ustart = c.start.get() + 1;
  const int *ucol = c.col.get() + 1;
  const Count *ucount = c.count.get() + 1;
  for (int k = 0; k < m; ++k) {
    const int v = perm == nullptr ? k : perm[k + 1] - 1;
    Count *row = counts + static_cast<long long>(S[k] - 1) * stride;
    if (units != nullptr) {
      const Count *src = units + static_cast<long long>(v) * stride;
      for (int q = 0; q < stride; q += 4) add4(row + q, src + q);
      continue;
    }
    for (int e = ustart[v]; e < ustart[v + 1]; ++e)
      row[ucol[e] - 1] += ucount[e];
  }
}

// The largest category total of a group's m units (their cells in c),
// summed in scratch (ncat reals, zero on entry and on return): no cell of
// the group's table exceeds it.
template <typename Count>
double largest_group_total(const group_cells<Count> &c, int m, int ncat,
                           double *scratch) {
  const int *ucol = c.col.get() + 1;
  const Count *ucount = c.count.get() + 1;
  for (int e = 0; e < c.start[m + 1]; ++e)
    scratch[ucol[e]] += static_cast<double>(ucount[e]);
  return take_largest_total(scratch, ncat);
}

// The same from the units' view, for the sizes: units[0..m-1] of u.
template <typename Count>
double largest_group_total(const units_view<Count> &u, const int *units, int m,
                           int ncat, double *scratch) {
  for (int k = 0; k < m; ++k)
    for (int q = u.start[units[k]]; q < u.start[units[k] + 1]; ++q)
      scratch[u.col[q]] += static_cast<double>(u.count[q]);
  return take_largest_total(scratch, ncat);
}

// The longest list of quotients (count_variance.h) a group whose table is
// held whole needs: its category totals bound its cells, its records
// divide them.
template <typename Count>
int longest_quotients(const units_view<Count> &u, const grouped_units &d,
                      int ngrp, int ncat, double *scratch) {
  int longest = 0;
  for (int g = 1; g <= ngrp; ++g) {
    const int first = d.start_g[g], m = d.start_g[g + 1] - first;
    const int *units = d.units.get() + 1 + first;
    if (m == 0 || !whole_table_pays(d.nlevel[g], ncat, group_cell_count(u, units, m)))
      continue;
    const int limit = quotient_limit(largest_group_total(u, units, m, ncat, scratch),
                                     d.nlevel[g], ncat);
    if (limit > longest) longest = limit;
  }
  return longest;
}

// The effects of the subgroups, where a run forms them (level_moments.h,
// its levels the subgroup codes), with working storage obtained once per
// call for the largest group: the subgroup code of each row of the group's
// table, the records of each of its units (their sizes), and the records
// dealt to each row. Nothing is obtained without the effects (a negative
// size).
struct subgroup_effects {
  subgroup_effects(level_moments *m, int maxlevels, int maxunits)
      : moments(m), code(m != nullptr ? maxlevels : -1),
        size(m != nullptr ? maxunits : -1), total(m != nullptr ? maxlevels : -1) {}
  bool ok() const {
    return moments == nullptr || (code.ok() && size.ok() && total.ok());
  }
  level_moments *moments;
  owned_slots<int> code;             // row s's subgroup code at code[s]
  owned_slots<std::int64_t> size;    // unit k's records at size[k + 1]
  owned_slots<std::int64_t> total;   // row s's records at total[s]
};

// For group g (its m units, their cells in c, unit k in row S[k]): each
// row's subgroup code (that of the units of its slots) and each unit's
// records, before the group's tables.
template <typename Count>
void group_effects_setup(const subgroup_effects &e, const units_view<Count> &u,
                         const int *units, const group_cells<Count> &c,
                         const int *S, int m) {
  const Count *ucount = c.count.get() + 1;
  for (int k = 0; k < m; ++k) {
    e.code[S[k]] = u.sub[units[k]];
    std::int64_t n = 0;
    for (int q = c.start[k + 1]; q < c.start[k + 2]; ++q) n += ucount[q];
    e.size[k + 1] = n;
  }
}

// The records dealt to each of rows 1..rows: slot k (in row S[k]) holds
// unit k, or unit perm[k + 1] - 1 with a permutation; each unit's size
// added once.
void row_totals(const subgroup_effects &e, const int *S, const int *perm,
                int m, int rows) {
  for (int s = 1; s <= rows; ++s) e.total[s] = 0;
  for (int k = 0; k < m; ++k)
    e.total[S[k]] += e.size[(perm == nullptr ? k : perm[k + 1] - 1) + 1];
}

// The rows of a whole group table (integers, rows of stride, from row 1 at
// counts) to the effects, observed (perm null) or permuted.
template <typename Count>
void whole_moments(const subgroup_effects &e, const Count *counts, int stride,
                   const int *S, const int *perm, int m, int rows) {
  row_totals(e, S, perm, m, rows);
  for (int s = 1; s <= rows; ++s) {
    const Count *row = counts + static_cast<long long>(s - 1) * stride;
    if (perm == nullptr) e.moments->observe(e.code[s], row, e.total[s]);
    else e.moments->add(e.code[s], row, e.total[s]);
  }
}

// The same for a group table held by its cells (w, as fill_units leaves
// it: row s has cells start[s] .. start[s+1]-1 of col and count, from 1).
template <typename Count>
void cell_moments(const subgroup_effects &e, const sparse_group_work_of<Count> &w,
                  const int *S, const int *perm, int m, int rows) {
  row_totals(e, S, perm, m, rows);
  const int *start = w.start.get();
  const int *col = w.col.get() + 1;
  const Count *count = w.count.get() + 1;
  for (int s = 1; s <= rows; ++s) {
    if (perm == nullptr)
      e.moments->observe_cells(e.code[s], col, count, start[s], start[s + 1], e.total[s]);
    else
      e.moments->add_cells(e.code[s], col, count, start[s], start[s + 1], e.total[s]);
  }
}

// One group whose table is held whole: the observed table (p = 0) and
// permutations p = 1..npermut of its m units, drawn as run_group
// (nested_groups.h) draws them, each dealt into the integer table and
// measured from it (count_variance.h), V_g and f_g added to out with the
// group's ng records: what run_group's whole tables give, bit for bit.
// Where e.moments is not null each table feeds the effects first. False
// when src says to stop before a permutation.
template <typename Count, typename Output>
bool run_whole_group(const sparse_group_work_of<Count> &w,
                     const whole_tables<Count> &whole, const group_cells<Count> &c,
                     const Count *rowsof, const double *quotient, const int *S,
                     int m, int rows, int ncat, std::int64_t ng, int g,
                     int npermut, permuter &src, Output &out,
                     const subgroup_effects &e) {
  const int stride = count_stride(ncat);
  for (int p = 0; p <= npermut; ++p) {
    const int *perm = nullptr;
    if (p >= 1) {
      if (src.stop()) return false;
      draw_group_permutation(w, m, p, g, src);
      perm = w.perm.get();
    }
    deal_whole(whole, c, rowsof, ncat, S, perm, m);
    if (e.moments != nullptr)
      whole_moments(e, whole.counts.get() + 1, stride, S, perm, m, rows);
    count_variance(whole.counts.get() + 1, stride, rows, ncat, ng, quotient,
                   whole.table.get(), w.v.get(), w.f.get(), w.rowsum.get());
    out.add_group(p, w.v.get(), w.f.get(), ng);
  }
  return true;
}

// Every group g = 1..ngrp in turn, inside it the observed subgroup table
// (p = 0) and permutations p = 1..npermut of its units, each table's V_g and
// f_g added to out with the group's n_g records: the one grouping, dealing
// and measuring of both the records and the cells. A group that no unit
// belongs to (which, under the contract, no record carries) is skipped: it
// has no table and draws no permutation. All working storage is obtained
// before the first table; false when it cannot be. Where moments is not
// null (its levels the subgroup codes) the same tables feed the effects.
template <typename Count, typename Output>
bool deal_and_measure(const units_view<Count> &u, int ncat, int ngrp,
                      int nsub, int nunit, int npermut, permuter &src,
                      Output &out, level_moments *moments) {
  grouped_units gu(nunit, ngrp, nsub);
  if (!gu.ok()) return false;
  int maxlevels = 0, maxunits = 0, maxcells = 0;
  group_units(u, nunit, ngrp, gu, maxlevels, maxunits, maxcells);
  const sparse_group_work_of<Count> w(maxlevels, ncat, maxunits, maxcells,
                                      key_slots(src, maxunits));
  const group_cells<Count> cells(maxunits, maxcells);
  int wholerows = 0, unitslots = 0;
  whole_sizes(u, gu, ngrp, ncat, wholerows, unitslots);
  const whole_tables<Count> whole(wholerows, ncat, unitslots);
  const subgroup_effects e(moments, maxlevels, maxunits);
  if (!w.ok() || !cells.ok() || !whole.ok() || !e.ok()) return false;
  const owned_vec quotient(longest_quotients(u, gu, ngrp, ncat, w.f.get()));
  // (grouping_storage lists these blocks: keep the two in step.)
  if (!quotient.ok()) return false;
  for (int g = 1; g <= ngrp; ++g) {
    const int first = gu.start_g[g], m = gu.start_g[g + 1] - first;
    if (m == 0) continue;
    const int *S = gu.level.get() + 1 + first;
    const int *units = gu.units.get() + 1 + first;
    const int rows = gu.nlevel[g];
    const std::int64_t ng = u.nrecs[g];
    copy_unit_cells(cells, u, units, m);
    if (moments != nullptr) group_effects_setup(e, u, units, cells, S, m);
    const int ncells = cells.start[m + 1];
    if (whole_table_pays(rows, ncat, ncells)) {
      const Count *rowsof = nullptr;
      if (whole_units_pay(m, ncat, ncells)) {
        lay_out_group_units(cells, m, count_stride(ncat), whole.units.get() + 1);
        rowsof = whole.units.get() + 1;
      }
      // The group's quotients, listed once for all its tables (w.f, which
      // the last group's tables leave holding their frequencies, summing
      // the totals).
      w.f.clear();
      const int limit =
          quotient_limit(largest_group_total(cells, m, ncat, w.f.get()), rows, ncat);
      list_quotients(limit, ng, quotient.get());
      if (!run_whole_group(w, whole, cells, rowsof, limit > 0 ? quotient.get() : nullptr,
                           S, m, rows, ncat, ng, g, npermut, src, out, e))
        return false;
      continue;
    }
    // Held by its cells (run_group then never asks for a whole table).
    if (!run_group(
            w, whole.table.get(), S, m, rows, ncat, ncells, ng, g, npermut,
            src, out, [](const int *) {},
            [&](const int *perm) {
              fill_units(w, cells, rows, perm);
              if (moments != nullptr) cell_moments(e, w, S, perm, m, rows);
            }))
      return false;
  }
  return out.finish();
}

// The blocks deal_and_measure obtains for the units u, added to t; false
// when the grouping's storage cannot be obtained.
template <typename Count>
bool grouping_storage(const units_view<Count> &u, int ncat, int ngrp,
                      int nsub, int nunit, const permuter &src,
                      storage_tally &t) {
  grouped_units::blocks(nunit, ngrp, nsub, t);
  grouped_units gu(nunit, ngrp, nsub);
  if (!gu.ok()) return false;
  int maxlevels = 0, maxunits = 0, maxcells = 0;
  group_units(u, nunit, ngrp, gu, maxlevels, maxunits, maxcells);
  sparse_group_work_of<Count>::blocks(maxlevels, ncat, maxunits, maxcells,
                                      key_slots(src, maxunits), t);
  group_cells<Count>::blocks(maxunits, maxcells, t);
  int wholerows = 0, unitslots = 0;
  whole_sizes(u, gu, ngrp, ncat, wholerows, unitslots);
  whole_tables<Count>::blocks(wholerows, ncat, unitslots, t);
  const owned_vec scratch(ncat);
  if (!scratch.ok()) return false;
  t.vec(longest_quotients(u, gu, ngrp, ncat, scratch.get()), quotients_label);
  return true;
}

// The records: tallied into their units' cells, then dealt.
template <typename Output>
bool run(const design &d, int npermut, permuter &src, Output &out,
         level_moments *moments = nullptr) {
  const record_units u(d.nrec, d.nunit, d.ncat, d.ngrp);
  if (!u.ok()) return false;
  tally_units(d.cat, d.grp, d.sub, d.unit, d.nrec, d.nunit, d.ncat, u);
  return deal_and_measure(u.view(), d.ncat, d.ngrp, d.nsub, d.nunit, npermut,
                          src, out, moments);
}

// The units' cells as given: indexed by unit, then dealt.
template <typename Output>
bool run(const cells_design &d, int npermut, permuter &src, Output &out,
         level_moments *moments = nullptr) {
  const cell_units u(d);
  if (!u.ok()) return false;
  index_units(d, u);
  return deal_and_measure(u.view(d), d.ncat, d.ngrp, d.nsub, d.nunit,
                          npermut, src, out, moments);
}

}  // namespace

bool across_within_storage(const design &d, const permuter &src,
                           storage_tally &t) {
  record_units::blocks(d.nrec, d.nunit, d.ncat, d.ngrp, t);
  const record_units u(d.nrec, d.nunit, d.ncat, d.ngrp);
  if (!u.ok()) return false;
  tally_units(d.cat, d.grp, d.sub, d.unit, d.nrec, d.nunit, d.ncat, u);
  return grouping_storage(u.view(), d.ncat, d.ngrp, d.nsub, d.nunit, src, t);
}

bool across_within_storage(const cells_design &d, const permuter &src,
                           storage_tally &t) {
  cell_units::blocks(d, t);
  const cell_units u(d);
  if (!u.ok()) return false;
  index_units(d, u);
  return grouping_storage(u.view(d), d.ncat, d.ngrp, d.nsub, d.nunit, src, t);
}

bool across_within_test(const design &d, int npermut, permuter &src,
                        rows_accumulator &out) {
  return run(d, npermut, src, out);
}

bool across_within_test(const design &d, int npermut, permuter &src,
                        counts_accumulator &out) {
  return run(d, npermut, src, out);
}

bool across_within_test(const design &d, int npermut, permuter &src,
                        observed_accumulator &out) {
  return run(d, npermut, src, out);
}

bool across_within_test(const cells_design &d, int npermut, permuter &src,
                        rows_accumulator &out) {
  return run(d, npermut, src, out);
}

bool across_within_test(const cells_design &d, int npermut, permuter &src,
                        counts_accumulator &out) {
  return run(d, npermut, src, out);
}

bool across_within_test(const cells_design &d, int npermut, permuter &src,
                        observed_accumulator &out) {
  return run(d, npermut, src, out);
}

bool across_within_test(const design &d, int npermut, permuter &src,
                        rows_accumulator &out, level_moments &moments) {
  return run(d, npermut, src, out, &moments);
}

bool across_within_test(const design &d, int npermut, permuter &src,
                        counts_accumulator &out, level_moments &moments) {
  return run(d, npermut, src, out, &moments);
}

bool across_within_test(const cells_design &d, int npermut, permuter &src,
                        rows_accumulator &out, level_moments &moments) {
  return run(d, npermut, src, out, &moments);
}

bool across_within_test(const cells_design &d, int npermut, permuter &src,
                        counts_accumulator &out, level_moments &moments) {
  return run(d, npermut, src, out, &moments);
}

}  // namespace compperm
