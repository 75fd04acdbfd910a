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
#include "compperm.h"

#include "../random/permutation.h"
#include "../storage/host.h"
#include "../storage/owned.h"
#include "count_output.h"
#include "profile_variance.h"
#include "record_tables.h"
#include "summary.h"

using compperm::host::index;
using compperm::host::write_mode;

namespace {

// Working storage of one call, obtained once.
struct across_work {
  across_work(int ncat, int ngrp, int nunit)
      : units(nunit, ncat), map(nunit), table(ngrp, ncat), V(ncat), f(ncat),
        rowsum(ngrp), perm(nunit), keys(nunit) {}
  bool ok() const {
    return units.ok() && map.ok() && table.ok() && V.ok() && f.ok() &&
           rowsum.ok() && perm.ok() && keys.ok();
  }
  compperm::owned_tab units;   // unit-by-category counts, read-only once built
  compperm::owned_intvec map;  // group of each unit, 0 for none
  compperm::owned_tab table;   // group-by-category counts
  compperm::owned_vec V, f, rowsum;
  compperm::owned_intvec perm, keys;
};

// Usable sizes and codes: ngrp >= 1 and nunit >= 1 (each table needs a row),
// nrec >= 0, and every code within 1..ncat, 1..ngrp, 1..nunit.
bool records_valid(const int *cat, int ncat, const int *grp, int ngrp,
                   const int *unit, int nunit, int nrec) {
  return ngrp >= 1 && nunit >= 1 && nrec >= 0 &&
         compperm::host::codes_in_range(cat, nrec, ncat) &&
         compperm::host::codes_in_range(grp, nrec, ngrp) &&
         compperm::host::codes_in_range(unit, nrec, nunit);
}

// Unit table and unit-to-group map, in record order (last record wins).
void tally_units(const int *cat, const int *grp, const int *unit, int nrec,
                 const across_work &w) {
  compperm::host::tally(unit, cat, nrec, w.units.get());
  for (int r = 0; r < nrec; ++r) w.map[unit[r]] = grp[r];
}

// Group table of the observed data, from cleared storage: position
// v = 1..nunit adds row v of the unit table to the row of group map(v).
void observed_table(int ncat, int nunit, const across_work &w) {
  w.table.clear();
  for (int v = 1; v <= nunit; ++v) {
    const int g = w.map[v];
    if (g == 0) continue;
    const double *src = w.units[v];
    double *dst = w.table[g];
    for (int j = 1; j <= ncat; ++j) dst[j] = dst[j] + src[j];
  }
}

void table_variance(int ncat, int ngrp, int nrec, const across_work &w) {
  w.V.clear();
  w.f.clear();
  compperm::profile_variance(w.table.get(), ngrp, ncat, nrec, w.V.get(),
                             w.f.get(), w.rowsum.get());
}

void observed_variance(int ncat, int ngrp, int nunit, int nrec,
                       const across_work &w) {
  observed_table(ncat, nunit, w);
  table_variance(ncat, ngrp, nrec, w);
}

void permuted_variance(int ncat, int ngrp, int nunit, int nrec, int k,
                       const across_work &w) {
  compperm::across_permuted_table(w.units.get(), w.map.get(), nunit, ncat, k,
                                  w.table.get(), w.perm.get(), w.keys.get());
  table_variance(ncat, ngrp, nrec, w);
}

// Rows 0..npermut of ncat values, set. False (nothing written) when working
// storage could not be obtained.
bool across_rows(const int *cat, int ncat, const int *grp, int ngrp,
                 const int *unit, int nunit, int nrec, int npermut,
                 double *res) {
  const across_work w(ncat, ngrp, nunit);
  if (!w.ok()) return false;
  tally_units(cat, grp, unit, nrec, w);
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
  compperm::owned_vec V(ncat), f(ncat);
  if (!w.ok() || !V.ok() || !f.ok()) return false;
  tally_units(cat, grp, unit, nrec, w);
  observed_variance(ncat, ngrp, nunit, nrec, w);
  for (int j = 1; j <= ncat; ++j) {
    V[j] = w.V[j];
    f[j] = w.f[j];
  }
  const compperm::summary S = compperm::summary_stats(V.get(), f.get(), ncat);
  for (int k = 1; k <= npermut; ++k) {
    permuted_variance(ncat, ngrp, nunit, nrec, k, w);
    compperm::count_permutation(V.get(), S, w.V.get(), w.f.get(), ncat, res);
  }
  return true;
}

}  // namespace

namespace compperm {

void across_permuted_table(tab units, const int *map, int nunit, int ncat,
                           int k, tab table, intvec perm, intvec keys) {
  draw_permutation(perm, k, keys);
  const int ngrp = static_cast<int>(table[0][0]);
  for (int g = 1; g <= ngrp; ++g)
    for (int j = 1; j <= ncat; ++j) table[g][j] = 0.0;
  for (int v = 1; v <= nunit; ++v) {
    const int g = map[v];
    if (g == 0) continue;
    const double *src = units[perm[v]];
    double *dst = table[g];
    for (int j = 1; j <= ncat; ++j) dst[j] = dst[j] + src[j];
  }
}

}  // namespace compperm

extern "C" {

// Rows 0..max(npermut, 0) of ncat values, set; npermut permutations.
// ncat <= 0 writes nothing (ncat < 0 gives the output no size). Otherwise
// bad sizes (ngrp < 1, nunit < 1, nrec < 0), a code out of range
// (NA_integer_ included) or storage that cannot be obtained set all
// (max(npermut, 0) + 1) * ncat positions to NaN.
void testacross1(int *cat, int *ncat, int *grp, int *ngrp, int *unit,
                 int *nunit, int *nrec, int *npermut, double *res) {
  const int nc = compperm::host::scalar(ncat);
  const int ng = compperm::host::scalar(ngrp);
  const int nu = compperm::host::scalar(nunit);
  const int nr = compperm::host::scalar(nrec);
  const int np = compperm::host::scalar(npermut);
  if (nc <= 0) return;
  const int perms = np > 0 ? np : 0;
  if (!records_valid(cat, nc, grp, ng, unit, nu, nr) ||
      !across_rows(cat, nc, grp, ng, unit, nu, nr, perms, res))
    compperm::host::mark_nan(res, (static_cast<index>(perms) + 1) * nc,
                             write_mode::set);
}

// ncat + 3 counts, added to, over npermut permutations. ncat < 0 writes
// nothing, nor does npermut <= 0. Otherwise bad sizes, codes or storage add
// NaN to the ncat + 3 positions.
void testacross2(int *cat, int *ncat, int *grp, int *ngrp, int *unit,
                 int *nunit, int *nrec, int *npermut, double *res) {
  const int nc = compperm::host::scalar(ncat);
  const int ng = compperm::host::scalar(ngrp);
  const int nu = compperm::host::scalar(nunit);
  const int nr = compperm::host::scalar(nrec);
  const int np = compperm::host::scalar(npermut);
  if (nc < 0 || np <= 0) return;
  if (!records_valid(cat, nc, grp, ng, unit, nu, nr) ||
      !across_counts(cat, nc, grp, ng, unit, nu, nr, np, res))
    compperm::host::mark_nan(res, compperm::count_output_size(nc),
                             write_mode::add);
}

}  // extern "C"
