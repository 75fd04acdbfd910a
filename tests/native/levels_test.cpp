// Level recoding: unduplicint and changeintlevels (order of first
// occurrence), the code-indexed recoder of the nested tests, and the
// storage-free fallback.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "compperm.h"
#include "order/levels.h"
#include "storage/owned.h"
#include "allocation_failure.h"
#include "property.h"

namespace {

using ints = std::vector<int>;

// The numbering as the definition gives it, written independently: the list
// of distinct codes grows by comparison with every entry found so far, and
// each code's level is its position in that list.
void reference(const ints &codes, ints &distinct, ints &levels) {
  distinct.clear();
  levels.clear();
  for (int c : codes) {
    size_t j = 0;
    while (j < distinct.size() && distinct[j] != c) ++j;
    if (j == distinct.size()) distinct.push_back(c);
    levels.push_back(static_cast<int>(j) + 1);
  }
}

// Runs both exported functions on codes, with sentinels in every slot they
// must not write, and checks them against the expected list and levels.
void check_exported(const ints &codes, const ints &distinct,
                    const ints &levels) {
  const int n = static_cast<int>(codes.size());
  compperm::owned_intvec src(n), list(n), lv(n);
  ASSERT_TRUE(src.ok() && list.ok() && lv.ok());
  for (int i = 1; i <= n; ++i) {
    src[i] = codes[i - 1];
    list[i] = -777;
    lv[i] = -777;
  }
  unduplicint(src.get(), list.get());
  changeintlevels(src.get(), lv.get());
  const int k = static_cast<int>(distinct.size());
  ASSERT_EQ(list[0], k);
  for (int i = 1; i <= k; ++i) EXPECT_EQ(list[i], distinct[i - 1]) << i;
  for (int i = k + 1; i <= n; ++i) EXPECT_EQ(list[i], -777) << i;
  EXPECT_EQ(lv[0], n);  // slot 0 keeps its length
  for (int i = 1; i <= n; ++i) EXPECT_EQ(lv[i], levels[i - 1]) << i;
  for (int i = 1; i <= n; ++i) EXPECT_EQ(src[i], codes[i - 1]);  // input kept
}

TEST(Levels, WorkedExamples) {
  struct Case {
    ints codes, distinct, levels;
  };
  const Case cases[] = {
      {{5}, {5}, {1}},                                       // single code
      {{4, 4, 4, 4}, {4}, {1, 1, 1, 1}},                     // all equal
      {{3, 8, -1, 6}, {3, 8, -1, 6}, {1, 2, 3, 4}},          // all distinct
      {{40, -2, 0, 40}, {40, -2, 0}, {1, 2, 3, 1}},          // zero, negative
      {{9, 1, 9}, {9, 1}, {1, 2, 1}},                        // not by size
      {{7, 3, 7, 9, 3}, {7, 3, 9}, {1, 2, 1, 3, 2}},
      {{INT_MIN, INT_MAX, 0, INT_MIN}, {INT_MIN, INT_MAX, 0}, {1, 2, 3, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.codes));
    check_exported(c.codes, c.distinct, c.levels);
  }
}

TEST(Levels, EmptyInputWritesOnlyTheCount) {
  compperm::owned_intvec src(0), dst(0);
  // One slot each: anything beyond slot 0 would be outside the blocks, which
  // the sanitizer build reports.
  dst[0] = 99;
  unduplicint(src.get(), dst.get());
  EXPECT_EQ(dst[0], 0);
  dst[0] = 99;
  changeintlevels(src.get(), dst.get());
  EXPECT_EQ(dst[0], 99);
}

// Random codes drawn from a few pools that stress the hash table: small
// ranges (many repeats), multiples of a large power of two (identical low
// bits), the extremes of int, and wide ranges (mostly distinct).
TEST(Levels, AgreeWithTheDefinitionOnRandomCodes) {
  std::mt19937 rng(20240611);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 1 + static_cast<int>(rng() % 300);
    ints codes(n);
    const int pool = trial % 4;
    for (int &c : codes) {
      const int r = static_cast<int>(rng() % 64);
      switch (pool) {
        case 0: c = r % 7 - 3; break;
        case 1: c = (r - 32) * (1 << 24); break;
        case 2: c = r % 3 == 0 ? INT_MIN : (r % 3 == 1 ? INT_MAX : r); break;
        default: c = static_cast<int>(rng()); break;
      }
    }
    ints distinct, levels;
    reference(codes, distinct, levels);
    SCOPED_TRACE(trial);
    check_exported(codes, distinct, levels);
  }
}

TEST(Levels, WithoutWorkingStorageGiveTheSameNumbering) {
  const ints codes = {12, -5, 12, 0, 7, -5, 7, 7, 30};
  ints distinct, levels;
  reference(codes, distinct, levels);
  const int n = static_cast<int>(codes.size());
  compperm::owned_intvec src(n), list(n), lv(n);
  ASSERT_TRUE(src.ok() && list.ok() && lv.ok());
  for (int i = 1; i <= n; ++i) src[i] = codes[i - 1];
  {
    const allocation_failure_test::allocation_failure fail(0);  // no hash table
    unduplicint(src.get(), list.get());
    changeintlevels(src.get(), lv.get());
  }
  ASSERT_EQ(list[0], static_cast<int>(distinct.size()));
  for (size_t i = 0; i < distinct.size(); ++i)
    EXPECT_EQ(list[i + 1], distinct[i]);
  for (int i = 1; i <= n; ++i) EXPECT_EQ(lv[i], levels[i - 1]);
}

// The code-indexed recoder of the nested tests: same levels, and its table
// is zero again afterwards, so that the next group starts clean.
TEST(Levels, CodeIndexedTableNumbersAndCleansUp) {
  std::mt19937 rng(7);
  const int hi = 50;
  ints seen(hi + 1, 0);
  for (int trial = 0; trial < 50; ++trial) {
    const int n = static_cast<int>(rng() % 80);
    ints codes(n), got(n, -1);
    for (int &c : codes) c = 1 + static_cast<int>(rng() % (trial % 2 ? hi : 5));
    ints distinct, levels;
    reference(codes, distinct, levels);
    const int k =
        compperm::levels_by_table(codes.data(), n, got.data(), seen.data());
    EXPECT_EQ(k, static_cast<int>(distinct.size()));
    EXPECT_EQ(got, levels);
    EXPECT_EQ(seen, ints(hi + 1, 0));
  }
}

// Numbered by increasing code: a code's level is 1 + the number of distinct
// codes below it, whatever the order they come in.
TEST(Levels, ByCodeNumbersInIncreasingOrderAndCleansUp) {
  std::mt19937 rng(9);
  const int hi = 50;
  ints seen(hi + 1, 0);
  for (int trial = 0; trial < 50; ++trial) {
    const int n = static_cast<int>(rng() % 80);
    ints codes(n), got(n, -1), distinct(n + 1, -1);
    for (int &c : codes) c = 1 + static_cast<int>(rng() % (trial % 2 ? hi : 5));
    std::vector<bool> present(hi + 1, false);
    for (int c : codes) present[c] = true;
    ints want(n);
    for (int i = 0; i < n; ++i)
      for (int c = 1; c <= codes[i]; ++c) want[i] += present[c];
    int k = 0;
    for (int c = 1; c <= hi; ++c) k += present[c];
    EXPECT_EQ(compperm::levels_by_code(codes.data(), n, got.data(), seen.data(),
                                       distinct.data()),
              k);
    EXPECT_EQ(got, want);
    EXPECT_EQ(seen, ints(hi + 1, 0));
  }
}

}  // namespace

// Property tests on random sizes (property.h).
namespace property {

// Recoding, on codes from the whole int range with many repeats, from
// length 0 up: the list of distinct codes and the levels give the codes
// back (list[level(i)] = code(i)); each new code takes the next level; slot
// 0 of the levels keeps its length and no slot of the list beyond k is
// written.
TEST(ToolkitRecoding, LevelsAndListGiveTheCodesBack) {
  static const int pool[] = {INT_MIN, -2, 0, 0, 40, 9, 1, INT_MAX};
  for (int trial = 0; trial < 500; ++trial) {
    const int n = uniform(0, 40);
    owned_intvec src(n), list(n), lev(n);
    for (int i = 1; i <= n; ++i) src[i] = pool[uniform(0, 7)];
    for (int i = 1; i <= n; ++i) list[i] = lev[i] = -99;
    std::vector<int> before(src.get(), src.get() + n + 1);
    unduplicint(src.get(), list.get());
    changeintlevels(src.get(), lev.get());
    ASSERT_EQ(std::vector<int>(src.get(), src.get() + n + 1), before);
    const int k = list[0];
    ASSERT_EQ(lev[0], n);
    ASSERT_GE(k, 0);
    ASSERT_LE(k, n);
    int highest = 0;
    for (int i = 1; i <= n; ++i) {
      ASSERT_GE(lev[i], 1);
      ASSERT_LE(lev[i], highest + 1) << "levels in order of first occurrence";
      highest = std::max(highest, lev[i]);
      ASSERT_EQ(list[lev[i]], src[i]);
    }
    ASSERT_EQ(highest, k);
    for (int i = k + 1; i <= n; ++i) ASSERT_EQ(list[i], -99) << "list slot " << i;
  }
}

}  // namespace property
