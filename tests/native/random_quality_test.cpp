// The permutations as a statistician needs them: consecutive permutation
// numbers give independent permutations, every permutation of a small set is
// equally likely, and the salt makes processes differ unless they share a
// seed text, in which case they agree exactly.
//
// The draws here are fixed (the test seam holds the clock and the salt), so
// every statistic below is the same on every run and the bounds are firm.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "compperm.h"
#include "reference/draws.h"
#include "random/permutation.h"
#include "random/source.h"
#include "storage/owned.h"

namespace {

namespace seam = compperm::testing_seam;

class Permutations : public ::testing::Test {
 protected:
  void SetUp() override {
    seam::clear_draws();
    seam::fix_clock(0);
    seam::fix_salt(reference::kSalt);
  }
  void TearDown() override {
    seam::release_clock();
    seam::release_salt();
    unsetenv("COMPPERM_SEED");
  }
};

// Lag-L sample autocorrelation of x.
double autocorrelation(const std::vector<double> &x, int lag) {
  const size_t n = x.size();
  double mean = 0;
  for (double v : x) mean += v;
  mean /= static_cast<double>(n);
  double num = 0, den = 0;
  for (size_t t = 0; t < n; ++t) {
    den += (x[t] - mean) * (x[t] - mean);
    if (t + lag < n) num += (x[t] - mean) * (x[t + lag] - mean);
  }
  return num / den;
}

// For n records of which the first n/2 are marked, the statistic of
// permutation k is the number of marked records that permutation k puts in
// the first half: hypergeometric, and what a permutation test of two halves
// would look at. Over B = 9 999 consecutive k, its autocorrelations at lags
// 1..10 must stay within 4 / sqrt(B) = 0.04 of zero, as for independent
// draws, and their root mean square over the 60 (lag, n, use) cases must
// be that of independent draws, 1 / sqrt(B), within 30% (a chi-square of 60
// degrees of freedom outside 29..101, probability below 10^-4). Both ways a
// permutation number is used: by calls of their own (every seeding i = 0,
// only k moves) and inside one call (i moves with k). (With 60 values the
// 4-sigma bound fails for about one salt in 250, as it would for independent
// draws; the salt here is fixed, so the outcome is too.)
TEST_F(Permutations, ConsecutiveNumbersGiveUncorrelatedPermutations) {
  seam::fix_salt(0x0123456789ABCDEFull);
  const int B = 9999;
  const double bound = 4.0 / std::sqrt(static_cast<double>(B));
  double sum_squares = 0;
  int cases = 0;
  for (const bool one_call : {false, true}) {
    for (const int n : {20, 50, 1000}) {
      SCOPED_TRACE(::testing::Message() << "n = " << n
                                        << (one_call ? ", one call" : ""));
      compperm::owned_intvec perm(n), keys(n);
      std::vector<double> stat(B);
      auto record = [&](int k) {
        int marked = 0;
        for (int i = 1; i <= n / 2; ++i) marked += perm[i] <= n / 2;
        stat[k - 1] = marked;
      };
      if (one_call) {
        const compperm::call_scope call;
        for (int k = 1; k <= B; ++k) {
          compperm::draw_permutation(perm.get(), k, keys.get());
          record(k);
        }
      } else {
        for (int k = 1; k <= B; ++k) {
          getpermutation(perm.get(), k);
          record(k);
        }
      }
      for (int lag = 1; lag <= 10; ++lag) {
        const double r = autocorrelation(stat, lag);
        EXPECT_LT(std::fabs(r), bound) << "lag " << lag;
        sum_squares += r * r;
        ++cases;
      }
    }
  }
  const double rms = std::sqrt(sum_squares / cases) * std::sqrt(double{B});
  EXPECT_GT(rms, 0.7);
  EXPECT_LT(rms, 1.3);
}

// The rank of a permutation of 1..5 among the 120 (Lehmer code).
int rank5(const int *p) {
  int r = 0;
  for (int i = 0; i < 5; ++i) {
    int smaller = 0;
    for (int j = i + 1; j < 5; ++j) smaller += p[j] < p[i];
    r = r * (5 - i) + smaller;
  }
  return r;
}

// 10^6 consecutive permutation numbers, each a permutation of 5 elements:
// the chi-square statistic of the 120 cell counts against 10^6 / 120 has
// 119 degrees of freedom (mean 119, sd 15.4); both tails beyond 60 and 210
// have probabilities below 10^-6. Ties among the 5 keys (about 3 in 10^4
// draws) are too rare to show.
TEST_F(Permutations, AllPermutationsOfFiveAreEquallyLikely) {
  const int B = 1000000;
  std::vector<double> cells(120, 0.0);
  compperm::owned_intvec perm(5);
  for (int k = 1; k <= B; ++k) {
    getpermutation(perm.get(), k);
    cells[rank5(perm.get() + 1)] += 1.0;
  }
  const double expected = B / 120.0;
  double chi2 = 0;
  for (double c : cells) chi2 += (c - expected) * (c - expected) / expected;
  EXPECT_GT(chi2, 60.0);
  EXPECT_LT(chi2, 210.0);
}

// Runs body in a child process and returns what it wrote to the pipe.
template <typename Body>
std::vector<int> in_child(Body body) {
  int fd[2];
  if (pipe(fd) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    const std::vector<int> out = body();
    const ssize_t want = static_cast<ssize_t>(out.size() * sizeof(int));
    const bool ok = write(fd[1], out.data(), out.size() * sizeof(int)) == want;
    close(fd[1]);
    _exit(ok ? 0 : 1);
  }
  close(fd[1]);
  std::vector<int> got;
  int v;
  while (read(fd[0], &v, sizeof v) == static_cast<ssize_t>(sizeof v))
    got.push_back(v);
  close(fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return got;
}

std::vector<int> permutation_of(int n, int k) {
  compperm::owned_intvec perm(n);
  getpermutation(perm.get(), k);
  return std::vector<int>(perm.get() + 1, perm.get() + 1 + n);
}

// With COMPPERM_SEED unset, the salt is the process's entropy mixed with
// the count of its calls: the parent (which has taken its entropy already)
// and two children forked from it, with the same clock reading, the same k
// and the same count of calls behind them, draw three different
// permutations of 60, because each child notices it is a new process and
// takes entropy of its own.
TEST_F(Permutations, ForkedChildrenDrawTheirOwnPermutations) {
  seam::release_salt();
  unsetenv("COMPPERM_SEED");
  const std::vector<int> parent = permutation_of(60, 1);
  const std::vector<int> a = in_child([] { return permutation_of(60, 1); });
  const std::vector<int> b = in_child([] { return permutation_of(60, 1); });
  ASSERT_EQ(a.size(), 60u);
  ASSERT_EQ(b.size(), 60u);
  EXPECT_NE(a, b);
  EXPECT_NE(a, parent);
  EXPECT_NE(b, parent);
}

// Calls of one process without a seed text never repeat each other, even
// when they begin at the same clock reading (held here) with the same k:
// each is salted with the count of the calls before it. 1000 back-to-back
// calls of testinter1 (30 records, 5 permutations) give 1000 different
// outputs, and 1000 permutations of 60 under the same k are all different;
// two children forked after the same calls differ as well.
TEST_F(Permutations, BackToBackCallsWithoutASeedTextDrawTheirOwnStreams) {
  seam::release_salt();
  unsetenv("COMPPERM_SEED");
  auto call = [] {
    std::vector<int> cat(30), grp(30);
    for (int r = 0; r < 30; ++r) {
      cat[r] = 1 + (r * 7) % 5;
      grp[r] = 1 + r % 5;
    }
    int ncat = 5, ngrp = 5, nrec = 30, np = 5;
    std::vector<double> rows(5 * 5, 0.0);
    testinter1(cat.data(), &ncat, grp.data(), &ngrp, &nrec, &np, rows.data());
    return rows;
  };
  std::set<std::vector<double>> outputs;
  std::set<std::vector<int>> permutations;
  for (int c = 0; c < 1000; ++c) {
    outputs.insert(call());
    permutations.insert(permutation_of(60, 1));
  }
  EXPECT_EQ(outputs.size(), 1000u);
  EXPECT_EQ(permutations.size(), 1000u);
  const std::vector<int> a = in_child([] { return permutation_of(60, 1); });
  const std::vector<int> b = in_child([] { return permutation_of(60, 1); });
  ASSERT_EQ(a.size(), 60u);
  EXPECT_NE(a, b);
  EXPECT_EQ(permutations.count(a) + permutations.count(b), 0u);
}

// The streams of back-to-back calls, clock held, are those of independent
// permutations: 2 x 10^5 calls of getpermutation(5 items, k = 1) cover the
// 120 permutations evenly (chi-square, 119 df: mean 119, sd 15.4) and the
// first items of consecutive calls are independent (5 x 5 table against
// 1/25 each, 24 df: mean 24, sd 6.9). Each bound is passed with
// probability below 10^-6.
TEST_F(Permutations, BackToBackCallsAreIndependentPermutations) {
  seam::release_salt();
  unsetenv("COMPPERM_SEED");
  const int B = 200000;
  std::vector<double> cells(120, 0.0), pairs(25, 0.0);
  compperm::owned_intvec perm(5);
  int previous_first = 0;
  for (int c = 0; c < B; ++c) {
    getpermutation(perm.get(), 1);
    cells[rank5(perm.get() + 1)] += 1.0;
    if (c > 0) pairs[(previous_first - 1) * 5 + (perm[1] - 1)] += 1.0;
    previous_first = perm[1];
  }
  auto chi2 = [](const std::vector<double> &counts, double expected) {
    double x = 0;
    for (double c : counts) x += (c - expected) * (c - expected) / expected;
    return x;
  };
  EXPECT_GT(chi2(cells, B / 120.0), 60.0);
  EXPECT_LT(chi2(cells, B / 120.0), 210.0);
  EXPECT_GT(chi2(pairs, (B - 1) / 25.0), 4.0);
  EXPECT_LT(chi2(pairs, (B - 1) / 25.0), 70.0);
}

// A seed text in force keeps every call reproducible: the count of calls
// plays no part, and the same call gives the same draws each time.
TEST_F(Permutations, UnderASeedTextTheCountOfCallsChangesNothing) {
  seam::release_salt();
  setenv("COMPPERM_SEED", "text", 1);
  const std::vector<int> first = permutation_of(60, 3);
  for (int c = 0; c < 20; ++c) EXPECT_EQ(permutation_of(60, 3), first) << c;
  compperm::use_seed_text("other");  // R's text wins over the variable
  const std::vector<int> other = permutation_of(60, 3);
  EXPECT_NE(other, first);
  EXPECT_EQ(permutation_of(60, 3), other);
  compperm::use_seed_text(nullptr);
  EXPECT_EQ(permutation_of(60, 3), first);
}

// The whole count output of a test: the same seed text gives the same
// result in two processes (and in this one), whatever each process drew
// before; the clock seam is released so that the text alone decides.
TEST_F(Permutations, SameSeedTextSameResultsInTwoProcesses) {
  seam::release_salt();
  seam::release_clock();
  auto run = [] {
    setenv("COMPPERM_SEED", "S-7", 1);
    std::vector<int> cat, grp;
    for (int r = 0; r < 90; ++r) {
      cat.push_back(1 + (r * r + 3 * r) % 4);
      grp.push_back(1 + r % 3);
    }
    int ncat = 4, ngrp = 3, nrec = 90, np = 61;
    std::vector<double> rows(61 * 4, 0.0);
    testinter1(cat.data(), &ncat, grp.data(), &ngrp, &nrec, &np, rows.data());
    // The rows' bits, as ints, so that they travel through the pipe.
    std::vector<int> out(rows.size() * 2);
    std::memcpy(out.data(), rows.data(), rows.size() * sizeof(double));
    return out;
  };
  const std::vector<int> a = in_child([&] {
    permutation_of(30, 5);  // draws before the call change nothing
    return run();
  });
  const std::vector<int> b = in_child(run);
  ASSERT_EQ(a.size(), 61u * 4 * 2);
  EXPECT_EQ(a, b);
  EXPECT_EQ(run(), a);
  // Not vacuous: the permuted rows differ from one another.
  std::vector<double> rows(61 * 4);
  std::memcpy(rows.data(), a.data(), rows.size() * sizeof(double));
  EXPECT_NE(rows[4], rows[8]);
}

}  // namespace
