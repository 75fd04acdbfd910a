// The tables tests: the measure of a count table against profile_variance,
// the observed values against the records tests bit for bit, ranges of
// permutations that give the same permutations whatever the call, fixed
// groups, and storage that cannot be obtained.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "reference/designs.h"
#include "stats/count_output.h"
#include "stats/profile_variance.h"
#include "stats/tables.h"
#include "storage/owned.h"

namespace {

using std::int64_t;
using reals = std::vector<double>;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A design of nrec records: categories 1..ncat, groups 1..ngrp (the last
// group left empty when `empty`), units nested in groups, `per` units a
// group, drawn unevenly so that some groups hold one unit or one category.
reference::design random_design(std::mt19937 &gen, int nrec, int ncat, int ngrp,
                                int per, bool empty) {
  reference::design d;
  d.ncat = ncat;
  d.ngrp = ngrp;
  d.nunit = ngrp * per;
  d.nrec = nrec;
  const int used = empty ? ngrp - 1 : ngrp;
  for (int r = 0; r < nrec; ++r) {
    const int g = 1 + static_cast<int>(gen() % used);
    // Group 1 has a single unit, group 2 a single category.
    const int u = g == 1 ? 1 : 1 + static_cast<int>(gen() % per);
    const int spread = 1 + static_cast<int>(gen() % ncat);
    const int c = g == 2 ? 1 + (g % ncat) : 1 + static_cast<int>(gen() % spread);
    d.grp.push_back(g);
    // Unit codes interleaved over the groups, so that first occurrence and
    // code order differ.
    d.unit.push_back((per - u) * ngrp + g);
    d.cat.push_back(c);
  }
  return d;
}

compperm::design view(const reference::design &r) {
  compperm::design d;
  d.cat = r.cat.data();
  d.grp = r.grp.data();
  d.unit = r.unit.data();
  d.ncat = r.ncat;
  d.ngrp = r.ngrp;
  d.nunit = r.nunit;
  d.nrec = r.nrec;
  d.has_unit = true;
  return d;
}

TEST(Tables, CountTableVarianceIsProfileVarianceBitForBit) {
  std::mt19937 gen(7);
  for (int trial = 0; trial < 20; ++trial) {
    const int nrow = 1 + static_cast<int>(gen() % 6), ncol = 1 + static_cast<int>(gen() % 9);
    std::vector<int64_t> x(static_cast<std::size_t>(nrow) * ncol);
    int64_t total = 0;
    for (auto &v : x) {
      v = gen() % 3 == 0 ? 0 : gen() % 50;
      total += v;
    }
    if (trial % 5 == 0)  // an empty row: V and f NaN as in the records tests
      for (int j = 0; j < ncol; ++j) total -= x[j], x[j] = 0;
    if (total == 0) continue;
    compperm::owned_tab t(nrow, ncol);
    compperm::owned_vec V(ncol), f(ncol), rowsum(nrow);
    for (int i = 0; i < nrow; ++i)
      for (int j = 0; j < ncol; ++j)
        t[i + 1][j + 1] = static_cast<double>(x[i * ncol + j]);
    compperm::profile_variance(t.get(), nrow, ncol, static_cast<int>(total), V.get(), f.get(),
                               rowsum.get());
    reals V2(ncol + 1), f2(ncol + 1), r2(nrow + 1), p(x.size());
    compperm::count_table_variance(x.data(), nrow, ncol, total, V2.data(), f2.data(), r2.data(),
                                   p.data());
    for (int j = 1; j <= ncol; ++j) {
      EXPECT_TRUE(same_bits(V[j], V2[j])) << trial << " V " << j;
      EXPECT_TRUE(same_bits(f[j], f2[j])) << trial << " f " << j;
    }
  }
}

// Observed V (and the frequencies the statistics take) of the tables tests
// against the records tests, on designs with empty groups, groups of one
// unit and of one category, and unit codes out of first-occurrence order.
TEST(Tables, ObservedValuesAreThoseOfTheRecordsTests) {
  std::mt19937 gen(11);
  for (int trial = 0; trial < 12; ++trial) {
    const reference::design r =
        random_design(gen, 30 + static_cast<int>(gen() % 400), 2 + static_cast<int>(gen() % 8),
                      3 + static_cast<int>(gen() % 4), 1 + static_cast<int>(gen() % 5), trial % 2 == 1);
    const compperm::design d = view(r);
    for (bool within : {false, true}) {
      const compperm::tables_model m(d, within);
      ASSERT_TRUE(m.ok());
      reals V, f;
      if (within) {
        const reference::pooled p = reference::within(r, 0, reals(r.ncat, 0.0));
        V = p.rows[0];
        f = p.F;
        // And the entry point itself.
        std::vector<int> cat = r.cat, grp = r.grp, unit = r.unit;
        int ncat = r.ncat, ngrp = r.ngrp, nunit = r.nunit, nrec = r.nrec, np = 1;
        reals res(2 * r.ncat, 0.0);
        testwithin1(cat.data(), &ncat, grp.data(), &ngrp, unit.data(), &nunit, &nrec, &np,
                    res.data());
        for (int j = 0; j < r.ncat; ++j) EXPECT_TRUE(same_bits(res[j], V[j]));
      } else {
        V = reference::profile_variance(reference::between_table(r, nullptr), r.ngrp, r.ncat,
                                        r.nrec, &f);
      }
      for (int j = 1; j <= r.ncat; ++j) {
        EXPECT_TRUE(same_bits(m.observed_V()[j], V[j - 1]))
            << "trial " << trial << (within ? " within" : " between") << " V " << j << ": "
            << m.observed_V()[j] << " vs " << V[j - 1];
        EXPECT_TRUE(same_bits(m.observed_f()[j], f[j - 1])) << "trial " << trial << " f " << j;
      }
      const reference::stats S = reference::summary(V, f);
      EXPECT_TRUE(same_bits(m.observed_summary().t1, S.t1));
      EXPECT_TRUE(same_bits(m.observed_summary().t2, S.t2));
      EXPECT_TRUE(same_bits(m.observed_summary().t3, S.t3));
    }
  }
}

// Permutation k is the same in every call that covers it: rows and counts
// of a range equal those of the range cut in two; the counts are those of
// the rows; distinct keys give distinct permutations.
TEST(Tables, RangesGiveTheSamePermutationsInAnyCall) {
  std::mt19937 gen(5);
  const reference::design r = random_design(gen, 500, 6, 5, 4, false);
  const compperm::design d = view(r);
  const std::uint64_t key = compperm::run_key("2024");
  for (bool within : {false, true}) {
    const compperm::tables_model m(d, within);
    ASSERT_TRUE(m.ok());
    const int ncat = r.ncat, n = 40;
    reals whole(n * ncat), front(15 * ncat), back(25 * ncat);
    ASSERT_TRUE(compperm::tables_rows(m, key, 1, n, whole.data(), nullptr));
    ASSERT_TRUE(compperm::tables_rows(m, key, 1, 15, front.data(), nullptr));
    ASSERT_TRUE(compperm::tables_rows(m, key, 16, 25, back.data(), nullptr));
    for (int j = 0; j < ncat; ++j) {
      for (int i = 0; i < 15; ++i) EXPECT_EQ(whole[i + n * j], front[i + 15 * j]);
      for (int i = 0; i < 25; ++i) EXPECT_EQ(whole[15 + i + n * j], back[i + 25 * j]);
    }
    reals all(ncat + 3, 0.0), parts(ncat + 3, 0.0);
    ASSERT_TRUE(compperm::tables_counts(m, key, 1, n, all.data(), nullptr));
    ASSERT_TRUE(compperm::tables_counts(m, key, 1, 15, parts.data(), nullptr));
    ASSERT_TRUE(compperm::tables_counts(m, key, 16, 25, parts.data(), nullptr));
    EXPECT_EQ(all, parts);
    if (within) {  // the statistics of every table take the observed F
      reals from_rows(ncat + 3, 0.0), Vp(ncat + 1);
      for (int i = 0; i < n; ++i) {
        for (int j = 1; j <= ncat; ++j) Vp[j] = whole[i + n * (j - 1)];
        compperm::count_permutation(m.observed_V(), m.observed_summary(), Vp.data(),
                                    m.observed_f(), ncat, from_rows.data());
      }
      EXPECT_EQ(from_rows, all);
    }
    reals other(n * ncat);
    ASSERT_TRUE(compperm::tables_rows(m, compperm::run_key("2025"), 1, n, other.data(), nullptr));
    EXPECT_NE(other, whole);
  }
}

// A within design whose every group has one unit or one category admits its
// observed tables only: every permutation gives the observed V.
TEST(Tables, GroupsWithASingleTableAddTheirObservedValues) {
  reference::design r;
  r.ncat = 3;
  r.ngrp = 3;
  r.nunit = 4;
  // Group 1: one unit, three categories; group 2: two units, category 2
  // only; group 3: one unit, one category.
  r.grp = {1, 1, 1, 1, 2, 2, 2, 3, 3};
  r.unit = {1, 1, 1, 1, 2, 3, 2, 4, 4};
  r.cat = {1, 2, 3, 3, 2, 2, 2, 1, 1};
  r.nrec = static_cast<int>(r.cat.size());
  const compperm::tables_model m(view(r), true);
  ASSERT_TRUE(m.ok());
  reals rows(5 * 3);
  ASSERT_TRUE(compperm::tables_rows(m, compperm::run_key("1"), 1, 5, rows.data(), nullptr));
  for (int i = 0; i < 5; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_TRUE(same_bits(rows[i + 5 * (j - 1)], m.observed_V()[j]));
}

// A poll that says stop ends the run before the next permutation.
struct stop_after : compperm::stop_poll {
  explicit stop_after(int n) : left(n) {}
  bool stop() override { return left-- <= 0; }
  int left;
};

TEST(Tables, PollStopsTheRun) {
  std::mt19937 gen(3);
  const reference::design r = random_design(gen, 200, 4, 3, 3, false);
  const compperm::tables_model m(view(r), false);
  reals res(r.ncat + 3, 0.0);
  stop_after poll(7);
  EXPECT_FALSE(compperm::tables_counts(m, 1, 1, 100, res.data(), &poll));
  EXPECT_LE(res[r.ncat + 2], 7.0);
}

// A poll that says stop at its n-th question, and how often it was asked.
struct stop_at final : compperm::stop_poll {
  explicit stop_at(int n) : left(n) {}
  bool stop() override {
    ++asked;
    return --left <= 0;
  }
  int left, asked = 0;
};

// Tables of many cells are polled inside a permutation and while the model
// measures the observed tables, not only between permutations: a table of
// 40 groups x 2 000 categories (80 000 cells, 2 000 records) drawn and
// measured asks several questions a permutation; a poll that says stop at
// the first question inside permutation 1 ends the run with nothing
// counted, one that says stop while the model forms leaves it stopped and
// not ok; a poll that never says stop changes no count.
TEST(Tables, PollStopsInsideATableAndWhileForming) {
  std::mt19937 gen(11);
  reference::design r;
  r.ncat = 2000;
  r.ngrp = 40;
  r.nunit = 400;
  r.nrec = 4000;
  for (int i = 0; i < r.nrec; ++i) {
    r.cat.push_back(1 + i % r.ncat);
    r.grp.push_back(1 + static_cast<int>(gen() % r.ngrp));
    r.unit.push_back((r.grp.back() - 1) * 10 + 1 + static_cast<int>(gen() % 10));
  }
  const compperm::design d = view(r);
  const std::uint64_t key = compperm::run_key("inside");
  // Within: each group's 10 units x its categories, some 1 000 cells a
  // table; between: one table of 80 000 cells.
  for (bool within : {false, true}) {
    stop_at quiet(1 << 30);
    const compperm::tables_model m(d, within, &quiet);
    ASSERT_TRUE(m.ok());
    EXPECT_FALSE(m.stopped());
    reals plain(r.ncat + 3, 0.0), polled(r.ncat + 3, 0.0), stopped(r.ncat + 3, 0.0);
    ASSERT_TRUE(compperm::tables_counts(m, key, 1, 3, plain.data(), nullptr));
    stop_at never(1 << 30);
    ASSERT_TRUE(compperm::tables_counts(m, key, 1, 3, polled.data(), &never));
    EXPECT_EQ(polled, plain);
    // 3 questions between permutations, and at least one inside each.
    EXPECT_GE(never.asked, 6);
    stop_at second(2);
    EXPECT_FALSE(compperm::tables_counts(m, key, 1, 3, stopped.data(), &second));
    EXPECT_EQ(second.asked, 2);
    EXPECT_EQ(stopped, reals(r.ncat + 3, 0.0));
    stop_at early(1);
    reals rows(3 * r.ncat);
    EXPECT_FALSE(compperm::tables_rows(m, key, 1, 3, rows.data(), &early));
    stop_at forming(1);
    const compperm::tables_model cut(d, within, &forming);
    EXPECT_FALSE(cut.ok());
    EXPECT_TRUE(cut.stopped());
    EXPECT_EQ(forming.asked, 1);
  }
}

// The survey of the storage a model needs counts some for either model.
// (Storage refused at every request in turn: allocation_failure_test.cpp.)
TEST(Tables, SurveyCountsTheStorageOfEitherModel) {
  std::mt19937 gen(9);
  const reference::design r = random_design(gen, 300, 5, 4, 3, false);
  const compperm::design d = view(r);
  std::int64_t bytes = 0;
  compperm::tables_work w;
  for (bool within : {false, true}) {
    ASSERT_TRUE(compperm::survey_tables(d, within, bytes, w));
    EXPECT_GT(bytes, 0);
  }
}

}  // namespace

namespace {

// What one permutation does, for the cost rule: a 2 x 2 between table of
// margins (5, 5), (5, 5) has 4 cells, 4 draws and a walk of
// sqrt(10) (2 sqrt(1/4))^2; within, a group of one unit pools its columns.
TEST(Tables, WorkOfAPermutation) {
  reference::design r;
  r.ncat = 2;
  r.ngrp = 2;
  r.nunit = 3;
  r.grp = {1, 1, 1, 1, 1, 2, 2, 2, 2, 2};
  r.unit = {1, 1, 1, 1, 1, 2, 3, 2, 3, 2};
  r.cat = {1, 1, 2, 2, 2, 1, 1, 1, 2, 2};
  r.nrec = 10;
  compperm::tables_work w;
  std::int64_t bytes = 0;
  ASSERT_TRUE(compperm::survey_tables(view(r), false, bytes, w));
  EXPECT_EQ(w.cells, 4);
  EXPECT_EQ(w.draws, 4);
  EXPECT_DOUBLE_EQ(w.walk, std::sqrt(10.0));
  EXPECT_EQ(w.pooled, 0);
  ASSERT_TRUE(compperm::survey_tables(view(r), true, bytes, w));
  // Group 1: one unit, two categories (pooled); group 2: units of 3 and 2
  // records, categories of 3 and 2: 4 cells, a walk of
  // sqrt(5) (2 sqrt(6/25))^2.
  EXPECT_EQ(w.pooled, 2);
  EXPECT_EQ(w.cells, 4);
  EXPECT_EQ(w.draws, 4);
  EXPECT_DOUBLE_EQ(w.walk, std::sqrt(5.0) * 4 * 6.0 / 25);
}

}  // namespace
