// Scoped owners of the library's storage types.
//
// Internal code obtains working storage only through these owners: the
// destructor hands the block to the matching release function on every path,
// so an early return cannot leak. An owner whose allocation failed holds a
// null handle and reports !ok(); callers test ok() before touching the data.
#ifndef COMPPERM_STORAGE_OWNED_H
#define COMPPERM_STORAGE_OWNED_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "compperm.h"
#include "table_clear.h"
#include "zalloc.h"

namespace compperm {

class owned_vec {
 public:
  explicit owned_vec(int n) { vecalloc(&v_, n); }
  ~owned_vec() { freevec(v_); }
  owned_vec(const owned_vec &) = delete;
  owned_vec &operator=(const owned_vec &) = delete;

  bool ok() const { return v_ != nullptr; }
  vec get() const { return v_; }
  double &operator[](int i) const { return v_[i]; }
  // Slots 1..n back to 0.0, as fresh zero-filled storage would be.
  void clear() const {
    const int n = static_cast<int>(v_[0]);
    for (int i = 1; i <= n; ++i) v_[i] = 0.0;
  }

 private:
  vec v_ = nullptr;
};

class owned_intvec {
 public:
  explicit owned_intvec(int n) { vecintalloc(&v_, n); }
  ~owned_intvec() { freeintvec(v_); }
  owned_intvec(const owned_intvec &) = delete;
  owned_intvec &operator=(const owned_intvec &) = delete;

  bool ok() const { return v_ != nullptr; }
  intvec get() const { return v_; }
  int &operator[](int i) const { return v_[i]; }
  void clear() const {
    const int n = v_[0];
    for (int i = 1; i <= n; ++i) v_[i] = 0;
  }

 private:
  intvec v_ = nullptr;
};

class owned_tab {
 public:
  owned_tab(int nrow, int ncol) { taballoc(&t_, nrow, ncol); }
  ~owned_tab() { freetab(t_); }
  owned_tab(const owned_tab &) = delete;
  owned_tab &operator=(const owned_tab &) = delete;

  bool ok() const { return t_ != nullptr; }
  tab get() const { return t_; }
  double *operator[](int i) const { return t_[i]; }
  int nrow() const { return static_cast<int>(t_[0][0]); }
  int ncol() const { return static_cast<int>(t_[1][0]); }
  // Data cells back to 0.0; the size slots stay.
  void clear() const { clear_rows(t_, nrow(), ncol()); }

 private:
  tab t_ = nullptr;
};

class owned_inttab {
 public:
  owned_inttab(int nrow, int ncol) { tabintalloc(&t_, nrow, ncol); }
  ~owned_inttab() { freeinttab(t_); }
  owned_inttab(const owned_inttab &) = delete;
  owned_inttab &operator=(const owned_inttab &) = delete;

  bool ok() const { return t_ != nullptr; }
  inttab get() const { return t_; }
  int *operator[](int i) const { return t_[i]; }

 private:
  inttab t_ = nullptr;
};

// A zero-filled block of n + 1 values of T, used from slot 1 (as the
// library's vectors, but with no size in slot 0) or from slot 0: integer
// counts of either width, which the tests on records (int) and on counts
// (std::int64_t) share through templates. A negative n is refused.
template <typename T>
class owned_slots {
 public:
  explicit owned_slots(std::int64_t n) {
    if (n >= 0)
      data_ = static_cast<T *>(zalloc(static_cast<std::size_t>(n) + 1, sizeof(T)));
  }
  ~owned_slots() { std::free(data_); }
  owned_slots(const owned_slots &) = delete;
  owned_slots &operator=(const owned_slots &) = delete;

  bool ok() const { return data_ != nullptr; }
  T *get() const { return data_; }
  T &operator[](std::int64_t i) const { return data_[i]; }

 private:
  T *data_ = nullptr;
};

// A zero-filled block of n doubles whose start is aligned to 64 bytes (a
// cache line), for data read row by row in random order: rows whose length
// is a multiple of 8 doubles then never straddle more lines than they fill.
class owned_lines {
 public:
  explicit owned_lines(std::int64_t n) {
    if (n < 0) return;
    raw_ = zalloc(static_cast<std::size_t>(n) + 8, sizeof(double));
    if (raw_ == nullptr) return;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(raw_);
    data_ = reinterpret_cast<double *>((at + 63) & ~static_cast<std::uintptr_t>(63));
    prefer_huge_pages(raw_, (static_cast<std::size_t>(n) + 8) * sizeof(double));
  }
  ~owned_lines() { std::free(raw_); }
  owned_lines(const owned_lines &) = delete;
  owned_lines &operator=(const owned_lines &) = delete;

  bool ok() const { return data_ != nullptr; }
  double *get() const { return data_; }

 private:
  void *raw_ = nullptr;
  double *data_ = nullptr;
};

}  // namespace compperm

#endif
