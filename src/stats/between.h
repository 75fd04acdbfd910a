// Between-group tests on records: the group-by-category table of the
// records and its profile variance V; the null model shuffles the category
// codes among all records.
#ifndef COMPPERM_STATS_BETWEEN_H
#define COMPPERM_STATS_BETWEEN_H

#include "design.h"
#include "outputs.h"
#include "../random/permuter.h"
#include "../storage/sizes.h"

namespace compperm {

// Feeds out with the observed table (p = 0) and permutations p = 1..npermut
// (add, whole tables), then finishes it. Needs a design host::usable
// accepts. Permutation k is permutation k of stream 0 of src
// (random/permuter.h), which is asked before each whether to stop.
// False when working storage cannot be obtained or src said stop.
bool between_test(const design &d, int npermut, permuter &src,
                  rows_accumulator &out);
// Adds to t the blocks between_test obtains with permutations from src
// (beside its accumulator's). Always true.
bool between_storage(const design &d, const permuter &src, storage_tally &t);
bool between_test(const design &d, int npermut, permuter &src,
                  counts_accumulator &out);
bool between_test(const design &d, int npermut, permuter &src,
                  observed_accumulator &out);

}  // namespace compperm

#endif
