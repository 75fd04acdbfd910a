// Across-within tests testacrosswithin1 and testacrosswithin2: whole outputs
// against a straightforward computation, independence of record order, the
// reseeding rule, the frequency accumulator, data outside the design's
// contract, the host boundary.
#include <gtest/gtest.h>

#include <algorithm>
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
  int ncat, ngrp, nsub, nunit;
  ints cat, grp, sub, unit;
  int nrec() const { return static_cast<int>(cat.size()); }
};

// Builds a design from records {cat, grp, sub, unit}.
design make(int ncat, int ngrp, int nsub, int nunit,
            const std::vector<std::vector<int>> &recs) {
  design d{ncat, ngrp, nsub, nunit, {}, {}, {}, {}};
  for (const auto &r : recs) {
    d.cat.push_back(r[0]);
    d.grp.push_back(r[1]);
    d.sub.push_back(r[2]);
    d.unit.push_back(r[3]);
  }
  return d;
}

// The definition, literally: unit counts tallied once; for every group in
// turn its units by a scan of all unit codes in increasing order, their
// subgroups numbered by first occurrence, a fresh subgroup table per pass
// (one row per subgroup level found), each permutation drawn by its number
// p as the next seeding i of the call and dealing unit perm(k) to slot k.
pooled_rows reference_acrosswithin(const design &d, int npermut,
                                   double start = 0.0,
                                   std::uint64_t salt = reference::kSalt) {
  std::uint64_t seeding = 0;  // i: the seedings of the call so far
  const int nrec = d.nrec();
  std::vector<reals> U(d.nunit + 1, reals(d.ncat, 0.0));
  ints ugroup(d.nunit + 1, 0), usub(d.nunit + 1, 0), ng(d.ngrp + 1, 0);
  for (int r = 0; r < nrec; ++r) {
    U[d.unit[r]][d.cat[r] - 1] += 1.0;
    ugroup[d.unit[r]] = d.grp[r];
    usub[d.unit[r]] = d.sub[r];
    ++ng[d.grp[r]];
  }
  pooled_rows out;
  out.rows.assign(npermut + 1, reals(d.ncat, start));
  out.F.assign(d.ncat, 0.0);
  for (int g = 1; g <= d.ngrp; ++g) {
    std::vector<reals> A;
    ints S;
    for (int u = 1; u <= d.nunit; ++u)
      if (ugroup[u] == g) {
        A.push_back(U[u]);
        S.push_back(usub[u]);
      }
    if (A.empty()) continue;
    const int m = static_cast<int>(A.size());
    int k = 0;
    const ints L = first_occurrence_levels(S, k);
    for (int p = 0; p <= npermut; ++p) {
      ints perm(m);
      for (int i = 0; i < m; ++i) perm[i] = i + 1;
      if (p > 0) perm = permutation(m, p, seeding++, salt);
      std::vector<reals> B(k, reals(d.ncat, 0.0));
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < d.ncat; ++j) B[L[i] - 1][j] += A[perm[i] - 1][j];
      reals V, f;
      table_variance(B, d.ncat, ng[g], V, f);
      pool(out.rows[p], V, ng[g], nrec);
      if (p == 0)
        for (int j = 0; j < d.ncat; ++j)
          out.F[j] = f[j] * static_cast<double>(ng[g]) + out.F[j];
    }
  }
  return out;
}

reals acrosswithin1(design d, int npermut, reals res) {
  int nc = d.ncat, ng = d.ngrp, ns = d.nsub, nu = d.nunit, nr = d.nrec(),
      np = npermut;
  testacrosswithin1(d.cat.data(), &nc, d.grp.data(), &ng, d.sub.data(), &ns,
                    d.unit.data(), &nu, &nr, &np, res.data());
  return res;
}
reals acrosswithin2(design d, int npermut, reals res) {
  int nc = d.ncat, ng = d.ngrp, ns = d.nsub, nu = d.nunit, nr = d.nrec(),
      np = npermut;
  testacrosswithin2(d.cat.data(), &nc, d.grp.data(), &ng, d.sub.data(), &ns,
                    d.unit.data(), &nu, &nr, &np, res.data());
  return res;
}

// Group 1: subgroup 1 = units 1, 2 (mostly category 1), subgroup 2 = units
// 3, 5 (mostly category 3). Group 2: subgroup 3 = unit 4, subgroup 4 =
// units 6, 7. Group 3: a single subgroup 5 = units 8, 9. Group 4, subgroup
// 6, unit 10 and category 4 carry no record. Records in no particular order.
design fixture() {
  return make(4, 4, 6, 10,
              {{2, 2, 3, 4}, {2, 1, 1, 2}, {3, 1, 2, 5}, {3, 1, 2, 3},
               {1, 3, 5, 8}, {2, 3, 5, 8}, {1, 1, 1, 2}, {3, 2, 4, 6},
               {1, 1, 1, 1}, {1, 1, 1, 1}, {3, 2, 4, 7}, {1, 2, 3, 4},
               {2, 3, 5, 9}, {2, 2, 3, 4}, {3, 2, 4, 7}, {1, 2, 4, 6},
               {3, 1, 2, 3}, {2, 1, 2, 5}});
}

TEST(AcrossWithin, WholeOutputsMatchTheStraightforwardComputation) {
  const fixed_clock clock(4321);
  const design d = fixture();
  for (int npermut : {0, 1, 7}) {
    SCOPED_TRACE(npermut);
    // testacrosswithin1 adds to what res holds; positions past its rows stay.
    const size_t len = static_cast<size_t>(npermut + 1) * d.ncat;
    reals res(len, 0.25);
    res.insert(res.end(), 3, -1.0);
    reals want = flatten(reference_acrosswithin(d, npermut, 0.25).rows);
    want.insert(want.end(), 3, -1.0);
    expect_same(acrosswithin1(d, npermut, res), want);

    // testacrosswithin2: counts added to res; npermut = 0 adds nothing.
    reals counted = counts(reference_acrosswithin(d, npermut), d.ncat);
    for (double &c : counted) c += 1.0;
    counted.push_back(-1.0);
    reals res2(d.ncat + 3, 1.0);
    res2.push_back(-1.0);
    expect_same(acrosswithin2(d, npermut, res2), counted);
  }
}

// The units are held by their non-zero cells, each group's subgroup table
// by its cells or, where that is cheap, whole (shapes 3, 4 and 6 take the
// whole path, the others the cells); designs from units of a record or two among many categories
// to a few crowded units of few categories, records in scrambled order,
// the last unit codes without records, an empty last group.
TEST(AcrossWithin, SparseTablesGiveTheWholeTablesResults) {
  const fixed_clock clock(99);
  struct shape { int ncat, ngrp, nsub, nunit, nrec; unsigned seed; };
  const shape shapes[] = {{2001, 2, 20, 300, 420, 1}, {60, 3, 9, 40, 70, 2},
                          {7, 4, 8, 20, 900, 3},      {1, 2, 4, 6, 15, 4},
                          {40, 5, 50, 200, 200, 5},   {300, 3, 6, 25, 2000, 6}};
  for (const shape &sh : shapes) {
    SCOPED_TRACE(sh.seed);
    design d{sh.ncat, sh.ngrp + 1, sh.nsub, sh.nunit, {}, {}, {}, {}};
    std::mt19937 gen(sh.seed);
    const int used = sh.nunit - sh.nunit / 10;
    for (int r = 0; r < sh.nrec; ++r) {
      // Unit u lies in subgroup 1 + u % nsub, which lies in group
      // 1 + s % ngrp: the design's contract holds.
      const int u = 1 + (r < used ? r : static_cast<int>(gen() % used));
      const int sub = 1 + u % sh.nsub;
      d.unit.push_back(u);
      d.sub.push_back(sub);
      d.grp.push_back(1 + sub % sh.ngrp);
      d.cat.push_back(1 + static_cast<int>(gen() % sh.ncat));
    }
    for (int r = sh.nrec - 1; r > 0; --r) {
      const int s = static_cast<int>(gen() % (r + 1));
      std::swap(d.unit[r], d.unit[s]);
      std::swap(d.sub[r], d.sub[s]);
      std::swap(d.grp[r], d.grp[s]);
      std::swap(d.cat[r], d.cat[s]);
    }
    const int npermut = 4;
    const pooled_rows ref = reference_acrosswithin(d, npermut);
    expect_same(acrosswithin1(d, npermut, reals((npermut + 1) * d.ncat, 0.0)),
                flatten(ref.rows));
    expect_same(acrosswithin2(d, npermut, reals(d.ncat + 3, 0.0)),
                counts(ref, d.ncat));
  }
}

// A group whose subgroups x categories is at most four times its units'
// cells is held whole, the others by their cells; one call here takes both
// paths: whole (3 subgroups of 4 units, 80 records over 40 categories), by
// cells (150 subgroups of one unit of one record), whole again with more
// rows than the first (8 subgroups of 5 units, 300 records), records in
// scrambled order, categories at random.
TEST(AcrossWithin, WholeAndCellTablesMixInOneCall) {
  const fixed_clock clock(98);
  struct part { int nsub, units_per_sub, nrec; };
  const part parts[] = {{3, 4, 80}, {150, 1, 150}, {8, 5, 300}};
  design d{40, 4, 161, 202, {}, {}, {}, {}};
  std::mt19937 gen(12);
  int sub0 = 1, unit0 = 1;
  for (int g = 0; g < 3; ++g) {
    const int nunit = parts[g].nsub * parts[g].units_per_sub;
    for (int r = 0; r < parts[g].nrec; ++r) {
      const int k = r % nunit;  // unit k lies in subgroup k % nsub
      d.unit.push_back(unit0 + k);
      d.sub.push_back(sub0 + k % parts[g].nsub);
      d.grp.push_back(g + 1);
      d.cat.push_back(1 + static_cast<int>(gen() % d.ncat));
    }
    sub0 += parts[g].nsub;
    unit0 += nunit;
  }
  for (int r = d.nrec() - 1; r > 0; --r) {
    const int s = static_cast<int>(gen() % (r + 1));
    std::swap(d.unit[r], d.unit[s]);
    std::swap(d.sub[r], d.sub[s]);
    std::swap(d.grp[r], d.grp[s]);
    std::swap(d.cat[r], d.cat[s]);
  }
  const int npermut = 6;
  const pooled_rows ref = reference_acrosswithin(d, npermut);
  expect_same(acrosswithin1(d, npermut, reals((npermut + 1) * d.ncat, 0.0)),
              flatten(ref.rows));
  expect_same(acrosswithin2(d, npermut, reals(d.ncat + 3, 0.0)),
              counts(ref, d.ncat));
}

// Each group held whole lists the quotients of its own counts, the list
// sized for the longest: group 1's tables (every record in category 1, so
// f = (1, 0, 0)) come before group 2's, whose category 1 holds the most
// records (3 of 8, a list of 4 counts), and whose list must not grow by
// what group 1 left behind (the sanitizer build reads past it otherwise).
TEST(AcrossWithin, EachWholeGroupListsTheQuotientsOfItsOwnCounts) {
  const fixed_clock clock(7);
  const design d = make(3, 2, 4, 6,
                        {{1, 1, 1, 1}, {1, 1, 2, 2},
                         {1, 2, 3, 3}, {2, 2, 3, 3}, {1, 2, 3, 4}, {3, 2, 3, 4},
                         {1, 2, 4, 5}, {2, 2, 4, 5}, {3, 2, 4, 6}});
  const int npermut = 5;
  const pooled_rows ref = reference_acrosswithin(d, npermut);
  expect_same(acrosswithin1(d, npermut, reals((npermut + 1) * d.ncat, 0.0)),
              flatten(ref.rows));
  expect_same(acrosswithin2(d, npermut, reals(d.ncat + 3, 0.0)),
              counts(ref, d.ncat));
}

// The direction of a permutation, by hand with queued draws: the keys
// (2, 0, 1) sort to the permutation (2, 3, 1), so the unit slots 1, 2
// (subgroup 1) and 3 (subgroup 2) receive units 2, 3, 1. With unit rows
// (1, 0), (0, 2), (1, 1) the subgroup table becomes (1, 3), (1, 0):
// V = (0.09, 0.09). (The inverse would give (2, 1), (0, 2): V1 = 0.10667.)
TEST(AcrossWithin, EachSlotTakesTheUnitAtItsPermutedPosition) {
  const design d = make(2, 1, 2, 3,
                        {{1, 1, 1, 1}, {2, 1, 1, 2}, {2, 1, 1, 2},
                         {1, 1, 2, 3}, {2, 1, 2, 3}});
  const int draws[] = {2, 0, 1};
  compperm::testing_seam::queue_draws(draws, 3);
  const reals res = acrosswithin1(d, 1, reals(4, 0.0));
  compperm::testing_seam::clear_draws();
  EXPECT_DOUBLE_EQ(res[2], 0.09);
  EXPECT_DOUBLE_EQ(res[3], 0.09);
}

// Under the contract the order of the records changes nothing: the unit
// counts, the order of a group's units (by unit code) and the lengths of
// the permutations are the same for every order.
TEST(AcrossWithin, RecordOrderDoesNotChangeTheResults) {
  const fixed_clock clock(99);
  const design d = fixture();
  const int np = 8;
  const reals r1 = acrosswithin1(d, np, reals((np + 1) * d.ncat, 0.0));
  const reals r2 = acrosswithin2(d, np, reals(d.ncat + 3, 0.0));
  std::mt19937 rng(17);
  for (int trial = 0; trial < 5; ++trial) {
    ints order(d.nrec());
    for (int i = 0; i < d.nrec(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    design e = d;
    for (int i = 0; i < d.nrec(); ++i) {
      e.cat[i] = d.cat[order[i]];
      e.grp[i] = d.grp[order[i]];
      e.sub[i] = d.sub[order[i]];
      e.unit[i] = d.unit[order[i]];
    }
    SCOPED_TRACE(trial);
    expect_same(acrosswithin1(e, np, reals((np + 1) * d.ncat, 0.0)), r1);
    expect_same(acrosswithin2(e, np, reals(d.ncat + 3, 0.0)), r2);
  }
}

// Two groups with the same number of units (16 each) under a fixed seed
// text: the whole output is the reference's with i running on over the
// groups, and no permutation of the second group repeats the first group's
// permutation with the same number.
TEST(AcrossWithin, GroupsWithEqualUnitCountsDrawTheirOwnPermutations) {
  const seed_text text("equal-groups-2");
  std::vector<std::vector<int>> recs;
  for (int g = 1; g <= 2; ++g)
    for (int u = 1; u <= 16; ++u)
      for (int r = 0; r < 1 + u % 3; ++r)
        recs.push_back({1 + (u + r) % 3, g, (g - 1) * 4 + 1 + u % 4,
                        (g - 1) * 16 + u});
  const design two = make(3, 2, 8, 32, recs);
  const int np = 25;
  const std::uint64_t salt = reference::text_salt("equal-groups-2");
  expect_same(acrosswithin1(two, np, reals((np + 1) * 3, 0.0)),
              flatten(reference_acrosswithin(two, np, 0.0, salt).rows));
  for (int p = 1; p <= np; ++p)
    EXPECT_NE(permutation(16, p, p - 1, salt),
              permutation(16, p, np + p - 1, salt))
        << p;
}

// F_j adds f_gj * n_g over groups, so it counts records: category 2 has a
// single record, in a group of 2 records, so F_2 = 1 exactly and T2 is NaN
// for the observed data and every permutation; its position receives NaN
// while the others count every permutation (every V is 0: group 1
// is one subgroup, group 2 holds one category).
TEST(AcrossWithin, FrequencyAccumulatorCountsRecords) {
  const fixed_clock clock(2);
  const design d = make(2, 2, 3, 4,
                        {{1, 1, 1, 1}, {2, 1, 1, 2}, {1, 2, 2, 3},
                         {1, 2, 3, 4}, {1, 2, 3, 4}});
  expect_same(acrosswithin2(d, 6, reals(5, 0.0)), {6, 6, 6, NAN, 6});
}

// Outside the contract, each case alone and all together: unit 2 has
// records in subgroups 1 and 2; unit 6 in groups 1 and 2; subgroup 3 has
// records in groups 2 and 3. Every group's table is sized by the subgroup
// levels its own units carry (the sanitizer build checks that nothing
// outside is touched), and the outputs are those of the definition.
TEST(AcrossWithin, DataOutsideTheContractStayInsideTheTables) {
  const fixed_clock clock(12);
  const std::vector<std::vector<int>> base = {
      {1, 1, 1, 1}, {2, 1, 1, 2}, {3, 1, 2, 3}, {1, 1, 2, 4},
      {2, 2, 3, 5}, {3, 2, 4, 6}, {1, 2, 4, 7}, {2, 3, 5, 8},
      {3, 3, 5, 9}, {1, 3, 6, 10}};
  const std::vector<std::vector<int>> extra[] = {
      {{3, 1, 2, 2}},                // unit 2 in subgroups 1 and 2
      {{1, 1, 2, 6}, {2, 1, 1, 6}},  // unit 6 in groups 1 (last) and 2
      {{2, 3, 3, 9}},                // subgroup 3 in groups 2 and 3
      {{3, 1, 2, 2}, {1, 1, 2, 6}, {2, 3, 3, 9}, {2, 2, 1, 3}},
  };
  for (const auto &more : extra) {
    std::vector<std::vector<int>> recs = base;
    recs.insert(recs.end(), more.begin(), more.end());
    const design d = make(3, 3, 6, 10, recs);
    const int np = 5;
    const pooled_rows ref = reference_acrosswithin(d, np);
    expect_same(acrosswithin1(d, np, reals((np + 1) * 3, 0.0)),
                flatten(ref.rows));
    expect_same(acrosswithin2(d, np, reals(3 + 3, 0.0)), counts(ref, 3));
  }
}

// The host boundary: a code outside its range, or an unusable size, adds
// NaN to every position of the layout and touches nothing beyond it.
TEST(AcrossWithin, BadInputMarksTheWholeLayoutWithNaN) {
  const int nc = 2, np = 3;
  const design good = make(nc, 2, 3, 4,
                           {{1, 1, 1, 1}, {2, 1, 2, 2}, {1, 2, 3, 3},
                            {2, 2, 3, 4}});
  // Calls both entry points with the given sizes and checks the layouts.
  auto expect_nan = [&](design d, int ngrp, int nsub, int nunit, int nrec) {
    int ncat = nc, p = np;
    reals r1((np + 1) * nc + 2, 1.0), r2(nc + 3 + 2, 1.0);
    testacrosswithin1(d.cat.data(), &ncat, d.grp.data(), &ngrp, d.sub.data(),
                      &nsub, d.unit.data(), &nunit, &nrec, &p, r1.data());
    testacrosswithin2(d.cat.data(), &ncat, d.grp.data(), &ngrp, d.sub.data(),
                      &nsub, d.unit.data(), &nunit, &nrec, &p, r2.data());
    for (int k = 0; k < (np + 1) * nc; ++k) EXPECT_TRUE(std::isnan(r1[k]));
    for (int k = 0; k < nc + 3; ++k) EXPECT_TRUE(std::isnan(r2[k]));
    EXPECT_EQ(r1[(np + 1) * nc], 1.0);
    EXPECT_EQ(r2[nc + 3], 1.0);
  };
  struct Code {
    const char *what;
    int field;  // 0 cat, 1 grp, 2 sub, 3 unit: code of record 2
    int code;
  };
  const Code codes[] = {{"category 0", 0, 0},       {"NA group", 1, INT_MIN},
                        {"subgroup 4 of 3", 2, 4},  {"subgroup -1", 2, -1},
                        {"NA subgroup", 2, INT_MIN}, {"unit 5 of 4", 3, 5}};
  for (const Code &c : codes) {
    SCOPED_TRACE(c.what);
    design d = good;
    ints *f[] = {&d.cat, &d.grp, &d.sub, &d.unit};
    (*f[c.field])[2] = c.code;
    expect_nan(d, 2, 3, 4, 4);
  }
  const int sizes[][4] = {  // ngrp, nsub, nunit, nrec
      {-1, 3, 4, 4}, {2, -1, 4, 4}, {2, 3, INT_MIN, 4}, {2, 3, 4, -4}};
  for (const auto &z : sizes) {
    SCOPED_TRACE(::testing::PrintToString(z));
    expect_nan(good, z[0], z[1], z[2], z[3]);
  }
}

}  // namespace
