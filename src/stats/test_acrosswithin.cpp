// Across-within tests: host entry points testacrosswithin1 and
// testacrosswithin2.
//
// Units are nested in subgroups, subgroups in groups. For every group g the
// counts of its units are pooled by subgroup into a subgroups-by-categories
// table; its per-category profile variance V_g, weighted by the group's
// share of the records n_g / nrec, is pooled over the groups in increasing
// g. The null model deals the whole units of each group out at random among
// the subgroup slots of that group: every unit keeps its records, every
// subgroup its number of units. Permutation p of every group is drawn with
// the number p (it restarts at 1 in each group).
#include <climits>

#include "compperm.h"

#include "count_output.h"
#include "nested_groups.h"
#include "../order/levels.h"
#include "../random/source.h"
#include "../storage/host.h"
#include "../storage/owned.h"

using compperm::host::index;
using compperm::host::write_mode;

namespace {

// The units and their counts. U(u, j) counts the records of unit u with
// category j; a unit's group and subgroup are those of its last record in
// record order (0 for a unit code without records); nrecs[g] counts the
// records whose group code is g. The units of group g, in increasing unit
// code, are units[start[g] .. start[g+1]-1], and level gives each of them
// its subgroup level within the group, numbered by first occurrence in that
// order (1..nlevel[g]).
struct grouped_units {
  grouped_units(int nunit, int ncat, int ngrp, int nsub)
      : U(nunit < 1 ? 1 : nunit, ncat), group(nunit), sub(nunit),
        nrecs(ngrp), start(ngrp + 1), units(nunit), level(nunit),
        nlevel(ngrp), subs(nunit), seen(nsub) {}
  bool ok() const {
    return U.ok() && group.ok() && sub.ok() && nrecs.ok() && start.ok() &&
           units.ok() && level.ok() && nlevel.ok() && subs.ok() && seen.ok();
  }
  compperm::owned_tab U;
  compperm::owned_intvec group, sub, nrecs, start, units, level, nlevel;
  compperm::owned_intvec subs, seen;  // preparation only
};

// One pass over the records tallies U and the maps, one stable pass buckets
// the units by group (so each group's units come in increasing unit code),
// and a subgroup-indexed table numbers each group's subgroups: linear in
// nrec + nunit + ngrp. A group's table then needs exactly nlevel[g] rows,
// which under the design's contract (a unit's records share one subgroup
// and group, a subgroup's records one group) is its number of subgroups; on
// any data every level names a row and every row holds at least one unit.
// Returns the largest nlevel and the largest number of units of a group.
void group_units(const int *cat, const int *grp, const int *sub,
                 const int *unit, int nrec, int nunit, int ngrp,
                 const grouped_units &d, int &maxlevels, int &maxunits) {
  for (int r = 0; r < nrec; ++r) {
    const int u = unit[r];
    d.U[u][cat[r]] += 1.0;
    d.group[u] = grp[r];
    d.sub[u] = sub[r];
    ++d.nrecs[grp[r]];
  }
  int *units = d.units.get() + 1;
  int *start = d.start.get();
  compperm::bucket_by_group(d.group.get() + 1, nunit, ngrp, start, units);
  const int placed = start[ngrp + 1];
  for (int pos = 0; pos < placed; ++pos) {
    units[pos] += 1;  // item i is unit code i + 1
    d.subs[pos + 1] = d.sub[units[pos]];
  }
  maxlevels = 0;
  maxunits = 0;
  for (int g = 1; g <= ngrp; ++g) {
    const int first = start[g], m = start[g + 1] - first;
    const int k = compperm::levels_by_table(d.subs.get() + 1 + first, m,
                                            d.level.get() + 1 + first,
                                            d.seen.get());
    d.nlevel[g] = k;
    if (k > maxlevels) maxlevels = k;
    if (m > maxunits) maxunits = m;
  }
}

// Row dst += row src over columns 1..ncat.
void add_row(double *dst, const double *src, int ncat) {
  for (int j = 1; j <= ncat; ++j) dst[j] += src[j];
}

// The count rows of a group's units, in order, copied into rows 1..m of A
// so that the permutations read them from one compact table rather than
// from rows scattered over the whole unit table.
void copy_unit_rows(tab A, tab U, const int *u, int m, int ncat) {
  for (int k = 0; k < m; ++k) {
    const double *src = U[u[k]];
    double *dst = A[k + 1];
    for (int j = 1; j <= ncat; ++j) dst[j] = src[j];
  }
}

// Subgroup table of one group: row S_k receives row k of A (unit k), or,
// with a permutation, row perm(k): slot k keeps its subgroup level and
// takes the whole unit drawn for it.
void fill_units(tab B, tab A, const int *S, const int *perm, int m,
                int ncat) {
  for (int k = 0; k < m; ++k)
    add_row(B[S[k]], A[perm == nullptr ? k + 1 : perm[k + 1]], ncat);
}

// Runs the groups g = 1..ngrp in turn and, inside each, its observed table
// and permutations p = 1..npermut, handing every variance to
// sink(p, work, n_g) (p = 0 for the observed table). A group that no unit
// belongs to (which, under the contract, no record carries) is skipped: it
// has no table and draws no permutation. All working storage is obtained
// before the first result; false when it cannot be.
template <typename Sink>
bool run_acrosswithin(const int *cat, int ncat, const int *grp, int ngrp,
                      const int *sub, int nsub, const int *unit, int nunit,
                      int nrec, int npermut, Sink sink) {
  grouped_units d(nunit, ncat, ngrp, nsub);
  if (!d.ok()) return false;
  int maxlevels = 0, maxunits = 0;
  group_units(cat, grp, sub, unit, nrec, nunit, ngrp, d, maxlevels, maxunits);
  const compperm::group_work w(maxlevels, ncat, maxunits);
  const compperm::owned_tab unit_rows(maxunits < 1 ? 1 : maxunits, ncat);
  if (!w.ok() || !unit_rows.ok()) return false;
  const tab A = unit_rows.get();
  for (int g = 1; g <= ngrp; ++g) {
    const int first = d.start[g], m = d.start[g + 1] - first;
    if (m == 0) continue;
    const int *S = d.level.get() + 1 + first;
    copy_unit_rows(A, d.U.get(), d.units.get() + 1 + first, m, ncat);
    compperm::permute_group(
        w, d.nlevel[g], ncat, d.nrecs[g], m, npermut,
        [&](tab B, const int *perm) { fill_units(B, A, S, perm, m, ncat); },
        sink);
  }
  return true;
}

// Sizes in range and every code within its range. At least one record,
// group and unit (and subgroup) are needed: with no record every weight
// n_g / nrec is undefined, and zeros would pass for a valid result. Sizes so
// large that the per-code tables cannot be described are refused with them.
bool records_valid(const int *cat, int ncat, const int *grp, int ngrp,
                   const int *sub, int nsub, const int *unit, int nunit,
                   int nrec) {
  if (nrec < 1 || ngrp < 1 || nsub < 1 || nunit < 1) return false;
  if (ngrp > INT_MAX - 2 || nsub > INT_MAX - 2 || nunit > INT_MAX - 2)
    return false;
  return compperm::host::codes_in_range(cat, nrec, ncat) &&
         compperm::host::codes_in_range(grp, nrec, ngrp) &&
         compperm::host::codes_in_range(sub, nrec, nsub) &&
         compperm::host::codes_in_range(unit, nrec, nunit);
}

}  // namespace

extern "C" {

// Rows 0..npermut of ncat values (row 0 only when npermut <= 0), added to:
// res[p*ncat + j-1] += (V_gj * n_g) / nrec for every group g in turn, V_g
// of the observed subgroup table (p = 0) or of permutation p. ncat <= 0
// leaves nothing to write; an NA npermut, bad sizes or codes add NaN to
// every position of the layout.
void testacrosswithin1(int *cat, int *ncat, int *grp, int *ngrp, int *sub,
                       int *nsub, int *unit, int *nunit, int *nrec,
                       int *npermut, double *res) {
  const compperm::call_scope scope;  // one salt and clock for the call
  const int nc = compperm::host::scalar(ncat);
  const int ng = compperm::host::scalar(ngrp);
  const int ns = compperm::host::scalar(nsub);
  const int nu = compperm::host::scalar(nunit);
  const int nr = compperm::host::scalar(nrec);
  const int np = compperm::host::scalar(npermut);
  if (nc <= 0) return;
  const int perms = np > 0 ? np : 0;
  auto run = [&](auto sink) {
    return run_acrosswithin(cat, nc, grp, ng, sub, ns, unit, nu, nr, perms,
                            sink);
  };
  if (compperm::host::is_na(np) ||
      !records_valid(cat, nc, grp, ng, sub, ns, unit, nu, nr) ||
      !compperm::add_weighted_rows(nc, nr, res, run))
    compperm::host::mark_nan(res, (static_cast<index>(perms) + 1) * nc,
                             write_mode::add);
}

// ncat + 3 counts, added to: for each category and then T1, T2, T3, the
// number of permutations whose pooled value reached the observed one (the
// statistics of every permutation use the observed frequency accumulator F,
// which counts records). npermut <= 0 (but not NA, which is bad input)
// performs no permutation and so writes nothing (nor obtains anything);
// ncat < 0 writes nothing; an NA npermut, bad sizes or codes add NaN to the
// ncat + 3 positions.
void testacrosswithin2(int *cat, int *ncat, int *grp, int *ngrp, int *sub,
                       int *nsub, int *unit, int *nunit, int *nrec,
                       int *npermut, double *res) {
  const compperm::call_scope scope;  // one salt and clock for the call
  const int nc = compperm::host::scalar(ncat);
  const int ng = compperm::host::scalar(ngrp);
  const int ns = compperm::host::scalar(nsub);
  const int nu = compperm::host::scalar(nunit);
  const int nr = compperm::host::scalar(nrec);
  const int np = compperm::host::scalar(npermut);
  if (nc < 0 || (np <= 0 && !compperm::host::is_na(np))) return;
  auto run = [&](auto sink) {
    return run_acrosswithin(cat, nc, grp, ng, sub, ns, unit, nu, nr, np,
                            sink);
  };
  if (compperm::host::is_na(np) ||
      !records_valid(cat, nc, grp, ng, sub, ns, unit, nu, nr) ||
      !compperm::add_pooled_counts(nc, np, nr, res, run))
    compperm::host::mark_nan(res, compperm::count_output_size(nc),
                             write_mode::add);
}

}  // extern "C"
