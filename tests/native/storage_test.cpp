// Vectors and tables: layout, zero fill, release and the three vector ops.
// (What the allocators leave when storage is refused:
// allocation_failure_test.cpp.)
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "compperm.h"
#include "storage/owned.h"

namespace {

const double nan_ = std::numeric_limits<double>::quiet_NaN();

TEST(Storage, VectorsHoldLengthInSlotZeroAndZeroElsewhere) {
  vec v = nullptr;
  intvec iv = nullptr;
  vecalloc(&v, 4);
  vecintalloc(&iv, 3);
  ASSERT_NE(v, nullptr);
  ASSERT_NE(iv, nullptr);
  EXPECT_EQ(v[0], 4.0);
  EXPECT_EQ(iv[0], 3);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(v[i], 0.0);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(iv[i], 0);
  freevec(v);
  freeintvec(iv);
}

TEST(Storage, EmptyVectorIsOneSlotAndOpsDoNothing) {
  vec v = nullptr;
  vecalloc(&v, 0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v[0], 0.0);
  initvec(v, 7.0);
  sqrvec(v);
  EXPECT_EQ(v[0], 0.0);
  freevec(v);
  freevec(nullptr);
  freeintvec(nullptr);
}

TEST(Storage, TablesHoldSizesInColumnZeroOfRowsZeroAndOne) {
  tab t = nullptr;
  inttab it = nullptr;
  taballoc(&t, 3, 2);
  tabintalloc(&it, 3, 2);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(t[0][0], 3.0);
  EXPECT_EQ(t[1][0], 2.0);
  EXPECT_EQ(it[0][0], 3);
  EXPECT_EQ(it[1][0], 2);
  for (int i = 0; i <= 3; ++i)
    for (int j = (i <= 1 ? 1 : 0); j <= 2; ++j) {
      EXPECT_EQ(t[i][j], 0.0);
      EXPECT_EQ(it[i][j], 0);
    }
  freetab(t);
  freeinttab(it);
}

TEST(Storage, MaxvecRules) {
  struct Case {
    std::vector<double> values;
    double expected;
    bool sign_bit;  // expected sign of the result
  };
  const Case cases[] = {
      {{2, 5, 5, 1}, 5.0, false},
      {{nan_, 7}, nan_, false},
      {{7, nan_, 3}, 7.0, false},
      {{-0.0, 0.0}, 0.0, true},
      {{-3}, -3.0, true},
  };
  for (const Case &c : cases) {
    compperm::owned_vec v(static_cast<int>(c.values.size()));
    for (size_t i = 0; i < c.values.size(); ++i) v[i + 1] = c.values[i];
    const double m = maxvec(v.get());
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(m));
    } else {
      EXPECT_EQ(m, c.expected);
      EXPECT_EQ(std::signbit(m), c.sign_bit);
    }
  }
}

TEST(Storage, SqrvecAndInitvec) {
  compperm::owned_vec v(3);
  v[1] = 4;
  v[2] = -1;
  v[3] = 9;
  sqrvec(v.get());
  EXPECT_EQ(v[1], 2.0);
  EXPECT_TRUE(std::isnan(v[2]));
  EXPECT_EQ(v[3], 3.0);
  initvec(v.get(), 1.5);
  EXPECT_EQ(v[0], 3.0);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(v[i], 1.5);
}

// An owner knows its sizes and clears to zeros, sizes kept. (Owners and
// allocators refused storage: allocation_failure_test.cpp.)
TEST(Storage, OwnersKnowTheirSizesAndClear) {
  compperm::owned_tab t(2, 3);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t.nrow(), 2);
  EXPECT_EQ(t.ncol(), 3);
  t[2][3] = 4.0;
  t.clear();
  EXPECT_EQ(t[2][3], 0.0);
  EXPECT_EQ(t[0][0], 2.0);
  EXPECT_EQ(t[1][0], 3.0);
}

TEST(Storage, FreetabReadsRowCountFromTable) {
  // A negative row count releases the row array only; the rows are then the
  // caller's to release. Checked under LeakSanitizer.
  tab t = nullptr;
  taballoc(&t, 2, 1);
  ASSERT_NE(t, nullptr);
  double *rows[3] = {t[0], t[1], t[2]};
  t[0][0] = -1.0;
  freetab(t);
  for (double *r : rows) free(r);
}

}  // namespace
