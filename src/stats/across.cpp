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
#include "../random/permutation.h"
#include "../storage/owned.h"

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
// their non-zero cells (sparse_table.h): a unit holds a handful of records,
// so its row of ncat counts is almost all zeros. The group table is formed
// as integers, row-major with ncat columns: sums of counts are exact in
// either type and in any order, so the group table converted to reals holds
// exactly what adding the real unit rows would give.
struct across_work {
  across_work(int ncat, int ngrp, int nunit, int nrec)
      : start(nunit + 1),
        col(nrec),
        count(nrec),
        order(nrec),
        tally(ncat),
        touched(ncat),
        map(nunit),
        counts(product_length(ngrp, ncat)),
        table(ngrp, ncat),
        V(ncat),
        f(ncat),
        rowsum(ngrp),
        perm(nunit),
        keys(nunit) {}
  bool ok() const {
    return start.ok() && col.ok() && count.ok() && order.ok() && tally.ok() &&
           touched.ok() && map.ok() && counts.ok() && table.ok() && V.ok() &&
           f.ok() && rowsum.ok() && perm.ok() && keys.ok();
  }
  owned_intvec start, col, count;      // the unit rows, built once
  owned_intvec order, tally, touched;  // for building them
  owned_intvec map;                    // group of each unit, 0 for none
  owned_intvec counts;                 // group-by-category counts
  owned_tab table;                     // the same as reals, for the variance
  owned_vec V, f, rowsum;
  owned_intvec perm, keys;
};

// The units' rows and the unit-to-group map, in record order (a unit's
// last record decides its group).
void tally_units(const int *cat, const int *grp, const int *unit, int ncat,
                 int nrec, int nunit, const across_work &w) {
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

unit_cells cells_of(const across_work &w) {
  return unit_cells{w.start.get(), w.col.get() + 1, w.count.get() + 1};
}

// Observed: position v holds unit v.
void observed_variance(int ncat, int ngrp, int nunit, int nrec,
                       const across_work &w) {
  deal_units(cells_of(w), w.map.get(), nunit, ncat, nullptr,
             w.counts.get() + 1, w.table.get());
  table_variance(ncat, ngrp, nrec, w);
}

void permuted_variance(int ncat, int ngrp, int nunit, int nrec, int k,
                       const across_work &w) {
  across_permuted_table(cells_of(w), w.map.get(), nunit, ncat, k,
                        w.perm.get(), w.keys.get(), w.counts.get() + 1,
                        w.table.get());
  table_variance(ncat, ngrp, nrec, w);
}

// The observed table (p = 0) and permutations p = 1..npermut, each
// table's V and f added to out whole, then out finished. False (nothing
// added) when working storage cannot be obtained.
template <typename Output>
bool run(const design &d, int npermut, Output &out) {
  const across_work w(d.ncat, d.ngrp, d.nunit, d.nrec);
  if (!w.ok()) return false;
  tally_units(d.cat, d.grp, d.unit, d.ncat, d.nrec, d.nunit, w);
  observed_variance(d.ncat, d.ngrp, d.nunit, d.nrec, w);
  out.add(0, w.V.get(), w.f.get());
  for (int k = 1; k <= npermut; ++k) {
    permuted_variance(d.ncat, d.ngrp, d.nunit, d.nrec, k, w);
    out.add(k, w.V.get(), w.f.get());
  }
  return out.finish();
}

}  // namespace

void deal_units(const unit_cells &units, const int *map, int nunit, int ncat,
                const int *from, int *counts, tab table) {
  const int ngrp = static_cast<int>(table[0][0]);
  const index cells = static_cast<index>(ngrp) * ncat;
  for (index c = 0; c < cells; ++c) counts[c] = 0;
  // The unit rows are read in the order of a permutation: ask for the cells
  // needed a few positions ahead while adding the current ones.
  constexpr int ahead = 8;
  for (int v = 1; v <= nunit; ++v) {
    if (from != nullptr && v + ahead <= nunit) {
      const int q = units.start[from[v + ahead]];
      __builtin_prefetch(units.col + q);
      __builtin_prefetch(units.count + q);
    }
    const int g = map[v];
    if (g == 0) continue;
    const int u = from != nullptr ? from[v] : v;
    int *row = counts + static_cast<index>(g - 1) * ncat;
    for (int q = units.start[u]; q < units.start[u + 1]; ++q)
      row[units.col[q] - 1] += units.count[q];
  }
  for (int g = 1; g <= ngrp; ++g) {
    const int *row = counts + static_cast<index>(g - 1) * ncat;
    double *out = table[g];
    for (int j = 1; j <= ncat; ++j) out[j] = static_cast<double>(row[j - 1]);
  }
}

void across_permuted_table(const unit_cells &units, const int *map, int nunit,
                           int ncat, int k, intvec perm, intvec keys,
                           int *counts, tab table) {
  draw_permutation(perm, k, keys);
  deal_units(units, map, nunit, ncat, perm, counts, table);
}

bool across_test(const design &d, int npermut, rows_accumulator &out) {
  return run(d, npermut, out);
}

bool across_test(const design &d, int npermut, counts_accumulator &out) {
  return run(d, npermut, out);
}

}  // namespace compperm
