// Across and across-within tests from the units' counts (testacrosscell1/2,
// testacrosswithincell1/2): bit for bit the outputs of testacross1/2 and
// testacrosswithin1/2 on the records the cells tally, record totals past
// 2^31 against a direct computation, and bad cells at the host boundary.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "compperm.h"
#include "host/cells.h"
#include "engine/engine.h"
#include "host/host.h"
#include "stats/tables.h"
#include "storage/zalloc.h"
#include "random/source.h"
#include "reference/designs.h"
#include "records_view.h"

namespace {

namespace seam = compperm::testing_seam;
using dvec = std::vector<double>;
using ivec = std::vector<int>;

// A design by its units' non-zero cells, sorted by (unit, category).
struct Cells {
  ivec unit, cat;
  dvec count;
  ivec grp, sub;  // per unit
  int ncat = 0, ngrp = 0, nsub = 0, nunit = 0;
  int ncell() const { return static_cast<int>(unit.size()); }
};

// The cells the records tally; a unit's group and subgroup those of its
// last record (group and subgroup 1 for a unit code no record carries,
// which the cells then leave without cells).
Cells tally(const reference::design &d) {
  Cells c;
  c.ncat = d.ncat;
  c.ngrp = d.ngrp;
  c.nsub = d.nsub;
  c.nunit = d.nunit;
  c.grp.assign(d.nunit, 1);
  c.sub.assign(d.nunit, 1);
  std::vector<dvec> u(d.nunit, dvec(d.ncat, 0.0));
  for (int r = 0; r < d.nrec; ++r) {
    u[d.unit[r] - 1][d.cat[r] - 1] += 1.0;
    c.grp[d.unit[r] - 1] = d.grp[r];
    if (!d.sub.empty()) c.sub[d.unit[r] - 1] = d.sub[r];
  }
  for (int v = 0; v < d.nunit; ++v)
    for (int j = 0; j < d.ncat; ++j)
      if (u[v][j] > 0) {
        c.unit.push_back(v + 1);
        c.cat.push_back(j + 1);
        c.count.push_back(u[v][j]);
      }
  return c;
}

// The four entry points on cells; `res` arrives as the caller prefilled it.
dvec cells_across(Cells c, int form, int npermut, dvec res, int ncell = -1) {
  int n = ncell == -1 ? c.ncell() : ncell;
  (form == 1 ? testacrosscell1 : testacrosscell2)(
      c.unit.data(), c.cat.data(), c.count.data(), &n, &c.ncat, c.grp.data(),
      &c.ngrp, &c.nunit, &npermut, res.data());
  return res;
}

dvec cells_acrosswithin(Cells c, int form, int npermut, dvec res,
                        int ncell = -1) {
  int n = ncell == -1 ? c.ncell() : ncell;
  (form == 1 ? testacrosswithincell1 : testacrosswithincell2)(
      c.unit.data(), c.cat.data(), c.count.data(), &n, &c.ncat, c.grp.data(),
      &c.ngrp, c.sub.data(), &c.nsub, &c.nunit, &npermut, res.data());
  return res;
}

dvec records_across(reference::design d, int form, int npermut, dvec res) {
  (form == 1 ? testacross1 : testacross2)(
      d.cat.data(), &d.ncat, d.grp.data(), &d.ngrp, d.unit.data(), &d.nunit,
      &d.nrec, &npermut, res.data());
  return res;
}

dvec records_acrosswithin(reference::design d, int form, int npermut,
                          dvec res) {
  (form == 1 ? testacrosswithin1 : testacrosswithin2)(
      d.cat.data(), &d.ncat, d.grp.data(), &d.ngrp, d.sub.data(), &d.nsub,
      d.unit.data(), &d.nunit, &d.nrec, &npermut, res.data());
  return res;
}

bool same_bits(const dvec &a, const dvec &b) {
  return a.size() == b.size() &&
         std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

class CellsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seam::fix_clock(17);
    seam::fix_salt(reference::kSalt);
  }
  void TearDown() override {
    seam::release_clock();
    seam::release_salt();
  }
};

// Records of units nested in subgroups nested in groups, in scrambled
// order, the last unit codes carried by no record.
reference::design nested_records(int ncat, int ngrp, int nsub, int nunit,
                                 int nrec, unsigned seed) {
  reference::design d;
  d.ncat = ncat;
  d.ngrp = ngrp;
  d.nsub = nsub;
  d.nunit = nunit;
  d.nrec = nrec;
  compperm::source_seed(seed);
  const int used = nunit - nunit / 10;
  for (int r = 0; r < nrec; ++r) {
    const int u = 1 + (r < used ? r : compperm::source_draw() % used);
    const int s = 1 + (u - 1) % nsub;
    d.unit.push_back(u);
    d.sub.push_back(s);
    d.grp.push_back(1 + (s - 1) % ngrp);
    d.cat.push_back(1 + compperm::source_draw() % ncat);
  }
  for (int r = nrec - 1; r > 0; --r) {
    const int s = compperm::source_draw() % (r + 1);
    std::swap(d.unit[r], d.unit[s]);
    std::swap(d.sub[r], d.sub[s]);
    std::swap(d.grp[r], d.grp[s]);
    std::swap(d.cat[r], d.cat[s]);
  }
  return d;
}

// Every output form, cells against records, bit for bit: sparse units of
// a record or two among many categories, crowded units of few categories
// (held as whole rows and whole subgroup tables), one category, one unit
// per subgroup, and prior counts added to.
TEST_F(CellsTest, OutputsAreThoseOfTheRecordsTheCellsTally) {
  struct shape { int ncat, ngrp, nsub, nunit, nrec; unsigned seed; };
  const shape shapes[] = {{2001, 2, 6, 300, 420, 1}, {60, 3, 9, 40, 70, 2},
                          {7, 4, 8, 20, 900, 3},     {1, 2, 4, 6, 15, 4},
                          {40, 5, 40, 200, 200, 5},  {300, 3, 6, 25, 2000, 6},
                          {5, 1, 3, 12, 60, 7}};
  const int np = 9;
  for (const shape &sh : shapes) {
    SCOPED_TRACE(sh.seed);
    const reference::design d =
        nested_records(sh.ncat, sh.ngrp, sh.nsub, sh.nunit, sh.nrec, sh.seed);
    const Cells c = tally(d);
    const size_t rows = static_cast<size_t>(np + 1) * sh.ncat;
    const size_t counts = static_cast<size_t>(sh.ncat) + 3;
    dvec prior(counts);
    for (size_t i = 0; i < counts; ++i) prior[i] = static_cast<double>(i % 3);
    EXPECT_TRUE(same_bits(cells_across(c, 1, np, dvec(rows, -7.0)),
                          records_across(d, 1, np, dvec(rows, -7.0))));
    EXPECT_TRUE(same_bits(cells_across(c, 2, np, prior),
                          records_across(d, 2, np, prior)));
    EXPECT_TRUE(same_bits(cells_acrosswithin(c, 1, np, dvec(rows, 0.5)),
                          records_acrosswithin(d, 1, np, dvec(rows, 0.5))));
    EXPECT_TRUE(same_bits(cells_acrosswithin(c, 2, np, prior),
                          records_acrosswithin(d, 2, np, prior)));
  }
}

// Permutation k of a call as its k-th seeding (i = k - 1), 1-based.
ivec drawn(int n, int k, std::uint64_t i) {
  return reference::permutation(n, k, i, 17, reference::kSalt);
}

// Units of 2^31 records and more: group totals near 2^34, cells of a group
// past 2^32. The outputs are finite and equal, bit for bit, to the profile
// variance of the group (or subgroup) tables formed directly in reals
// (exact below 2^53) with the 64-bit totals as divisors. Over 3
// categories the units and tables are held whole, over 40 (37 of them
// empty) by their cells.
void expect_direct_results(int ncat) {
  const double big = 2147483648.0;  // 2^31
  Cells c;
  c.ncat = ncat;
  c.ngrp = 2;
  c.nsub = 4;
  c.nunit = 6;
  // unit: (cat, count) cells
  const std::vector<std::vector<std::pair<int, double>>> units = {
      {{1, big}, {2, 3.0}},
      {{1, big + 7}, {3, 2 * big}},
      {{2, 5 * big + 1}},
      {{1, 1.0}, {2, big}, {3, 9.0}},
      {{1, 3 * big}, {3, 4.0}},
      {{2, 2.0}, {3, big - 1}}};
  c.grp = {1, 1, 1, 2, 2, 2};
  c.sub = {1, 2, 2, 3, 4, 4};
  for (int v = 0; v < c.nunit; ++v)
    for (const auto &cell : units[v]) {
      c.unit.push_back(v + 1);
      c.cat.push_back(cell.first);
      c.count.push_back(cell.second);
    }
  std::int64_t nrec = 0;
  std::vector<std::int64_t> ng(c.ngrp, 0);
  reference::table U(c.nunit, dvec(c.ncat, 0.0));
  for (int q = 0; q < c.ncell(); ++q) {
    nrec += static_cast<std::int64_t>(c.count[q]);
    ng[c.grp[c.unit[q] - 1] - 1] += static_cast<std::int64_t>(c.count[q]);
    U[c.unit[q] - 1][c.cat[q] - 1] = c.count[q];
  }
  ASSERT_GT(nrec, std::int64_t{1} << 34);
  const int np = 4;

  // Across: position v keeps its group and receives unit perm(v).
  dvec want1;
  for (int k = 0; k <= np; ++k) {
    const ivec perm = k == 0 ? ivec() : drawn(c.nunit, k, k - 1);
    reference::table t(c.ngrp, dvec(c.ncat, 0.0));
    for (int v = 0; v < c.nunit; ++v)
      for (int j = 0; j < c.ncat; ++j)
        t[c.grp[v] - 1][j] += U[k == 0 ? v : perm[v] - 1][j];
    const dvec V = reference::variance(t, nrec);
    want1.insert(want1.end(), V.begin(), V.end());
  }
  const dvec got1 = cells_across(c, 1, np, dvec(want1.size(), -7.0));
  for (double x : got1) EXPECT_TRUE(std::isfinite(x));
  EXPECT_TRUE(same_bits(got1, want1));
  EXPECT_GT(want1[0], 0.0);

  // Across-within: group 1 holds units 1..3 in subgroups (1, 2, 2), group 2
  // units 4..6 in (3, 4, 4), each group's subgroups numbered 1, 2.
  dvec want2((np + 1) * c.ncat, 0.0);
  std::uint64_t seeding = 0;
  for (int g = 0; g < c.ngrp; ++g) {
    const int first = 3 * g, levels[] = {1, 2, 2};
    for (int k = 0; k <= np; ++k) {
      const ivec perm = k == 0 ? ivec() : drawn(3, k, seeding++);
      reference::table t(2, dvec(c.ncat, 0.0));
      for (int s = 0; s < 3; ++s)
        for (int j = 0; j < c.ncat; ++j)
          t[levels[s] - 1][j] += U[first + (k == 0 ? s : perm[s] - 1)][j];
      const dvec Vg = reference::variance(t, ng[g]);
      for (int j = 0; j < c.ncat; ++j)
        want2[k * c.ncat + j] =
            (Vg[j] * static_cast<double>(ng[g])) / static_cast<double>(nrec) +
            want2[k * c.ncat + j];
    }
  }
  const dvec got2 = cells_acrosswithin(c, 1, np, dvec(want2.size(), 0.0));
  for (double x : got2) EXPECT_TRUE(std::isfinite(x));
  EXPECT_TRUE(same_bits(got2, want2));
}

TEST_F(CellsTest, TotalsPast2To31GiveTheDirectComputation) {
  for (int ncat : {3, 40}) {
    SCOPED_TRACE(ncat);
    expect_direct_results(ncat);
  }
}

bool all_nan(const dvec &v, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i)
    if (!std::isnan(v[i])) return false;
  return true;
}

// Three units in two groups and two subgroups.
Cells small_cells() {
  Cells c;
  c.unit = {1, 1, 2, 3, 3};
  c.cat = {1, 2, 2, 1, 2};
  c.count = {2, 1, 3, 1, 4};
  c.grp = {1, 1, 2};
  c.sub = {1, 2, 3};
  c.ncat = 2;
  c.ngrp = 2;
  c.nsub = 3;
  c.nunit = 3;
  return c;
}

// Every output position NaN, and nothing written past the layout, for
// each bad cell, code or size; nothing written where the layout is empty.
TEST_F(CellsTest, BadCellsMarkTheOutputAndStayInside) {
  auto with = [](auto change) {
    Cells c = small_cells();
    change(c);
    return c;
  };
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char *what;
    Cells c;
    int ncell;
  };
  const Case cases[] = {
      {"cells out of unit order", with([](Cells &c) { std::swap(c.unit[2], c.unit[3]); }), -1},
      {"cells out of category order", with([](Cells &c) { std::swap(c.cat[0], c.cat[1]); }), -1},
      {"a cell twice", with([](Cells &c) { c.cat[1] = 1; }), -1},
      {"count 0", with([](Cells &c) { c.count[2] = 0; }), -1},
      {"count negative", with([](Cells &c) { c.count[2] = -1; }), -1},
      {"count fractional", with([](Cells &c) { c.count[2] = 2.5; }), -1},
      {"count NaN", with([](Cells &c) { c.count[2] = nan; }), -1},
      {"count infinite", with([](Cells &c) { c.count[2] = inf; }), -1},
      {"count 2^53", with([](Cells &c) { c.count[2] = 9007199254740992.0; }), -1},
      {"total 2^53", with([](Cells &c) { c.count[1] = 9007199254740992.0 - 10; }), -1},
      {"unit 0", with([](Cells &c) { c.unit[0] = 0; }), -1},
      {"unit above nunit", with([](Cells &c) { c.unit[4] = 4; }), -1},
      {"category NA", with([](Cells &c) { c.cat[3] = INT_MIN; }), -1},
      {"category above ncat", with([](Cells &c) { c.cat[4] = 3; }), -1},
      {"group 0", with([](Cells &c) { c.grp[1] = 0; }), -1},
      {"group above ngrp", with([](Cells &c) { c.grp[2] = 3; }), -1},
      {"subgroup NA", with([](Cells &c) { c.sub[0] = INT_MIN; }), -1},
      {"nunit 0", with([](Cells &c) { c.nunit = 0; }), -1},
      {"ngrp NA", with([](Cells &c) { c.ngrp = INT_MIN; }), -1},
      {"nsub INT_MAX", with([](Cells &c) { c.nsub = INT_MAX; }), -1},
      {"no cell", small_cells(), 0},
      {"ncell negative", small_cells(), -3},
  };
  const bool subgroups_only[] = {false, false, false, false, false, false,
                                 false, false, false, false, false, false,
                                 false, false, false, false, true,  false,
                                 false, true,  false, false};
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case &k = cases[i];
    SCOPED_TRACE(k.what);
    const dvec aw1 = cells_acrosswithin(k.c, 1, 3, dvec(8 + 4, 0.0), k.ncell);
    const dvec aw2 = cells_acrosswithin(k.c, 2, 3, dvec(5 + 4, 0.0), k.ncell);
    EXPECT_TRUE(all_nan(aw1, 0, 8));
    EXPECT_TRUE(all_nan(aw2, 0, 5));
    EXPECT_EQ(dvec(aw1.begin() + 8, aw1.end()), dvec(4, 0.0));
    EXPECT_EQ(dvec(aw2.begin() + 5, aw2.end()), dvec(4, 0.0));
    const dvec a1 = cells_across(k.c, 1, 3, dvec(8 + 4, -7.0), k.ncell);
    const dvec a2 = cells_across(k.c, 2, 3, dvec(5 + 4, 0.0), k.ncell);
    // The across tests have no subgroups to check.
    EXPECT_EQ(all_nan(a1, 0, 8), !subgroups_only[i]);
    EXPECT_EQ(all_nan(a2, 0, 5), !subgroups_only[i]);
    EXPECT_EQ(dvec(a1.begin() + 8, a1.end()), dvec(4, -7.0));
    EXPECT_EQ(dvec(a2.begin() + 5, a2.end()), dvec(4, 0.0));
  }
  // NA npermut: NaN; no permutation or no category: nothing written.
  EXPECT_TRUE(all_nan(cells_across(small_cells(), 2, INT_MIN, dvec(5, 0.0)), 0, 5));
  EXPECT_EQ(cells_across(small_cells(), 2, 0, dvec(5, 1.0)), dvec(5, 1.0));
  Cells none = small_cells();
  none.ncat = -1;
  EXPECT_EQ(cells_acrosswithin(none, 1, 2, dvec(6, 1.0)), dvec(6, 1.0));
}

// The cells as the engine takes them (the host's sums and checks done).
compperm::cells_design cells_of(Cells &c, bool subgroups) {
  compperm::cells_design d;
  d.unit = c.unit.data();
  d.cat = c.cat.data();
  d.count = c.count.data();
  d.grp = c.grp.data();
  d.sub = subgroups ? c.sub.data() : nullptr;
  d.has_sub = subgroups;
  d.ncell = c.ncell();
  d.ncat = c.ncat;
  d.ngrp = c.ngrp;
  d.nsub = subgroups ? c.nsub : 0;
  d.nunit = c.nunit;
  return d;
}

// The R front end's runs (counter-based streams): the cells give the
// records' observed values, counts and rows, and the storage query on
// cells equals the bytes each run obtains; sparse and dense designs.
TEST_F(CellsTest, EngineRunsOnCellsAreTheRecordsRunsAndTheirStorageIsKnown) {
  using compperm::engine::null_model;
  using compperm::engine::outcome;
  const std::uint64_t key = compperm::run_key("11");
  const int count = 7;
  for (unsigned seed : {1u, 3u}) {
    reference::design r = seed == 1 ? nested_records(2001, 2, 6, 300, 420, 1)
                                    : nested_records(7, 4, 8, 20, 900, 3);
    Cells c = tally(r);
    const compperm::design rd = records_view(r);
    for (null_model null : {null_model::across, null_model::acrosswithin}) {
      compperm::cells_design cd = cells_of(c, null == null_model::acrosswithin);
      ASSERT_TRUE(compperm::host::cells_usable(cd));
      const int ncat = cd.ncat;
      dvec V1(ncat), f1(ncat), T1(3), V2(ncat), f2(ncat), T2(3);
      ASSERT_EQ(compperm::engine::observed(null, cd, V1.data(), f1.data(), T1.data()),
                outcome::done);
      ASSERT_EQ(compperm::engine::observed(null, rd, V2.data(), f2.data(), T2.data()),
                outcome::done);
      EXPECT_TRUE(same_bits(V1, V2) && same_bits(f1, f2) && same_bits(T1, T2));
      dvec c1(ncat + 3), c2(ncat + 3), w1((count + 1) * ncat), w2(w1.size()),
          r1(count * ncat), r2(r1.size());
      compperm::storage_tally counts_query, rows_query;
      ASSERT_EQ(compperm::engine::storage(null, cd, true, count, counts_query),
                outcome::done);
      ASSERT_EQ(compperm::engine::storage(null, cd, false, count, rows_query),
                outcome::done);
      seam::start_counting();
      ASSERT_EQ(compperm::engine::counts(null, cd, key, 4, count, nullptr, c1.data()),
                outcome::done);
      const double counts_bytes = seam::counted_bytes();
      seam::stop_counting();
      seam::start_counting();
      ASSERT_EQ(compperm::engine::rows(null, cd, key, 4, count, nullptr,
                                       w1.data(), r1.data()),
                outcome::done);
      const double rows_bytes = seam::counted_bytes();
      seam::stop_counting();
      EXPECT_EQ(counts_query.bytes, counts_bytes);
      EXPECT_EQ(rows_query.bytes, rows_bytes);
      ASSERT_EQ(compperm::engine::counts(null, rd, key, 4, count, nullptr, c2.data()),
                outcome::done);
      ASSERT_EQ(compperm::engine::rows(null, rd, key, 4, count, nullptr,
                                       w2.data(), r2.data()),
                outcome::done);
      EXPECT_TRUE(same_bits(c1, c2));
      EXPECT_TRUE(same_bits(r1, r2));
    }
  }
}

// The tables method from the units' cells: between the groups x categories
// totals, within each group's units x categories, bit for bit the model of
// the records the cells tally with the units numbered by code (observed
// values, counts and rows under one key), and its storage query equal to
// the bytes it obtains. The records come in scrambled order.
TEST_F(CellsTest, TablesFromCellsAreThoseOfTheRecords) {
  const std::uint64_t key = compperm::run_key("23");
  for (unsigned seed : {2u, 3u, 5u}) {
    reference::design r = seed == 2   ? nested_records(60, 3, 9, 40, 70, 2)
                          : seed == 3 ? nested_records(7, 4, 8, 20, 900, 3)
                                      : nested_records(40, 5, 40, 200, 200, 5);
    Cells c = tally(r);
    compperm::design rd = records_view(r);
    rd.units_by_code = true;
    compperm::cells_design cd = cells_of(c, false);
    ASSERT_TRUE(compperm::host::cells_usable(cd));
    for (bool within : {false, true}) {
      SCOPED_TRACE(within ? "within" : "between");
      double counted_bytes = 0;
      seam::start_counting();
      {
        const compperm::tables_model from_cells(cd, within);
        counted_bytes = seam::counted_bytes();
        seam::stop_counting();
        const compperm::tables_model from_records(rd, within);
        ASSERT_TRUE(from_cells.ok() && from_records.ok());
        const int ncat = cd.ncat;
        const dvec V1(from_cells.observed_V() + 1, from_cells.observed_V() + 1 + ncat);
        const dvec V2(from_records.observed_V() + 1, from_records.observed_V() + 1 + ncat);
        const dvec f1(from_cells.observed_f() + 1, from_cells.observed_f() + 1 + ncat);
        const dvec f2(from_records.observed_f() + 1, from_records.observed_f() + 1 + ncat);
        EXPECT_TRUE(same_bits(V1, V2) && same_bits(f1, f2));
        dvec c1(ncat + 3, 0.0), c2(ncat + 3, 0.0), r1(9 * ncat), r2(9 * ncat);
        ASSERT_TRUE(compperm::tables_counts(from_cells, key, 3, 40, c1.data(), nullptr));
        ASSERT_TRUE(compperm::tables_counts(from_records, key, 3, 40, c2.data(), nullptr));
        ASSERT_TRUE(compperm::tables_rows(from_cells, key, 7, 9, r1.data(), nullptr));
        ASSERT_TRUE(compperm::tables_rows(from_records, key, 7, 9, r2.data(), nullptr));
        EXPECT_TRUE(same_bits(c1, c2));
        EXPECT_TRUE(same_bits(r1, r2));
        // Some permutations fall short: the counts are not all 40.
        double total = 0;
        for (int j = 0; j < ncat; ++j) total += c1[j];
        EXPECT_LT(total, 40.0 * ncat);
      }
      // The model's log-factorial table is obtained in full but filled as
      // needed; the query counts it whole, as the allocator hands it out.
      EXPECT_EQ(static_cast<double>(compperm::tables_storage_bytes(cd, within)),
                counted_bytes);
      seam::start_counting();
      { const compperm::tables_model from_records(rd, within); }
      const double records_bytes = seam::counted_bytes();
      seam::stop_counting();
      EXPECT_EQ(static_cast<double>(compperm::tables_storage_bytes(rd, within)),
                records_bytes);
    }
  }
}

}  // namespace
