// A table of counts tallied into the units' cells by the engine
// (engine/design.h, count_table and tallied_design::from_table): every
// layout of the same table gives the same cells, in the same order, as the
// cells sorted by hand; entries of one cell add up wherever they lie;
// rows left out are never read; and every fault names its part, its place
// and its value, the first of its kind in the table's own order.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "allocation_failure.h"
#include "engine/design.h"

namespace {

using compperm::engine::count_table;
using compperm::engine::fault;
using compperm::engine::part;
using compperm::engine::tallied_design;
using ivec = std::vector<int>;
using dvec = std::vector<double>;
using L = count_table::layout;

constexpr int na = INT_MIN;  // the host's NA of an integer

// A table held as a dense column-major matrix of nrow x ncol, with its
// units: row_unit (0: left out), unit_grp, unit_sub (empty: none).
struct table_case {
  int nrow, ncol;
  dvec dense;
  ivec row_unit, unit_grp, unit_sub;
  int ngrp, nsub;
};

// The storage one layout of a table reads (count_table points into it).
struct layout_data {
  ivec ptr, row, col;
  dvec x;
  count_table t;
};

// The table's entries (its non-zero and NaN cells, each split into
// `split` entries that add up to it where it is whole) in layout `lay`;
// within a column (by_column) or row (by_row) in reverse order, and
// shuffled for entries, so that no layout hands them over sorted.
layout_data layout_of(const table_case &c, L lay, int split, std::mt19937 &gen) {
  struct entry { int r, c; double x; };
  std::vector<entry> e;
  for (int j = 0; j < c.ncol; ++j)
    for (int i = 0; i < c.nrow; ++i) {
      const double x = c.dense[static_cast<std::size_t>(j) * c.nrow + i];
      if (x == 0) continue;
      if (split > 1 && x == std::floor(x) && x >= split) {
        for (int s = 0; s < split - 1; ++s) e.push_back({i, j, 1.0});
        e.push_back({i, j, x - (split - 1)});
      } else {
        e.push_back({i, j, x});
      }
    }
  layout_data d;
  d.t.lay = lay;
  if (lay == L::dense) {
    d.x = c.dense;
  } else if (lay == L::entries) {
    std::shuffle(e.begin(), e.end(), gen);
    for (const entry &q : e) {
      d.row.push_back(q.r);
      d.col.push_back(q.c);
      d.x.push_back(q.x);
    }
  } else {
    const bool by_col = lay == L::by_column;
    const int n = by_col ? c.ncol : c.nrow;
    std::vector<std::vector<entry>> line(n);
    for (auto it = e.rbegin(); it != e.rend(); ++it) line[by_col ? it->c : it->r].push_back(*it);
    d.ptr.assign(static_cast<std::size_t>(n) + 1, 0);
    for (int k = 0; k < n; ++k) {
      for (const entry &q : line[k]) {
        (by_col ? d.row : d.col).push_back(by_col ? q.r : q.c);
        d.x.push_back(q.x);
      }
      d.ptr[static_cast<std::size_t>(k) + 1] = static_cast<int>(d.x.size());
    }
  }
  count_table &t = d.t;
  t.ptr = d.ptr.empty() ? nullptr : d.ptr.data();
  t.row = d.row.empty() ? nullptr : d.row.data();
  t.col = d.col.empty() ? nullptr : d.col.data();
  t.x = d.x.data();
  t.nx = static_cast<std::int64_t>(d.x.size());
  t.nrow = c.nrow;
  t.ncol = c.ncol;
  t.row_unit = c.row_unit.data();
  t.unit_grp = c.unit_grp.data();
  t.unit_sub = c.unit_sub.empty() ? nullptr : c.unit_sub.data();
  t.nunit = static_cast<int>(c.unit_grp.size());
  t.ngrp = c.ngrp;
  t.nsub = c.nsub;
  t.has_sub = !c.unit_sub.empty();
  return d;
}

// The cells of the table by hand: by unit, then column, cells of 0 and
// rows left out dropped, columns without records dropped.
struct cells_by_hand {
  ivec unit, cat, kept_cat;
  dvec count;
};
cells_by_hand by_hand(const table_case &c) {
  cells_by_hand h;
  ivec used(c.ncol, 0);
  const int nunit = static_cast<int>(c.unit_grp.size());
  ivec row_of(nunit + 1, -1);
  for (int r = 0; r < c.nrow; ++r)
    if (c.row_unit[r] > 0) row_of[c.row_unit[r]] = r;
  for (int v = 1; v <= nunit; ++v)
    for (int r = row_of[v], j = 0; j < c.ncol; ++j)
      if (c.dense[static_cast<std::size_t>(j) * c.nrow + r] != 0) used[j] = 1;
  ivec map(c.ncol, 0);
  for (int j = 0, k = 0; j < c.ncol; ++j)
    if (used[j]) {
      map[j] = ++k;
      h.kept_cat.push_back(j + 1);
    }
  for (int v = 1; v <= nunit; ++v)
    for (int r = row_of[v], j = 0; j < c.ncol; ++j) {
      const double x = c.dense[static_cast<std::size_t>(j) * c.nrow + r];
      if (x == 0) continue;
      h.unit.push_back(v);
      h.cat.push_back(map[j]);
      h.count.push_back(x);
    }
  return h;
}

// A random table: nrow rows, one left out (its counts bad, never read),
// the others units numbered in a shuffled order, in ngrp groups of two
// subgroups each; every unit has at least one record.
table_case random_case(std::mt19937 &gen, int nrow, int ncol, int ngrp) {
  table_case c;
  c.nrow = nrow;
  c.ncol = ncol;
  c.ngrp = ngrp;
  c.nsub = 2 * ngrp;
  c.dense.assign(static_cast<std::size_t>(nrow) * ncol, 0.0);
  std::uniform_int_distribution<int> count(0, 6), cat(0, ncol - 1);
  for (double &x : c.dense) x = count(gen) < 4 ? 0.0 : count(gen) + 1;
  ivec order(nrow - 1);
  std::iota(order.begin(), order.end(), 1);
  std::shuffle(order.begin(), order.end(), gen);
  const int out = nrow / 2;
  c.row_unit.assign(nrow, 0);
  for (int r = 0, k = 0; r < nrow; ++r)
    if (r != out) c.row_unit[r] = order[k++];
  for (int j = 0; j < ncol; ++j) c.dense[static_cast<std::size_t>(j) * nrow + out] = -7.5;
  for (int r = 0; r < nrow; ++r)
    if (r != out) c.dense[static_cast<std::size_t>(cat(gen)) * nrow + r] += 1;
  for (int v = 0; v < nrow - 1; ++v) {
    c.unit_sub.push_back(v % c.nsub + 1);
    c.unit_grp.push_back((v % c.nsub) / 2 + 1);
  }
  return c;
}

TEST(CountTable, EveryLayoutGivesTheCellsSortedByUnitThenColumn) {
  std::mt19937 gen(20261231);
  for (int rep = 0; rep < 22; ++rep) {
    // The last two pass the 2^16 entries of one run of units: the entries
    // are placed by run, then by unit within each run.
    const table_case c = rep < 20   ? random_case(gen, 5 + rep, 3 + rep % 7, 2 + rep % 3)
                         : rep == 20 ? random_case(gen, 3001, 150, 4)
                                     : random_case(gen, 40, 6000, 3);
    const cells_by_hand h = by_hand(c);
    for (L lay : {L::by_column, L::by_row, L::entries, L::dense})
      for (int split : {1, 3}) {
        if (lay == L::dense && split > 1) continue;
        const layout_data d = layout_of(c, lay, split, gen);
        tallied_design t;
        fault f;
        ASSERT_TRUE(t.from_table(d.t, f)) << static_cast<int>(f.where) << " at " << f.at;
        const auto &cd = t.cells();
        ASSERT_EQ(cd.ncell, static_cast<int>(h.unit.size())) << rep;
        EXPECT_EQ(ivec(cd.unit, cd.unit + cd.ncell), h.unit) << rep;
        EXPECT_EQ(ivec(cd.cat, cd.cat + cd.ncell), h.cat) << rep;
        EXPECT_EQ(dvec(cd.count, cd.count + cd.ncell), h.count) << rep;
        EXPECT_EQ(ivec(t.kept_cat(), t.kept_cat() + t.ncat()), h.kept_cat);
        EXPECT_EQ(ivec(t.unit_grp(), t.unit_grp() + t.nunit()), c.unit_grp);
        EXPECT_EQ(ivec(t.unit_sub(), t.unit_sub() + t.nunit()), c.unit_sub);
        EXPECT_EQ(t.nrec(), static_cast<std::int64_t>(
                                std::accumulate(h.count.begin(), h.count.end(), 0.0)));
        // The same design as the cells handed over sorted.
        tallied_design s;
        ASSERT_TRUE(s.from_cells(cd, f));
        EXPECT_EQ(s.nrec(), t.nrec());
      }
  }
}

// A 3 x 3 table of rows r0..r2 (units 1..3, groups 1, 2, 2), in which the
// test puts bad counts.
table_case small_case() {
  return {3, 3, {1, 2, 3, 0, 4, 0, 5, 0, 6}, {1, 2, 3}, {1, 2, 2}, {}, 2, 0};
}

struct fault_case {
  const char *what;
  std::vector<std::pair<int, double>> put;  // (cell in column-major order, count)
  part where;
  std::int64_t at;  // column x nrow + row
  double value;
};

TEST(CountTable, TheFirstBadCountOfTheFirstKindIsNamedByItsPlace) {
  const double big = 9007199254740992.0;  // 2^53
  const fault_case cases[] = {
      // Missing before every other kind, wherever it lies.
      {"missing after a negative", {{1, -1}, {8, NAN}}, part::cell_count, 8, NAN},
      {"infinite before negative", {{2, -2}, {7, -INFINITY}}, part::cell_count, 7, -INFINITY},
      {"negative before fractional", {{0, 2.5}, {6, -3}}, part::cell_count, 6, -3},
      {"fractional before too large", {{1, big}, {5, 0.25}}, part::cell_count, 5, 0.25},
      {"too large", {{4, big}}, part::cell_count, 4, big},
      // Of two of a kind, the one of least place (column, then row), not
      // the first met in unit order: unit 1 (row 0) holds cell 6.
      {"least place of its kind", {{6, -1}, {2, -4}}, part::cell_count, 2, -4},
      // The total reaching 2^53, at the count (in column-major order) at
      // which the running total first reaches it.
      {"total", {{0, big / 2}, {6, big / 2}, {1, big / 2}}, part::cell_total, 1, big / 2},
      // A unit whose counts are all 0: unit 2 (row 1).
      {"unit without records", {{1, 0}, {4, 0}}, part::unit_empty, 1, 2},
  };
  std::mt19937 gen(5);
  for (const fault_case &fc : cases)
    for (L lay : {L::by_column, L::by_row, L::entries, L::dense}) {
      table_case c = small_case();
      for (auto [k, x] : fc.put) c.dense[k] = x;
      const layout_data d = layout_of(c, lay, 1, gen);
      tallied_design t;
      fault f;
      EXPECT_FALSE(t.from_table(d.t, f)) << fc.what;
      EXPECT_EQ(f.where, fc.where) << fc.what << " layout " << static_cast<int>(lay);
      EXPECT_EQ(f.at, fc.at) << fc.what << " layout " << static_cast<int>(lay);
      if (std::isnan(fc.value)) EXPECT_TRUE(std::isnan(f.value)) << fc.what;
      else EXPECT_EQ(f.value, fc.value) << fc.what;
      EXPECT_FALSE(t.ok());
    }
}

TEST(CountTable, EntriesOfOneCellAddUpBeforeTheirCountIsChecked) {
  // Cell (0, 0) given as -1 and 3: the cell holds 2, a whole count; cell
  // (1, 1) as 0.5 and 0.5; cell (2, 2) as 4 and -4 (a cell of 0, dropped).
  table_case c = small_case();
  const ivec row = {0, 1, 2, 0, 2, 1, 2};
  const ivec col = {0, 1, 2, 0, 2, 1, 0};
  const dvec x = {-1, 0.5, 4, 3, -4, 0.5, 5};
  count_table t;
  t.lay = L::entries;
  t.row = row.data();
  t.col = col.data();
  t.x = x.data();
  t.nx = static_cast<std::int64_t>(x.size());
  t.nrow = 3;
  t.ncol = 3;
  t.row_unit = c.row_unit.data();
  t.unit_grp = c.unit_grp.data();
  t.nunit = 3;
  t.ngrp = 2;
  tallied_design d;
  fault f;
  ASSERT_TRUE(d.from_table(t, f)) << static_cast<int>(f.where);
  const auto &cd = d.cells();
  EXPECT_EQ(ivec(cd.unit, cd.unit + cd.ncell), (ivec{1, 2, 3}));
  EXPECT_EQ(ivec(cd.cat, cd.cat + cd.ncell), (ivec{1, 2, 1}));
  EXPECT_EQ(dvec(cd.count, cd.count + cd.ncell), (dvec{2, 1, 5}));
  EXPECT_EQ(ivec(d.kept_cat(), d.kept_cat() + d.ncat()), (ivec{1, 2}));
  // Read entry by entry (long counts), the -1 is refused at its entry.
  t.by_entry = true;
  EXPECT_FALSE(d.from_table(t, f));
  EXPECT_EQ(f.where, part::cell_count);
  EXPECT_EQ(f.at, 0);
  EXPECT_EQ(f.value, -1);
}

TEST(CountTable, IntegerCountsAndTheirMissingValue) {
  table_case c = small_case();
  ivec xi(c.dense.begin(), c.dense.end());
  count_table t;
  t.lay = L::dense;
  t.xi = xi.data();
  t.nx = 9;
  t.nrow = 3;
  t.ncol = 3;
  t.row_unit = c.row_unit.data();
  t.unit_grp = c.unit_grp.data();
  t.nunit = 3;
  t.ngrp = 2;
  tallied_design d;
  fault f;
  ASSERT_TRUE(d.from_table(t, f));
  EXPECT_EQ(d.nrec(), 21);
  xi[5] = -2;
  xi[7] = na;
  EXPECT_FALSE(d.from_table(t, f));
  EXPECT_EQ(f.where, part::cell_count);
  EXPECT_EQ(f.at, 7);
  EXPECT_TRUE(std::isnan(f.value));
}

TEST(CountTable, RowsLeftOutAreNotRead) {
  table_case c = small_case();
  c.dense[1] = NAN;  // row 1, left out below
  c.dense[7] = -3;
  c.row_unit = {2, 0, 1};
  c.unit_grp = {1, 2};
  std::mt19937 gen(9);
  for (L lay : {L::by_column, L::by_row, L::entries, L::dense}) {
    const layout_data d = layout_of(c, lay, 1, gen);
    tallied_design t;
    fault f;
    ASSERT_TRUE(t.from_table(d.t, f)) << static_cast<int>(f.where);
    const auto &cd = t.cells();
    // Unit 1 is row 2, unit 2 row 0.
    EXPECT_EQ(ivec(cd.unit, cd.unit + cd.ncell), (ivec{1, 1, 2, 2}));
    EXPECT_EQ(ivec(cd.cat, cd.cat + cd.ncell), (ivec{1, 2, 1, 2}));
    EXPECT_EQ(dvec(cd.count, cd.count + cd.ncell), (dvec{3, 6, 1, 5}));
    EXPECT_EQ(ivec(t.kept_cat(), t.kept_cat() + t.ncat()), (ivec{1, 3}));
  }
}

TEST(CountTable, LayoutsAndCodesOutOfPlaceAreRefused) {
  const table_case c = small_case();
  std::mt19937 gen(3);
  struct broken {
    const char *what;
    L lay;
    void (*spoil)(layout_data &);
    part where;
    std::int64_t at;
  };
  const broken cases[] = {
      {"pointer decreasing", L::by_column,
       [](layout_data &d) { d.ptr[1] = d.ptr[2] + 1; }, part::table, 2},
      {"last pointer not nx", L::by_row,
       [](layout_data &d) { d.ptr.back() -= 1; }, part::table, -1},
      {"row past the table", L::by_column,
       [](layout_data &d) { d.row[2] = 3; }, part::table, 2},
      {"negative column", L::entries,
       [](layout_data &d) { d.col[4] = -1; }, part::table, 4},
      {"dense of the wrong size", L::dense,
       [](layout_data &d) { d.t.nx = 8; }, part::table, -1},
      {"a unit in two rows", L::dense,
       [](layout_data &d) { const_cast<int *>(d.t.row_unit)[2] = 1; }, part::unit, 2},
      {"a unit past nunit", L::dense,
       [](layout_data &d) { const_cast<int *>(d.t.row_unit)[0] = 4; }, part::unit, 0},
      {"a group past ngrp", L::dense,
       [](layout_data &d) { const_cast<int *>(d.t.unit_grp)[1] = 3; }, part::grp, 1},
  };
  for (const broken &b : cases) {
    table_case own = c;
    layout_data d = layout_of(own, b.lay, 1, gen);
    b.spoil(d);
    tallied_design t;
    fault f;
    EXPECT_FALSE(t.from_table(d.t, f)) << b.what;
    EXPECT_EQ(f.where, b.where) << b.what;
    EXPECT_EQ(f.at, b.at) << b.what;
  }
}

TEST(CountTable, StorageThatCannotBeObtainedLeavesNothingBehind) {
  std::mt19937 gen(17);
  const table_case c = random_case(gen, 9, 5, 2);
  for (L lay : {L::by_row, L::entries}) {
    const layout_data d = layout_of(c, lay, 2, gen);
    // The first `ok` requests granted, the rest refused, ok = 0..39: past
    // the number of requests a build makes, complete builds.
    ivec results;
    for (long ok = 0; ok < 40; ++ok) {
      const allocation_failure_test::allocation_failure fail(ok);
      tallied_design t;
      fault f;
      const bool built = t.from_table(d.t, f);
      results.push_back(built ? 1 : f.where == part::none ? 0 : -1);
    }
    EXPECT_EQ(results.front(), 0);
    EXPECT_EQ(results.back(), 1);
    for (int r : results) EXPECT_NE(r, -1);
  }
}

}  // namespace
