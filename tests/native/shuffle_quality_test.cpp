// The toolkit's shuffles as a statistician needs them on long inputs: with
// n = 10^5 the last slot receives any of the n elements, each equally often
// within Monte Carlo error, and slot 1 as well. A partner scaled from a
// single 15-bit draw names only 32768 of the positions, which the first
// check below sees at once.
//
// The salt and the clock are held, so the draws (and every statistic) are
// the same on every run; the bounds are 5 sigma, or a chi-square tail below
// 10^-6.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "compperm.h"
#include "reference/draws.h"
#include "random/source.h"
#include "storage/owned.h"

namespace {

namespace seam = compperm::testing_seam;

class LongShuffle : public ::testing::Test {
 protected:
  void SetUp() override {
    seam::clear_draws();
    seam::fix_clock(0);
    seam::fix_salt(reference::kSalt);
    compperm::source_seed(2024u);
  }
  void TearDown() override {
    seam::release_clock();
    seam::release_salt();
  }
};

constexpr int kLong = 100000;

// The positions 1..n that j = trunc(n * r / 32767 + 1), clamped to n, can
// name for a 15-bit draw r: the 32768 positions a partner scaled from one
// draw reaches at the first step of a shuffle of n.
std::vector<char> scaled_positions(int n) {
  std::vector<char> hit(n + 1, 0);
  for (int r = 0; r <= 32767; ++r) {
    int j = static_cast<int>(static_cast<double>(n) * (r / 32767.0) + 1.0);
    if (j > n) j = n;
    hit[j] = 1;
  }
  return hit;
}

// Pearson's chi-square of counts against equal expectations.
double chi_square(const std::vector<long> &counts, double expected) {
  double x2 = 0;
  for (long c : counts) x2 += (c - expected) * (c - expected) / expected;
  return x2;
}

// Where the last slot and slot 1 of a shuffled 1..n came from, over `runs`
// shuffles of the identity: the fraction of last slots that hold one of the
// scaled positions, and both slots' counts over `bins` equal bins.
struct slot_counts {
  double scaled_share = 0;
  std::vector<long> last, first;
};

template <typename Shuffle>
slot_counts shuffle_counts(int n, int runs, int bins, Shuffle shuffle) {
  const std::vector<char> scaled = scaled_positions(n);
  slot_counts s;
  s.last.assign(bins, 0);
  s.first.assign(bins, 0);
  long in_scaled = 0;
  for (int r = 0; r < runs; ++r) {
    int first = 0, last = 0;
    shuffle(first, last);
    in_scaled += scaled[last];
    ++s.last[static_cast<long>(last - 1) * bins / n];
    ++s.first[static_cast<long>(first - 1) * bins / n];
  }
  s.scaled_share = static_cast<double>(in_scaled) / runs;
  return s;
}

// Under a uniform shuffle the last slot holds a scaled position with
// probability 32768 / n; the chi-square of 20 bins (19 degrees of freedom)
// exceeds 52.2 with probability below 10^-6.
void expect_uniform(const slot_counts &s, int n, int runs) {
  const double p = 32768.0 / n;
  const double sigma = std::sqrt(p * (1 - p) / runs);
  EXPECT_NEAR(s.scaled_share, p, 5 * sigma)
      << "the last slot keeps to the positions one 15-bit draw can name";
  const double expected = static_cast<double>(runs) / s.last.size();
  EXPECT_LT(chi_square(s.last, expected), 52.2);
  EXPECT_LT(chi_square(s.first, expected), 52.2);
}

TEST_F(LongShuffle, VectorSlotsReachEveryElementEquallyOften) {
  const int runs = 1000;
  compperm::owned_vec v(kLong);
  const slot_counts s = shuffle_counts(kLong, runs, 20, [&](int &first, int &last) {
    for (int i = 1; i <= kLong; ++i) v[i] = i;
    aleapermutvec(v.get());
    first = static_cast<int>(v[1]);
    last = static_cast<int>(v[kLong]);
  });
  expect_uniform(s, kLong, runs);
}

TEST_F(LongShuffle, TableRowsReachEveryRowEquallyOften) {
  const int runs = 400;
  compperm::owned_tab t(kLong, 1);
  const slot_counts s = shuffle_counts(kLong, runs, 20, [&](int &first, int &last) {
    for (int i = 1; i <= kLong; ++i) t[i][1] = i;
    aleapermutmat(t.get());
    first = static_cast<int>(t[1][1]);
    last = static_cast<int>(t[kLong][1]);
  });
  expect_uniform(s, kLong, runs);
}

// Just below the long rule the 15-bit formula stays, draw for draw: 32767
// elements take 32766 draws, and all draws 0 send every element one place
// down (j = 1 at each step).
TEST_F(LongShuffle, ShortVectorsKeepOneDrawPerStep) {
  const int n = 32767;
  compperm::owned_vec v(n);
  for (int i = 1; i <= n; ++i) v[i] = i;
  std::vector<int> zeros(n - 1, 0);
  seam::queue_draws(zeros.data(), n - 1);
  const int after = -7;
  seam::queue_draws(&after, 1);
  aleapermutvec(v.get());
  EXPECT_EQ(compperm::source_draw(), -7);
  for (int i = 1; i < n; ++i) ASSERT_EQ(v[i], i + 1);
  EXPECT_EQ(v[n], 1);
}

}  // namespace
