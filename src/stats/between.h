// Between-group tests on records: the group-by-category table of the
// records and its profile variance V; the null model shuffles the category
// codes among all records.
#ifndef COMPPERM_STATS_BETWEEN_H
#define COMPPERM_STATS_BETWEEN_H

#include "design.h"
#include "outputs.h"

namespace compperm {

// Feeds out with the observed table (p = 0) and permutations p = 1..npermut
// (add, whole tables), then finishes it. Needs a design host::usable
// accepts. False when working storage cannot be obtained.
bool between_test(const design &d, int npermut, rows_accumulator &out);
bool between_test(const design &d, int npermut, counts_accumulator &out);

}  // namespace compperm

#endif
