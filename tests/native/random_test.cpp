// The random source, the seeded permutation, the uniform draw, the shuffles
// and the application of a permutation. The clock is fixed and draws are
// queued, so every draw sequence is known.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "compperm.h"
#include "reference/draws.h"
#include "random/permutation.h"
#include "random/source.h"
#include "random/source_fill.h"
#include "storage/owned.h"
#include "allocation_failure.h"
#include "property.h"

namespace {

namespace seam = compperm::testing_seam;

class RandomSource : public ::testing::Test {
 protected:
  void SetUp() override {
    seam::clear_draws();
    seam::fix_clock(1000);
    seam::fix_salt(reference::kSalt);
  }
  void TearDown() override {
    seam::clear_draws();
    seam::release_clock();
    seam::release_salt();
  }
  static void queue(const std::vector<int> &d) {
    seam::queue_draws(d.data(), static_cast<int>(d.size()));
  }
  // The library's draws that follow seeding with s outside any call.
  static std::vector<int> draws_after_seed(std::uint32_t s, int n) {
    compperm::source_seed(s);
    std::vector<int> d(n);
    for (int &x : d) x = compperm::source_draw();
    return d;
  }
  // The same from the definition (outside a call every seeding has i = 0).
  static std::vector<int> defined(std::uint32_t s, int n) {
    return reference::draws(reference::kSalt, s, 0, n);
  }
};

TEST_F(RandomSource, GeneratorIsSplitMix64) {
  // salt + s = 0 seeds the state mix(0) = 0, from which SplitMix64 gives
  // 0xE220A8397B1DCDAF, 0x6E789E6AA1B965F4, 0x06C45D188009454F: top 15 bits
  // 28944, 14140, 866.
  seam::fix_salt(0 - std::uint64_t{5});
  EXPECT_EQ(draws_after_seed(5, 3), (std::vector<int>{28944, 14140, 866}));
  seam::fix_salt(reference::kSalt);
  EXPECT_EQ(draws_after_seed(77, 50), defined(77, 50));
  // Draws stay in 0..32767 whatever the seed.
  for (const int d : draws_after_seed(0xFFFFFFFFu, 1000)) {
    EXPECT_GE(d, 0);
    EXPECT_LE(d, 32767);
  }
}

// Inside one call the i-th seeding adds i * 2^32; each call starts again
// at i = 0, and outside any call every seeding has i = 0.
TEST_F(RandomSource, SeedingsOfOneCallEachStartTheirOwnStream) {
  {
    const compperm::call_scope call;
    for (std::uint64_t i = 0; i < 4; ++i) {
      compperm::source_seed(9);
      std::vector<int> d(6);
      for (int &x : d) x = compperm::source_draw();
      EXPECT_EQ(d, reference::draws(reference::kSalt, 9, i, 6)) << i;
    }
    const compperm::call_scope nested;  // adds nothing: i goes on
    compperm::source_seed(9);
    EXPECT_EQ(compperm::source_draw(),
              reference::draws(reference::kSalt, 9, 4, 1)[0]);
  }
  {
    const compperm::call_scope call;
    compperm::source_seed(9);
    EXPECT_EQ(compperm::source_draw(), defined(9, 1)[0]);
  }
  EXPECT_EQ(draws_after_seed(9, 3), defined(9, 3));
  EXPECT_EQ(draws_after_seed(9, 3), defined(9, 3));
}

TEST_F(RandomSource, BeforeAnySeedingAsIfSeededWithOne) {
  seam::forget_seeding();
  std::vector<int> d(5);
  for (int &x : d) x = compperm::source_draw();
  EXPECT_EQ(d, defined(1, 5));
}

// A seed text fixes the salt (mix of its FNV-1a-64 hash) and the clock (0)
// for every call; the test seam's salt, when fixed, goes before it.
TEST_F(RandomSource, SeedTextFixesSaltAndClock) {
  const int n = 40;
  compperm::owned_intvec perm(n);
  {
    const reference::seed_text text("S-1");
    EXPECT_EQ(compperm::clock_reading(), 0);
    getpermutation(perm.get(), 7);
    EXPECT_EQ(std::vector<int>(perm.get() + 1, perm.get() + 1 + n),
              reference::permutation(n, 7, 0, 0,
                                          reference::text_salt("S-1")));
    seam::fix_salt(reference::kSalt);
    getpermutation(perm.get(), 7);
    EXPECT_EQ(std::vector<int>(perm.get() + 1, perm.get() + 1 + n),
              reference::permutation(n, 7, 0, 0));
  }
  // What is in force when a call begins holds for the whole call.
  {
    const reference::seed_text text("A");
    const compperm::call_scope call;
    setenv("COMPPERM_SEED", "B", 1);
    compperm::source_seed(3);
    EXPECT_EQ(compperm::source_draw(),
              reference::draws(reference::text_salt("A"), 3, 0, 1)[0]);
  }
  // FNV-1a-64 of the empty text and of "a" (its published values).
  EXPECT_EQ(compperm::fnv1a64(""), 0xCBF29CE484222325ull);
  EXPECT_EQ(compperm::fnv1a64("a"), 0xAF63DC4C8601EC8Cull);
  // An empty text counts as unset: the clock runs.
  setenv("COMPPERM_SEED", "", 1);
  seam::release_clock();
  EXPECT_FALSE(compperm::clock_is_zero());
  unsetenv("COMPPERM_SEED");
}

TEST_F(RandomSource, FillGivesTheSameDrawsAndState) {
  for (const int n : {0, 1, 3, 4, 5, 8, 17}) {
    const std::vector<int> one_by_one = draws_after_seed(77, n + 1);
    compperm::source_seed(77);
    std::vector<int> filled(n);
    compperm::source_fill(filled.data(), n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(filled[i], one_by_one[i]) << n;
    EXPECT_EQ(compperm::source_draw(), one_by_one[n]) << "state after " << n;
  }
  // Queued draws come first, then the generator resumes where it was.
  const std::vector<int> after = draws_after_seed(5, 3);
  compperm::source_seed(5);
  queue({11, 12});
  std::vector<int> filled(5);
  compperm::source_fill(filled.data(), 5);
  EXPECT_EQ(filled, (std::vector<int>{11, 12, after[0], after[1], after[2]}));
}

TEST_F(RandomSource, ClockReadingIsFixedBySeamAndNonNegativeOtherwise) {
  EXPECT_EQ(compperm::clock_reading(), 1000);
  seam::release_clock();
  EXPECT_GE(compperm::clock_reading(), 0);  // CPU time of a young process
}

TEST_F(RandomSource, PermutationFollowsTheKeys) {
  queue({7, 3, 7, 1});
  compperm::owned_intvec perm(4);
  perm[1] = 99;  // earlier contents are ignored
  perm[3] = -5;
  getpermutation(perm.get(), 1);
  EXPECT_EQ(std::vector<int>(perm.get(), perm.get() + 5),
            (std::vector<int>{4, 4, 2, 3, 1}));
}

TEST_F(RandomSource, PermutationSeedsWithKPlusClock) {
  // With no queued draws, the keys are the draws after seeding k + clock.
  const int n = 50;
  compperm::owned_intvec perm(n), again(n);
  getpermutation(perm.get(), 3);
  {
    const int got = compperm::source_draw();  // before reseeding below
    EXPECT_EQ(got, defined(1003, n + 1)[n]);
  }
  // Same k within the same tick: the same permutation.
  getpermutation(again.get(), 3);
  for (int i = 0; i <= n; ++i) EXPECT_EQ(again[i], perm[i]);
  // It is a permutation of 1..n.
  std::vector<int> seen(n + 1, 0);
  for (int i = 1; i <= n; ++i) seen[perm[i]]++;
  for (int i = 1; i <= n; ++i) EXPECT_EQ(seen[i], 1);

  // The sum wraps in 32 bits: INT_MAX + 1000 seeds with 2^31 + 999.
  compperm::owned_intvec one(1);
  getpermutation(one.get(), 2147483647);
  {
    const int got = compperm::source_draw();  // before reseeding below
    EXPECT_EQ(got, defined(2147483648u + 999u, 2)[1]);
  }
  seam::fix_clock(-5);
  getpermutation(one.get(), 2);  // -5 + 2 = -3, i.e. 2^32 - 3
  {
    const int got = compperm::source_draw();  // before reseeding below
    EXPECT_EQ(got, defined(4294967293u, 2)[1]);
  }
}

TEST_F(RandomSource, ShortPermutations) {
  // Length 0: unchanged, no draw consumed, but the source is reseeded.
  compperm::owned_intvec empty(0);
  compperm::source_seed(424242);
  getpermutation(empty.get(), 5);
  EXPECT_EQ(empty[0], 0);
  {
    const int got = compperm::source_draw();  // before reseeding below
    EXPECT_EQ(got, defined(1005, 1)[0]);
  }
  queue({123});
  getpermutation(empty.get(), 5);
  EXPECT_EQ(compperm::source_draw(), 123);

  // Length 1: becomes (1), one draw consumed.
  compperm::owned_intvec one(1);
  one[1] = 42;
  queue({9, 456});
  getpermutation(one.get(), 1);
  EXPECT_EQ(one[1], 1);
  EXPECT_EQ(compperm::source_draw(), 456);
}

TEST_F(RandomSource, WorkersDrawWhatGetpermutationDraws) {
  const int n = 2000;
  compperm::owned_intvec expected(n), perm(n), keys(n), carried(n);
  getpermutation(expected.get(), 17);
  compperm::draw_permutation(perm.get(), 17, keys.get());
  for (int i = 1; i <= n; ++i) ASSERT_EQ(perm[i], expected[i]);
  // Carrying values x(i) = 3 i + 1 gives x(perm[i]).
  for (int i = 1; i <= n; ++i) carried[i] = 3 * i + 1;
  compperm::draw_carried(n, carried.get(), 17, keys.get());
  for (int i = 1; i <= n; ++i) ASSERT_EQ(carried[i], 3 * expected[i] + 1);
}

TEST_F(RandomSource, GetpermutationSurvivesAllocationFailure) {
  compperm::owned_intvec perm(3);
  {
    const allocation_failure_test::allocation_failure fail(0);
    getpermutation(perm.get(), 1);
  }
  EXPECT_EQ(std::vector<int>(perm.get(), perm.get() + 4),
            (std::vector<int>{3, 1, 2, 3}));
  {
    const int got = compperm::source_draw();  // before reseeding below
    EXPECT_EQ(got, defined(1001, 1)[0]);
  }
}

TEST_F(RandomSource, AleaEndsAndSteps) {
  queue({0, 32767, 16384});
  EXPECT_EQ(alea(), 0.0);
  EXPECT_EQ(alea(), 1.0);
  EXPECT_EQ(alea(), 16384.0 / 32767.0);
}

TEST_F(RandomSource, VectorShuffle) {
  struct Case {
    std::vector<int> draws;  // one per step i = n..2
    std::vector<double> before, after;
  };
  const Case cases[] = {
      // u = 0: j = 1 every step.
      {{0, 0, 0}, {10, 20, 30, 40}, {20, 30, 40, 10}},
      // u = 1: j = i + 1, clamped to i: nothing moves.
      {{32767, 32767, 32767}, {10, 20, 30, 40}, {10, 20, 30, 40}},
      // u = 16384/32767 = 0.50002: i = 4 gives j = trunc(3.0001) = 3,
      // i = 3 gives j = 2, i = 2 gives j = 2 (stays).
      {{16384, 16384, 16384}, {10, 20, 30, 40}, {10, 40, 20, 30}},
      // u = 8191/32767 at i = 4: 4 u + 1 = 1.9999, j = 1; then u = 1 (stays)
      // and u = 0 (j = 1).
      {{8191, 32767, 0}, {10, 20, 30, 40}, {20, 40, 30, 10}},
  };
  for (const Case &k : cases) {
    const int n = static_cast<int>(k.before.size());
    compperm::owned_vec v(n);
    for (int i = 1; i <= n; ++i) v[i] = k.before[i - 1];
    queue(k.draws);
    queue({-7});  // must remain: exactly n - 1 draws
    aleapermutvec(v.get());
    EXPECT_EQ(compperm::source_draw(), -7);
    for (int i = 1; i <= n; ++i) EXPECT_EQ(v[i], k.after[i - 1]) << i;
    EXPECT_EQ(v[0], n);
  }
  // Lengths 0 and 1: unchanged, no draw.
  for (const int n : {0, 1}) {
    compperm::owned_vec v(n);
    if (n == 1) v[1] = 5.0;
    queue({-7});
    aleapermutvec(v.get());
    EXPECT_EQ(compperm::source_draw(), -7);
    if (n == 1) {
      EXPECT_EQ(v[1], 5.0);
    }
  }
}

TEST_F(RandomSource, RowShuffle) {
  // 3 x 2, draws 0 then 32767: i = 3 exchanges rows 3 and 1, i = 2 stays.
  compperm::owned_tab t(3, 2);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 2; ++j) t[i][j] = 10 * i + j;
  queue({0, 32767, -7});
  aleapermutmat(t.get());
  EXPECT_EQ(compperm::source_draw(), -7);
  const double want[4][3] = {{3, 0, 0}, {2, 31, 32}, {0, 21, 22}, {0, 11, 12}};
  for (int i = 0; i <= 3; ++i)
    for (int j = 0; j <= 2; ++j) EXPECT_EQ(t[i][j], want[i][j]) << i << j;

  // 3 x 0: nothing to move, but a draw per step, 2 in all.
  compperm::owned_tab none(3, 0);
  queue({1, 2, -7});
  aleapermutmat(none.get());
  EXPECT_EQ(compperm::source_draw(), -7);
  EXPECT_EQ(none.nrow(), 3);
  EXPECT_EQ(none.ncol(), 0);

  // One row: no draw.
  compperm::owned_tab single(1, 2);
  queue({-7});
  aleapermutmat(single.get());
  EXPECT_EQ(compperm::source_draw(), -7);
}

TEST(ApplyPermutation, VectorAndRows) {
  compperm::owned_vec src(3), dst(3);
  compperm::owned_intvec perm(3);
  const int p[] = {0, 3, 1, 2};
  for (int i = 1; i <= 3; ++i) {
    src[i] = 1.5 * i;
    perm[i] = p[i];
  }
  dst[0] = -1.0;  // slot 0 of dst is not written
  vecpermut(src.get(), perm.get(), dst.get());
  EXPECT_EQ(dst[0], -1.0);
  EXPECT_EQ(dst[1], 4.5);
  EXPECT_EQ(dst[2], 1.5);
  EXPECT_EQ(dst[3], 3.0);

  compperm::owned_tab a(3, 2), b(3, 2);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 2; ++j) a[i][j] = 10 * i + j;
  matpermut(a.get(), perm.get(), b.get());
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 2; ++j) EXPECT_EQ(b[i][j], a[p[i]][j]);
  EXPECT_EQ(b.nrow(), 3);
  EXPECT_EQ(b.ncol(), 2);
}

TEST(ApplyPermutation, MatpermutRefusesEverySizeMismatch) {
  compperm::owned_tab src(3, 2);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 2; ++j) src[i][j] = 10 * i + j;
  compperm::owned_intvec perm3(3), perm2(2);
  for (int i = 1; i <= 3; ++i) perm3[i] = 4 - i;
  perm2[1] = 2;
  perm2[2] = 1;
  compperm::owned_tab cols(3, 3), rows(2, 2), ok(3, 2);
  struct Case {
    const compperm::owned_tab *dst;
    const compperm::owned_intvec *perm;
  };
  const Case cases[] = {{&cols, &perm3}, {&rows, &perm3}, {&ok, &perm2}};
  for (const Case &k : cases) {
    const compperm::owned_tab &d = *k.dst;
    for (int i = 1; i <= d.nrow(); ++i)
      for (int j = 1; j <= d.ncol(); ++j) d[i][j] = -1.0;
    matpermut(src.get(), k.perm->get(), d.get());
    for (int i = 1; i <= d.nrow(); ++i)
      for (int j = 1; j <= d.ncol(); ++j) EXPECT_EQ(d[i][j], -1.0);
  }
}

}  // namespace

// Property tests on random sizes (property.h).
namespace property {

// getpermutation fills slots 1..n with a permutation of 1..n whatever they
// held, from length 0 up, and with the clock and the salt held the same k
// gives the same permutation; the shuffles keep every value (of a vector,
// of a table's rows) and never touch slot 0 or column 0.
TEST(ToolkitPermutations, PermutationsAndShufflesKeepEveryValue) {
  compperm::testing_seam::fix_clock(12345);
  compperm::testing_seam::fix_salt(0x5EEDull);
  for (int trial = 0; trial < 300; ++trial) {
    const int n = uniform(0, 60), kk = uniform(INT_MIN / 2, INT_MAX / 2);
    owned_intvec p1(n), p2(n);
    for (int i = 1; i <= n; ++i) p2[i] = uniform(INT_MIN, INT_MAX);
    getpermutation(p1.get(), kk);
    getpermutation(p2.get(), kk);
    ASSERT_EQ(p1[0], n);
    std::vector<int> seen(n + 1, 0);
    for (int i = 1; i <= n; ++i) {
      ASSERT_GE(p1[i], 1);
      ASSERT_LE(p1[i], n);
      ASSERT_EQ(seen[p1[i]]++, 0);
      ASSERT_EQ(p1[i], p2[i]) << "the prior content changed the permutation";
    }

    owned_vec v(n);
    for (int i = 1; i <= n; ++i) v[i] = sort_key();
    std::vector<double> before(v.get() + 1, v.get() + 1 + n);
    aleapermutvec(v.get());
    ASSERT_EQ(v[0], n);
    std::vector<double> after(v.get() + 1, v.get() + 1 + n);
    auto bits_less = [](double a, double b) { return std::memcmp(&a, &b, 8) < 0; };
    std::sort(before.begin(), before.end(), bits_less);
    std::sort(after.begin(), after.end(), bits_less);
    for (int i = 0; i < n; ++i) ASSERT_TRUE(same_bits(before[i], after[i]));

    const int nr = uniform(1, 6), nc = uniform(0, 4);
    owned_tab t(nr, nc);
    std::vector<std::vector<double>> rows;
    for (int i = 1; i <= nr; ++i) {
      std::vector<double> row;
      for (int j = 1; j <= nc; ++j) row.push_back(t[i][j] = uniform(0, 3));
      rows.push_back(row);
      if (i >= 2) t[i][0] = sentinel;
    }
    aleapermutmat(t.get());
    ASSERT_EQ(t.nrow(), nr);
    ASSERT_EQ(t.ncol(), nc);
    std::vector<std::vector<double>> shuffled;
    for (int i = 1; i <= nr; ++i) {
      if (i >= 2) {
        ASSERT_TRUE(same_bits(t[i][0], sentinel));
      }
      shuffled.emplace_back(t[i] + 1, t[i] + 1 + nc);
    }
    std::sort(rows.begin(), rows.end());
    std::sort(shuffled.begin(), shuffled.end());
    ASSERT_EQ(rows, shuffled);
  }
  compperm::testing_seam::release_clock();
  compperm::testing_seam::release_salt();
}

}  // namespace property
