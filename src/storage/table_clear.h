// Clearing a table between permutations.
#ifndef COMPPERM_STORAGE_TABLE_CLEAR_H
#define COMPPERM_STORAGE_TABLE_CLEAR_H

#include "compperm.h"

namespace compperm {

// Cells (1..nrow, 1..ncol) of t back to 0.0, as freshly zero-filled storage
// would hold them; row 0, column 0 (the size slots) and any rows or columns
// beyond are left alone, so a table sized for the largest use can be cleared
// for a smaller one at the cost of that use.
inline void clear_rows(tab t, int nrow, int ncol) {
  for (int i = 1; i <= nrow; ++i) {
    double *row = t[i];
    for (int j = 1; j <= ncol; ++j) row[j] = 0.0;
  }
}

}  // namespace compperm

#endif
