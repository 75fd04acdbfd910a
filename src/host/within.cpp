// Within-group tests: host entry points testwithin1 and testwithin2.
//
// The records (category, group and unit of each) are read here and run by
// host.h: checked, then handed to the worker (stats/within.h), which pools
// every group's profile variance, observed and under permutations
// p = 1..npermut of the category labels inside the group, into one of the
// two output forms (stats/outputs.h).
#include "compperm.h"

#include "host.h"
#include "../random/source.h"
#include "../stats/within.h"

extern "C" {

// Rows 0..max(npermut, 0) of ncat values, added to:
// res[p*ncat + j-1] += (V_gj * n_g) / nrec for every group g in turn, V_g of
// the observed table (p = 0) or of permutation p.
void testwithin1(int *cat, int *ncat, int *grp, int *ngrp, int *unit,
                 int *nunit, int *nrec, int *npermut, double *res) {
  using namespace compperm;
  const call_scope scope;  // one salt and clock for the call
  const design d =
      host::read_units(cat, ncat, grp, ngrp, unit, nunit, nrec, npermut);
  const int perms = d.npermut > 0 ? d.npermut : 0;
  host::run_rows(d, host::index{perms} + 1, host::write_mode::add, res,
                 within_test);
}

// ncat + 3 counts, added to: for each category and then T1, T2, T3, the
// number of permutations whose pooled value reached the observed one (the
// statistics of every permutation use the observed frequency accumulator F,
// which counts records).
void testwithin2(int *cat, int *ncat, int *grp, int *ngrp, int *unit,
                 int *nunit, int *nrec, int *npermut, double *res) {
  using namespace compperm;
  const call_scope scope;  // one salt and clock for the call
  const design d =
      host::read_units(cat, ncat, grp, ngrp, unit, nunit, nrec, npermut);
  host::run_counts(d, true, res, within_test);
}

}  // extern "C"
