// An entry point as tests/entry-points.txt describes it, the form in which
// the fuzzers call it. The records themselves are generated from that file
// into the build's entry_points.h (fuzz/CMakeLists.txt), with each call
// written out in the table's order and types, so that a table that
// disagrees with compperm.h does not compile.
#ifndef COMPPERM_FUZZ_ENTRY_POINT_H
#define COMPPERM_FUZZ_ENTRY_POINT_H

#include <cstring>

namespace fuzz {

struct host_args;

// Whether the output is stored or added to.
enum class writes { set, add };

// The positions of the output, np = npermut: ncol values (cols), max(np, 1)
// rows of ncat (rows1), max(np, 0) + 1 rows (rows), ncat + 3 counts
// (counts), max(np, 0) + 1 values (values).
enum class layout { cols, rows1, rows, counts, values };

struct entry_point {
  const char *name;
  writes how;
  layout where;
  int nargs;
  const char *const *args;
  // Calls the entry point on the arrays of a, in the table's order.
  void (*call)(const host_args &a);

  // Whether the entry point takes the argument of that name.
  bool takes(const char *arg) const {
    for (int k = 0; k < nargs; ++k)
      if (std::strcmp(args[k], arg) == 0) return true;
    return false;
  }
  // Rows of a row output for npermut np (rows1, rows).
  int rows(int np) const {
    if (where == layout::rows1) return np > 1 ? np : 1;
    return np > 0 ? np + 1 : 1;
  }
};

}  // namespace fuzz

#endif
