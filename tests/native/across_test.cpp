// Across-group tests testacross1 and testacross2: whole outputs against hand
// values and a straightforward computation, the units kept by every group,
// the unit rules (last record's group, units no record carries), layouts
// and bad input at the host boundary.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "compperm.h"
#include "reference/draws.h"
#include "random/source.h"
#include "reference/statistics.h"
#include "stats/record_tables.h"
#include "storage/owned.h"

namespace {

namespace seam = compperm::testing_seam;
using dvec = std::vector<double>;
using ivec = std::vector<int>;

struct Records {
  ivec cat, grp, unit;
  int ncat, ngrp, nunit;
  int nrec() const { return static_cast<int>(cat.size()); }
};

dvec run1(Records d, int npermut, size_t size, int nrec = -1) {
  dvec res(size, -7.0);
  int nr = nrec == -1 ? d.nrec() : nrec;
  testacross1(d.cat.data(), &d.ncat, d.grp.data(), &d.ngrp, d.unit.data(),
              &d.nunit, &nr, &npermut, res.data());
  return res;
}

dvec run2(Records d, int npermut, dvec res, int nrec = -1) {
  int nr = nrec == -1 ? d.nrec() : nrec;
  testacross2(d.cat.data(), &d.ncat, d.grp.data(), &d.ngrp, d.unit.data(),
              &d.nunit, &nr, &npermut, res.data());
  return res;
}

class AcrossTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seam::clear_draws();
    seam::fix_clock(31);
    seam::fix_salt(reference::kSalt);
  }
  void TearDown() override {
    seam::clear_draws();
    seam::release_clock();
    seam::release_salt();
  }
  static void queue(const ivec &d) {
    seam::queue_draws(d.data(), static_cast<int>(d.size()));
  }
};

// Units 1 and 2 in group 1 with counts (2,0) and (0,2), unit 3 in group 2
// with (1,1): groups (2,2) and (1,1), all profiles 1/2, V = (0, 0). Keys
// 3,1,2 give the permutation (2,3,1): position 1 (group 1) receives unit 2,
// position 2 (group 1) unit 3, position 3 (group 2) unit 1, so the groups
// hold (1,3) and (2,0); r = (4/6, 2/6), c = (1/2, 1/2), profiles (1/4, 3/4)
// and (1, 0): V(1) = 4/6 * 1/16 + 2/6 * 1/4 = 1/8 = V(2).
const Records kSmall{{1, 1, 2, 2, 1, 2}, {1, 1, 1, 1, 2, 2},
                     {1, 1, 2, 2, 3, 3}, 2, 2, 3};

TEST_F(AcrossTest, SmallFixtureByHand) {
  queue({3, 1, 2, 1, 2, 3});  // the second permutation is the identity
  const dvec rows = run1(kSmall, 2, 6 + 1);
  EXPECT_EQ(rows[0], 0.0);
  EXPECT_EQ(rows[1], 0.0);
  EXPECT_DOUBLE_EQ(rows[2], 0.125);
  EXPECT_DOUBLE_EQ(rows[3], 0.125);
  EXPECT_EQ(rows[4], 0.0);
  EXPECT_EQ(rows[5], 0.0);
  EXPECT_EQ(rows[6], -7.0);

  // Every observed value (V, T1, T2, T3) is 0: permutation 1 exceeds it
  // everywhere and the identity equals it, so every count is 2.
  queue({3, 1, 2, 1, 2, 3});
  EXPECT_EQ(run2(kSmall, 2, dvec(5, 0.0)), dvec(5, 2.0));
}

TEST_F(AcrossTest, TwoUnitsInTwoGroupsAlwaysReach) {
  const Records d{{1, 1, 2, 2}, {1, 1, 2, 2}, {1, 1, 2, 2}, 2, 2, 2};
  const dvec rows = run1(d, 6, 14);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(rows[i], 0.25) << i;
  EXPECT_EQ(run2(d, 6, dvec(5, 0.0)), dvec(5, 6.0));
}

// Unit 1's records carry groups 1 then 2, so group 1 has no unit: its row
// is zero and the observed V, T1, T2, T3 are all NaN, as testacross1 shows.
// A count of 0 there would read as the most significant result: every
// position receives NaN instead.
TEST_F(AcrossTest, UndefinedObservedValuesGiveNaNNotACount) {
  const Records d{{1, 2, 1, 2}, {1, 1, 2, 2}, {1, 1, 1, 2}, 2, 2, 2};
  for (const double v : run1(d, 0, 2)) EXPECT_TRUE(std::isnan(v));
  for (const double v : run2(d, 3, dvec(5, 0.0))) EXPECT_TRUE(std::isnan(v));
  // With no permutation nothing is written.
  EXPECT_EQ(run2(d, 0, dvec(5, 1.0)), dvec(5, 1.0));
}

TEST_F(AcrossTest, UnitBelongsToTheGroupOfItsLastRecord) {
  // Unit 2's records carry groups 1 then 2: all of them count in group 2.
  const Records mixed{{1, 2, 2, 1}, {1, 1, 2, 2}, {1, 2, 2, 3}, 2, 2, 3};
  const Records plain{{1, 2, 2, 1}, {1, 2, 2, 2}, {1, 2, 2, 3}, 2, 2, 3};
  EXPECT_EQ(run1(mixed, 0, 2), run1(plain, 0, 2));
  // Group 1 holds (1,0), group 2 (1,2): V from the reference formula.
  EXPECT_EQ(run1(mixed, 0, 2),
            reference::variance({{1, 0}, {1, 2}}, 4));
}

// 70 records of 12 units over 3 groups and 4 categories; unit code 13 is
// carried by no record, so its position belongs to no group.
Records random_records(unsigned seed) {
  Records d{{}, {}, {}, 4, 3, 13};
  compperm::source_seed(seed);
  for (int r = 0; r < 70; ++r) {
    const int u = 1 + r % 12;
    d.unit.push_back(u);
    d.grp.push_back(1 + u % 3);
    d.cat.push_back(1 + compperm::source_draw() % 4);
  }
  return d;
}

// The unit table and map as the records define them (last record wins).
struct Units {
  reference::table counts;
  ivec map;  // 1-based units; 0 for no group
};

Units units_of(const Records &d) {
  Units u{reference::table(d.nunit + 1, dvec(d.ncat, 0.0)),
          ivec(d.nunit + 1, 0)};
  for (int r = 0; r < d.nrec(); ++r) {
    u.counts[d.unit[r]][d.cat[r] - 1] += 1.0;
    u.map[d.unit[r]] = d.grp[r];
  }
  return u;
}

// Position v receives unit from[v] and adds it to group map[v].
reference::table deal(const Records &d, const Units &u, const ivec &from) {
  reference::table t(d.ngrp, dvec(d.ncat, 0.0));
  for (int v = 1; v <= d.nunit; ++v) {
    if (u.map[v] == 0) continue;
    for (int j = 0; j < d.ncat; ++j)
      t[u.map[v] - 1][j] += u.counts[from[v]][j];
  }
  return t;
}

// Permutation k of a call (its k-th seeding, i = k - 1), 1-based.
ivec draw(int n, int k) {
  ivec perm = reference::permutation(n, k, k - 1, 31);
  perm.insert(perm.begin(), n);
  return perm;
}

// Both entry points on d against the straightforward computation: dense
// unit rows dealt into a fresh table per permutation, bit for bit.
void expect_reference_outputs(const Records &d, int npermut) {
  const Units u = units_of(d);
  ivec identity(d.nunit + 1);
  for (int v = 0; v <= d.nunit; ++v) identity[v] = v;
  dvec f;
  const dvec V = reference::variance(deal(d, u, identity), d.nrec(), &f);
  const reference::stats S = reference::summary(V, f);
  dvec want1 = V, want2(d.ncat + 3, 0.0);
  for (int k = 1; k <= npermut; ++k) {
    dvec fp;
    const dvec Vp =
        reference::variance(deal(d, u, draw(d.nunit, k)), d.nrec(), &fp);
    want1.insert(want1.end(), Vp.begin(), Vp.end());
    reference::count(want2, V, S, Vp, reference::summary(Vp, fp));
  }
  reference::mark_undefined(want2, V, S);
  const dvec got1 = run1(d, npermut, want1.size());
  EXPECT_EQ(std::memcmp(got1.data(), want1.data(), got1.size() * 8), 0);
  const dvec got2 = run2(d, npermut, dvec(d.ncat + 3, 0.0));
  EXPECT_EQ(std::memcmp(got2.data(), want2.data(), got2.size() * 8), 0);
}

TEST_F(AcrossTest, WholeOutputsMatchAStraightforwardComputation) {
  const Records d = random_records(5);
  expect_reference_outputs(d, 30);
  // Not every permutation reaches: the counts are not trivially npermut.
  const dvec got2 = run2(d, 30, dvec(d.ncat + 3, 0.0));
  EXPECT_LT(got2[0] + got2[1] + got2[2] + got2[3], 4 * 30);
}

// The units are held by their non-zero cells only; designs from units of a
// record or two among many categories to a few crowded units of few
// categories, records in scrambled order, some unit codes without records.
TEST_F(AcrossTest, SparseUnitRowsGiveTheWholeTablesResults) {
  struct shape { int ncat, ngrp, nunit, nrec; unsigned seed; };
  const shape shapes[] = {{2001, 2, 300, 420, 1}, {60, 3, 40, 70, 2},
                          {7, 4, 20, 900, 3},     {1, 2, 6, 15, 4},
                          {40, 5, 200, 200, 5},   {300, 3, 25, 2000, 6}};
  for (const shape &sh : shapes) {
    SCOPED_TRACE(sh.seed);
    Records d{{}, {}, {}, sh.ncat, sh.ngrp, sh.nunit};
    compperm::source_seed(sh.seed);
    const int used = sh.nunit - sh.nunit / 10;  // the last codes unused
    for (int r = 0; r < sh.nrec; ++r) {
      const int u = 1 + (r < used ? r : compperm::source_draw() % used);
      d.unit.push_back(u);
      d.grp.push_back(1 + u % sh.ngrp);
      d.cat.push_back(1 + compperm::source_draw() % sh.ncat);
    }
    for (int r = sh.nrec - 1; r > 0; --r) {  // scramble the record order
      const int s = compperm::source_draw() % (r + 1);
      std::swap(d.unit[r], d.unit[s]);
      std::swap(d.grp[r], d.grp[s]);
      std::swap(d.cat[r], d.cat[s]);
    }
    expect_reference_outputs(d, 5);
  }
}

// The groups are dealt and measured a few at a time, and a cell's quotient
// is read from a list where no cell can reach the table's size: 5 to 13
// groups (one to four in the last few taken together), with the list (few
// records a category) and without it (many records in few categories), and
// a group of no unit in the middle (its empty row makes every value NaN).
TEST_F(AcrossTest, GroupsTakenAFewAtATimeGiveTheWholeTablesResults) {
  struct shape { int ncat, ngrp, nunit, nrec, empty; unsigned seed; };
  const shape shapes[] = {{9, 5, 30, 60, 0, 11},   {13, 6, 40, 200, 0, 12},
                          {3, 7, 21, 2000, 0, 13}, {50, 9, 45, 90, 0, 14},
                          {2, 13, 39, 600, 0, 15}, {11, 8, 32, 120, 6, 16},
                          {6, 12, 60, 5000, 0, 17}, {400, 5, 50, 1999, 0, 18}};
  for (const shape &sh : shapes) {
    SCOPED_TRACE(sh.seed);
    Records d{{}, {}, {}, sh.ncat, sh.ngrp, sh.nunit};
    compperm::source_seed(sh.seed);
    for (int r = 0; r < sh.nrec; ++r) {
      const int u = 1 + (r < sh.nunit ? r : compperm::source_draw() % sh.nunit);
      int g = 1 + u % sh.ngrp;
      if (g == sh.empty) g = g % sh.ngrp + 1;
      d.unit.push_back(u);
      d.grp.push_back(g);
      d.cat.push_back(1 + compperm::source_draw() % sh.ncat);
    }
    expect_reference_outputs(d, 6);
  }
}

TEST_F(AcrossTest, EveryGroupKeepsItsUnits) {
  // Every unit holds one record of an extra category 5 besides its others,
  // so the category-5 count of a group is its number of units.
  // Every unit has a group here (unit 13 is dropped), so the column sums
  // stay those of the observed table too.
  Records d = random_records(11);
  d.ncat = 5;
  d.nunit = 12;
  for (int v = 1; v <= 12; ++v) {
    d.cat.push_back(5);
    d.unit.push_back(v);
    d.grp.push_back(1 + v % 3);
  }
  const Units u = units_of(d);
  // The unit rows held by their non-zero cells, and as whole rows: the
  // worker reads one or the other.
  const int stride = compperm::count_stride(d.ncat);
  std::vector<int> start(d.nunit + 2, 0), col, cnt, counts(d.ngrp * stride),
      whole(d.nunit * stride, 0);
  compperm::owned_tab t(d.ngrp, d.ncat);
  compperm::owned_intvec map(d.nunit), perm(d.nunit), keys(d.nunit);
  for (int v = 1; v <= d.nunit; ++v) {
    map[v] = u.map[v];
    start[v] = static_cast<int>(col.size());
    for (int j = 0; j < d.ncat; ++j)
      if (u.counts[v][j] != 0) {
        col.push_back(j + 1);
        cnt.push_back(static_cast<int>(u.counts[v][j]));
        whole[(v - 1) * stride + j] = cnt.back();
      }
  }
  start[d.nunit + 1] = static_cast<int>(col.size());
  bool sizes_changed = false;
  for (int k = 1; k <= 60; ++k) {
    const compperm::unit_cells units{start.data(), col.data(), cnt.data(),
                                     k % 2 ? nullptr : whole.data()};
    t[1][2] = 1e6;  // whatever the table and counts held is replaced
    counts[3] = 99;
    compperm::across_permuted_table(units, map.get(), d.nunit, d.ncat,
                                    (k + 1) / 2, perm.get(), keys.get(),
                                    counts.data(), t.get());
    for (int g = 1; g <= d.ngrp; ++g) {
      int nunits = 0;
      for (int v = 1; v <= d.nunit; ++v) nunits += map[v] == g;
      EXPECT_EQ(t[g][5], nunits) << "group " << g << ", permutation " << k;
      double row = 0, first = 0;
      for (int j = 1; j <= d.ncat; ++j) row += t[g][j];
      for (int v = 1; v <= d.nunit; ++v)
        if (map[v] == g)
          for (int j = 0; j < d.ncat; ++j) first += u.counts[v][j];
      sizes_changed = sizes_changed || row != first;
    }
    for (int j = 1; j <= d.ncat; ++j) {
      double col = 0, want = 0;
      for (int g = 1; g <= d.ngrp; ++g) col += t[g][j];
      for (int v = 1; v <= d.nunit; ++v) want += u.counts[v][j - 1];
      EXPECT_EQ(col, want) << "category " << j << ", permutation " << k;
    }
  }
  EXPECT_TRUE(sizes_changed);  // records per group do move
}

TEST_F(AcrossTest, LayoutsForFewPermutations) {
  struct Case {
    int npermut;
    size_t rows;
  };
  for (const Case k : {Case{0, 1}, Case{-3, 1}, Case{1, 2}, Case{5, 6}}) {
    const dvec res = run1(kSmall, k.npermut, 2 * 8);
    for (size_t i = 0; i < res.size(); ++i) {
      if (i < 2 * k.rows)
        EXPECT_NE(res[i], -7.0) << i;
      else
        EXPECT_EQ(res[i], -7.0) << i;
    }
  }
  EXPECT_EQ(run2(kSmall, 0, dvec(5, 3.0)), dvec(5, 3.0));
}

bool all_nan(const dvec &v, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i)
    if (!std::isnan(v[i])) return false;
  return true;
}

TEST_F(AcrossTest, BadInputMarksTheOutputAndStaysInside) {
  auto with = [](auto change) {
    Records d = kSmall;
    change(d);
    return d;
  };
  struct Case {
    const char *what;
    Records d;
    int nrec;
  };
  const Case cases[] = {
      {"unit 0", with([](Records &d) { d.unit[2] = 0; }), -1},
      {"unit above nunit", with([](Records &d) { d.unit[5] = 4; }), -1},
      {"unit NA", with([](Records &d) { d.unit[0] = INT_MIN; }), -1},
      {"category above ncat", with([](Records &d) { d.cat[1] = 3; }), -1},
      {"category NA", with([](Records &d) { d.cat[4] = INT_MIN; }), -1},
      {"group 0", with([](Records &d) { d.grp[3] = 0; }), -1},
      {"group NA", with([](Records &d) { d.grp[3] = INT_MIN; }), -1},
      {"nunit 0", with([](Records &d) { d.nunit = 0; }), -1},
      {"nunit NA", with([](Records &d) { d.nunit = INT_MIN; }), -1},
      {"ngrp negative", with([](Records &d) { d.ngrp = -1; }), -1},
      {"nrec negative", kSmall, -2},
      {"nrec NA", kSmall, INT_MIN},
  };
  for (const Case &k : cases) {
    const dvec res1 = run1(k.d, 3, 8 + 4, k.nrec);
    const dvec res2 = run2(k.d, 3, dvec(5 + 4, 0.0), k.nrec);
    EXPECT_TRUE(all_nan(res1, 0, 8)) << k.what;
    EXPECT_TRUE(all_nan(res2, 0, 5)) << k.what;
    EXPECT_EQ(dvec(res1.begin() + 8, res1.end()), dvec(4, -7.0)) << k.what;
    EXPECT_EQ(dvec(res2.begin() + 5, res2.end()), dvec(4, 0.0)) << k.what;
  }
  Records d = kSmall;
  d.ncat = -2;
  EXPECT_EQ(run1(d, 3, 8), dvec(8, -7.0));
  EXPECT_EQ(run2(d, 3, dvec(8, 0.0)), dvec(8, 0.0));
}

}  // namespace
