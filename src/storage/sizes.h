// The bytes that the library's storage types take, as their allocators
// obtain them (vector_alloc.cpp, table_alloc.cpp, owned.h), summed over the
// blocks of a call: the workers describe their working storage through the
// same lists of blocks they allocate, so that R can learn a call's storage
// before making it.
//
//   vector of n reals      one block of n + 1 doubles
//   vector of n integers   one block of n + 1 ints
//   table of r x c reals   r + 1 row addresses, and r + 1 rows of c + 1
//                          doubles each (every row its own block); a table
//                          of no rows has rows 0 and 1 (row 1 holds c)
//   aligned lines of n     n + 8 doubles (owned_lines)
//
// A block's length is a 32-bit count of slots: the largest one (and what it
// holds) is kept beside the total, for a check against 2^31 - 1.
#ifndef COMPPERM_STORAGE_SIZES_H
#define COMPPERM_STORAGE_SIZES_H

#include <cstdint>
#include <string>

namespace compperm {

struct storage_tally {
  double bytes = 0;  // the total, in bytes (a double: no overflow)
  double block = 0;  // the largest block, in slots
  std::string what;  // a description of that block

  // One block of `slots` slots of `size` bytes each.
  void add(double slots, double size, const char *label) {
    bytes += slots * size;
    if (slots > block) {
      block = slots;
      what = label;
    }
  }
  void vec(std::int64_t n, const char *label = "a vector of reals") {
    add(static_cast<double>(n) + 1, sizeof(double), label);
  }
  void intvec(std::int64_t n, const char *label = "a vector of integers") {
    add(static_cast<double>(n) + 1, sizeof(int), label);
  }
  void tab(std::int64_t r, std::int64_t c, const char *label = "a table row") {
    const double rows = static_cast<double>(r == 0 ? 1 : r) + 1;
    add(rows, sizeof(double *), "a table's row addresses");
    bytes += rows * (static_cast<double>(c) + 1) * sizeof(double);
    if (static_cast<double>(c) + 1 > block) {
      block = static_cast<double>(c) + 1;
      what = label;
    }
  }
  void lines(std::int64_t n, const char *label = "a block of reals") {
    add(static_cast<double>(n) + 8, sizeof(double), label);
  }
  void merge(const storage_tally &other) {
    bytes += other.bytes;
    if (other.block > block) {
      block = other.block;
      what = other.what;
    }
  }
};

}  // namespace compperm

#endif
