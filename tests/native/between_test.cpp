// Between-group tests testinter1 and testinter2: whole outputs against hand
// values and against a straightforward computation, the margins of the
// permuted tables, the output layouts, and bad input at the host boundary.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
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
  ivec cat, grp;
  int ncat, ngrp;
  int nrec() const { return static_cast<int>(cat.size()); }
};

dvec run1(Records d, int npermut, size_t size, double fill = -7.0) {
  dvec res(size, fill);
  int nr = d.nrec();
  testinter1(d.cat.data(), &d.ncat, d.grp.data(), &d.ngrp, &nr, &npermut,
             res.data());
  return res;
}

dvec run2(Records d, int npermut, dvec res) {
  int nr = d.nrec();
  testinter2(d.cat.data(), &d.ncat, d.grp.data(), &d.ngrp, &nr, &npermut,
             res.data());
  return res;
}

class BetweenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seam::clear_draws();
    seam::fix_clock(250);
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

// Records (category, group): (1,1) (1,1) (2,2) (3,2). Group 1 holds (2,0,0),
// group 2 (0,1,1); over 4 records c = (.5,.25,.25), r = (.5,.5) and
// V = (.25, .0625, .0625). Keys 1,3,2,4 give the permutation (1,3,2,4): the
// records receive categories 1,2,1,3, groups (1,1,0) and (1,0,1), V = (0,
// .0625, .0625). Keys 4,3,2,1 reverse the records: groups (0,1,1) and
// (2,0,0), the observed table with its rows exchanged, the observed V.
const Records kSmall{{1, 1, 2, 3}, {1, 1, 2, 2}, 3, 2};

TEST_F(BetweenTest, SmallFixtureByHand) {
  queue({1, 3, 2, 4, 4, 3, 2, 1});
  const dvec rows = run1(kSmall, 3, 9 + 2);
  const dvec want = {.25, .0625, .0625, 0, .0625, .0625, .25, .0625, .0625,
                     -7, -7};
  EXPECT_EQ(rows, want);

  // Counts: permutation 1 reaches categories 2 and 3 only (its T1 = .5,
  // T3 = .125 stay below 1 and .375); permutation 2 reaches everything.
  queue({1, 3, 2, 4, 4, 3, 2, 1});
  EXPECT_EQ(run2(kSmall, 2, dvec(6 + 2, 0.0)),
            (dvec{1, 2, 2, 1, 1, 1, 0, 0}));
}

// 60 records over 4 groups and 5 categories, every group and category used.
Records random_records(unsigned seed) {
  Records d{{}, {}, 5, 4};
  compperm::source_seed(seed);
  for (int r = 0; r < 60; ++r) {
    d.cat.push_back(1 + compperm::source_draw() % 5);
    d.grp.push_back(1 + r % 4);
  }
  return d;
}

reference::table tally(const Records &d, const ivec &newcat) {
  reference::table t(d.ngrp, dvec(d.ncat, 0.0));
  for (int r = 0; r < d.nrec(); ++r) t[d.grp[r] - 1][newcat[r] - 1] += 1.0;
  return t;
}

// Record r receives the category of record perm(r + 1) - 1, perm drawn as
// permutation k of a call: its k-th seeding, i = k - 1.
ivec permuted_categories(const Records &d, int k) {
  const ivec perm = reference::permutation(d.nrec(), k, k - 1, 250);
  ivec c(d.nrec());
  for (int r = 0; r < d.nrec(); ++r) c[r] = d.cat[perm[r] - 1];
  return c;
}

TEST_F(BetweenTest, WholeOutputsMatchAStraightforwardComputation) {
  const Records d = random_records(99);
  const int npermut = 40;
  dvec want1;
  dvec f;
  const dvec V = reference::variance(tally(d, d.cat), d.nrec(), &f);
  const reference::stats S = reference::summary(V, f);
  want1 = V;
  dvec want2(d.ncat + 3, 0.0);
  for (int k = 1; k <= npermut; ++k) {
    dvec fp;
    const dvec Vp = reference::variance(tally(d, permuted_categories(d, k)),
                                        d.nrec(), &fp);
    if (k < npermut) want1.insert(want1.end(), Vp.begin(), Vp.end());
    reference::count(want2, V, S, Vp, reference::summary(Vp, fp));
  }
  reference::mark_undefined(want2, V, S);
  const dvec got1 = run1(d, npermut, want1.size());
  ASSERT_EQ(got1.size(), want1.size());
  EXPECT_EQ(std::memcmp(got1.data(), want1.data(), got1.size() * 8), 0);
  EXPECT_EQ(run2(d, npermut, dvec(d.ncat + 3, 0.0)), want2);
  // The counts are not trivial on this fixture.
  EXPECT_GT(want2[0] + want2[1] + want2[2], 0);
  EXPECT_LT(want2[d.ncat], npermut);

  // Two calls on one output add up.
  dvec twice = run2(d, npermut, dvec(d.ncat + 3, 0.0));
  twice = run2(d, npermut, twice);
  for (int j = 0; j < d.ncat + 3; ++j) EXPECT_EQ(twice[j], 2 * want2[j]);
}

TEST_F(BetweenTest, PermutedTablesKeepBothMargins) {
  const Records d = random_records(7);
  const reference::table obs = tally(d, d.cat);
  compperm::owned_tab t(d.ngrp, d.ncat);
  compperm::owned_intvec shuffled(d.nrec()), keys(d.nrec());
  bool moved = false;
  for (int k = 1; k <= 30; ++k) {
    t[2][3] = 1e6;  // whatever the table held before is cleared
    compperm::between_permuted_table(d.cat.data(), d.grp.data(), d.nrec(), k,
                                     t.get(), shuffled.get(), keys.get());
    for (int g = 0; g < d.ngrp; ++g) {
      double row = 0, want = 0;
      for (int j = 0; j < d.ncat; ++j) {
        row += t[g + 1][j + 1];
        want += obs[g][j];
        moved = moved || t[g + 1][j + 1] != obs[g][j];
      }
      EXPECT_EQ(row, want) << "group " << g + 1 << ", permutation " << k;
    }
    for (int j = 0; j < d.ncat; ++j) {
      double col = 0, want = 0;
      for (int g = 0; g < d.ngrp; ++g) {
        col += t[g + 1][j + 1];
        want += obs[g][j];
      }
      EXPECT_EQ(col, want) << "category " << j + 1 << ", permutation " << k;
    }
  }
  EXPECT_TRUE(moved);
}

TEST_F(BetweenTest, LayoutsForFewPermutations) {
  // testinter1 writes max(npermut, 1) rows of ncat; nothing beyond.
  struct Case {
    int npermut;
    size_t rows;
  };
  for (const Case k : {Case{0, 1}, Case{1, 1}, Case{-4, 1}, Case{5, 5}}) {
    const dvec res = run1(kSmall, k.npermut, 3 * 6);
    for (size_t i = 0; i < res.size(); ++i) {
      if (i < 3 * k.rows)
        EXPECT_NE(res[i], -7.0) << i;
      else
        EXPECT_EQ(res[i], -7.0) << i;
    }
    EXPECT_EQ(res[0], .25);
  }
  // testinter2: npermut <= 0 leaves the output as it arrived; npermut = 1
  // is one permutation.
  EXPECT_EQ(run2(kSmall, 0, dvec(6, 3.0)), dvec(6, 3.0));
  EXPECT_EQ(run2(kSmall, -1, dvec(6, 3.0)), dvec(6, 3.0));
  queue({4, 3, 2, 1});
  EXPECT_EQ(run2(kSmall, 1, dvec(6, 3.0)), dvec(6, 4.0));
}

TEST_F(BetweenTest, GroupWithoutRecordsMakesEverythingNaN) {
  Records d = kSmall;
  d.ngrp = 3;  // group 3 carries no record: a row of zeros
  for (const double v : run1(d, 4, 12)) EXPECT_TRUE(std::isnan(v));
  // Nothing can be counted against a NaN observed value: every position
  // receives NaN instead of a count of 0.
  for (const double v : run2(d, 4, dvec(6, 0.0))) EXPECT_TRUE(std::isnan(v));
}

bool all_nan(const dvec &v, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i)
    if (!std::isnan(v[i])) return false;
  return true;
}

TEST_F(BetweenTest, BadInputMarksTheOutputAndStaysInside) {
  struct Case {
    const char *what;
    Records d;
    int nrec;  // passed as nrec; -1 means the number of records
  };
  const Case cases[] = {
      {"category 0", {{1, 0, 2, 3}, {1, 1, 2, 2}, 3, 2}, -1},
      {"category above ncat", {{1, 1, 4, 3}, {1, 1, 2, 2}, 3, 2}, -1},
      {"category NA", {{1, 1, INT_MIN, 3}, {1, 1, 2, 2}, 3, 2}, -1},
      {"group 0", {{1, 1, 2, 3}, {1, 0, 2, 2}, 3, 2}, -1},
      {"group above ngrp", {{1, 1, 2, 3}, {1, 1, 3, 2}, 3, 2}, -1},
      {"group NA", {{1, 1, 2, 3}, {1, 1, 2, INT_MIN}, 3, 2}, -1},
      {"ngrp 0", {{1, 1, 2, 3}, {1, 1, 2, 2}, 3, 0}, -1},
      {"ngrp negative", {{1, 1, 2, 3}, {1, 1, 2, 2}, 3, -2}, -1},
      {"ngrp NA", {{1, 1, 2, 3}, {1, 1, 2, 2}, 3, INT_MIN}, -1},
      {"nrec negative", {{1, 1, 2, 3}, {1, 1, 2, 2}, 3, 2}, -3},
      {"nrec NA", {{1, 1, 2, 3}, {1, 1, 2, 2}, 3, 2}, INT_MIN},
  };
  for (const Case &k : cases) {
    Records d = k.d;
    int nr = k.nrec == -1 ? d.nrec() : k.nrec;
    int np = 3;
    dvec res1(3 * 3 + 4, -7.0), res2(6 + 4, 0.0);
    testinter1(d.cat.data(), &d.ncat, d.grp.data(), &d.ngrp, &nr, &np,
               res1.data());
    testinter2(d.cat.data(), &d.ncat, d.grp.data(), &d.ngrp, &nr, &np,
               res2.data());
    EXPECT_TRUE(all_nan(res1, 0, 9)) << k.what;
    EXPECT_TRUE(all_nan(res2, 0, 6)) << k.what;
    EXPECT_EQ(dvec(res1.begin() + 9, res1.end()), dvec(4, -7.0)) << k.what;
    EXPECT_EQ(dvec(res2.begin() + 6, res2.end()), dvec(4, 0.0)) << k.what;
  }
  // ncat < 0 leaves the output without a size: nothing is written.
  for (const int ncat : {-1, INT_MIN}) {
    Records d = kSmall;
    d.ncat = ncat;
    EXPECT_EQ(run1(d, 3, 8), dvec(8, -7.0));
    EXPECT_EQ(run2(d, 3, dvec(8, 0.0)), dvec(8, 0.0));
  }
}

}  // namespace

namespace {

// Ties count. Groups 1 and 3 hold two records each, categories (2, 2) and
// (1, 1), group 2 holds (2, 1, 2). The keys 6, 7, 3, 4, 5, 1, 2 draw the
// permutation that exchanges the records of groups 1 and 3: the permuted
// table is the observed one with rows 1 and 3 exchanged, so every V(j) and
// statistic is mathematically the observed one, but its sums run in
// another order and V(2), T1 and T3 land an ulp or two below. Compared
// exactly they would not count; within 1e-9 relative they all do.
TEST_F(BetweenTest, ExchangedEqualGroupsTieAndCount) {
  const Records d{{2, 2, 2, 1, 2, 1, 1}, {1, 1, 2, 2, 2, 3, 3}, 2, 3};
  const ivec swap = {6, 7, 3, 4, 5, 1, 2};
  queue(swap);
  const dvec rows = run1(d, 2, 4);
  EXPECT_LT(rows[3], rows[1]);  // the permuted V(2) is below the observed
  EXPECT_NE(rows[3], rows[1]);
  queue(swap);
  EXPECT_EQ(run2(d, 1, dvec(5, 0.0)), dvec(5, 1.0));
}

// A count against an undefined observed value would read as significance:
// every position whose observed value is NaN receives NaN (added once per
// call with a permutation), the others their counts.
TEST_F(BetweenTest, UndefinedObservedValuesGiveNaNNotACount) {
  struct Case {
    const char *what;
    Records d;
    int npermut;
    dvec prior, want;
  };
  const Case cases[] = {
      // One category: f = 1 exactly, T2 = 0/0 observed and permuted; V = 0
      // and T1 = T3 = 0 count every permutation.
      {"T2 with frequency 1", {{1, 1, 1, 1}, {1, 1, 2, 2}, 1, 2}, 5,
       dvec(4, 0.0), {5, 5, NAN, 5}},
      // The NaN is added to what the output held.
      {"added to prior counts", {{1, 1, 1, 1}, {1, 1, 2, 2}, 1, 2}, 5,
       dvec(4, 2.0), {7, 7, NAN, 7}},
      // No permutation: nothing counted, nothing marked.
      {"no permutation", {{1, 1, 1, 1}, {1, 1, 2, 2}, 1, 2}, 0,
       dvec(4, 2.0), dvec(4, 2.0)},
      // A group without records: V and all statistics NaN.
      {"empty group", {{1, 2, 1, 2}, {1, 1, 3, 3}, 2, 3}, 3, dvec(5, 0.0),
       dvec(5, NAN)},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    const dvec got = run2(k.d, k.npermut, k.prior);
    ASSERT_EQ(got.size(), k.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      if (std::isnan(k.want[i]))
        EXPECT_TRUE(std::isnan(got[i])) << i;
      else
        EXPECT_EQ(got[i], k.want[i]) << i;
    }
  }
}

}  // namespace
