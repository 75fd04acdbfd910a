// A design given by its units' counts, indexed by unit.
#include "unit_cells.h"

namespace compperm {

void index_cells(const cells_design &d, int *start, std::int64_t *count,
                 int *map) {
  for (int v = 1; v <= d.nunit + 1; ++v) start[v] = 0;
  // The cells come sorted by unit: unit v's run begins after the cells of
  // the units before it, so counting each unit's cells gives the starts.
  for (int q = 0; q < d.ncell; ++q) {
    ++start[d.unit[q] + 1];
    count[q] = static_cast<std::int64_t>(d.count[q]);
  }
  start[1] = 0;
  for (int v = 1; v <= d.nunit; ++v) {
    map[v] = start[v + 1] > 0 ? d.grp[v - 1] : 0;
    start[v + 1] += start[v];
  }
}

}  // namespace compperm
