// The two output forms of the composition tests, as accumulators that every
// test feeds the same way: for each table it measures (table 0 the observed
// data, table p permutation p), add(p, V, f) with the table's profile
// variance V and category frequencies f (1-based, slots 1..ncat), or, in the
// nested designs, add_group(p, V, f, n_g) once per group with the group's
// number of records; then finish().
//
//   rows:   row p of res receives V (set) or the group's share
//           (V_j * n_g) / nrec (added), res[p*ncat + j-1];
//   counts: res[0..ncat+2] (added to) count, for every category and then
//           T1, T2, T3, the permutations whose value reached the observed
//           one (summary.h: reaches); a position whose observed value is NaN
//           receives NaN instead (count_output.h: mark_undefined). A whole-table test counts permutation p as soon as it is
//           added; a nested test pools the groups first, so the permuted
//           values are kept until finish(), which counts them against the
//           pooled observed values and the observed frequency accumulator
//           F_j = f_gj * n_g + F_j (a number of records).
#ifndef COMPPERM_STATS_OUTPUTS_H
#define COMPPERM_STATS_OUTPUTS_H

#include <cstdint>

#include "compperm.h"
#include "../storage/owned.h"
#include "../storage/sizes.h"
#include "summary.h"

namespace compperm {

// acc[j-1] = (Vg[j] * ng) / nrec + acc[j-1], j = 1..ncat, with ng and nrec
// converted to reals: multiply, divide, add, in that order. Record totals
// are 64-bit (a design given by its counts may pass 2^31 records); an int
// total converts to the same real as the same value in 64 bits.
void weighted_add(const double *Vg, int ncat, std::int64_t ng,
                  std::int64_t nrec, double *acc);

class rows_accumulator {
 public:
  rows_accumulator(double *res, int ncat, std::int64_t nrec)
      : res_(res), ncat_(ncat), nrec_(nrec) {}
  bool ok() const { return true; }
  // Row p = V, stored (the whole-table tests set their rows).
  void add(int p, const double *V, const double *) {
    double *row = res_ + static_cast<std::int64_t>(p) * ncat_;
    for (int j = 1; j <= ncat_; ++j) row[j - 1] = V[j];
  }
  // Row p += group g's share of V (the nested tests add to theirs).
  void add_group(int p, const double *V, const double *, std::int64_t ng) {
    weighted_add(V, ncat_, ng, nrec_,
                 res_ + static_cast<std::int64_t>(p) * ncat_);
  }
  bool finish() { return true; }

 private:
  double *res_;
  int ncat_;
  std::int64_t nrec_;
};

// F[j] = f[j] * ng + F[j], j = 1..ncat (1-based), ng converted to a real:
// the observed frequency accumulator of the nested designs, a number of
// records per category.
void pool_frequencies(const double *f, int ncat, std::int64_t ng, double *F);

// The observed values only: the observed table's V and the frequencies its
// statistics take (the whole table's f; in the nested designs V pooled by
// add_group and the accumulator F), into V and f (1-based, ncat slots,
// zero-filled on entry), as the counts accumulator forms them. Permuted
// tables are ignored. T of them is summary_stats(V, f, ncat).
class observed_accumulator {
 public:
  observed_accumulator(double *V, double *f, int ncat, std::int64_t nrec)
      : V_(V), f_(f), ncat_(ncat), nrec_(nrec) {}
  bool ok() const { return true; }
  void add(int p, const double *V, const double *f) {
    if (p != 0) return;
    for (int j = 1; j <= ncat_; ++j) {
      V_[j] = V[j];
      f_[j] = f[j];
    }
  }
  void add_group(int p, const double *V, const double *f, std::int64_t ng) {
    if (p != 0) return;
    weighted_add(V, ncat_, ng, nrec_, V_ + 1);
    pool_frequencies(f, ncat_, ng, f_);
  }
  bool finish() { return true; }

 private:
  double *V_, *f_;
  int ncat_;
  std::int64_t nrec_;
};

class counts_accumulator {
 public:
  // pooled: the tables come by group (add_group) and are counted in
  // finish(); otherwise each comes whole (add) and is counted at once.
  // npermut >= 1. The storage (V; with pooling F and npermut rows of W) is
  // obtained here and released with the accumulator; test ok() before use.
  counts_accumulator(double *res, int ncat, int npermut, std::int64_t nrec,
                     bool pooled)
      : res_(res),
        ncat_(ncat),
        npermut_(npermut),
        nrec_(nrec),
        pooled_(pooled),
        V_(ncat),
        F_(pooled ? ncat : 0),
        W_(pooled ? npermut : 0, ncat) {}
  bool ok() const { return V_.ok() && F_.ok() && W_.ok(); }
  // The blocks the constructor obtains.
  static void blocks(int ncat, int npermut, bool pooled, storage_tally &t) {
    t.vec(ncat);
    t.vec(pooled ? ncat : 0);
    t.tab(pooled ? npermut : 0, ncat, "a row of the kept permuted values");
  }

  // The whole table p: p = 0 keeps V and the statistics of V with f as the
  // observed values; p >= 1 adds its counts to res.
  void add(int p, const double *V, const double *f);
  // Group g's table p: p = 0 adds its share to the observed V and its
  // records to F; p >= 1 adds its share to row p of W.
  void add_group(int p, const double *V, const double *f, std::int64_t ng);
  // Pooled: the counts of rows 1..npermut of W against V, the statistics of
  // both taken with F. Then NaN added where the observed value is NaN.
  // Always true.
  bool finish();

 private:
  double *res_;
  int ncat_, npermut_;
  std::int64_t nrec_;
  bool pooled_;
  summary observed_;  // whole tables: the statistics of the observed V
  owned_vec V_, F_;
  owned_tab W_;
};

}  // namespace compperm

#endif
