// Across-group tests: the worker behind testacross1, testacross2.
//
// The exchangeable items are whole units. The records are tallied once into
// a unit-by-category table u(v, j) and each unit notes its group map(v), the
// group of its last record (0 for a unit no record carries). The observed
// group table is n(g, j) = sum of u(v, j) over the units v with map(v) = g;
// permutation k deals unit perm(v) to position v, which keeps its group:
// n_k(g, j) = sum of u(perm(v), j) over the positions v with map(v) = g.
// Every group keeps its number of units and records move with their unit.
// Each table is measured by its profile variance V with divisor nrec (and,
// for testacross2, by T1, T2, T3 of V and the table's own frequencies).
//
// The units come either from records, tallied here into their non-zero
// cells (int counts), or as those cells themselves (unit_cells.h: 64-bit
// counts, no records formed); both then run the same dealing and measuring,
// so the cells of a design give, bit for bit, what its records give.
#include "across.h"

#include <climits>
#include <cstdint>

#include "profile_variance.h"
#include "record_tables.h"
#include "sparse_table.h"
#include "unit_cells.h"
#include "../random/permuter.h"
#include "../storage/owned.h"
#include "../storage/sizes.h"

namespace compperm {

namespace {

using index = std::int64_t;

// n * m as a storage length, or -1 (refused by the allocator) when m < 0 or
// the product does not fit an int: such a table could not be obtained.
int product_length(int n, int m) {
  if (m < 0) return -1;
  const index len = static_cast<index>(n) * m;
  return len < INT_MAX ? static_cast<int>(len) : -1;
}

// The records' units held by their non-zero cells (sparse_table.h): a unit
// of a handful of records among many categories has a row of almost all
// zeros. Built once per call, with the unit-to-group map. The units come
// first, so that the storage query can build them to learn their cells
// without the group tables; each part's blocks() lists the blocks its
// constructor obtains.
struct record_units {
  record_units(int ncat, int nunit, int nrec)
      : start(nunit + 1),
        col(nrec),
        count(nrec),
        order(nrec),
        tally(ncat),
        touched(ncat),
        map(nunit) {}
  static void blocks(int ncat, int nunit, int nrec, storage_tally &t) {
    t.intvec(nunit + 1);
    for (int i = 0; i < 3; ++i) t.intvec(nrec);
    for (int i = 0; i < 2; ++i) t.intvec(ncat);
    t.intvec(nunit);
  }
  bool ok() const {
    return start.ok() && col.ok() && count.ok() && order.ok() && tally.ok() &&
           touched.ok() && map.ok();
  }
  owned_intvec start, col, count;      // the unit rows
  owned_intvec order, tally, touched;  // for building them
  owned_intvec map;                    // group of each unit, 0 for none
};

// The units' rows and the unit-to-group map, in record order (a unit's
// last record decides its group).
void tally_units(const int *cat, const int *grp, const int *unit, int ncat,
                 int nrec, int nunit, const record_units &w) {
  for (int r = 0; r < nrec; ++r) w.map[unit[r]] = grp[r];
  row_former former{w.tally.get(), w.touched.get() + 1, 0, ncat};
  unit_rows(cat, unit, nrec, nunit, w.start.get(), w.col.get() + 1,
            w.count.get() + 1, w.order.get() + 1, former);
}

// The units given by their cells (unit_cells.h), indexed by unit.
struct cell_units {
  explicit cell_units(const cells_design &d)
      : start(d.nunit + 1), count(d.ncell), map(d.nunit) {}
  static void blocks(const cells_design &d, storage_tally &t) {
    t.intvec(d.nunit + 1);
    t.add(static_cast<double>(d.ncell) + 1, sizeof(std::int64_t),
          "the counts of the units' cells");
    t.intvec(d.nunit);
  }
  bool ok() const { return start.ok() && count.ok() && map.ok(); }
  owned_intvec start;
  owned_slots<std::int64_t> count;
  owned_intvec map;
};

// Working storage of the dealing, obtained once per call. The group table
// is formed as integers of the units' type, row-major with
// count_stride(ncat) columns: sums of counts are exact in either type and
// in any order, so the group table converted to reals holds exactly what
// adding the real unit rows would give.
template <typename Count>
struct deal_work {
  deal_work(int ncat, int ngrp, int nunit, int nkeys)
      : counts(product_length(ngrp, count_stride(ncat))),
        table(ngrp, ncat),
        V(ncat),
        f(ncat),
        rowsum(ngrp),
        perm(nunit),
        keys(nkeys) {}
  static void blocks(int ncat, int ngrp, int nunit, int nkeys,
                     storage_tally &t) {
    t.add(static_cast<double>(ngrp) * count_stride(ncat) + 1, sizeof(Count),
          "its group table (categories padded to a multiple of 4)");
    t.tab(ngrp, ncat);
    t.vec(ncat);
    t.vec(ncat);
    t.vec(ngrp);
    t.intvec(nunit);
    t.intvec(nkeys);
  }
  bool ok() const {
    return counts.ok() && table.ok() && V.ok() && f.ok() && rowsum.ok() &&
           perm.ok() && keys.ok();
  }
  owned_slots<Count> counts;  // group-by-category counts, from slot 0
  owned_tab table;            // the same as reals, for the variance
  owned_vec V, f, rowsum;
  owned_intvec perm, keys;
};

template <typename Count>
void table_variance(int ncat, int ngrp, std::int64_t nrec,
                    const deal_work<Count> &w) {
  w.V.clear();
  w.f.clear();
  profile_variance(w.table.get(), ngrp, ncat, nrec, w.V.get(), w.f.get(),
                   w.rowsum.get());
}

// The unit rows laid out whole, nunit rows of count_stride(ncat) counts
// (unit v at (v - 1) * stride), into rows (zero-filled, from 0).
template <typename Count>
void lay_out_units(const unit_cells_of<Count> &units, int nunit, int ncat,
                   Count *rows) {
  const int stride = count_stride(ncat);
  for (int v = 1; v <= nunit; ++v)
    for (int q = units.start[v]; q < units.start[v + 1]; ++q)
      rows[static_cast<index>(v - 1) * stride + (units.col[q] - 1)] =
          units.count[q];
}

// Whole rows pay when they take at most whole_slots_per_item
// (sparse_table.h) times the slots of the cells themselves: every unit then
// holds most of the categories, and adding whole rows is quicker than
// following cells, at a storage still bounded by the records (or cells).
int whole_rows_length(const int *start, int nunit, int ncat) {
  const index slots = static_cast<index>(nunit) * count_stride(ncat);
  const index cells = start[nunit + 1];
  return slots <= whole_slots_per_item * cells && slots < INT_MAX
             ? static_cast<int>(slots)
             : 0;
}

// The block of the whole rows: slots + 1 counts (one where they do not pay).
template <typename Count>
void whole_rows_blocks(int slots, storage_tally &t) {
  t.add(static_cast<double>(slots) + 1, sizeof(Count),
        "its units laid out whole (categories padded to a multiple of 4)");
}

// The observed table (p = 0) and permutations p = 1..npermut of the units
// (their cells in units, their groups in map), each table's V and f added
// to out whole, then out finished: the one dealing and measuring of both
// the records and the cells. False when working storage cannot be obtained
// (nothing added) or src says stop (out left unfinished).
template <typename Count, typename Output>
bool deal_and_measure(unit_cells_of<Count> units, const int *map, int ncat,
                      int ngrp, int nunit, std::int64_t nrec, int npermut,
                      permuter &src, Output &out) {
  const deal_work<Count> w(ncat, ngrp, nunit, key_slots(src, nunit));
  if (!w.ok()) return false;
  // Whole rows where they pay and can be had; the cells otherwise.
  const int slots = whole_rows_length(units.start, nunit, ncat);
  const owned_slots<Count> rows(slots);  // (whole_rows_blocks lists it)
  if (slots > 0 && rows.ok()) {
    lay_out_units(units, nunit, ncat, rows.get());
    units.whole = rows.get();
  }
  // Observed: position v holds unit v.
  deal_units(units, map, nunit, ncat, nullptr, w.counts.get(), w.table.get());
  table_variance(ncat, ngrp, nrec, w);
  out.add(0, w.V.get(), w.f.get());
  for (int k = 1; k <= npermut; ++k) {
    if (src.stop()) return false;
    across_permuted_table(units, map, nunit, ncat, k, src, w.perm.get(),
                          w.keys.get(), w.counts.get(), w.table.get());
    table_variance(ncat, ngrp, nrec, w);
    out.add(k, w.V.get(), w.f.get());
  }
  return out.finish();
}

// The records: tallied into their units' cells, then dealt.
template <typename Output>
bool run(const design &d, int npermut, permuter &src, Output &out) {
  const record_units u(d.ncat, d.nunit, d.nrec);
  if (!u.ok()) return false;
  tally_units(d.cat, d.grp, d.unit, d.ncat, d.nrec, d.nunit, u);
  const unit_cells units{u.start.get(), u.col.get() + 1, u.count.get() + 1};
  return deal_and_measure(units, u.map.get(), d.ncat, d.ngrp, d.nunit, d.nrec,
                          npermut, src, out);
}

// The units' cells as given: indexed by unit, then dealt.
template <typename Output>
bool run(const cells_design &d, int npermut, permuter &src, Output &out) {
  const cell_units u(d);
  if (!u.ok()) return false;
  index_cells(d, u.start.get(), u.count.get(), u.map.get());
  const unit_cells_of<std::int64_t> units{u.start.get(), d.cat, u.count.get()};
  return deal_and_measure(units, u.map.get(), d.ncat, d.ngrp, d.nunit, d.nrec,
                          npermut, src, out);
}

// dst[0..3] += src[0..3]. The rows never overlap (a unit row and a group
// row lie in different blocks), and four lanes at a time is what the
// compiler turns into one vector addition.
template <typename Count>
inline void add4(Count *__restrict dst, const Count *__restrict src) {
  for (int l = 0; l < 4; ++l) dst[l] += src[l];
}

}  // namespace

template <typename Count>
void deal_units(const unit_cells_of<Count> &units, const int *map, int nunit,
                int ncat, const int *from, Count *counts, tab table) {
  const int ngrp = static_cast<int>(table[0][0]);
  const int stride = count_stride(ncat);
  const index cells = static_cast<index>(ngrp) * stride;
  for (index c = 0; c < cells; ++c) counts[c] = 0;
  // The unit rows are read in the order of a permutation: ask for the row
  // (or cells) needed a few positions ahead while adding the current one.
  constexpr int ahead = 8;
  for (int v = 1; v <= nunit; ++v) {
    if (from != nullptr && v + ahead <= nunit) {
      const int next = from[v + ahead];
      if (units.whole != nullptr) {
        __builtin_prefetch(units.whole + static_cast<index>(next - 1) * stride);
      } else {
        __builtin_prefetch(units.col + units.start[next]);
        __builtin_prefetch(units.count + units.start[next]);
      }
    }
    const int g = map[v];
    if (g == 0) continue;
    const int u = from != nullptr ? from[v] : v;
    Count *row = counts + static_cast<index>(g - 1) * stride;
    if (units.whole != nullptr) {
      const Count *src = units.whole + static_cast<index>(u - 1) * stride;
      for (int q = 0; q < stride; q += 4) add4(row + q, src + q);
      continue;
    }
    for (int q = units.start[u]; q < units.start[u + 1]; ++q)
      row[units.col[q] - 1] += units.count[q];
  }
  for (int g = 1; g <= ngrp; ++g) {
    const Count *row = counts + static_cast<index>(g - 1) * stride;
    double *out = table[g];
    for (int j = 1; j <= ncat; ++j) out[j] = static_cast<double>(row[j - 1]);
  }
}

// perm[1..n] is the identity before the source carries it (n = perm[0]),
// so it receives the permutation itself: for the key sort, the one
// getpermutation(perm, k) draws.
template <typename Count>
void across_permuted_table(const unit_cells_of<Count> &units, const int *map,
                           int nunit, int ncat, int k, permuter &src,
                           intvec perm, intvec keys, Count *counts,
                           tab table) {
  const int n = perm[0];
  for (int i = 1; i <= n; ++i) perm[i] = i;
  src.carry(n, perm, k, 0, keys);
  deal_units(units, map, nunit, ncat, perm, counts, table);
}

void across_permuted_table(const unit_cells &units, const int *map, int nunit,
                           int ncat, int k, intvec perm, intvec keys,
                           int *counts, tab table) {
  key_sort_permuter src;
  across_permuted_table(units, map, nunit, ncat, k, src, perm, keys, counts,
                        table);
}

bool across_storage(const design &d, const permuter &src, storage_tally &t) {
  record_units::blocks(d.ncat, d.nunit, d.nrec, t);
  deal_work<int>::blocks(d.ncat, d.ngrp, d.nunit, key_slots(src, d.nunit), t);
  const record_units u(d.ncat, d.nunit, d.nrec);
  if (!u.ok()) return false;
  tally_units(d.cat, d.grp, d.unit, d.ncat, d.nrec, d.nunit, u);
  whole_rows_blocks<int>(whole_rows_length(u.start.get(), d.nunit, d.ncat), t);
  return true;
}

bool across_storage(const cells_design &d, const permuter &src,
                    storage_tally &t) {
  cell_units::blocks(d, t);
  deal_work<std::int64_t>::blocks(d.ncat, d.ngrp, d.nunit,
                                  key_slots(src, d.nunit), t);
  const cell_units u(d);
  if (!u.ok()) return false;
  index_cells(d, u.start.get(), u.count.get(), u.map.get());
  whole_rows_blocks<std::int64_t>(
      whole_rows_length(u.start.get(), d.nunit, d.ncat), t);
  return true;
}

template void deal_units(const unit_cells_of<int> &, const int *, int, int,
                         const int *, int *, tab);
template void deal_units(const unit_cells_of<std::int64_t> &, const int *, int,
                         int, const int *, std::int64_t *, tab);

bool across_test(const design &d, int npermut, permuter &src,
                 rows_accumulator &out) {
  return run(d, npermut, src, out);
}

bool across_test(const design &d, int npermut, permuter &src,
                 counts_accumulator &out) {
  return run(d, npermut, src, out);
}

bool across_test(const design &d, int npermut, permuter &src,
                 observed_accumulator &out) {
  return run(d, npermut, src, out);
}

bool across_test(const cells_design &d, int npermut, permuter &src,
                 rows_accumulator &out) {
  return run(d, npermut, src, out);
}

bool across_test(const cells_design &d, int npermut, permuter &src,
                 counts_accumulator &out) {
  return run(d, npermut, src, out);
}

bool across_test(const cells_design &d, int npermut, permuter &src,
                 observed_accumulator &out) {
  return run(d, npermut, src, out);
}

}  // namespace compperm
