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
#include "across.h"

#include <climits>
#include <cstdint>

#include "profile_variance.h"
#include "record_tables.h"
#include "sparse_table.h"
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

// Working storage of one call, obtained once. The unit counts are held by
// their non-zero cells (sparse_table.h): a unit of a handful of records
// among many categories has a row of almost all zeros (and where the rows
// are mostly full they are laid out whole as well, see whole_rows_length).
// The group table is formed as integers, row-major with count_stride(ncat)
// columns: sums of counts are exact in either type and in any order, so the
// group table converted to reals holds exactly what adding the real unit
// rows would give.
//
// The unit rows come first (across_units, linear in the records), so that
// the storage query can build them to learn their cells without the group
// tables. Each part's tally lists the blocks its constructor obtains.
struct across_units {
  across_units(int ncat, int nunit, int nrec)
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
  owned_intvec start, col, count;      // the unit rows, built once
  owned_intvec order, tally, touched;  // for building them
  owned_intvec map;                    // group of each unit, 0 for none
};

struct across_work : across_units {
  across_work(int ncat, int ngrp, int nunit, int nrec, int nkeys)
      : across_units(ncat, nunit, nrec),
        counts(product_length(ngrp, count_stride(ncat))),
        table(ngrp, ncat),
        V(ncat),
        f(ncat),
        rowsum(ngrp),
        perm(nunit),
        keys(nkeys) {}
  // The blocks beyond the unit rows'.
  static void blocks(int ncat, int ngrp, int nunit, int nkeys,
                     storage_tally &t) {
    t.add(static_cast<double>(ngrp) * count_stride(ncat) + 1, sizeof(int),
          "its group table (categories padded to a multiple of 4)");
    t.tab(ngrp, ncat);
    t.vec(ncat);
    t.vec(ncat);
    t.vec(ngrp);
    t.intvec(nunit);
    t.intvec(nkeys);
  }
  bool ok() const {
    return across_units::ok() && counts.ok() && table.ok() && V.ok() &&
           f.ok() && rowsum.ok() && perm.ok() && keys.ok();
  }
  owned_intvec counts;                 // group-by-category counts
  owned_tab table;                     // the same as reals, for the variance
  owned_vec V, f, rowsum;
  owned_intvec perm, keys;
};

// The units' rows and the unit-to-group map, in record order (a unit's
// last record decides its group).
void tally_units(const int *cat, const int *grp, const int *unit, int ncat,
                 int nrec, int nunit, const across_units &w) {
  for (int r = 0; r < nrec; ++r) w.map[unit[r]] = grp[r];
  row_former former{w.tally.get(), w.touched.get() + 1, 0, ncat};
  unit_rows(cat, unit, nrec, nunit, w.start.get(), w.col.get() + 1,
            w.count.get() + 1, w.order.get() + 1, former);
}

void table_variance(int ncat, int ngrp, int nrec, const across_work &w) {
  w.V.clear();
  w.f.clear();
  profile_variance(w.table.get(), ngrp, ncat, nrec, w.V.get(), w.f.get(),
                   w.rowsum.get());
}

unit_cells cells_of(const across_work &w, const int *whole) {
  return unit_cells{w.start.get(), w.col.get() + 1, w.count.get() + 1, whole};
}

// The unit rows laid out whole, nunit rows of count_stride(ncat) counts
// (unit v at (v - 1) * stride), into rows (zero-filled, from 0).
void lay_out_units(const across_units &w, int nunit, int ncat, int *rows) {
  const int stride = count_stride(ncat);
  for (int v = 1; v <= nunit; ++v)
    for (int q = w.start[v]; q < w.start[v + 1]; ++q)
      rows[static_cast<index>(v - 1) * stride + (w.col[q + 1] - 1)] =
          w.count[q + 1];
}

// Whole rows pay when they take at most whole_slots_per_item
// (sparse_table.h) times the slots of the cells themselves: every unit then
// holds most of the categories, and adding whole rows is quicker than
// following cells, at a storage still bounded by the records.
int whole_rows_length(const across_units &w, int nunit, int ncat) {
  const index slots = static_cast<index>(nunit) * count_stride(ncat);
  const index cells = w.start[nunit + 1];
  return slots <= whole_slots_per_item * cells && slots < INT_MAX
             ? static_cast<int>(slots)
             : 0;
}

// Observed: position v holds unit v.
void observed_variance(int ncat, int ngrp, int nunit, int nrec,
                       const across_work &w, const int *whole) {
  deal_units(cells_of(w, whole), w.map.get(), nunit, ncat, nullptr,
             w.counts.get() + 1, w.table.get());
  table_variance(ncat, ngrp, nrec, w);
}

void permuted_variance(int ncat, int ngrp, int nunit, int nrec, int k,
                       permuter &src, const across_work &w,
                       const int *whole) {
  across_permuted_table(cells_of(w, whole), w.map.get(), nunit, ncat, k, src,
                        w.perm.get(), w.keys.get(), w.counts.get() + 1,
                        w.table.get());
  table_variance(ncat, ngrp, nrec, w);
}

// The observed table (p = 0) and permutations p = 1..npermut, each
// table's V and f added to out whole, then out finished. False when working
// storage cannot be obtained (nothing added) or src says stop (out left
// unfinished).
template <typename Output>
bool run(const design &d, int npermut, permuter &src, Output &out) {
  const across_work w(d.ncat, d.ngrp, d.nunit, d.nrec,
                      key_slots(src, d.nunit));
  if (!w.ok()) return false;
  tally_units(d.cat, d.grp, d.unit, d.ncat, d.nrec, d.nunit, w);
  // Whole rows where they pay and can be had; the cells otherwise.
  const int slots = whole_rows_length(w, d.nunit, d.ncat);
  const owned_intvec rows(slots);
  const int *whole = nullptr;
  if (slots > 0 && rows.ok()) {
    lay_out_units(w, d.nunit, d.ncat, rows.get() + 1);
    whole = rows.get() + 1;
  }
  observed_variance(d.ncat, d.ngrp, d.nunit, d.nrec, w, whole);
  out.add(0, w.V.get(), w.f.get());
  for (int k = 1; k <= npermut; ++k) {
    if (src.stop()) return false;
    permuted_variance(d.ncat, d.ngrp, d.nunit, d.nrec, k, src, w, whole);
    out.add(k, w.V.get(), w.f.get());
  }
  return out.finish();
}

}  // namespace

// dst[0..3] += src[0..3]. The rows never overlap (a unit row and a group
// row lie in different blocks), and four lanes at a time is what the
// compiler turns into one vector addition.
inline void add4(int *__restrict dst, const int *__restrict src) {
  for (int l = 0; l < 4; ++l) dst[l] += src[l];
}

void deal_units(const unit_cells &units, const int *map, int nunit, int ncat,
                const int *from, int *counts, tab table) {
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
    int *row = counts + static_cast<index>(g - 1) * stride;
    if (units.whole != nullptr) {
      const int *src = units.whole + static_cast<index>(u - 1) * stride;
      for (int q = 0; q < stride; q += 4) add4(row + q, src + q);
      continue;
    }
    for (int q = units.start[u]; q < units.start[u + 1]; ++q)
      row[units.col[q] - 1] += units.count[q];
  }
  for (int g = 1; g <= ngrp; ++g) {
    const int *row = counts + static_cast<index>(g - 1) * stride;
    double *out = table[g];
    for (int j = 1; j <= ncat; ++j) out[j] = static_cast<double>(row[j - 1]);
  }
}

// perm[1..n] is the identity before the source carries it (n = perm[0]),
// so it receives the permutation itself: for the key sort, the one
// getpermutation(perm, k) draws.
void across_permuted_table(const unit_cells &units, const int *map, int nunit,
                           int ncat, int k, permuter &src, intvec perm,
                           intvec keys, int *counts, tab table) {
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
  const int nkeys = key_slots(src, d.nunit);
  across_units::blocks(d.ncat, d.nunit, d.nrec, t);
  across_work::blocks(d.ncat, d.ngrp, d.nunit, nkeys, t);
  const across_units u(d.ncat, d.nunit, d.nrec);
  if (!u.ok()) return false;
  tally_units(d.cat, d.grp, d.unit, d.ncat, d.nrec, d.nunit, u);
  t.intvec(whole_rows_length(u, d.nunit, d.ncat),
           "its units laid out whole (categories padded to a multiple of 4)");
  return true;
}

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

}  // namespace compperm
