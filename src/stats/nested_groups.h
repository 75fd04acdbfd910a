// Shared pieces of the nested-design tests (within groups, and across
// subgroups within groups): bucketing items by group, the weighted pooling of
// per-group variances, and the counting of permutations against the pooled
// observed values.
//
// In both designs every group g contributes its per-category profile
// variance V_g, weighted by its share of the records:
//   acc_j = (V_gj * n_g) / nrec + acc_j,    groups g = 1..ngrp in turn,
// and for the count outputs the frequency accumulator F_j = f_gj * n_g + F_j
// (a number of records, not a proportion).
#ifndef COMPPERM_STATS_NESTED_GROUPS_H
#define COMPPERM_STATS_NESTED_GROUPS_H

#include <cstdint>

#include "compperm.h"
#include "../storage/owned.h"
#include "../storage/table_clear.h"

namespace compperm {

// Stable bucketing of items 0..n-1 by their group code group[i] in 0..ngrp;
// code 0 means "no group" and the item is left out. start needs slots
// 1..ngrp+1 (slot 0 is not touched, so an intvec of length ngrp + 1 serves);
// on return the items of group g are order[start[g] .. start[g+1]-1] in
// increasing item index (start[1] = 0, start[ngrp+1] = number placed).
// One counting pass and one placing pass: linear in n + ngrp.
void bucket_by_group(const int *group, int n, int ngrp, int *start,
                     int *order);

// acc[j-1] = (Vg[j] * ng) / nrec + acc[j-1], j = 1..ncat, with ng and nrec
// converted to reals: multiply, divide, add, in that order.
void weighted_add(const double *Vg, int ncat, int ng, int nrec, double *acc);

// Working storage of one group, sized once for the largest group of the
// call: a table of maxrows rows, the variance, frequency and row-sum vectors
// of the profile variance, and a permutation with its key vector of maxlen.
struct group_work {
  group_work(int maxrows, int ncat, int maxlen)
      : table(maxrows < 1 ? 1 : maxrows, ncat), v(ncat), f(ncat),
        rowsum(maxrows), perm(maxlen), keys(maxlen) {}
  bool ok() const {
    return table.ok() && v.ok() && f.ok() && rowsum.ok() && perm.ok() &&
           keys.ok();
  }
  owned_tab table;
  owned_vec v, f, rowsum;
  owned_intvec perm, keys;
};

// Profile variance of rows 1..nrow of w.table over total records: V_g into
// w.v and f_g into w.f (both cleared first), the table left divided.
void group_variance(const group_work &w, int nrow, int ncat, int total);

// Draws permutation p of 1..len into w.perm (w.perm[0] is set to len; the
// block has room for the largest group): the seeded draw of getpermutation.
void draw_group_permutation(const group_work &w, int len, int p);

// One group in turn: its observed table and then permutations p = 1..npermut
// of its len items, each table measured by group_variance over ng records
// and handed to sink(p, w, ng) (p = 0 for the observed table). fill(t, perm)
// adds the group's items into the cleared rows 1..rows of t, item k taking
// the place of item perm[k] (perm null: the observed order). Permutation p
// is drawn with the number p, so it restarts at 1 in every group.
template <typename Fill, typename Sink>
void permute_group(const group_work &w, int rows, int ncat, int ng, int len,
                   int npermut, Fill fill, Sink sink) {
  const tab t = w.table.get();
  clear_rows(t, rows, ncat);
  fill(t, static_cast<const int *>(nullptr));
  group_variance(w, rows, ncat, ng);
  sink(0, w, ng);
  for (int p = 1; p <= npermut; ++p) {
    draw_group_permutation(w, len, p);
    clear_rows(t, rows, ncat);
    fill(t, static_cast<const int *>(w.perm.get()));
    group_variance(w, rows, ncat, ng);
    sink(p, w, ng);
  }
}

// The accumulators of the count outputs: the observed V and F (ncat each)
// and the permuted W (npermut rows of ncat), npermut >= 1. (With no
// permutation the count outputs receive nothing, and their entry points
// return before obtaining any of this.)
struct pooled {
  pooled(int ncat, int npermut) : V(ncat), F(ncat), W(npermut, ncat) {}
  bool ok() const { return V.ok() && F.ok() && W.ok(); }
  owned_vec V, F;
  owned_tab W;
};

// Adds group g's observed (p = 0) or permuted (p >= 1) contribution: for
// p = 0, V_j += (v_j * ng) / nrec and F_j = f_j * ng + F_j; for p >= 1,
// W_pj += (v_j * ng) / nrec.
void pool_group(const pooled &acc, int p, const group_work &w, int ncat,
                int ng, int nrec);

// The counts of the outputs ending in 2, added to res[0..ncat+2]: for every
// permutation p, res[j-1] += 1 when W_pj reaches V_j; T1, T2, T3 of row p of W
// with the observed F (categories with F_j > 0) against those of V with F,
// counted at res[ncat], res[ncat+1], res[ncat+2]. NaN never counts, and a
// position whose observed value is NaN receives NaN (count_output.h).
void count_pooled(const pooled &acc, int ncat, int npermut, double *res);

// The two outputs of a nested test, given run(sink), which runs every group
// and permutation through sink as permute_group does and returns false when
// its working storage cannot be obtained.
//
// Ending in 1: res[p*ncat + j-1] += (V_gj * n_g) / nrec, rows p = 0..npermut.
template <typename Run>
bool add_weighted_rows(int ncat, int nrec, double *res, Run run) {
  return run([&](int p, const group_work &w, int ng) {
    weighted_add(w.v.get(), ncat, ng, nrec,
                 res + static_cast<std::int64_t>(p) * ncat);
  });
}

// Ending in 2: the pooled observed and permuted values, then their counts
// added to res[0..ncat+2]. npermut >= 1.
template <typename Run>
bool add_pooled_counts(int ncat, int npermut, int nrec, double *res,
                       Run run) {
  const pooled acc(ncat, npermut);
  if (!acc.ok()) return false;
  const bool ran = run([&](int p, const group_work &w, int ng) {
    pool_group(acc, p, w, ncat, ng, nrec);
  });
  if (!ran) return false;
  count_pooled(acc, ncat, npermut, res);
  return true;
}

}  // namespace compperm

#endif
