// Across-group and across-within tests from the units' counts: host entry
// points testacrosscell1, testacrosscell2, testacrosswithincell1 and
// testacrosswithincell2.
//
// The units' non-zero cells (unit, category, count) and each unit's group
// (and subgroup) are read here and run by cells.h: checked, then handed to
// the workers of testacross1/2 and testacrosswithin1/2 (stats/across.h,
// stats/across_within.h) through their entry from cells, which deal and
// measure exactly as from the records the cells tally: the outputs are
// those of the siblings on those records, bit for bit, under the same
// draws. The counts are doubles (.C has no 64-bit integers) holding whole
// numbers; the totals may pass 2^31.
#include "compperm.h"

#include "cells.h"
#include "../random/source.h"
#include "../stats/across.h"
#include "../stats/across_within.h"

extern "C" {

// Rows 0..max(npermut, 0) of ncat values, set: row 0 the observed table,
// row k permutation k.
void testacrosscell1(int *unit, int *cat, double *count, int *ncell, int *ncat,
                     int *grp, int *ngrp, int *nunit, int *npermut,
                     double *res) {
  using namespace compperm;
  const call_scope scope;  // one salt and clock for the call
  const cells_design d = host::read_cells(unit, cat, count, ncell, ncat, grp,
                                          ngrp, nullptr, nullptr, nunit,
                                          npermut);
  const int perms = d.npermut > 0 ? d.npermut : 0;
  host::run_cells_rows(d, host::index{perms} + 1, host::write_mode::set, res,
                       across_test);
}

// ncat + 3 counts, added to, over npermut permutations (as testacross2).
void testacrosscell2(int *unit, int *cat, double *count, int *ncell, int *ncat,
                     int *grp, int *ngrp, int *nunit, int *npermut,
                     double *res) {
  using namespace compperm;
  const call_scope scope;
  const cells_design d = host::read_cells(unit, cat, count, ncell, ncat, grp,
                                          ngrp, nullptr, nullptr, nunit,
                                          npermut);
  host::run_cells_counts(d, false, res, across_test);
}

// Rows 0..max(npermut, 0) of ncat values, added to: every group's share
// (V_gj * n_g) / nrec, as testacrosswithin1.
void testacrosswithincell1(int *unit, int *cat, double *count, int *ncell,
                           int *ncat, int *grp, int *ngrp, int *sub, int *nsub,
                           int *nunit, int *npermut, double *res) {
  using namespace compperm;
  const call_scope scope;
  const cells_design d = host::read_cells(unit, cat, count, ncell, ncat, grp,
                                          ngrp, sub, nsub, nunit, npermut);
  const int perms = d.npermut > 0 ? d.npermut : 0;
  host::run_cells_rows(d, host::index{perms} + 1, host::write_mode::add, res,
                       across_within_test);
}

// ncat + 3 counts, added to, of the pooled values (as testacrosswithin2).
void testacrosswithincell2(int *unit, int *cat, double *count, int *ncell,
                           int *ncat, int *grp, int *ngrp, int *sub, int *nsub,
                           int *nunit, int *npermut, double *res) {
  using namespace compperm;
  const call_scope scope;
  const cells_design d = host::read_cells(unit, cat, count, ncell, ncat, grp,
                                          ngrp, sub, nsub, nunit, npermut);
  host::run_cells_counts(d, true, res, across_within_test);
}

}  // extern "C"
