// Within-group tests: host entry points testwithin1 and testwithin2.
//
// For every group g the records form a units-by-categories count table; its
// per-category profile variance V_g, weighted by the group's share of the
// records n_g / nrec, is pooled over the groups in increasing g. The null
// model shuffles the category labels among the records of each group: every
// record keeps its unit, every unit its number of records, every group its
// category counts. Permutation p of every group is drawn with the number p
// (it restarts at 1 in each group).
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

// The records bucketed by group, each group's records in record order:
// group g holds positions start[g] .. start[g+1]-1 of cat and level, where
// cat is the record's category and level the record's unit level, numbered
// within its group by first occurrence (1..nlevel[g]).
struct grouped_records {
  grouped_records(int nrec, int ngrp, int nunit)
      : start(ngrp + 1), cat(nrec), level(nrec), nlevel(ngrp),
        seen(nunit), order(nrec) {}
  bool ok() const {
    return start.ok() && cat.ok() && level.ok() && nlevel.ok() && seen.ok() &&
           order.ok();
  }
  compperm::owned_intvec start, cat, level, nlevel;
  compperm::owned_intvec seen, order;  // preparation only
};

// Buckets the records in one stable pass and numbers each group's units by
// first occurrence through a unit-indexed table: linear in nrec + ngrp.
// A group's table then needs exactly nlevel[g] rows, which under the
// design's contract (a unit's records share one group) is the number of
// units of g; on any data every level names a row. Returns the largest
// nlevel and the largest group size through the last two arguments.
void group_records(const int *cat, const int *grp, const int *unit, int nrec,
                   int ngrp, const grouped_records &d, int &maxlevels,
                   int &maxsize) {
  int *order = d.order.get() + 1;
  int *start = d.start.get();
  compperm::bucket_by_group(grp, nrec, ngrp, start, order);
  for (int pos = 0; pos < nrec; ++pos) {
    d.cat[pos + 1] = cat[order[pos]];
    order[pos] = unit[order[pos]];  // from now on the unit codes, grouped
  }
  maxlevels = 0;
  maxsize = 0;
  for (int g = 1; g <= ngrp; ++g) {
    const int first = start[g], size = start[g + 1] - first;
    const int k = compperm::levels_by_table(
        order + first, size, d.level.get() + 1 + first, d.seen.get());
    d.nlevel[g] = k;
    if (k > maxlevels) maxlevels = k;
    if (size > maxsize) maxsize = size;
  }
}

// Table of one group: cell (L_i, C_i) grows by 1.0 for i = 0..n-1, or, with
// a permutation, cell (L_i, C_{perm(i+1)-1}): the record at i keeps its unit
// and takes the category of the record at position perm(i+1) of the group.
void fill_records(tab t, const int *L, const int *C, const int *perm, int n) {
  if (perm == nullptr) {
    for (int i = 0; i < n; ++i) t[L[i]][C[i]] += 1.0;
  } else {
    for (int i = 0; i < n; ++i) t[L[i]][C[perm[i + 1] - 1]] += 1.0;
  }
}

// Runs the groups g = 1..ngrp in turn and, inside each, its observed table
// and permutations p = 1..npermut, handing every variance to
// sink(p, work, n_g) (p = 0 for the observed table). A group that no record
// carries is skipped: it has no table and draws no permutation. All working
// storage is obtained before the first result; false when it cannot be.
template <typename Sink>
bool run_within(const int *cat, int ncat, const int *grp, int ngrp,
                const int *unit, int nunit, int nrec, int npermut,
                Sink sink) {
  grouped_records d(nrec, ngrp, nunit);
  if (!d.ok()) return false;
  int maxlevels = 0, maxsize = 0;
  group_records(cat, grp, unit, nrec, ngrp, d, maxlevels, maxsize);
  const compperm::group_work w(maxlevels, ncat, maxsize);
  if (!w.ok()) return false;
  for (int g = 1; g <= ngrp; ++g) {
    const int first = d.start[g], ng = d.start[g + 1] - first;
    if (ng == 0) continue;
    const int *L = d.level.get() + 1 + first;
    const int *C = d.cat.get() + 1 + first;
    compperm::permute_group(
        w, d.nlevel[g], ncat, ng, ng, npermut,
        [&](tab t, const int *perm) { fill_records(t, L, C, perm, ng); },
        sink);
  }
  return true;
}

// Sizes in range and every code within its range. At least one record,
// group and unit (and subgroup) are needed: with no record every weight
// n_g / nrec is undefined, and zeros would pass for a valid result. Sizes so
// large that the per-code tables cannot be described are refused with them.
bool records_valid(const int *cat, int ncat, const int *grp, int ngrp,
                   const int *unit, int nunit, int nrec) {
  if (nrec < 1 || ngrp < 1 || nunit < 1) return false;
  if (ngrp > INT_MAX - 2 || nunit > INT_MAX - 2) return false;
  return compperm::host::codes_in_range(cat, nrec, ncat) &&
         compperm::host::codes_in_range(grp, nrec, ngrp) &&
         compperm::host::codes_in_range(unit, nrec, nunit);
}

}  // namespace

extern "C" {

// Rows 0..npermut of ncat values (row 0 only when npermut <= 0), added to:
// res[p*ncat + j-1] += (V_gj * n_g) / nrec for every group g in turn, V_g
// of the observed table (p = 0) or of permutation p. ncat <= 0 leaves
// nothing to write; an NA npermut, bad sizes or codes add NaN to every
// position of the layout.
void testwithin1(int *cat, int *ncat, int *grp, int *ngrp, int *unit,
                 int *nunit, int *nrec, int *npermut, double *res) {
  const compperm::call_scope scope;  // one salt and clock for the call
  const int nc = compperm::host::scalar(ncat);
  const int ng = compperm::host::scalar(ngrp);
  const int nu = compperm::host::scalar(nunit);
  const int nr = compperm::host::scalar(nrec);
  const int np = compperm::host::scalar(npermut);
  if (nc <= 0) return;
  const int perms = np > 0 ? np : 0;
  auto run = [&](auto sink) {
    return run_within(cat, nc, grp, ng, unit, nu, nr, perms, sink);
  };
  if (compperm::host::is_na(np) ||
      !records_valid(cat, nc, grp, ng, unit, nu, nr) ||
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
void testwithin2(int *cat, int *ncat, int *grp, int *ngrp, int *unit,
                 int *nunit, int *nrec, int *npermut, double *res) {
  const compperm::call_scope scope;  // one salt and clock for the call
  const int nc = compperm::host::scalar(ncat);
  const int ng = compperm::host::scalar(ngrp);
  const int nu = compperm::host::scalar(nunit);
  const int nr = compperm::host::scalar(nrec);
  const int np = compperm::host::scalar(npermut);
  if (nc < 0 || (np <= 0 && !compperm::host::is_na(np))) return;
  auto run = [&](auto sink) {
    return run_within(cat, nc, grp, ng, unit, nu, nr, np, sink);
  };
  if (compperm::host::is_na(np) ||
      !records_valid(cat, nc, grp, ng, unit, nu, nr) ||
      !compperm::add_pooled_counts(nc, np, nr, res, run))
    compperm::host::mark_nan(res, compperm::count_output_size(nc),
                             write_mode::add);
}

}  // extern "C"
