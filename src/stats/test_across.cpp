// Across-group tests: host entry points testacross1, testacross2.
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
#include <climits>

#include "compperm.h"

#include "../random/permutation.h"
#include "../random/source.h"
#include "../storage/host.h"
#include "../storage/owned.h"
#include "count_output.h"
#include "profile_variance.h"
#include "record_tables.h"
#include "summary.h"

using compperm::host::index;
using compperm::host::write_mode;

namespace {

// n * m as a storage length, or -1 (refused by the allocator) when m < 0 or
// the product does not fit an int: such a table could not be obtained.
int product_length(int n, int m) {
  if (m < 0) return -1;
  const index len = static_cast<index>(n) * m;
  return len < INT_MAX ? static_cast<int>(len) : -1;
}

// Working storage of one call, obtained once. The counts are kept as
// integers, row-major with count_stride(ncat) columns: a unit's row is one
// short contiguous run, and sums of counts are exact in either type, so the
// group table converted to reals holds exactly what adding the real unit
// rows would give.
struct across_work {
  across_work(int ncat, int ngrp, int nunit)
      : units(product_length(nunit, compperm::count_stride(ncat))),
        map(nunit),
        counts(product_length(ngrp, compperm::count_stride(ncat))),
        table(ngrp, ncat), V(ncat), f(ncat), rowsum(ngrp), perm(nunit),
        keys(nunit) {}
  bool ok() const {
    return units.ok() && map.ok() && counts.ok() && table.ok() && V.ok() &&
           f.ok() && rowsum.ok() && perm.ok() && keys.ok();
  }
  compperm::owned_intvec units;   // unit-by-category counts, built once
  compperm::owned_intvec map;     // group of each unit, 0 for none
  compperm::owned_intvec counts;  // group-by-category counts
  compperm::owned_tab table;      // the same as reals, for the variance
  compperm::owned_vec V, f, rowsum;
  compperm::owned_intvec perm, keys;
};

// Usable sizes and codes: ngrp >= 1 and nunit >= 1 (each table needs a row),
// nrec >= 1 (with no record every share is 0/0, and counts of nothing would
// pass for a result), and every code within 1..ncat, 1..ngrp, 1..nunit.
bool records_valid(const int *cat, int ncat, const int *grp, int ngrp,
                   const int *unit, int nunit, int nrec) {
  return ngrp >= 1 && nunit >= 1 && nrec >= 1 &&
         compperm::host::codes_in_range(cat, nrec, ncat) &&
         compperm::host::codes_in_range(grp, nrec, ngrp) &&
         compperm::host::codes_in_range(unit, nrec, nunit);
}

// Unit counts u(v, j) and the unit-to-group map, in record order (a unit's
// last record decides its group).
void tally_units(const int *cat, const int *grp, const int *unit, int ncat,
                 int nrec, const across_work &w) {
  int *units = w.units.get() + 1;
  const int stride = compperm::count_stride(ncat);
  for (int r = 0; r < nrec; ++r) {
    ++units[static_cast<index>(unit[r] - 1) * stride + (cat[r] - 1)];
    w.map[unit[r]] = grp[r];
  }
}

void table_variance(int ncat, int ngrp, int nrec, const across_work &w) {
  w.V.clear();
  w.f.clear();
  compperm::profile_variance(w.table.get(), ngrp, ncat, nrec, w.V.get(),
                             w.f.get(), w.rowsum.get());
}

// Observed: position v holds unit v.
void observed_variance(int ncat, int ngrp, int nunit, int nrec,
                       const across_work &w) {
  compperm::deal_units(w.units.get() + 1, w.map.get(), nunit, ncat, nullptr,
                       w.counts.get() + 1, w.table.get());
  table_variance(ncat, ngrp, nrec, w);
}

void permuted_variance(int ncat, int ngrp, int nunit, int nrec, int k,
                       const across_work &w) {
  compperm::across_permuted_table(w.units.get() + 1, w.map.get(), nunit,
                                  ncat, k, w.perm.get(), w.keys.get(),
                                  w.counts.get() + 1, w.table.get());
  table_variance(ncat, ngrp, nrec, w);
}

// Rows 0..npermut of ncat values, set. False (nothing written) when working
// storage could not be obtained.
bool across_rows(const int *cat, int ncat, const int *grp, int ngrp,
                 const int *unit, int nunit, int nrec, int npermut,
                 double *res) {
  const across_work w(ncat, ngrp, nunit);
  if (!w.ok()) return false;
  tally_units(cat, grp, unit, ncat, nrec, w);
  observed_variance(ncat, ngrp, nunit, nrec, w);
  compperm::host::write_row(w.V.get(), ncat, res, 0, write_mode::set);
  for (int k = 1; k <= npermut; ++k) {
    permuted_variance(ncat, ngrp, nunit, nrec, k, w);
    compperm::host::write_row(w.V.get(), ncat, res,
                              static_cast<index>(k) * ncat, write_mode::set);
  }
  return true;
}

// Counts of npermut permutations added to res (ncat + 3 positions).
bool across_counts(const int *cat, int ncat, const int *grp, int ngrp,
                   const int *unit, int nunit, int nrec, int npermut,
                   double *res) {
  const across_work w(ncat, ngrp, nunit);
  compperm::owned_vec V(ncat);  // the observed V, which w.V gives way to
  if (!w.ok() || !V.ok()) return false;
  tally_units(cat, grp, unit, ncat, nrec, w);
  observed_variance(ncat, ngrp, nunit, nrec, w);
  for (int j = 1; j <= ncat; ++j) V[j] = w.V[j];
  const compperm::summary S =
      compperm::summary_stats(w.V.get(), w.f.get(), ncat);
  for (int k = 1; k <= npermut; ++k) {
    permuted_variance(ncat, ngrp, nunit, nrec, k, w);
    compperm::count_permutation(V.get(), S, w.V.get(), w.f.get(), ncat, res);
  }
  compperm::mark_undefined(V.get(), S, ncat, res);
  return true;
}

}  // namespace

namespace compperm {

namespace {

// dst[0..3] += src[0..3]. The rows never overlap (a unit row and a group
// row lie in different blocks), and four lanes at a time is what the
// compiler turns into one vector addition.
inline void add4(int *__restrict dst, const int *__restrict src) {
  for (int l = 0; l < 4; ++l) dst[l] += src[l];
}

}  // namespace

void deal_units(const int *units, const int *map, int nunit, int ncat,
                const int *from, int *counts, tab table) {
  const int ngrp = static_cast<int>(table[0][0]);
  const int stride = count_stride(ncat);
  const index cells = static_cast<index>(ngrp) * stride;
  for (index c = 0; c < cells; ++c) counts[c] = 0;
  // The unit rows are read in the order of a permutation: ask for the row
  // needed a few positions ahead while adding the current one.
  constexpr int ahead = 8;
  for (int v = 1; v <= nunit; ++v) {
    if (from != nullptr && v + ahead <= nunit)
      __builtin_prefetch(units +
                         static_cast<index>(from[v + ahead] - 1) * stride);
    const int g = map[v];
    if (g == 0) continue;
    const int u = from != nullptr ? from[v] : v;
    const int *src = units + static_cast<index>(u - 1) * stride;
    int *dst = counts + static_cast<index>(g - 1) * stride;
    for (int q = 0; q < stride; q += 4) add4(dst + q, src + q);
  }
  for (int g = 1; g <= ngrp; ++g) {
    const int *row = counts + static_cast<index>(g - 1) * stride;
    double *out = table[g];
    for (int j = 1; j <= ncat; ++j) out[j] = static_cast<double>(row[j - 1]);
  }
}

void across_permuted_table(const int *units, const int *map, int nunit,
                           int ncat, int k, intvec perm, intvec keys,
                           int *counts, tab table) {
  draw_permutation(perm, k, keys);
  deal_units(units, map, nunit, ncat, perm, counts, table);
}

}  // namespace compperm

extern "C" {

// Rows 0..max(npermut, 0) of ncat values, set; npermut permutations.
// ncat <= 0 writes nothing (ncat < 0 gives the output no size). Otherwise
// an NA npermut, bad sizes (ngrp < 1, nunit < 1, nrec < 1), a code out of
// range (NA_integer_ included) or storage that cannot be obtained set all
// (max(npermut, 0) + 1) * ncat positions to NaN.
void testacross1(int *cat, int *ncat, int *grp, int *ngrp, int *unit,
                 int *nunit, int *nrec, int *npermut, double *res) {
  const compperm::call_scope scope;  // one salt and clock for the call
  const int nc = compperm::host::scalar(ncat);
  const int ng = compperm::host::scalar(ngrp);
  const int nu = compperm::host::scalar(nunit);
  const int nr = compperm::host::scalar(nrec);
  const int np = compperm::host::scalar(npermut);
  if (nc <= 0) return;
  const int perms = np > 0 ? np : 0;
  if (compperm::host::is_na(np) ||
      !records_valid(cat, nc, grp, ng, unit, nu, nr) ||
      !across_rows(cat, nc, grp, ng, unit, nu, nr, perms, res))
    compperm::host::mark_nan(res, (static_cast<index>(perms) + 1) * nc,
                             write_mode::set);
}

// ncat + 3 counts, added to, over npermut permutations. ncat < 0 writes
// nothing, nor does npermut <= 0 unless it is NA. Otherwise an NA npermut,
// bad sizes, codes or storage add
// NaN to the ncat + 3 positions.
void testacross2(int *cat, int *ncat, int *grp, int *ngrp, int *unit,
                 int *nunit, int *nrec, int *npermut, double *res) {
  const compperm::call_scope scope;  // one salt and clock for the call
  const int nc = compperm::host::scalar(ncat);
  const int ng = compperm::host::scalar(ngrp);
  const int nu = compperm::host::scalar(nunit);
  const int nr = compperm::host::scalar(nrec);
  const int np = compperm::host::scalar(npermut);
  if (nc < 0 || (np <= 0 && !compperm::host::is_na(np))) return;
  if (compperm::host::is_na(np) ||
      !records_valid(cat, nc, grp, ng, unit, nu, nr) ||
      !across_counts(cat, nc, grp, ng, unit, nu, nr, np, res))
    compperm::host::mark_nan(res, compperm::count_output_size(nc),
                             write_mode::add);
}

}  // extern "C"
