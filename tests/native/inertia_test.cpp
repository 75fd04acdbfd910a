// Between-class inertia: the statistic on worked tables, the test's whole
// output against a straightforward computation, its layout, and bad input.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "compperm.h"
#include "reference/draws.h"
#include "reference/inertia.h"
#include "random/source.h"
#include "random/stream.h"
#include "stats/inertia.h"
#include "storage/owned.h"

namespace {

namespace seam = compperm::testing_seam;
using dvec = std::vector<double>;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A weighted table as R passes it: row-major data, weights, class codes.
struct Table {
  dvec data, rowwt, colwt, rowclass;
  int nrow, ncol, nclass;
};

// The call with the sizes the table implies, which `tweak` may then change.
template <typename Tweak>
dvec run(Table t, int npermut, size_t size, Tweak tweak) {
  int nrowwt = static_cast<int>(t.rowwt.size());
  int ncolwt = static_cast<int>(t.colwt.size());
  int nrowclass = static_cast<int>(t.rowclass.size());
  tweak(nrowwt, ncolwt, nrowclass, t.nrow, t.ncol, t.nclass);
  dvec res(size, -7.0);
  testinter(&npermut, t.rowwt.data(), &nrowwt, t.colwt.data(), &ncolwt,
            &t.nclass, t.rowclass.data(), &nrowclass, t.data.data(), &t.nrow,
            &t.ncol, res.data());
  return res;
}

dvec run(const Table &t, int npermut, size_t size) {
  return run(t, npermut, size, [](int &, int &, int &, int &, int &, int &) {});
}

// The statistic of the table with its rows taken through `from`: row i of
// the permuted table is row from[i] (1-based) with weight W[from[i]].
double statistic(const Table &t, const std::vector<int> &from) {
  dvec X(t.data.size()), W(t.nrow);
  for (int i = 1; i <= t.nrow; ++i) {
    W[i - 1] = t.rowwt[from[i] - 1];
    for (int j = 0; j < t.ncol; ++j)
      X[(i - 1) * t.ncol + j] = t.data[(from[i] - 1) * t.ncol + j];
  }
  return reference::inertia(W, t.colwt, t.nclass, t.rowclass, X, t.nrow,
                            t.ncol);
}

class InertiaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seam::clear_draws();
    seam::fix_clock(4);
    seam::fix_salt(reference::kSalt);
  }
  void TearDown() override {
    seam::clear_draws();
    seam::release_clock();
    seam::release_salt();
  }
};

// Table (1, 2, 3, 4) as 4 x 1, weights 1/4, classes (1, 1, 2, 2): class
// weights 1/2, means 1.5 and 3.5, statistic 0.5 (2.25 + 12.25) = 7.25; the
// centred column (-1.5, -0.5, 0.5, 1.5) gives 0.5 (1 + 1) = 1.
const Table kFour{{1, 2, 3, 4}, {.25, .25, .25, .25}, {1}, {1, 1, 2, 2},
                  4, 1, 2};

TEST_F(InertiaTest, WorkedTables) {
  EXPECT_EQ(run(kFour, 0, 1)[0], 7.25);
  Table centred = kFour;
  centred.data = {-1.5, -0.5, 0.5, 1.5};
  EXPECT_EQ(run(centred, 0, 1)[0], 1.0);
  // A code of 2.9 is class 2.
  Table fractional = kFour;
  fractional.rowclass = {1, 1.5, 2.9, 2};
  EXPECT_EQ(run(fractional, 0, 1)[0], 7.25);
  // No columns: 0 for the observed table and every permutation.
  Table empty = kFour;
  empty.ncol = 0;
  empty.colwt = {};
  EXPECT_EQ(run(empty, 3, 4), dvec(4, 0.0));
  // A class with no rows (nclass 3) gives NaN throughout.
  Table spare = kFour;
  spare.nclass = 3;
  for (const double v : run(spare, 3, 4)) EXPECT_TRUE(std::isnan(v));

  // The exported statistic on the library's own types agrees.
  compperm::owned_vec W(4), Q(1), K(4);
  compperm::owned_tab X(4, 1);
  for (int i = 1; i <= 4; ++i) {
    W[i] = .25;
    K[i] = kFour.rowclass[i - 1];
    X[i][1] = i;
  }
  Q[1] = 1;
  EXPECT_EQ(inerbetween(W.get(), Q.get(), 2, K.get(), X.get()), 7.25);
  EXPECT_EQ(X[2][1], 2.0);  // arguments unchanged
}

// 30 rows x 3 columns, 4 classes, unequal weights.
Table random_table() {
  Table t{{}, {}, {0.5, 1.0, 2.0}, {}, 30, 3, 4};
  compperm::source_seed(2024);
  for (int i = 0; i < 30; ++i) {
    for (int j = 0; j < 3; ++j) t.data.push_back(compperm::source_draw() / 997.0 - 16);
    t.rowwt.push_back(1.0 + compperm::source_draw() % 5);
    t.rowclass.push_back(1 + i % 4);
  }
  return t;
}

TEST_F(InertiaTest, WholeOutputMatchesAStraightforwardComputation) {
  const Table t = random_table();
  const int npermut = 25;
  std::vector<int> identity(t.nrow + 1);
  for (int i = 0; i <= t.nrow; ++i) identity[i] = i;
  dvec want = {statistic(t, identity)};
  for (int j = 1; j <= npermut; ++j) {
    // Permutation j of the call: its j-th seeding, i = j - 1.
    std::vector<int> P = reference::permutation(t.nrow, j, j - 1, 4);
    P.insert(P.begin(), t.nrow);
    want.push_back(statistic(t, P));
  }
  want.push_back(-7.0);
  const dvec got = run(t, npermut, npermut + 2);
  EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * 8), 0);
  // The permuted values do differ from the observed one.
  EXPECT_NE(got[1], got[0]);

  // One class holding every row: each permuted value equals the observed
  // one up to the rounding of the changed order of summation.
  Table one = t;
  one.nclass = 1;
  one.rowclass.assign(30, 1.0);
  const dvec same = run(one, 10, 11);
  for (int j = 1; j <= 10; ++j) EXPECT_NEAR(same[j], same[0], 1e-12 * same[0]);
}

// Tables whose classes hold many rows (the permutation loop fetches rows
// ahead within a class) and whose rows fill whole cache lines or spill one
// value over: every value equals the straightforward one bit for bit.
TEST_F(InertiaTest, LongClassesAndRowLengthsMatchBitForBit) {
  for (const int ncol : {1, 7, 8, 20}) {
    Table t{{}, {}, {}, {}, 500, ncol, 3};
    compperm::source_seed(77u + ncol);
    for (int i = 0; i < t.nrow; ++i) {
      for (int j = 0; j < ncol; ++j)
        t.data.push_back(compperm::source_draw() / 311.0 - 50);
      t.rowwt.push_back(0.25 + compperm::source_draw() % 7);
      t.rowclass.push_back(1.5 + (compperm::source_draw() % 3));  // 1.5, 2.5, 3.5
    }
    for (int j = 0; j < ncol; ++j) t.colwt.push_back(0.5 + j);
    const int npermut = 6;
    std::vector<int> identity(t.nrow + 1);
    for (int i = 0; i <= t.nrow; ++i) identity[i] = i;
    dvec want = {statistic(t, identity)};
    for (int j = 1; j <= npermut; ++j) {
      std::vector<int> P = reference::permutation(t.nrow, j, j - 1, 4);
      P.insert(P.begin(), t.nrow);
      want.push_back(statistic(t, P));
    }
    const dvec got = run(t, npermut, npermut + 1);
    EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * 8), 0) << ncol;
  }
}

// The front end's test deals the class labels: permutation k gives row r
// the class of row pi(r), pi the Fisher-Yates permutation of the stream of
// permutation number first + k - 1. Every value equals the straightforward
// statistic of the relabelled table bit for bit; the observed one equals
// testinter's; and a range of permutation numbers gives the same values
// however it is cut into calls (blocks of inertia_block or not).
TEST_F(InertiaTest, DealtLabelsMatchTheStraightforwardStatistic) {
  const std::uint64_t key = compperm::run_key("20261224");
  for (const int ncol : {0, 1, 7, 20}) {
    Table t{{}, {}, {}, {}, 300, ncol, 4};
    compperm::source_seed(91u + ncol);
    for (int i = 0; i < t.nrow; ++i) {
      for (int j = 0; j < ncol; ++j)
        t.data.push_back(compperm::source_draw() / 311.0 - 50);
      t.rowwt.push_back(0.25 + compperm::source_draw() % 7);
      t.rowclass.push_back(1 + (compperm::source_draw() % 4));
    }
    for (int j = 0; j < ncol; ++j) t.colwt.push_back(0.5 + j);
    dvec bycol(t.data.size());
    for (int i = 0; i < t.nrow; ++i)
      for (int j = 0; j < ncol; ++j)
        bycol[static_cast<size_t>(j) * t.nrow + i] = t.data[i * ncol + j];
    std::vector<int> codes(t.rowclass.begin(), t.rowclass.end());
    auto dealt = [&](std::uint64_t first, int count) {
      compperm::stream_permuter src(key, first);
      dvec res(count + 1, -7.0);
      EXPECT_TRUE(compperm::inertia_dealt(count, src, t.rowwt.data(),
                                          t.colwt.data(), t.nclass,
                                          codes.data(), bycol.data(), t.nrow,
                                          ncol, res.data()));
      return res;
    };
    const int count = 2 * compperm::inertia_block + 3;
    const dvec got = dealt(1, count);
    dvec want = {reference::inertia(t.rowwt, t.colwt, t.nclass, t.rowclass,
                                    t.data, t.nrow, ncol)};
    for (int k = 1; k <= count; ++k) {
      std::vector<double> labels(t.nrow + 1);
      for (int r = 1; r <= t.nrow; ++r) labels[r] = t.rowclass[r - 1];
      compperm::stream s = compperm::stream_at(key, k, 0);
      compperm::stream_shuffle(s, labels.data(), t.nrow);
      labels.erase(labels.begin());
      want.push_back(reference::inertia(t.rowwt, t.colwt, t.nclass, labels,
                                        t.data, t.nrow, ncol));
    }
    EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * 8), 0) << ncol;
    EXPECT_EQ(got[0], run(t, 0, 1)[0]) << ncol;
    // Permutations 1..5 and 6..count in two calls.
    const dvec head = dealt(1, 5), tail = dealt(6, count - 5);
    dvec joined(head.begin(), head.end());
    joined.insert(joined.end(), tail.begin() + 1, tail.end());
    EXPECT_EQ(std::memcmp(joined.data(), got.data(), got.size() * 8), 0) << ncol;
  }
}

// The storage that inertia_dealt_storage lists is what the run obtains,
// byte for byte (the counting hook of the test build).
TEST_F(InertiaTest, DealtStorageListEqualsTheBytesObtained) {
  for (const int ncol : {0, 3, 20}) {
    const int nrow = 41, nclass = 5, count = 11;
    dvec data(static_cast<size_t>(nrow) * ncol, 1.5), rowwt(nrow, 1.0 / nrow),
        colwt(ncol, 1.0), res(count + 1);
    std::vector<int> codes(nrow);
    for (int r = 0; r < nrow; ++r) codes[r] = 1 + r % nclass;
    compperm::storage_tally t;
    compperm::inertia_dealt_storage(nrow, ncol, nclass, 0, t);
    compperm::stream_permuter src(compperm::run_key("2"), 1);
    seam::start_counting();
    const bool ok = compperm::inertia_dealt(count, src, rowwt.data(), colwt.data(),
                                            nclass, codes.data(), data.data(), nrow,
                                            ncol, res.data());
    const double bytes = seam::counted_bytes();
    seam::stop_counting();
    EXPECT_TRUE(ok);
    EXPECT_EQ(t.bytes, bytes) << ncol;
  }
}

TEST_F(InertiaTest, LayoutAndInputsUntouched) {
  const Table t = random_table();
  Table copy = t;
  for (const int npermut : {0, -5, INT_MIN}) {
    const dvec res = run(copy, npermut, 3);
    EXPECT_EQ(res[1], -7.0);
    EXPECT_EQ(res[2], -7.0);
  }
  const dvec res = run(copy, 2, 5);
  EXPECT_EQ(res[3], -7.0);
  EXPECT_EQ(copy.data, t.data);
  EXPECT_EQ(copy.rowwt, t.rowwt);
  EXPECT_EQ(copy.rowclass, t.rowclass);
}

TEST_F(InertiaTest, BadInputMarksTheOutputAndStaysInside) {
  struct Case {
    const char *what;
    dvec rowclass;
    int d_nrowwt, d_ncolwt, d_nrowclass, nrow, ncol, nclass;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Sizes as deltas on nrowwt/ncolwt/nrowclass, nrow, ncol, nclass as given
  // (INT_MIN where R's NA is passed).
  const Case cases[] = {
      {"class NaN", {1, kNaN, 2, 2}, 0, 0, 0, 4, 1, 2},
      {"class 0.99", {1, 0.99, 2, 2}, 0, 0, 0, 4, 1, 2},
      {"class 0", {1, 0, 2, 2}, 0, 0, 0, 4, 1, 2},
      {"class nclass + 1", {1, 1, 3, 2}, 0, 0, 0, 4, 1, 2},
      {"class huge", {1, 1, 1e300, 2}, 0, 0, 0, 4, 1, 2},
      {"class -inf", {1, 1, -inf, 2}, 0, 0, 0, 4, 1, 2},
      {"class +inf", {1, 1, inf, 2}, 0, 0, 0, 4, 1, 2},
      {"nrowwt short", {1, 1, 2, 2}, -1, 0, 0, 4, 1, 2},
      {"ncolwt long", {1, 1, 2, 2}, 0, 1, 0, 4, 1, 2},
      {"nrowclass short", {1, 1, 2, 2}, 0, 0, -1, 4, 1, 2},
      {"nrow 0", {1, 1, 2, 2}, -4, 0, -4, 0, 1, 2},
      {"nrow NA", {1, 1, 2, 2}, 0, 0, 0, INT_MIN, 1, 2},
      {"ncol negative", {1, 1, 2, 2}, 0, -2, 0, 4, -1, 2},
      {"nclass 0", {1, 1, 2, 2}, 0, 0, 0, 4, 1, 0},
      {"nclass NA", {1, 1, 2, 2}, 0, 0, 0, 4, 1, INT_MIN},
  };
  for (const Case &k : cases) {
    Table t = kFour;
    t.rowclass = k.rowclass;
    const dvec res = run(t, 3, 4 + 3, [&](int &nrw, int &ncw, int &nrc,
                                          int &nr, int &nc, int &ncl) {
      nrw += k.d_nrowwt;
      ncw += k.d_ncolwt;
      nrc += k.d_nrowclass;
      nr = k.nrow;
      nc = k.ncol;
      ncl = k.nclass;
    });
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isnan(res[i])) << k.what;
    EXPECT_EQ(dvec(res.begin() + 4, res.end()), dvec(3, -7.0)) << k.what;
  }
}

}  // namespace
