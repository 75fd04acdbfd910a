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
#include "across_within.h"

#include <algorithm>
#include <climits>

#include "nested_groups.h"
#include "record_tables.h"
#include "../order/bucket.h"
#include "../order/levels.h"
#include "../storage/owned.h"
#include "../storage/sizes.h"

namespace compperm {

namespace {

// The units and their counts. Cell (u, j) counts the records of unit u with
// category j; the units' counts are held by their non-zero cells
// (sparse_table.h: unit u has cells start[u] .. start[u+1]-1 of col and
// count, from slot 1). A unit's group and subgroup are those of its last
// record in record order (0 for a unit code without records); nrecs[g]
// counts the records whose group code is g. The units of group g, in
// increasing unit code, are units[start_g[g] .. start_g[g+1]-1], and level
// gives each of them its subgroup level within the group, numbered by first
// occurrence in that order (1..nlevel[g]).
struct grouped_units {
  grouped_units(int nrec, int nunit, int ncat, int ngrp, int nsub)
      : start(nunit + 1),
        col(nrec),
        count(nrec),
        group(nunit),
        sub(nunit),
        nrecs(ngrp),
        start_g(ngrp + 1),
        units(nunit),
        level(nunit),
        nlevel(ngrp),
        order(nrec),
        tally(ncat),
        touched(ncat),
        subs(nunit),
        seen(nsub) {}
  static void blocks(int nrec, int nunit, int ncat, int ngrp, int nsub,
                     storage_tally &t) {
    t.intvec(nunit + 1);
    t.intvec(nrec);
    t.intvec(nrec);
    t.intvec(nunit);
    t.intvec(nunit);
    t.intvec(ngrp);
    t.intvec(ngrp + 1);
    t.intvec(nunit);
    t.intvec(nunit);
    t.intvec(ngrp);
    t.intvec(nrec);
    t.intvec(ncat);
    t.intvec(ncat);
    t.intvec(nunit);
    t.intvec(nsub);
  }
  bool ok() const {
    return start.ok() && col.ok() && count.ok() && group.ok() && sub.ok() &&
           nrecs.ok() && start_g.ok() && units.ok() && level.ok() &&
           nlevel.ok() && order.ok() && tally.ok() && touched.ok() &&
           subs.ok() && seen.ok();
  }
  owned_intvec start, col, count;
  owned_intvec group, sub, nrecs, start_g, units, level, nlevel;
  owned_intvec order, tally, touched, subs, seen;  // preparation only
};

// One pass over the records sets the maps, one bucketing forms the units'
// cells, one stable pass buckets the units by group (so each group's units
// come in increasing unit code), and a subgroup-indexed table numbers each
// group's subgroups: linear in nrec + nunit + ngrp. A group's table then
// needs exactly nlevel[g] rows, which under the design's contract (a unit's
// records share one subgroup and group, a subgroup's records one group) is
// its number of subgroups; on any data every level names a row and every
// row holds at least one unit. Returns the largest nlevel, the largest
// number of units of a group and the largest number of cells of a group's
// units (a bound on the cells of its table).
void group_units(const int *cat, const int *grp, const int *sub,
                 const int *unit, int nrec, int nunit, int ncat, int ngrp,
                 const grouped_units &d, int &maxlevels, int &maxunits,
                 int &maxcells) {
  for (int r = 0; r < nrec; ++r) {
    const int u = unit[r];
    d.group[u] = grp[r];
    d.sub[u] = sub[r];
    ++d.nrecs[grp[r]];
  }
  row_former former{d.tally.get(), d.touched.get() + 1, 0, ncat};
  unit_rows(cat, unit, nrec, nunit, d.start.get(), d.col.get() + 1,
            d.count.get() + 1, d.order.get() + 1, former);
  int *units = d.units.get() + 1;
  int *start = d.start_g.get();
  bucket_by_group(d.group.get() + 1, nunit, ngrp, start, units);
  const int placed = start[ngrp + 1];
  for (int pos = 0; pos < placed; ++pos) {
    units[pos] += 1;  // item i is unit code i + 1
    d.subs[pos + 1] = d.sub[units[pos]];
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
    int cells = 0;
    for (int q = first; q < first + m; ++q)
      cells += d.start[units[q] + 1] - d.start[units[q]];
    if (cells > maxcells) maxcells = cells;
  }
}

// The cells of one group's units, k = 0..m-1 (the unit units[k]), copied
// into slot k + 1 of a compact block so that the permutations read them
// from one short run rather than from rows scattered over all the units:
// unit k has cells start[k+1] .. start[k+2]-1 of col and count (from 0).
struct group_cells {
  group_cells(int maxunits, int maxcells)
      : start(maxunits + 1), col(maxcells), count(maxcells) {}
  static void blocks(int maxunits, int maxcells, storage_tally &t) {
    t.intvec(maxunits + 1);
    t.intvec(maxcells);
    t.intvec(maxcells);
  }
  bool ok() const { return start.ok() && col.ok() && count.ok(); }
  owned_intvec start, col, count;
};

void copy_unit_cells(const group_cells &c, const grouped_units &d,
                     const int *units, int m) {
  const int *ustart = d.start.get();
  const int *ucol = d.col.get() + 1;
  const int *ucount = d.count.get() + 1;
  int *col = c.col.get() + 1;
  int *count = c.count.get() + 1;
  int at = 0;
  for (int k = 0; k < m; ++k) {
    c.start[k + 1] = at;
    for (int q = ustart[units[k]]; q < ustart[units[k] + 1]; ++q) {
      col[at] = ucol[q];
      count[at] = ucount[q];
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
void fill_units(const sparse_group_work &w, const group_cells &c, int rows,
                const int *perm) {
  row_former r = w.former();
  const int *members = w.members.get();
  const int *items = w.items.get() + 1;
  const int *ustart = c.start.get() + 1;
  const int *ucol = c.col.get() + 1;
  const int *ucount = c.count.get() + 1;
  int *start = w.start.get();
  int *col = w.col.get() + 1;
  int *count = w.count.get() + 1;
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

// The number of cells of the m units of a group (a bound on the non-zero
// cells of its subgroup table).
int group_cell_count(const grouped_units &d, const int *units, int m) {
  int cells = 0;
  for (int k = 0; k < m; ++k) cells += d.start[units[k] + 1] - d.start[units[k]];
  return cells;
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
struct whole_tables {
  whole_tables(int maxrows, int ncat, int maxunitslots)
      : counts(static_cast<int>(std::max<long long>(
            1, static_cast<long long>(maxrows) * count_stride(ncat)))),
        units(std::max(1, maxunitslots)),
        table(std::max(1, maxrows), ncat) {}
  static void blocks(int maxrows, int ncat, int maxunitslots,
                     storage_tally &t) {
    t.add(std::max<double>(1, static_cast<double>(maxrows) * count_stride(ncat)) + 1,
          sizeof(int), "a group's subgroup table (categories padded to a multiple of 4)");
    t.intvec(std::max(1, maxunitslots));
    t.tab(std::max(1, maxrows), ncat);
  }
  bool ok() const { return counts.ok() && units.ok() && table.ok(); }
  owned_intvec counts, units;
  owned_tab table;
};

// The sizes whole_tables needs: the most rows of a group whose subgroup
// table is held whole, and the most slots of its units laid out whole (0
// where there are none). The integer table of rows x count_stride(ncat)
// slots is at most rows x ncat + 3 x rows, itself bounded by
// whole_slots_per_item slots per cell of the group's units.
void whole_sizes(const grouped_units &d, int ngrp, int ncat, int &maxrows,
                 int &maxunitslots) {
  maxrows = 0;
  maxunitslots = 0;
  for (int g = 1; g <= ngrp; ++g) {
    const int first = d.start_g[g], m = d.start_g[g + 1] - first;
    const int rows = d.nlevel[g];
    if (m == 0) continue;
    const int cells = group_cell_count(d, d.units.get() + 1 + first, m);
    if (!whole_table_pays(rows, ncat, cells)) continue;
    maxrows = std::max(maxrows, rows);
    if (whole_units_pay(m, ncat, cells))
      maxunitslots = std::max(maxunitslots, m * count_stride(ncat));
  }
}

// Unit k = 0..m-1 of the group's cells as a whole row of stride integers
// from slot k * stride of rows (the spare columns zero).
void lay_out_group_units(const group_cells &c, int m, int stride, int *rows) {
  const int *ustart = c.start.get() + 1;
  const int *ucol = c.col.get() + 1;
  const int *ucount = c.count.get() + 1;
  const long long slots = static_cast<long long>(m) * stride;
  for (long long q = 0; q < slots; ++q) rows[q] = 0;
  for (int k = 0; k < m; ++k)
    for (int e = ustart[k]; e < ustart[k + 1]; ++e)
      rows[static_cast<long long>(k) * stride + (ucol[e] - 1)] = ucount[e];
}

// dst[0..3] += src[0..3]; the rows lie in different blocks, and four lanes
// at a time is what the compiler turns into one vector addition.
inline void add4(int *__restrict dst, const int *__restrict src) {
  for (int l = 0; l < 4; ++l) dst[l] += src[l];
}

// Whole subgroup table of one group (a group where whole_table_pays): slot
// k adds unit k, or, with a permutation, unit perm(k+1) - 1, to row S_k, as
// in fill_units, the sums formed as integers from zero (from the units'
// whole rows when units is not null, from their cells otherwise) and then
// stored in rows 1..rows of the real table. Integer sums are exact in any
// order, so the table holds what adding the counts as reals gives.
void fill_whole(const whole_tables &w, const group_cells &c, const int *units,
                int rows, int ncat, const int *S, const int *perm, int m) {
  const int stride = count_stride(ncat);
  int *counts = w.counts.get() + 1;
  const long long slots = static_cast<long long>(rows) * stride;
  for (long long q = 0; q < slots; ++q) counts[q] = 0;
  const int *ustart = c.start.get() + 1;
  const int *ucol = c.col.get() + 1;
  const int *ucount = c.count.get() + 1;
  for (int k = 0; k < m; ++k) {
    const int v = perm == nullptr ? k : perm[k + 1] - 1;
    int *row = counts + static_cast<long long>(S[k] - 1) * stride;
    if (units != nullptr) {
      const int *src = units + static_cast<long long>(v) * stride;
      for (int q = 0; q < stride; q += 4) add4(row + q, src + q);
      continue;
    }
    for (int e = ustart[v]; e < ustart[v + 1]; ++e)
      row[ucol[e] - 1] += ucount[e];
  }
  const tab t = w.table.get();
  for (int s = 1; s <= rows; ++s) {
    const int *row = counts + static_cast<long long>(s - 1) * stride;
    double *out = t[s];
    for (int j = 1; j <= ncat; ++j) out[j] = static_cast<double>(row[j - 1]);
  }
}

// Every group g = 1..ngrp in turn, inside it the observed subgroup table
// (p = 0) and permutations p = 1..npermut of its units, each table's V_g and
// f_g added to out with the group's n_g records. A group that no unit
// belongs to (which, under the contract, no record carries) is skipped: it
// has no table and draws no permutation. All working storage is obtained
// before the first table; false when it cannot be.
template <typename Output>
bool run(const design &d, int npermut, permuter &src, Output &out) {
  const int ncat = d.ncat;
  grouped_units u(d.nrec, d.nunit, ncat, d.ngrp, d.nsub);
  if (!u.ok()) return false;
  int maxlevels = 0, maxunits = 0, maxcells = 0;
  group_units(d.cat, d.grp, d.sub, d.unit, d.nrec, d.nunit, ncat, d.ngrp, u,
              maxlevels, maxunits, maxcells);
  const sparse_group_work w(maxlevels, ncat, maxunits, maxcells,
                            key_slots(src, maxunits));
  const group_cells cells(maxunits, maxcells);
  int wholerows = 0, unitslots = 0;
  whole_sizes(u, d.ngrp, ncat, wholerows, unitslots);
  const whole_tables whole(wholerows, ncat, unitslots);
  // (across_within_storage lists these blocks: keep the two in step.)
  if (!w.ok() || !cells.ok() || !whole.ok()) return false;
  for (int g = 1; g <= d.ngrp; ++g) {
    const int first = u.start_g[g], m = u.start_g[g + 1] - first;
    if (m == 0) continue;
    const int *S = u.level.get() + 1 + first;
    const int *units = u.units.get() + 1 + first;
    const int rows = u.nlevel[g], ng = u.nrecs[g];
    copy_unit_cells(cells, u, units, m);
    const int ncells = cells.start[m + 1];
    const int *rowsof = nullptr;
    if (whole_table_pays(rows, ncat, ncells) &&
        whole_units_pay(m, ncat, ncells)) {
      lay_out_group_units(cells, m, count_stride(ncat), whole.units.get() + 1);
      rowsof = whole.units.get() + 1;
    }
    if (!run_group(
            w, whole.table.get(), S, m, rows, ncat, ncells, ng, g, npermut,
            src, out,
            [&](const int *perm) {
              fill_whole(whole, cells, rowsof, rows, ncat, S, perm, m);
            },
            [&](const int *perm) { fill_units(w, cells, rows, perm); }))
      return false;
  }
  return out.finish();
}

}  // namespace

bool across_within_storage(const design &d, const permuter &src,
                           storage_tally &t) {
  const int ncat = d.ncat;
  grouped_units::blocks(d.nrec, d.nunit, ncat, d.ngrp, d.nsub, t);
  grouped_units u(d.nrec, d.nunit, ncat, d.ngrp, d.nsub);
  if (!u.ok()) return false;
  int maxlevels = 0, maxunits = 0, maxcells = 0;
  group_units(d.cat, d.grp, d.sub, d.unit, d.nrec, d.nunit, ncat, d.ngrp, u,
              maxlevels, maxunits, maxcells);
  sparse_group_work::blocks(maxlevels, ncat, maxunits, maxcells,
                            key_slots(src, maxunits), t);
  group_cells::blocks(maxunits, maxcells, t);
  int wholerows = 0, unitslots = 0;
  whole_sizes(u, d.ngrp, ncat, wholerows, unitslots);
  whole_tables::blocks(wholerows, ncat, unitslots, t);
  return true;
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

}  // namespace compperm
