// Across-within tests: host entry points testacrosswithin1 and
// testacrosswithin2.
//
// The records (category, group, subgroup and unit of each) are read and
// checked here and handed to the worker (stats/across_within.h), which
// pools every group's profile variance, observed and with the group's whole
// units dealt out among its subgroups by permutations p = 1..npermut, into
// one of the two output forms (stats/outputs.h).
#include "compperm.h"

#include "host.h"
#include "../random/source.h"
#include "../stats/across_within.h"
#include "../stats/outputs.h"

namespace compperm {
namespace {

design read_records(int *cat, int *ncat, int *grp, int *ngrp, int *sub,
                    int *nsub, int *unit, int *nunit, int *nrec, int *npermut) {
  return host::read_design(cat, ncat, grp, ngrp, sub, nsub, unit, nunit, nrec,
                           npermut);
}

bool rows(const design &d, int npermut, double *res) {
  rows_accumulator out(res, d.ncat, d.nrec);
  return across_within_test(d, npermut, out);
}

bool counts(const design &d, double *res) {
  counts_accumulator out(res, d.ncat, d.npermut, d.nrec, true);
  return out.ok() && across_within_test(d, d.npermut, out);
}

}  // namespace
}  // namespace compperm

extern "C" {

// Rows 0..max(npermut, 0) of ncat values, added to:
// res[p*ncat + j-1] += (V_gj * n_g) / nrec for every group g in turn, V_g of
// the observed subgroup table (p = 0) or of permutation p.
void testacrosswithin1(int *cat, int *ncat, int *grp, int *ngrp, int *sub,
                       int *nsub, int *unit, int *nunit, int *nrec,
                       int *npermut, double *res) {
  using namespace compperm;
  const call_scope scope;  // one salt and clock for the call
  const design d =
      read_records(cat, ncat, grp, ngrp, sub, nsub, unit, nunit, nrec, npermut);
  const int perms = d.npermut > 0 ? d.npermut : 0;
  const host::output out = host::rows_output(
      res, d.ncat, host::index{perms} + 1, host::write_mode::add);
  if (out.nothing) return;
  if (!host::usable(d) || !rows(d, perms, res)) host::mark_nan(out);
}

// ncat + 3 counts, added to: for each category and then T1, T2, T3, the
// number of permutations whose pooled value reached the observed one (the
// statistics of every permutation use the observed frequency accumulator F,
// which counts records).
void testacrosswithin2(int *cat, int *ncat, int *grp, int *ngrp, int *sub,
                       int *nsub, int *unit, int *nunit, int *nrec,
                       int *npermut, double *res) {
  using namespace compperm;
  const call_scope scope;  // one salt and clock for the call
  const design d =
      read_records(cat, ncat, grp, ngrp, sub, nsub, unit, nunit, nrec, npermut);
  const host::output out = host::counts_output(res, d.ncat, d.npermut);
  if (out.nothing) return;
  if (!host::usable(d) || !counts(d, res)) host::mark_nan(out);
}

}  // extern "C"
