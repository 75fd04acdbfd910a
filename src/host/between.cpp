// Between-group tests on records: host entry points testinter1, testinter2.
//
// The records (category and group of each) are read here and run by
// host.h: checked, then handed to the worker (stats/between.h), which
// measures the observed group-by-category table and its permutations
// (category codes shuffled among all records) into one of the two output
// forms (stats/outputs.h).
#include "compperm.h"

#include "host.h"
#include "../random/source.h"
#include "../stats/between.h"

extern "C" {

// max(npermut, 1) rows of ncat values, set: row 0 the observed table, row k
// permutation k, so npermut - 1 permutations.
void testinter1(int *cat, int *ncat, int *grp, int *ngrp, int *nrec,
                int *npermut, double *res) {
  using namespace compperm;
  const call_scope scope;  // one salt and clock for the call
  const design d = host::read_groups(cat, ncat, grp, ngrp, nrec, npermut);
  const int nrows = d.npermut > 1 ? d.npermut : 1;
  host::run_rows(d, nrows, host::write_mode::set, res, between_test);
}

// ncat + 3 counts, added to, over npermut permutations: for each category
// and then T1, T2, T3, the number of permutations whose value (statistics
// with the permuted table's own frequencies) reached the observed one.
void testinter2(int *cat, int *ncat, int *grp, int *ngrp, int *nrec,
                int *npermut, double *res) {
  using namespace compperm;
  const call_scope scope;  // one salt and clock for the call
  const design d = host::read_groups(cat, ncat, grp, ngrp, nrec, npermut);
  host::run_counts(d, false, res, between_test);
}

}  // extern "C"
