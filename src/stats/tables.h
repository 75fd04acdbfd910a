// The between and within tests computed from random count tables instead of
// shuffled records.
//
// Between: every record keeps its group and the category labels are
// shuffled among all records, so the permuted groups-by-categories table is
// a random table with the observed margins (group sizes, category totals),
// drawn with its multiple hypergeometric probability (table_sampler.h).
// Within: the labels are shuffled inside each group, independently, so each
// group's units-by-categories table is such a random table with the group's
// own margins. The statistics depend on the tables alone, so the tables give
// the null distribution of the shuffled records, in time that grows with the
// cells instead of the records.
//
// Permutation k of a run draws, from the counter-based stream
// stream_at(key, k, g), the table of the whole design (between, g = 0) or
// the table of group g (within, g the group's code): a function of the
// run's key, k and g alone, so any range of permutations can run in any
// call.
//
// The tables are measured as the records tests measure theirs, every sum in
// the same order, so the observed values are those of the records method to
// the last bit:
//   between: V_j of the groups x categories table (all groups and categories,
//            divisor nrec), the statistics from the table's own f;
//   within:  for every group g with records (increasing g), the table of its
//            units (numbered by their first record, in record order) by the
//            categories present in it (increasing), V_g and f_g with divisor
//            n_g; pooled W_j = (V_gj n_g) / nrec + W_j and
//            F_j = f_gj n_g + F_j over the groups. A category absent from g
//            has V_gj = f_gj = 0 in the records test, whose terms add +0 and
//            change no sum, so it is left out. The statistics of every table
//            are taken with the observed F. A group of one unit or one
//            category admits a single table, the observed one, whose V_g
//            every permutation adds in its place.
#ifndef COMPPERM_STATS_TABLES_H
#define COMPPERM_STATS_TABLES_H

#include <cstdint>
#include <cstdlib>

#include "design.h"
#include "unit_cells.h"
#include "summary.h"
#include "../random/permuter.h"
#include "../random/table_sampler.h"
#include "../storage/zalloc.h"

namespace compperm {

// A zero-filled block of n values of T, released with its owner.
// (Slot n is spare, so that 1-based use of slots 1..n-1 and 0-based use of
// 0..n-1 both fit; an empty block still has one.)
template <typename T>
class owned_array {
 public:
  owned_array() = default;
  explicit owned_array(std::int64_t n) { obtain(n); }
  ~owned_array() { std::free(data_); }
  // A fresh zero-filled block of n values (n + 1 slots); false when it
  // cannot be obtained.
  bool obtain(std::int64_t n) {
    std::free(data_);
    data_ = n < 0 ? nullptr
                  : static_cast<T *>(zalloc(static_cast<std::size_t>(n) + 1, sizeof(T)));
    return data_ != nullptr;
  }
  owned_array(const owned_array &) = delete;
  owned_array &operator=(const owned_array &) = delete;
  bool ok() const { return data_ != nullptr; }
  T *get() const { return data_; }
  T &operator[](std::int64_t i) const { return data_[i]; }

 private:
  T *data_ = nullptr;
};

// Profile variance of a count table held whole: x[i * ncol + j] (row-major,
// 0-based) the counts, total the divisor. The arithmetic of
// profile_variance (profile_variance.h), in its order, on integer counts:
// p = x / total; f(j) = sum_i p(i,j) and r(i) = sum_j p(i,j) from 0 in
// increasing order; V(j) = sum_i (r(i) d) d with d = p(i,j) / r(i) - f(j).
// V and f (slots 1..ncol) are set; rowsum (slots 1..nrow) and p (the
// quotients, nrow * ncol from 0) are working storage. A count is exact as a
// double up to 2^53. The poll, if any, is told of each row's cells as each
// pass over it is done; false (V and f unfinished) when it said stop.
bool count_table_variance(const std::int64_t *x, int nrow, int ncol,
                          std::int64_t total, double *V, double *f,
                          double *rowsum, double *p, work_poll *poll = nullptr);

// The sizes a design's tables need: tables drawn, their rows and columns
// in all, the largest table's cells, rows and columns, and the largest
// total a drawn table has. Sizes of the storage and of its query alike.
struct tables_sizes {
  std::int64_t tables = 0, rows = 0, cols = 0;
  std::int64_t most_cells = 0, most_rows = 0, most_cols = 0, most_total = 0;
};

// The tables of a design, formed once per call: each table t's stream
// index, records, margins (rows row_start[t].., columns col_start[t]..,
// with the column's category), whether it is fixed and its observed V_t
// (over its columns); the observed V (pooled for within), the frequencies
// the statistics take (f, or F) and their statistics; and the working
// storage of one permutation. Forming them measures every observed table,
// as long as a permutation: the poll, if any, is asked as it goes (between
// groups and rows), and a model it stopped is not ok() and stopped().
class tables_model {
 public:
  // The tables of d (between or, with within, within groups). Test ok().
  tables_model(const design &d, bool within, stop_poll *poll = nullptr);
  // The same tables from the units' cells (unit_cells.h, a design
  // host::cells_usable accepts): between the groups x categories totals,
  // within each group's units (by increasing code) x its categories, with
  // 64-bit margins; bit for bit the model of the records the cells tally
  // with units_by_code (design.h).
  tables_model(const cells_design &d, bool within, stop_poll *poll = nullptr);
  bool ok() const { return ok_; }
  bool stopped() const { return stopped_; }

  int ncat() const { return ncat_; }
  const double *observed_V() const { return V_.get(); }  // slots 1..ncat
  const double *observed_f() const { return f_.get(); }  // slots 1..ncat
  const summary &observed_summary() const { return S_; }

  // Permutation k of the run with key `key`: its V (pooled for within) and
  // the frequencies its statistics take, both 1-based over ncat, valid
  // until the next call. The poll is told of the cells drawn and measured;
  // false (V and f unset) when it said stop.
  bool permute(std::uint64_t key, std::int64_t k, const double *&V,
               const double *&f, work_poll &poll) const;

 private:
  bool form_between(const design &d, work_poll &poll);
  bool form_within(const design &d, work_poll &poll);
  bool form_between(const cells_design &d, work_poll &poll);
  bool form_within(const cells_design &d, work_poll &poll);
  // The observed V, f and statistics of the groups x categories table in
  // the work table x (form_between, from records or cells).
  bool measure_between(int ngrp, work_poll &poll);
  bool obtain(const tables_sizes &s);
  // Pools table t's V_t (over its columns) into V and, with F, its f_t
  // into F: V_j = (V_tq n_t) / nrec + V_j, F_j = f_tq n_t + F_j.
  void pool(std::int64_t t, const double *Vt, const double *ft, double *V,
            double *F) const;
  // Draws table t of permutation k into the work table and measures it
  // (V_t, f_t over its columns); false when the poll said stop.
  bool measure_drawn(std::uint64_t key, std::int64_t k, std::int64_t t,
                     work_poll &poll) const;

  bool within_ = false, ok_ = false, stopped_ = false;
  int ncat_ = 0;
  std::int64_t nrec_ = 0, ntab_ = 0;
  tables_sizes sizes_;
  owned_array<std::uint32_t> stream_;
  owned_array<std::int64_t> records_, row_start_, col_start_, row_total_,
      col_total_;
  owned_array<int> col_cat_;
  owned_array<unsigned char> fixed_;
  owned_array<double> V_t_;  // observed V of every table, over its columns
  owned_array<double> V_, f_;
  summary S_;
  // Working storage of one permutation.
  owned_array<std::int64_t> x_, rest_;
  owned_array<double> p_, Vt_, ft_, rowsum_, W_;
  log_factorials lf_;
};

// The sizes of the between design's tables.
tables_sizes between_table_sizes(const design &d);

// What one permutation of the tables tests does, for the cost rule of the
// front end: the cells of the tables it draws (each measured once); the
// draws they take, sum_t min(cells_t, n_t) (a row whose records are placed
// takes no further draw); the expected length of the draws' walks,
// sum_t sqrt(n_t) A_t B_t with A_t = sum_i sqrt(a_i (1 - a_i)) over the
// rows' shares a_i = r_i / n_t and B_t the same over the columns (a cell's
// walk runs about its standard deviation, sqrt(n a_i b_j (1 - a_i)(1 - b_j))
// at most); and the columns of the single tables, whose observed V every
// permutation pools.
struct tables_work {
  double cells = 0, draws = 0, walk = 0, pooled = 0;
};

// One pass over d (between, or within): the peak bytes of working storage
// a call of the tables tests obtains for it (from the sizes the model
// obtains its storage by) and the work of one permutation. False when the
// pass's own storage cannot be obtained.
bool survey_tables(const design &d, bool within, std::int64_t &bytes,
                   tables_work &w);
bool survey_tables(const cells_design &d, bool within, std::int64_t &bytes,
                   tables_work &w);

// Peak bytes of working storage a call of the tables tests obtains for d
// (survey_tables' bytes; -1 where the survey cannot obtain its storage).
std::int64_t tables_storage_bytes(const design &d, bool within);
std::int64_t tables_storage_bytes(const cells_design &d, bool within);

// Counts of permutations first..first+count-1 reaching the observed values
// (categories, then T1, T2, T3; count_output.h) added to res[0..ncat+2],
// then NaN where the observed value is NaN (when count >= 1). The poll, if
// any, is asked between permutations and inside each (work_poll); returns
// false when it said stop.
bool tables_counts(const tables_model &m, std::uint64_t key,
                   std::int64_t first, std::int64_t count, double *res,
                   stop_poll *poll);

// The permuted V of permutations first..first+count-1: row i (permutation
// first + i) at res[i + count * (j - 1)], j = 1..ncat (a count x ncat
// matrix stored by columns). Returns false when the poll (asked as by
// tables_counts) said stop.
bool tables_rows(const tables_model &m, std::uint64_t key, std::int64_t first,
                 std::int64_t count, double *res, stop_poll *poll);

}  // namespace compperm

#endif
