// Within-group tests testwithin1 and testwithin2: whole outputs against a
// straightforward computation, the reseeding rule, the frequency
// accumulator, data outside the design's contract, the host boundary.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "compperm.h"
#include "nested_helpers.h"

namespace {

using namespace nested_helpers;

struct design {
  int ncat, ngrp, nunit;
  ints cat, grp, unit;
  int nrec() const { return static_cast<int>(cat.size()); }
};

// The definition, literally: for every group in turn its records by a scan
// of all records, their units numbered by first occurrence, a fresh table
// per pass (with one row per unit level found), each permutation drawn by
// its number p as the next seeding i of the call. The rows start from
// `start`, as an output that arrives holding it.
pooled_rows reference_within(const design &d, int npermut,
                             double start = 0.0,
                             std::uint64_t salt = reference::kSalt) {
  std::uint64_t seeding = 0;  // i: the seedings of the call so far
  const int nrec = d.nrec();
  pooled_rows r;
  r.rows.assign(npermut + 1, reals(d.ncat, start));
  r.F.assign(d.ncat, 0.0);
  for (int g = 1; g <= d.ngrp; ++g) {
    ints U, C;
    for (int i = 0; i < nrec; ++i)
      if (d.grp[i] == g) {
        U.push_back(d.unit[i]);
        C.push_back(d.cat[i]);
      }
    if (U.empty()) continue;
    const int n = static_cast<int>(U.size());
    int k = 0;
    const ints L = first_occurrence_levels(U, k);
    for (int p = 0; p <= npermut; ++p) {
      ints perm(n);
      for (int i = 0; i < n; ++i) perm[i] = i + 1;
      if (p > 0) perm = permutation(n, p, seeding++, salt);
      std::vector<reals> counts(k, reals(d.ncat, 0.0));
      for (int i = 0; i < n; ++i) counts[L[i] - 1][C[perm[i] - 1] - 1] += 1.0;
      reals V, f;
      table_variance(counts, d.ncat, n, V, f);
      pool(r.rows[p], V, n, nrec);
      if (p == 0)
        for (int j = 0; j < d.ncat; ++j)
          r.F[j] = f[j] * static_cast<double>(n) + r.F[j];
    }
  }
  return r;
}

// Calls the entry point on res (which may arrive holding values) and
// returns what it holds afterwards.
reals within1(design d, int npermut, reals res) {
  int nc = d.ncat, ng = d.ngrp, nu = d.nunit, nr = d.nrec(), np = npermut;
  testwithin1(d.cat.data(), &nc, d.grp.data(), &ng, d.unit.data(), &nu, &nr,
              &np, res.data());
  return res;
}
reals within2(design d, int npermut, reals res) {
  int nc = d.ncat, ng = d.ngrp, nu = d.nunit, nr = d.nrec(), np = npermut;
  testwithin2(d.cat.data(), &nc, d.grp.data(), &ng, d.unit.data(), &nu, &nr,
              &np, res.data());
  return res;
}

// Three groups of 6, 4 and 2 records and an empty group 4; unit 7 has no
// records; category 4 has none. Group 3 lies in a single unit.
design fixture() {
  design d{4, 4, 7, {}, {}, {}};
  const int recs[][3] = {  // cat, grp, unit (records interleaved)
      {1, 1, 2}, {2, 2, 4}, {1, 1, 1}, {3, 1, 3}, {2, 1, 2}, {1, 2, 5},
      {2, 3, 6}, {1, 1, 1}, {3, 2, 4}, {2, 1, 3}, {1, 3, 6}, {2, 2, 5}};
  for (const auto &r : recs) {
    d.cat.push_back(r[0]);
    d.grp.push_back(r[1]);
    d.unit.push_back(r[2]);
  }
  return d;
}

TEST(Within, ObservedRowIsTheWeightedSumOfGroupVariances) {
  // Group 1: units with rows (2, 0) and (0, 2), V = (0.25, 0.25); group 2:
  // one unit, V = (0, 0). Weights 4/6 and 2/6.
  const design d{2, 2, 3, {1, 1, 2, 2, 1, 2}, {1, 1, 1, 1, 2, 2},
                 {1, 1, 2, 2, 3, 3}};
  const reals res = within1(d, 0, reals(2 + 2, 0.0));
  const double w = (0.25 * 4.0) / 6.0 + 0.0;
  expect_same(res, {(0.0 * 2.0) / 6.0 + w, (0.0 * 2.0) / 6.0 + w, 0.0, 0.0});
}

TEST(Within, WholeOutputsMatchTheStraightforwardComputation) {
  const fixed_clock clock(1234);
  const design d = fixture();
  for (int npermut : {0, 1, 6}) {
    SCOPED_TRACE(npermut);
    const pooled_rows ref = reference_within(d, npermut);

    // testwithin1 adds to what res holds; positions past its rows stay.
    const size_t len = static_cast<size_t>(npermut + 1) * d.ncat;
    reals res(len, 0.5);
    res.insert(res.end(), 3, -1.0);
    reals want = flatten(reference_within(d, npermut, 0.5).rows);
    want.insert(want.end(), 3, -1.0);
    expect_same(within1(d, npermut, res), want);

    // testwithin2: counts added to res; npermut = 0 adds nothing.
    reals counted = counts(ref, d.ncat);
    for (double &c : counted) c += 2.0;
    counted.push_back(-1.0);  // sentinel
    reals res2(d.ncat + 3, 2.0);
    res2.push_back(-1.0);
    expect_same(within2(d, npermut, res2), counted);
  }
}

// Each group's table is held by its non-zero cells or, where that is cheap,
// whole (shapes 3, 4 and 6 take the whole path, the others the cells); designs from
// units of a record or two among many categories to a few crowded units of
// few categories, records in scrambled order, the last unit codes and group
// codes without records.
TEST(Within, SparseTablesGiveTheWholeTablesResults) {
  const fixed_clock clock(77);
  struct shape { int ncat, ngrp, nunit, nrec; unsigned seed; };
  const shape shapes[] = {{2001, 2, 300, 420, 1}, {60, 3, 40, 70, 2},
                          {7, 4, 20, 900, 3},     {1, 2, 6, 15, 4},
                          {40, 5, 200, 200, 5},   {300, 3, 25, 2000, 6}};
  for (const shape &sh : shapes) {
    SCOPED_TRACE(sh.seed);
    design d{sh.ncat, sh.ngrp + 1, sh.nunit, {}, {}, {}};
    compperm::source_seed(sh.seed);
    const int used = sh.nunit - sh.nunit / 10;
    for (int r = 0; r < sh.nrec; ++r) {
      const int u = 1 + (r < used ? r : compperm::source_draw() % used);
      d.unit.push_back(u);
      d.grp.push_back(1 + u % sh.ngrp);
      d.cat.push_back(1 + compperm::source_draw() % sh.ncat);
    }
    for (int r = sh.nrec - 1; r > 0; --r) {
      const int s = compperm::source_draw() % (r + 1);
      std::swap(d.unit[r], d.unit[s]);
      std::swap(d.grp[r], d.grp[s]);
      std::swap(d.cat[r], d.cat[s]);
    }
    const int npermut = 4;
    const pooled_rows ref = reference_within(d, npermut);
    expect_same(within1(d, npermut, reals((npermut + 1) * d.ncat, 0.0)),
                flatten(ref.rows));
    expect_same(within2(d, npermut, reals(d.ncat + 3, 0.0)),
                counts(ref, d.ncat));
  }
}

// A group whose units x categories is at most four times its records is
// held whole, the others by their cells; one call here takes both paths,
// whole (3 units x 40 categories, 60 records), by cells (200 units of one
// record), whole again with more rows than the first (10 units, 200
// records), records in scrambled order, categories at random.
TEST(Within, WholeAndCellTablesMixInOneCall) {
  const fixed_clock clock(78);
  struct part { int nunit, nrec; };
  const part parts[] = {{3, 60}, {200, 200}, {10, 200}};
  design d{40, 4, 213, {}, {}, {}};
  std::mt19937 gen(11);
  int first = 1;
  for (int g = 0; g < 3; ++g) {
    for (int r = 0; r < parts[g].nrec; ++r) {
      d.unit.push_back(first + r % parts[g].nunit);
      d.grp.push_back(g + 1);
      d.cat.push_back(1 + static_cast<int>(gen() % d.ncat));
    }
    first += parts[g].nunit;
  }
  for (int r = d.nrec() - 1; r > 0; --r) {
    const int s = static_cast<int>(gen() % (r + 1));
    std::swap(d.unit[r], d.unit[s]);
    std::swap(d.grp[r], d.grp[s]);
    std::swap(d.cat[r], d.cat[s]);
  }
  const int npermut = 6;
  const pooled_rows ref = reference_within(d, npermut);
  expect_same(within1(d, npermut, reals((npermut + 1) * d.ncat, 0.0)),
              flatten(ref.rows));
  expect_same(within2(d, npermut, reals(d.ncat + 3, 0.0)),
              counts(ref, d.ncat));
}

// The direction of a permutation, by hand with queued draws: the keys
// (2, 0, 1) sort to the permutation (2, 3, 1), so records 1, 2, 3 take the
// categories of records 2, 3, 1. Units (1, 1, 2) with categories (1, 2, 2)
// then hold (0, 2) and (1, 0): V = (2/9, 2/9). (The inverse would give the
// observed table (1, 1), (0, 1) again: V = (1/18, 1/18).)
TEST(Within, EachRecordTakesTheCategoryOfItsPermutedPosition) {
  const design d{2, 1, 2, {1, 2, 2}, {1, 1, 1}, {1, 1, 2}};
  const int draws[] = {2, 0, 1};
  compperm::testing_seam::queue_draws(draws, 3);
  const reals res = within1(d, 1, reals(4, 0.0));
  compperm::testing_seam::clear_draws();
  EXPECT_DOUBLE_EQ(res[0], 1.0 / 18);
  EXPECT_DOUBLE_EQ(res[1], 1.0 / 18);
  EXPECT_DOUBLE_EQ(res[2], 2.0 / 9);
  EXPECT_DOUBLE_EQ(res[3], 2.0 / 9);
}

// Permutation p of every group is drawn with the number p, but as the next
// seeding of the call: under a fixed seed text two groups of equal size
// still draw their own permutations. Two copies of one group of 20 records:
// the whole output is the reference's with i running on over the groups and
// the text's salt (clock 0), and no permutation of the second group repeats
// the first group's permutation with the same number.
TEST(Within, GroupsOfEqualSizeDrawTheirOwnPermutations) {
  const seed_text text("equal-groups-1");
  design two{4, 2, 10, {}, {}, {}};
  for (int g = 1; g <= 2; ++g)
    for (int r = 0; r < 20; ++r) {
      two.cat.push_back(1 + (r * 7) % 4);
      two.grp.push_back(g);
      two.unit.push_back((g - 1) * 5 + 1 + r % 5);
    }
  const int npermut = 30;
  const std::uint64_t salt = reference::text_salt("equal-groups-1");
  expect_same(within1(two, npermut, reals((npermut + 1) * 4, 0.0)),
              flatten(reference_within(two, npermut, 0.0, salt).rows));
  for (int p = 1; p <= npermut; ++p)
    EXPECT_NE(permutation(20, p, p - 1, salt),
              permutation(20, p, npermut + p - 1, salt))
        << p;
}

// F_j adds f_gj * n_g over groups, so it counts records. Category 2 has a
// single record, in a group of 2 records: F_2 = 0.5 * 2 = 1 exactly, the T2
// term is ln(1) * V / 0 = NaN for the observed data and every permutation,
// while T1 and T3 count. (Were F a
// proportion, T2 would be finite and count too.) A count against that NaN
// would read as significance, so the T2 position receives NaN. Every V is 0
// here: group 1 is one unit, group 2 holds one category.
TEST(Within, FrequencyAccumulatorCountsRecords) {
  const fixed_clock clock(5);
  const design d{2, 2, 3, {1, 2, 1, 1, 1, 1}, {1, 1, 2, 2, 2, 2},
                 {1, 1, 2, 2, 3, 3}};
  const int npermut = 9;
  expect_same(within2(d, npermut, reals(5, 0.0)), {9, 9, 9, NAN, 9});
}

// Outside the contract: unit 1 has records in groups 1 and 2, unit 4 in
// groups 2 and 3. Counted as the design's unit totals would have it, group
// 2 has fewer units than the unit levels its own records carry; its table
// is sized by the levels found, so every level names a row (the sanitizer
// build checks that nothing outside is touched) and the outputs are those
// of the definition applied group by group.
TEST(Within, UnitsSpanningGroupsStayInsideTheirTables) {
  const fixed_clock clock(31);
  const design d{3, 3, 4, {1, 2, 3, 1, 2, 3, 1, 2, 3, 2},
                 {1, 2, 2, 1, 2, 3, 3, 1, 2, 3},
                 {1, 1, 2, 2, 4, 4, 3, 1, 3, 3}};
  const int npermut = 4;
  const pooled_rows ref = reference_within(d, npermut);
  expect_same(within1(d, npermut, reals((npermut + 1) * 3, 0.0)),
              flatten(ref.rows));
  expect_same(within2(d, npermut, reals(3 + 3, 0.0)), counts(ref, 3));
}

// The host boundary: every size or code R could pass that the records
// cannot carry adds NaN to every position of the layout and touches
// nothing beyond it; a negative ncat leaves everything as it was.
TEST(Within, BadInputMarksTheWholeLayoutWithNaN) {
  struct Case {
    const char *what;
    int which;  // 0 cat, 1 grp, 2 unit, 3 sizes
    int value;  // code written into record 1, or a size
    int nan1, nan2;  // positions that become NaN (testwithin1 / 2)
  };
  const int np = 2, nc = 3;
  const Case cases[] = {
      {"category 0", 0, 0, (np + 1) * nc, nc + 3},
      {"category above ncat", 0, 4, (np + 1) * nc, nc + 3},
      {"NA group", 1, INT_MIN, (np + 1) * nc, nc + 3},
      {"group above ngrp", 1, 3, (np + 1) * nc, nc + 3},
      {"unit -1", 2, -1, (np + 1) * nc, nc + 3},
      {"unit above nunit", 2, 5, (np + 1) * nc, nc + 3},
  };
  const design good{nc, 2, 4, {1, 2, 3, 1}, {1, 1, 2, 2}, {1, 2, 3, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    design d = good;
    (c.which == 0 ? d.cat : c.which == 1 ? d.grp : d.unit)[1] = c.value;
    const reals r1 = within1(d, np, reals(c.nan1 + 2, 1.0));
    const reals r2 = within2(d, np, reals(c.nan2 + 2, 1.0));
    for (int i = 0; i < c.nan1; ++i) EXPECT_TRUE(std::isnan(r1[i])) << i;
    for (int i = 0; i < c.nan2; ++i) EXPECT_TRUE(std::isnan(r2[i])) << i;
    EXPECT_EQ(r1[c.nan1], 1.0);
    EXPECT_EQ(r2[c.nan2], 1.0);
  }
  // Unusable sizes: ngrp, nunit or nrec negative, nrec NA.
  design d = good;
  for (int s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    int sizes[] = {2, 4, 4, np};  // ngrp, nunit, nrec, npermut
    sizes[s == 3 ? 2 : s] = s == 3 ? INT_MIN : -1;
    int ncat = nc;
    reals r1((np + 1) * nc + 1, 1.0), r2(nc + 4, 1.0);
    testwithin1(d.cat.data(), &ncat, d.grp.data(), &sizes[0], d.unit.data(),
                &sizes[1], &sizes[2], &sizes[3], r1.data());
    testwithin2(d.cat.data(), &ncat, d.grp.data(), &sizes[0], d.unit.data(),
                &sizes[1], &sizes[2], &sizes[3], r2.data());
    for (int i = 0; i < (np + 1) * nc; ++i) EXPECT_TRUE(std::isnan(r1[i]));
    for (int i = 0; i < nc + 3; ++i) EXPECT_TRUE(std::isnan(r2[i]));
    EXPECT_EQ(r1.back(), 1.0);
    EXPECT_EQ(r2.back(), 1.0);
  }
  // ncat < 0: the layout itself is unknown, nothing is written.
  int ncat = -2, ng = 2, nu = 4, nr = 4, p = np;
  reals r(4, 1.0);
  testwithin1(d.cat.data(), &ncat, d.grp.data(), &ng, d.unit.data(), &nu, &nr,
              &p, r.data());
  testwithin2(d.cat.data(), &ncat, d.grp.data(), &ng, d.unit.data(), &nu, &nr,
              &p, r.data());
  expect_same(r, reals(4, 1.0));
}

}  // namespace
