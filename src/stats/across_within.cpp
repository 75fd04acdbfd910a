// Across-within tests: the worker behind testacrosswithin1 and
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
#include "across_within.h"

#include "nested_groups.h"
#include "../order/levels.h"
#include "../storage/owned.h"
#include "../storage/table_clear.h"

namespace compperm {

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
      : U(nunit < 1 ? 1 : nunit, ncat),
        group(nunit),
        sub(nunit),
        nrecs(ngrp),
        start(ngrp + 1),
        units(nunit),
        level(nunit),
        nlevel(ngrp),
        subs(nunit),
        seen(nsub) {}
  bool ok() const {
    return U.ok() && group.ok() && sub.ok() && nrecs.ok() && start.ok() &&
           units.ok() && level.ok() && nlevel.ok() && subs.ok() && seen.ok();
  }
  owned_tab U;
  owned_intvec group, sub, nrecs, start, units, level, nlevel;
  owned_intvec subs, seen;  // preparation only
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
  bucket_by_group(d.group.get() + 1, nunit, ngrp, start, units);
  const int placed = start[ngrp + 1];
  for (int pos = 0; pos < placed; ++pos) {
    units[pos] += 1;  // item i is unit code i + 1
    d.subs[pos + 1] = d.sub[units[pos]];
  }
  maxlevels = 0;
  maxunits = 0;
  for (int g = 1; g <= ngrp; ++g) {
    const int first = start[g], m = start[g + 1] - first;
    const int k = levels_by_table(d.subs.get() + 1 + first, m,
                                  d.level.get() + 1 + first, d.seen.get());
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
void fill_units(tab B, tab A, const int *S, const int *perm, int m, int ncat) {
  for (int k = 0; k < m; ++k)
    add_row(B[S[k]], A[perm == nullptr ? k + 1 : perm[k + 1]], ncat);
}

// Every group g = 1..ngrp in turn, inside it the observed subgroup table
// (p = 0) and permutations p = 1..npermut of its units, each table's V_g and
// f_g added to out with the group's n_g records. A group that no unit
// belongs to (which, under the contract, no record carries) is skipped: it
// has no table and draws no permutation. All working storage is obtained
// before the first table; false when it cannot be.
template <typename Output>
bool run(const design &d, int npermut, Output &out) {
  const int ncat = d.ncat;
  grouped_units u(d.nunit, ncat, d.ngrp, d.nsub);
  if (!u.ok()) return false;
  int maxlevels = 0, maxunits = 0;
  group_units(d.cat, d.grp, d.sub, d.unit, d.nrec, d.nunit, d.ngrp, u,
              maxlevels, maxunits);
  const group_work w(maxlevels, ncat, maxunits);
  const owned_tab unit_rows(maxunits < 1 ? 1 : maxunits, ncat);
  if (!w.ok() || !unit_rows.ok()) return false;
  const tab A = unit_rows.get();
  const tab B = w.table.get();
  for (int g = 1; g <= d.ngrp; ++g) {
    const int first = u.start[g], m = u.start[g + 1] - first;
    if (m == 0) continue;
    const int *S = u.level.get() + 1 + first;
    const int rows = u.nlevel[g], ng = u.nrecs[g];
    copy_unit_rows(A, u.U.get(), u.units.get() + 1 + first, m, ncat);
    for (int p = 0; p <= npermut; ++p) {
      if (p >= 1) draw_group_permutation(w, m, p);
      clear_rows(B, rows, ncat);
      fill_units(B, A, S, p >= 1 ? w.perm.get() : nullptr, m, ncat);
      group_variance(w, rows, ncat, ng);
      out.add_group(p, w.v.get(), w.f.get(), ng);
    }
  }
  return out.finish();
}

}  // namespace

bool across_within_test(const design &d, int npermut, rows_accumulator &out) {
  return run(d, npermut, out);
}

bool across_within_test(const design &d, int npermut, counts_accumulator &out) {
  return run(d, npermut, out);
}

}  // namespace compperm
