// Count tables held by their non-zero cells: rows formed in increasing
// category whatever the order of their pieces, the profile variance bit for
// bit that of the whole table, and the units' rows of a set of records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compperm.h"
#include "random/source.h"
#include "stats/profile_variance.h"
#include "stats/sparse_table.h"
#include "storage/owned.h"

namespace {

using ints = std::vector<int>;
using reals = std::vector<double>;

bool same_bits(const double *a, const double *b, int n) {
  return std::memcmp(a, b, sizeof(double) * static_cast<size_t>(n)) == 0;
}

// A row former with its own zero-filled tally and touched list.
struct former {
  explicit former(int ncat) : tally(ncat + 1, 0), touched(ncat, 0) {
    r = compperm::row_former{tally.data(), touched.data(), 0, ncat};
  }
  ints tally, touched;
  compperm::row_former r{};
};

TEST(SparseTable, RowsComeInIncreasingCategoryAndTheFormerEmptiesItself) {
  // Few categories touched (insertion) and many (read off the tally).
  for (int touched : {1, 3, 12, 40, 200}) {
    SCOPED_TRACE(touched);
    const int ncat = 250;
    former f(ncat);
    compperm::source_seed(static_cast<unsigned>(touched));
    for (int row = 0; row < 3; ++row) {
      ints want(ncat + 1, 0);
      for (int k = 0; k < touched * 2; ++k) {
        const int j = 1 + compperm::source_draw() % touched * (ncat / touched);
        const int c = 1 + compperm::source_draw() % 3;
        compperm::row_add(f.r, j, c);
        want[j] += c;
      }
      ints col(ncat), count(ncat);
      const int n = compperm::row_emit(f.r, col.data(), count.data());
      int a = 0;
      for (int j = 1; j <= ncat; ++j) {
        if (want[j] == 0) continue;
        ASSERT_LT(a, n);
        EXPECT_EQ(col[a], j);
        EXPECT_EQ(count[a], want[j]);
        ++a;
      }
      EXPECT_EQ(a, n);
      EXPECT_EQ(f.r.ntouched, 0);
      for (int j = 0; j <= ncat; ++j) ASSERT_EQ(f.tally[j], 0);
    }
  }
}

// A random count table of the given density (percent of non-zero cells),
// as whole rows and as its non-zero cells.
struct both {
  std::vector<ints> whole;
  ints start, col, count;  // start[1..nrow+1]
};

both random_table(int nrow, int ncat, int density, unsigned seed) {
  both t;
  compperm::source_seed(seed);
  t.start.assign(nrow + 2, 0);
  for (int i = 1; i <= nrow; ++i) {
    t.start[i] = static_cast<int>(t.col.size());
    ints row(ncat, 0);
    for (int j = 1; j <= ncat; ++j)
      if (compperm::source_draw() % 100 < density) {
        row[j - 1] = 1 + compperm::source_draw() % 50;
        t.col.push_back(j);
        t.count.push_back(row[j - 1]);
      }
    t.whole.push_back(row);
  }
  t.start[nrow + 1] = static_cast<int>(t.col.size());
  return t;
}

TEST(SparseTable, ProfileVarianceIsTheWholeTablesBitForBit) {
  struct shape { int nrow, ncat, density; };
  const shape shapes[] = {{1, 1, 100}, {5, 3, 100}, {40, 2001, 1},
                          {300, 60, 5}, {20, 12, 50}, {7, 30, 0}};
  for (const shape &sh : shapes) {
    const both t = random_table(sh.nrow, sh.ncat, sh.density,
                                static_cast<unsigned>(sh.nrow * 7 + sh.ncat));
    long sum = 0;
    for (int c : t.count) sum += c;
    // The table's own total, another positive one, and totals that make
    // the zero cells NaN (0) or -0 (negative).
    for (long total : {sum, sum + 17, 0L, -5L}) {
      SCOPED_TRACE(testing::Message() << sh.nrow << "x" << sh.ncat << "/"
                                      << sh.density << " total " << total);
      compperm::owned_tab whole(sh.nrow, sh.ncat);
      for (int i = 1; i <= sh.nrow; ++i)
        for (int j = 1; j <= sh.ncat; ++j)
          whole[i][j] = static_cast<double>(t.whole[i - 1][j - 1]);
      // Both outputs arrive holding values: the functions add to them.
      compperm::owned_vec V1(sh.ncat), f1(sh.ncat), r1(sh.nrow);
      compperm::owned_vec V2(sh.ncat), f2(sh.ncat), r2(sh.nrow);
      for (int j = 1; j <= sh.ncat; ++j) V1[j] = V2[j] = 0.125 * j;
      compperm::profile_variance(whole.get(), sh.nrow, sh.ncat,
                                 static_cast<int>(total), V1.get(), f1.get(),
                                 r1.get());
      reals quot(t.col.size() + 1);
      compperm::sparse_profile_variance(
          t.start.data(), t.col.data(), t.count.data(), sh.nrow, sh.ncat,
          static_cast<int>(total), V2.get(), f2.get(), r2.get(), quot.data());
      EXPECT_TRUE(same_bits(V1.get() + 1, V2.get() + 1, sh.ncat));
      EXPECT_TRUE(same_bits(f1.get() + 1, f2.get() + 1, sh.ncat));
      EXPECT_TRUE(same_bits(r1.get() + 1, r2.get() + 1, sh.nrow));
    }
  }
}

TEST(SparseTable, UnitRowsCountTheRecordsOfEachUnit) {
  // Unit 3 has no records; unit 2's records are scattered and repeat.
  const ints cat = {4, 2, 1, 4, 2, 9, 4, 1};
  const ints unit = {2, 1, 4, 2, 2, 4, 2, 4};
  const int nunit = 4, ncat = 9, nrec = static_cast<int>(cat.size());
  former f(ncat);
  compperm::owned_intvec start(nunit + 1);
  ints col(nrec), count(nrec), order(nrec);
  compperm::unit_rows(cat.data(), unit.data(), nrec, nunit, start.get(),
                      col.data(), count.data(), order.data(), f.r);
  const ints want_start = {0, 1, 3, 3, 5};
  for (int v = 1; v <= nunit + 1; ++v) EXPECT_EQ(start[v], want_start[v - 1]);
  const ints want_col = {2, 2, 4, 1, 9}, want_count = {1, 1, 3, 2, 1};
  for (int q = 0; q < 5; ++q) {
    EXPECT_EQ(col[q], want_col[q]) << q;
    EXPECT_EQ(count[q], want_count[q]) << q;
  }
}

}  // namespace
