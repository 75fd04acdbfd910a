// Across-group tests: host entry points testacross1, testacross2.
//
// The records (category, group and unit of each) are read here and run by
// host.h: checked, then handed to the worker (stats/across.h), which
// measures the observed group table and its permutations (whole units
// dealt out among the groups) into one of the two output forms
// (stats/outputs.h).
#include "compperm.h"

#include "host.h"
#include "../random/source.h"
#include "../stats/across.h"

extern "C" {

// Rows 0..max(npermut, 0) of ncat values, set: row 0 the observed table,
// row k permutation k.
void testacross1(int *cat, int *ncat, int *grp, int *ngrp, int *unit,
                 int *nunit, int *nrec, int *npermut, double *res) {
  using namespace compperm;
  const call_scope scope;  // one salt and clock for the call
  const design d =
      host::read_units(cat, ncat, grp, ngrp, unit, nunit, nrec, npermut);
  const int perms = d.npermut > 0 ? d.npermut : 0;
  host::run_rows(d, host::index{perms} + 1, host::write_mode::set, res,
                 across_test);
}

// ncat + 3 counts, added to, over npermut permutations: for each category
// and then T1, T2, T3, the number of permutations whose value (statistics
// with the permuted table's own frequencies) reached the observed one.
void testacross2(int *cat, int *ncat, int *grp, int *ngrp, int *unit,
                 int *nunit, int *nrec, int *npermut, double *res) {
  using namespace compperm;
  const call_scope scope;  // one salt and clock for the call
  const design d =
      host::read_units(cat, ncat, grp, ngrp, unit, nunit, nrec, npermut);
  host::run_counts(d, false, res, across_test);
}

}  // extern "C"
