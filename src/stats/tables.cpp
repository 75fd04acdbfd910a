// The tables tests: the design's tables formed once per call, each
// permutation's tables drawn and measured, and the counts and rows of a
// range of permutations.
#include "tables.h"

#include <algorithm>
#include <cmath>

#include "count_output.h"
#include "../order/bucket.h"

namespace compperm {

namespace {

// Two doubles side by side: the arithmetic of two rows' cells in one
// instruction where the machine has one, each lane rounded as the scalar
// operation would be (IEEE arithmetic is lane by lane), so that taking
// rows in pairs changes no bit.
typedef double pair_of_doubles __attribute__((vector_size(16)));

// The first pass over rows i and i + 1 at once: their quotients into p,
// f(j) = (f(j) + p(i,j)) + p(i+1,j) (row i first, as row by row), and each
// row's sum of its quotients in increasing j, one lane a row.
void quotients_of_two_rows(const std::int64_t *x, int ncol, std::int64_t at,
                           double divisor, double *f, double *p, double &r0,
                           double &r1) {
  const pair_of_doubles d = {divisor, divisor};
  pair_of_doubles r = {0.0, 0.0};
  const std::int64_t *x0 = x + at, *x1 = x + at + ncol;
  double *p0 = p + at, *p1 = p + at + ncol;
  for (int j = 0; j < ncol; ++j) {
    const pair_of_doubles v = {static_cast<double>(x0[j]), static_cast<double>(x1[j])};
    const pair_of_doubles q = v / d;
    p0[j] = q[0];
    p1[j] = q[1];
    f[j + 1] = (f[j + 1] + q[0]) + q[1];
    r = r + q;
  }
  r0 = r[0];
  r1 = r[1];
}

// The second pass over rows i and i + 1 at once: d = p(i,j) / r(i) - f(j),
// V(j) = (V(j) + (r(i) d) d) + (r(i+1) d') d' (row i first).
void spread_of_two_rows(const double *p, int ncol, std::int64_t at, double r0,
                        double r1, const double *f, double *V) {
  const pair_of_doubles r = {r0, r1};
  const double *p0 = p + at, *p1 = p + at + ncol;
  for (int j = 0; j < ncol; ++j) {
    const pair_of_doubles q = {p0[j], p1[j]};
    const pair_of_doubles fj = {f[j + 1], f[j + 1]};
    const pair_of_doubles d = q / r - fj;
    const pair_of_doubles w = (r * d) * d;
    V[j + 1] = (V[j + 1] + w[0]) + w[1];
  }
}

}  // namespace

// Rows are taken two at a time (quotients_of_two_rows, spread_of_two_rows)
// and a last odd row alone: every sum keeps its order (over i for f and V,
// over j for r), so the values are those of one row at a time.
bool count_table_variance(const std::int64_t *x, int nrow, int ncol,
                          std::int64_t total, double *V, double *f,
                          double *rowsum, double *p, work_poll *poll) {
  const double divisor = static_cast<double>(total);
  for (int j = 1; j <= ncol; ++j) f[j] = 0.0;
  int i = 0;
  for (; i + 1 < nrow; i += 2) {
    const std::int64_t at = static_cast<std::int64_t>(i) * ncol;
    quotients_of_two_rows(x, ncol, at, divisor, f, p, rowsum[i + 1], rowsum[i + 2]);
    if (poll != nullptr && (poll->stop(ncol) || poll->stop(ncol))) return false;
  }
  if (i < nrow) {
    const std::int64_t at = static_cast<std::int64_t>(i) * ncol;
    double r = 0.0;
    for (int j = 0; j < ncol; ++j) {
      const double q = static_cast<double>(x[at + j]) / divisor;
      p[at + j] = q;
      f[j + 1] = f[j + 1] + q;
      r = r + q;
    }
    rowsum[i + 1] = r;
    if (poll != nullptr && poll->stop(ncol)) return false;
  }
  for (int j = 1; j <= ncol; ++j) V[j] = 0.0;
  for (i = 0; i + 1 < nrow; i += 2) {
    spread_of_two_rows(p, ncol, static_cast<std::int64_t>(i) * ncol, rowsum[i + 1],
                       rowsum[i + 2], f, V);
    if (poll != nullptr && (poll->stop(ncol) || poll->stop(ncol))) return false;
  }
  if (i < nrow) {
    const double *row = p + static_cast<std::int64_t>(i) * ncol;
    const double r = rowsum[i + 1];
    for (int j = 0; j < ncol; ++j) {
      const double d = row[j] / r - f[j + 1];
      V[j + 1] = V[j + 1] + (r * d) * d;
    }
    if (poll != nullptr && poll->stop(ncol)) return false;
  }
  return true;
}

namespace {

// The records of a within design bucketed by group, and the numbering of one
// group at a time: its units by their first record (level[unit], 1..nu), or
// by increasing code where d.units_by_code (units[0..nu-1], as the records
// test numbers them then), and its categories in increasing order
// (cats[0..nc-1], pos[cat] = 1..nc). level and pos are all zero between
// groups (unscan clears what scan set).
struct group_scan {
  explicit group_scan(const design &d)
      : start(d.ngrp + 1), order(d.nrec), level(d.nunit), pos(d.ncat),
        cats(d.ncat), units(d.units_by_code ? d.nunit : 0) {}
  bool ok() const {
    return start.ok() && order.ok() && level.ok() && pos.ok() && cats.ok() &&
           units.ok();
  }
  owned_array<int> start, order, level, pos, cats, units;
};

// Bytes of a group_scan for d.
std::int64_t scan_bytes(const design &d) {
  // Mirrors the constructor's six int arrays, each with one slot more than asked for; a change of
  // size there must be repeated here.
  return 4 * (static_cast<std::int64_t>(d.ngrp) + 2 + d.nrec + 1 + d.nunit + 1 +
              2 * (static_cast<std::int64_t>(d.ncat) + 1) +
              (d.units_by_code ? d.nunit : 0) + 1);
}

// Numbers group g's units and categories (its records order[first..end-1]).
void scan(const design &d, const group_scan &s, int first, int end, int &nu,
          int &nc) {
  // level and pos must be zero for this group's codes on entry, because a zero slot is what marks
  // a unit or category as not met yet.
  nu = 0;
  nc = 0;
  for (int q = first; q < end; ++q) {
    const int r = s.order[q];
    if (s.level[d.unit[r]] == 0) {
      s.level[d.unit[r]] = ++nu;
      if (d.units_by_code) s.units[nu - 1] = d.unit[r];
    }
    if (s.pos[d.cat[r]] == 0) {
      // The 1 only marks the category as met; its number comes after the sort. Categories met as
      // 5, 2, 9 leave cats = 2, 5, 9 and pos[5] = 2.
      s.pos[d.cat[r]] = 1;
      s.cats[nc++] = d.cat[r];
    }
  }
  std::sort(s.cats.get(), s.cats.get() + nc);
  for (int q = 0; q < nc; ++q) s.pos[s.cats[q]] = q + 1;
  // Replaces the numbers by first record with ranks by code: units met as 7, 3 had levels 1, 2 and
  // end with level[3] = 1, level[7] = 2.
  if (d.units_by_code) {
    std::sort(s.units.get(), s.units.get() + nu);
    for (int q = 0; q < nu; ++q) s.level[s.units[q]] = q + 1;
  }
}

// Walks the same records that scan read, so the cost follows the group's size and not nunit or
// ncat. It must be given the same range as scan.
void unscan(const design &d, const group_scan &s, int first, int end) {
  for (int q = first; q < end; ++q) {
    s.level[d.unit[s.order[q]]] = 0;
    s.pos[d.cat[s.order[q]]] = 0;
  }
}

// A group of one unit or one category admits only its observed table.
bool single_table(int nu, int nc) { return nu < 2 || nc < 2; }

// sum_i sqrt(a_i (1 - a_i)), a_i = count[i] / total, i = lo..hi-1.
double spread(const double *count, int lo, int hi, double total) {
  // An item with no records, or with all of them, adds nothing. Counts 1 and 3 of a total of 4 add
  // sqrt(3/16) each, about 0.87 together.
  double sum = 0.0;
  for (int i = lo; i < hi; ++i) {
    const double a = count[i] / total;
    sum += std::sqrt(a * (1.0 - a));
  }
  return sum;
}

// One table's share of the work: n records in nu x nc cells with the
// spreads A, B of its margins.
void add_table(tables_work &w, double n, double nu, double nc, double A, double B) {
  // With 5 records in 3 x 4 cells, cells grows by 12 but draws only by 5, as the smaller of the
  // two is taken.
  w.cells += nu * nc;
  w.draws += std::min(nu * nc, n);
  w.walk += std::sqrt(n) * A * B;
}

// Group g's share of the work: its columns pooled, or its table drawn.
void add_group_work(const design &d, const group_scan &s, int first, int end,
                    int nu, int nc, tables_work &w, double *rows, double *cols) {
  // A table that cannot change is never drawn; its stored variances are only pooled, one step for
  // each of its categories.
  if (single_table(nu, nc)) {
    w.pooled += nc;
    return;
  }
  for (int q = first; q < end; ++q) {
    rows[s.level[d.unit[s.order[q]]]] += 1.0;
    cols[s.pos[d.cat[s.order[q]]]] += 1.0;
  }
  const double n = end - first;
  add_table(w, n, nu, nc, spread(rows, 1, nu + 1, n), spread(cols, 1, nc + 1, n));
  // Only the slots this group could have used are cleared, which hands the next group zero tallies
  // without a pass over all units.
  std::fill(rows, rows + nu + 1, 0.0);
  std::fill(cols, cols + nc + 1, 0.0);
}

// The sizes of a within design's tables, from its bucketed records, and
// with w the work of one permutation (rows and cols: working storage of
// nunit + 1 and ncat + 1 zero slots, left zero).
tables_sizes scan_sizes(const design &d, const group_scan &s,
                        tables_work *w = nullptr, double *rows = nullptr,
                        double *cols = nullptr) {
  tables_sizes z;
  for (int g = 1; g <= d.ngrp; ++g) {
    const int first = s.start[g], end = s.start[g + 1];
    // An empty group has no table, so tables may be fewer than ngrp. form_within skips by the same
    // test; the two must agree or its offsets would not fit the storage sized here.
    if (end == first) continue;
    int nu = 0, nc = 0;
    scan(d, s, first, end, nu, nc);
    if (w != nullptr) add_group_work(d, s, first, end, nu, nc, *w, rows, cols);
    unscan(d, s, first, end);
    ++z.tables;
    z.rows += nu;
    z.cols += nc;
    z.most_cells = std::max(z.most_cells, static_cast<std::int64_t>(nu) * nc);
    z.most_rows = std::max<std::int64_t>(z.most_rows, nu);
    z.most_cols = std::max<std::int64_t>(z.most_cols, nc);
    // Only drawn tables use log-factorials, so a large group with a single table does not enlarge
    // that storage.
    if (!single_table(nu, nc))
      z.most_total = std::max<std::int64_t>(z.most_total, end - first);
  }
  return z;
}

// Bytes of a block of n values of T as owned_array obtains it.
template <typename T>
std::int64_t block_bytes(std::int64_t n) {
  return (n + 1) * static_cast<std::int64_t>(sizeof(T));
}

// Bytes of the model's storage for sizes s (tables_model::obtain).
std::int64_t model_bytes(const tables_sizes &s, int ncat) {
  return block_bytes<std::uint32_t>(s.tables) +
         block_bytes<unsigned char>(s.tables) +
         block_bytes<std::int64_t>(s.tables) +
         2 * block_bytes<std::int64_t>(s.tables + 1) +
         block_bytes<std::int64_t>(s.rows) + block_bytes<std::int64_t>(s.cols) +
         block_bytes<int>(s.cols) + block_bytes<double>(s.cols + 1) +
         3 * block_bytes<double>(static_cast<std::int64_t>(ncat) + 1) +
         block_bytes<std::int64_t>(s.most_cells) +
         block_bytes<double>(s.most_cells) + block_bytes<std::int64_t>(s.most_cols) +
         2 * block_bytes<double>(s.most_cols + 1) +
         block_bytes<double>(s.most_rows + 1) +
         log_factorial_bytes(s.most_total);
}

}  // namespace

// Both the survey and form_between take their sizes from here, so the estimate and the storage
// agree. Groups without records still count as rows.
tables_sizes between_table_sizes(const design &d) {
  tables_sizes z;
  z.tables = 1;
  z.rows = z.most_rows = d.ngrp;
  z.cols = z.most_cols = d.ncat;
  z.most_cells = static_cast<std::int64_t>(d.ngrp) * d.ncat;
  z.most_total = d.nrec;
  return z;
}

// w starts from zero on every call. On false the working storage could not be obtained and bytes
// is left as it was. For a within design the scan's bytes are added to the model's because
// form_within holds both at once.
bool survey_tables(const design &d, bool within, std::int64_t &bytes,
                   tables_work &w) {
  w = tables_work();
  if (!within) {
    owned_array<double> rows(d.ngrp), cols(d.ncat);
    if (!rows.ok() || !cols.ok()) return false;
    for (int r = 0; r < d.nrec; ++r) {
      rows[d.grp[r] - 1] += 1.0;
      cols[d.cat[r] - 1] += 1.0;
    }
    add_table(w, d.nrec, d.ngrp, d.ncat, spread(rows.get(), 0, d.ngrp, d.nrec),
              spread(cols.get(), 0, d.ncat, d.nrec));
    bytes = model_bytes(between_table_sizes(d), d.ncat);
    return true;
  }
  const group_scan s(d);
  owned_array<double> rows(d.nunit), cols(d.ncat);
  if (!s.ok() || !rows.ok() || !cols.ok()) return false;
  bucket_by_group(d.grp, d.nrec, d.ngrp, s.start.get(), s.order.get());
  const tables_sizes z = scan_sizes(d, s, &w, rows.get(), cols.get());
  bytes = scan_bytes(d) + model_bytes(z, d.ncat);
  return true;
}

// A result of -1 means the survey itself could not get its working storage; the work figures are
// dropped.
std::int64_t tables_storage_bytes(const design &d, bool within) {
  std::int64_t bytes = -1;
  tables_work w;
  return survey_tables(d, within, bytes, w) ? bytes : -1;
}

tables_model::tables_model(const design &d, bool within, stop_poll *poll)
    : within_(within), ncat_(d.ncat), nrec_(d.nrec) {
  work_poll wp(poll);
  ok_ = within ? form_within(d, wp) : form_between(d, wp);
  stopped_ = wp.stopped();
}

// The chain stops at the first array that cannot be obtained, so after a false result the later
// ones are still empty.
bool tables_model::obtain(const tables_sizes &s) {
  sizes_ = s;
  ntab_ = s.tables;
  const std::int64_t nc = ncat_;
  bool ok = stream_.obtain(s.tables) && fixed_.obtain(s.tables) &&
            records_.obtain(s.tables) && row_start_.obtain(s.tables + 1) &&
            col_start_.obtain(s.tables + 1) && row_total_.obtain(s.rows) &&
            col_total_.obtain(s.cols) && col_cat_.obtain(s.cols) &&
            V_t_.obtain(s.cols + 1) && V_.obtain(nc + 1) && f_.obtain(nc + 1) &&
            W_.obtain(nc + 1) && x_.obtain(s.most_cells) &&
            p_.obtain(s.most_cells) && rest_.obtain(s.most_cols) &&
            Vt_.obtain(s.most_cols + 1) && ft_.obtain(s.most_cols + 1) &&
            rowsum_.obtain(s.most_rows + 1);
  // Without its table the log-factorials are computed afresh: the same values.
  lf_.reserve(s.most_total);
  return ok;
}

bool tables_model::form_between(const design &d, work_poll &poll) {
  if (!obtain(between_table_sizes(d))) return false;
  stream_[0] = 0;
  records_[0] = d.nrec;
  row_start_[1] = d.ngrp;
  col_start_[1] = d.ncat;
  std::int64_t *x = x_.get();
  for (int r = 0; r < d.nrec; ++r) {
    ++x[static_cast<std::int64_t>(d.grp[r] - 1) * d.ncat + (d.cat[r] - 1)];
    ++row_total_[d.grp[r] - 1];
    ++col_total_[d.cat[r] - 1];
  }
  return measure_between(d.ngrp, poll);
}

bool tables_model::measure_between(int ngrp, work_poll &poll) {
  for (int j = 0; j < ncat_; ++j) col_cat_[j] = j + 1;
  if (!count_table_variance(x_.get(), ngrp, ncat_, nrec_, V_.get(), f_.get(),
                            rowsum_.get(), p_.get(), &poll))
    return false;
  for (int j = 1; j <= ncat_; ++j) V_t_[j] = V_[j];
  S_ = summary_stats(V_.get(), f_.get(), ncat_);
  return true;
}

// --- tables given by the units' cells ---------------------------------------

namespace {

// The units' cells (unit_cells.h) indexed by unit, the units bucketed by
// group, and the numbering of one group's categories at a time: unit v's
// cells are ustart[v] .. ustart[v+1]-1 (v = 1..nunit); group g's units with
// cells, in increasing code (the rows of its table, as the records test
// numbers them by code), are units[gstart[g] .. gstart[g+1]-1] + 1; pos and
// cats as in group_scan, all zero between groups.
struct cells_scan {
  explicit cells_scan(const cells_design &d)
      : ustart(d.nunit + 1), gstart(d.ngrp + 1), units(d.nunit),
        group(d.nunit), pos(d.ncat), cats(d.ncat) {}
  bool ok() const {
    return ustart.ok() && gstart.ok() && units.ok() && group.ok() && pos.ok() &&
           cats.ok();
  }
  owned_array<int> ustart, gstart, units, group, pos, cats;
};

// ustart has one slot more than units and group, hence three times nunit + 1 and a further 1.
std::int64_t cells_scan_bytes(const cells_design &d) {
  return 4 * (3 * (static_cast<std::int64_t>(d.nunit) + 1) + 1 + d.ngrp + 2 +
              2 * (static_cast<std::int64_t>(d.ncat) + 1));
}

// Counts each unit's cells one slot ahead, then sums them into starts: units with 2, 0 and 3 cells
// give ustart[1..4] = 0, 2, 2, 5. The starts are used directly as positions in d, so d's cells
// must already lie in increasing unit order.
void index_scan(const cells_design &d, const cells_scan &s) {
  for (int q = 0; q < d.ncell; ++q) ++s.ustart[d.unit[q] + 1];
  for (int v = 1; v <= d.nunit; ++v) {
    // The test must come before the running sum is added, while the slot still holds this unit's
    // own number of cells. A unit without cells gets group 0, outside 1..ngrp, and so forms no
    // row.
    s.group[v - 1] = s.ustart[v + 1] > 0 ? d.grp[v - 1] : 0;
    s.ustart[v + 1] += s.ustart[v];
  }
  bucket_by_group(s.group.get(), d.nunit, d.ngrp, s.gstart.get(), s.units.get());
}

// Group g's units (nu), categories (nc, numbered in increasing order) and
// records (ng).
void scan_group(const cells_design &d, const cells_scan &s, int g, int &nu,
                int &nc, std::int64_t &ng) {
  nu = s.gstart[g + 1] - s.gstart[g];
  nc = 0;
  ng = 0;
  for (int k = s.gstart[g]; k < s.gstart[g + 1]; ++k) {
    // units holds positions from 0, as bucketed from the group array, while ustart is indexed by
    // unit code from 1.
    const int v = s.units[k] + 1;
    for (int q = s.ustart[v]; q < s.ustart[v + 1]; ++q) {
      ng += static_cast<std::int64_t>(d.count[q]);
      if (s.pos[d.cat[q]] == 0) {
        s.pos[d.cat[q]] = 1;
        s.cats[nc++] = d.cat[q];
      }
    }
  }
  std::sort(s.cats.get(), s.cats.get() + nc);
  for (int q = 0; q < nc; ++q) s.pos[s.cats[q]] = q + 1;
}

// Clears through cats, so it must run before the next scan_group overwrites that list, and with
// the nc that scan_group returned.
void unscan_group(const cells_scan &s, int nc) {
  for (int q = 0; q < nc; ++q) s.pos[s.cats[q]] = 0;
}

// Leaves pos zero after each group, so the caller can go on to scan the same groups again with the
// same s.
tables_sizes cells_scan_sizes(const cells_design &d, const cells_scan &s) {
  tables_sizes z;
  for (int g = 1; g <= d.ngrp; ++g) {
    int nu = 0, nc = 0;
    std::int64_t ng = 0;
    if (s.gstart[g + 1] == s.gstart[g]) continue;
    scan_group(d, s, g, nu, nc, ng);
    unscan_group(s, nc);
    ++z.tables;
    z.rows += nu;
    z.cols += nc;
    z.most_cells = std::max(z.most_cells, static_cast<std::int64_t>(nu) * nc);
    z.most_rows = std::max<std::int64_t>(z.most_rows, nu);
    z.most_cols = std::max<std::int64_t>(z.most_cols, nc);
    if (!single_table(nu, nc)) z.most_total = std::max(z.most_total, ng);
  }
  return z;
}

// Takes nrec as 64-bit because here it is a sum of counts and may exceed the range of int.
tables_sizes between_sizes(int ngrp, int ncat, std::int64_t nrec) {
  tables_sizes z;
  z.tables = 1;
  z.rows = z.most_rows = ngrp;
  z.cols = z.most_cols = ncat;
  z.most_cells = static_cast<std::int64_t>(ngrp) * ncat;
  z.most_total = nrec;
  return z;
}

}  // namespace

bool survey_tables(const cells_design &d, bool within, std::int64_t &bytes,
                   tables_work &w) {
  w = tables_work();
  if (!within) {
    owned_array<double> rows(d.ngrp), cols(d.ncat);
    if (!rows.ok() || !cols.ok()) return false;
    for (int q = 0; q < d.ncell; ++q) {
      // A cell names only its unit; the group is looked up through the unit's entry in grp.
      rows[d.grp[d.unit[q] - 1] - 1] += static_cast<double>(d.count[q]);
      cols[d.cat[q] - 1] += static_cast<double>(d.count[q]);
    }
    const double n = static_cast<double>(d.nrec);
    add_table(w, n, d.ngrp, d.ncat, spread(rows.get(), 0, d.ngrp, n),
              spread(cols.get(), 0, d.ncat, n));
    bytes = model_bytes(between_sizes(d.ngrp, d.ncat, d.nrec), d.ncat);
    return true;
  }
  const cells_scan s(d);
  owned_array<double> rows(d.nunit), cols(d.ncat);
  if (!s.ok() || !rows.ok() || !cols.ok()) return false;
  index_scan(d, s);
  for (int g = 1; g <= d.ngrp; ++g) {
    if (s.gstart[g + 1] == s.gstart[g]) continue;
    int nu = 0, nc = 0;
    std::int64_t ng = 0;
    scan_group(d, s, g, nu, nc, ng);
    if (single_table(nu, nc)) {
      w.pooled += nc;
    } else {
      // A unit's place k in its bucket is also its table row, so no map like level is needed.
      // These tallies count from 0, unlike those of add_group_work.
      for (int k = 0; k < nu; ++k) {
        const int v = s.units[s.gstart[g] + k] + 1;
        for (int q = s.ustart[v]; q < s.ustart[v + 1]; ++q) {
          rows[k] += static_cast<double>(d.count[q]);
          cols[s.pos[d.cat[q]] - 1] += static_cast<double>(d.count[q]);
        }
      }
      const double n = static_cast<double>(ng);
      add_table(w, n, nu, nc, spread(rows.get(), 0, nu, n), spread(cols.get(), 0, nc, n));
      std::fill(rows.get(), rows.get() + nu, 0.0);
      std::fill(cols.get(), cols.get() + nc, 0.0);
    }
    unscan_group(s, nc);
  }
  // The sizes come from a further scan over the groups, which is why pos had to be cleared after
  // each one above.
  bytes = cells_scan_bytes(d) + model_bytes(cells_scan_sizes(d, s), d.ncat);
  return true;
}

std::int64_t tables_storage_bytes(const cells_design &d, bool within) {
  std::int64_t bytes = -1;
  tables_work w;
  return survey_tables(d, within, bytes, w) ? bytes : -1;
}

tables_model::tables_model(const cells_design &d, bool within, stop_poll *poll)
    : within_(within), ncat_(d.ncat), nrec_(d.nrec) {
  work_poll wp(poll);
  ok_ = within ? form_within(d, wp) : form_between(d, wp);
  stopped_ = wp.stopped();
}

// The groups x categories totals of the units' cells.
bool tables_model::form_between(const cells_design &d, work_poll &poll) {
  if (!obtain(between_sizes(d.ngrp, d.ncat, d.nrec))) return false;
  stream_[0] = 0;
  records_[0] = d.nrec;
  row_start_[1] = d.ngrp;
  col_start_[1] = d.ncat;
  std::int64_t *x = x_.get();
  for (int q = 0; q < d.ncell; ++q) {
    const int g = d.grp[d.unit[q] - 1];
    const auto n = static_cast<std::int64_t>(d.count[q]);
    x[static_cast<std::int64_t>(g - 1) * d.ncat + (d.cat[q] - 1)] += n;
    row_total_[g - 1] += n;
    col_total_[d.cat[q] - 1] += n;
  }
  return measure_between(d.ngrp, poll);
}

// Each group's units x categories cells, as form_within forms them from
// records with the units numbered by code.
bool tables_model::form_within(const cells_design &d, work_poll &poll) {
  const cells_scan s(d);
  if (!s.ok()) return false;
  index_scan(d, s);
  if (!obtain(cells_scan_sizes(d, s))) return false;
  std::int64_t t = 0, rows = 0, cols = 0;
  std::int64_t *x = x_.get();
  for (int g = 1; g <= d.ngrp; ++g) {
    if (s.gstart[g + 1] == s.gstart[g]) continue;
    int nu = 0, nc = 0;
    std::int64_t ng = 0;
    scan_group(d, s, g, nu, nc, ng);
    stream_[t] = static_cast<std::uint32_t>(g);
    records_[t] = ng;
    fixed_[t] = single_table(nu, nc) ? 1 : 0;
    row_start_[t] = rows;
    col_start_[t] = cols;
    row_start_[t + 1] = rows + nu;
    col_start_[t + 1] = cols + nc;
    std::fill(x, x + static_cast<std::int64_t>(nu) * nc, std::int64_t{0});
    for (int k = 0; k < nu; ++k) {
      const int v = s.units[s.gstart[g] + k] + 1;
      for (int q = s.ustart[v]; q < s.ustart[v + 1]; ++q) {
        const int c = s.pos[d.cat[q]];
        const auto n = static_cast<std::int64_t>(d.count[q]);
        x[static_cast<std::int64_t>(k) * nc + (c - 1)] = n;
        row_total_[rows + k] += n;
        col_total_[cols + c - 1] += n;
      }
    }
    for (int q = 0; q < nc; ++q) col_cat_[cols + q] = s.cats[q];
    if (!count_table_variance(x, nu, nc, ng, Vt_.get(), ft_.get(), rowsum_.get(),
                              p_.get(), &poll))
      return false;
    for (int q = 1; q <= nc; ++q) V_t_[cols + q] = Vt_[q];
    pool(t, Vt_.get(), ft_.get(), V_.get(), f_.get());
    unscan_group(s, nc);
    rows += nu;
    cols += nc;
    ++t;
  }
  S_ = summary_stats(V_.get(), f_.get(), d.ncat);
  return true;
}

bool tables_model::form_within(const design &d, work_poll &poll) {
  const group_scan s(d);
  if (!s.ok()) return false;
  bucket_by_group(d.grp, d.nrec, d.ngrp, s.start.get(), s.order.get());
  if (!obtain(scan_sizes(d, s))) return false;
  std::int64_t t = 0, rows = 0, cols = 0;
  std::int64_t *x = x_.get();
  for (int g = 1; g <= d.ngrp; ++g) {
    const int first = s.start[g], end = s.start[g + 1];
    if (end == first) continue;
    int nu = 0, nc = 0;
    scan(d, s, first, end, nu, nc);
    stream_[t] = static_cast<std::uint32_t>(g);
    records_[t] = end - first;
    fixed_[t] = single_table(nu, nc) ? 1 : 0;
    row_start_[t] = rows;
    col_start_[t] = cols;
    row_start_[t + 1] = rows + nu;
    col_start_[t + 1] = cols + nc;
    std::fill(x, x + static_cast<std::int64_t>(nu) * nc, std::int64_t{0});
    for (int q = first; q < end; ++q) {
      const int r = s.order[q];
      const int u = s.level[d.unit[r]], c = s.pos[d.cat[r]];
      ++x[static_cast<std::int64_t>(u - 1) * nc + (c - 1)];
      ++row_total_[rows + u - 1];
      ++col_total_[cols + c - 1];
    }
    for (int q = 0; q < nc; ++q) col_cat_[cols + q] = s.cats[q];
    if (!count_table_variance(x, nu, nc, end - first, Vt_.get(), ft_.get(),
                              rowsum_.get(), p_.get(), &poll))
      return false;
    for (int q = 1; q <= nc; ++q) V_t_[cols + q] = Vt_[q];
    pool(t, Vt_.get(), ft_.get(), V_.get(), f_.get());
    unscan(d, s, first, end);
    rows += nu;
    cols += nc;
    ++t;
  }
  S_ = summary_stats(V_.get(), f_.get(), d.ncat);
  return true;
}

// Adds table t's variances to V, weighted by its part of all the records and moved from table
// columns to category codes. A table of 30 records out of 120 with Vt = 0.08 adds 0.08 * 30 / 120
// = 0.02. A null F skips the frequencies, as permute does.
void tables_model::pool(std::int64_t t, const double *Vt, const double *ft,
                        double *V, double *F) const {
  const double weight = static_cast<double>(records_[t]);
  const double divisor = static_cast<double>(nrec_);
  const std::int64_t first = col_start_[t], nc = col_start_[t + 1] - first;
  const int *cat = col_cat_.get() + first;
  for (std::int64_t q = 0; q < nc; ++q) {
    const int j = cat[q];
    V[j] = (Vt[q + 1] * weight) / divisor + V[j];
    if (F != nullptr) F[j] = ft[q + 1] * weight + F[j];
  }
}

bool tables_model::measure_drawn(std::uint64_t key, std::int64_t k,
                                 std::int64_t t, work_poll &poll) const {
  stream s = stream_at(key, static_cast<std::uint64_t>(k), stream_[t]);
  const std::int64_t r0 = row_start_[t], c0 = col_start_[t];
  const int nu = static_cast<int>(row_start_[t + 1] - r0);
  const int nc = static_cast<int>(col_start_[t + 1] - c0);
  return draw_table(s, lf_, row_total_.get() + r0, nu, col_total_.get() + c0, nc,
                    x_.get(), rest_.get(), &poll) &&
         count_table_variance(x_.get(), nu, nc, records_[t], Vt_.get(), ft_.get(),
                              rowsum_.get(), p_.get(), &poll);
}

bool tables_model::permute(std::uint64_t key, std::int64_t k, const double *&V,
                           const double *&f, work_poll &poll) const {
  if (!within_) {
    if (!measure_drawn(key, k, 0, poll)) return false;
    V = Vt_.get();
    f = ft_.get();
    return true;
  }
  double *W = W_.get();
  for (int j = 1; j <= ncat_; ++j) W[j] = 0.0;
  for (std::int64_t t = 0; t < ntab_; ++t) {
    if (fixed_[t]) {
      pool(t, V_t_.get() + col_start_[t], nullptr, W, nullptr);
    } else {
      if (!measure_drawn(key, k, t, poll)) return false;
      pool(t, Vt_.get(), nullptr, W, nullptr);
    }
  }
  V = W;
  f = f_.get();
  return true;
}

bool tables_counts(const tables_model &m, std::uint64_t key,
                   std::int64_t first, std::int64_t count, double *res,
                   stop_poll *poll) {
  const int ncat = m.ncat();
  work_poll inside(poll);
  for (std::int64_t i = 0; i < count; ++i) {
    if (poll != nullptr && poll->stop()) return false;
    const double *V = nullptr, *f = nullptr;
    if (!m.permute(key, first + i, V, f, inside)) return false;
    count_permutation(m.observed_V(), m.observed_summary(), V, f, ncat, res);
  }
  if (count >= 1) mark_undefined(m.observed_V(), m.observed_summary(), ncat, res);
  return true;
}

bool tables_rows(const tables_model &m, std::uint64_t key, std::int64_t first,
                 std::int64_t count, double *res, stop_poll *poll) {
  const int ncat = m.ncat();
  work_poll inside(poll);
  for (std::int64_t i = 0; i < count; ++i) {
    if (poll != nullptr && poll->stop()) return false;
    const double *V = nullptr, *f = nullptr;
    if (!m.permute(key, first + i, V, f, inside)) return false;
    for (int j = 1; j <= ncat; ++j) res[i + count * (j - 1)] = V[j];
  }
  return true;
}

}  // namespace compperm
