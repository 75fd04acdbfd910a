// Allocation and release of the 1-based tables.
//
// A table of nrow x ncol is a zero-filled row array of nrow + 1 addresses and
// rows 0..nrow, each its own zero-filled block of ncol + 1 slots, obtained in
// increasing order. Slot 0 of row 0 holds nrow, slot 0 of row 1 holds ncol;
// both are written only once every row has been obtained. A table of no rows
// still gets a row 1 (row array of 2 addresses, rows 0 and 1), with no data
// in it: its column count has to live somewhere, and every function reads
// it from there. Real and integer tables are obtained, and fail, the same
// way.
#include "compperm.h"
#include "zalloc.h"

#include <cstdint>
#include <cstdlib>

namespace {

// The last row a table of nrow rows has: nrow, or 1 (the row that holds the
// column count) when there are no data rows. A negative nrow has none.
inline std::int64_t last_row(int nrow) {
  return nrow == 0 ? 1 : std::int64_t{nrow};
}

// Obtains the row array and the rows 0..last_row(nrow). The handle receives
// the row array as soon as it exists and each row right after it is
// obtained. Returns the number of rows obtained (last_row(nrow) + 1 on
// success; 0 when even the row array failed, in which case the handle is
// null), counted in 64 bits since nrow + 1 does not fit an int when nrow is
// INT_MAX.
template <typename T>
std::int64_t obtain_rows(T ***handle, int nrow, int ncol) {
  *handle = nullptr;
  if (nrow < 0 || ncol < 0) return 0;
  const std::size_t nslots = static_cast<std::size_t>(last_row(nrow)) + 1;
  auto **rows = static_cast<T **>(compperm::zalloc(nslots, sizeof(T *)));
  if (rows == nullptr) return 0;
  *handle = rows;
  for (std::size_t r = 0; r < nslots; ++r) {
    rows[r] = static_cast<T *>(
        compperm::zalloc(static_cast<std::size_t>(ncol) + 1, sizeof(T)));
    if (rows[r] == nullptr) return static_cast<std::int64_t>(r);
  }
  return static_cast<std::int64_t>(nslots);
}

// Releases rows 0..last in increasing order, then the row array.
template <typename T>
void release_rows(T **rows, std::int64_t last) {
  if (rows == nullptr) return;
  for (std::int64_t r = 0; r <= last; ++r) std::free(rows[r]);
  std::free(rows);
}

// Obtains the table; when the row array or any row cannot be obtained, the
// rows already obtained are given back in increasing order, then the row
// array, and the handle is left null: a failed allocation leaves nothing to
// release and no released row reachable. The sizes are written only once
// every row exists.
template <typename T>
void alloc_table(T ***t, int nrow, int ncol) {
  const std::int64_t obtained = obtain_rows(t, nrow, ncol);
  if (*t == nullptr) return;
  if (obtained != last_row(nrow) + 1) {
    release_rows(*t, obtained - 1);
    *t = nullptr;
    return;
  }
  (*t)[0][0] = static_cast<T>(nrow);
  (*t)[1][0] = static_cast<T>(ncol);
}

}  // namespace

extern "C" {

void taballoc(tab *t, int nrow, int ncol) { alloc_table(t, nrow, ncol); }

void tabintalloc(inttab *t, int nrow, int ncol) { alloc_table(t, nrow, ncol); }

// nrow is read from slot 0 of row 0 and truncated toward zero; rows
// 0..nrow are released (rows 0 and 1 when nrow is 0), and a negative nrow
// releases the row array only.
void freetab(tab t) {
  if (t == nullptr) return;
  const int nrow = static_cast<int>(t[0][0]);
  release_rows(t, nrow < 0 ? -1 : last_row(nrow));
}

void freeinttab(inttab t) {
  if (t == nullptr) return;
  const int nrow = t[0][0];
  release_rows(t, nrow < 0 ? -1 : last_row(nrow));
}

}  // extern "C"
