// The shares at the level the null model permutes: over every arrangement
// the deviations from the observed share average to the pool's share (the
// hypergeometric mean, between), the sums of ranges add up to the whole
// run's, and storage that cannot be obtained is reported.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "allocation_failure.h"
#include "engine/effects.h"
#include "engine/places.h"
#include "random/enumerate.h"

namespace {

using compperm::design;
using compperm::engine::null_model;
using compperm::engine::outcome;
using dvec = std::vector<double>;
using ivec = std::vector<int>;

// Nine records, categories 1..3, groups 1..2 of 4 and 5 records; units
// (for across) 1..4: unit u in group 1 for u <= 2.
struct fixture {
  ivec cat = {1, 2, 1, 3, 2, 1, 3, 3, 1};
  ivec grp = {1, 1, 1, 1, 2, 2, 2, 2, 2};
  ivec unit = {1, 1, 2, 2, 3, 3, 4, 4, 4};
  design get(bool units) const {
    design d;
    d.cat = cat.data();
    d.grp = grp.data();
    d.ncat = 3;
    d.ngrp = 2;
    d.nrec = 9;
    if (units) {
      d.unit = unit.data();
      d.nunit = 4;
      d.has_unit = true;
    }
    return d;
  }
};

// The sum of limbs (four 32-bit limbs, the last signed), exactly.
__int128 limb_value(const double *l) {
  const __int128 top = static_cast<std::int64_t>(l[3]);
  return (((top * 4294967296 + static_cast<std::int64_t>(l[2])) * 4294967296 +
           static_cast<std::int64_t>(l[1])) *
          4294967296) +
         static_cast<std::int64_t>(l[0]);
}

outcome run(null_model null, const design &d, std::uint64_t first, int count,
            dvec &share, dvec &limbs) {
  const compperm::engine::places p(null, d);
  if (!p.ok()) return outcome::no_storage;
  compperm::enumerating_permuter src(p.nstream, p.start_of(), p.labels_of(),
                                     p.maxlabel, first);
  if (!src.ok()) return outcome::no_storage;
  return compperm::engine::effects(null, d, src, count, nullptr, share.data(),
                                   limbs.data());
}

TEST(Effects, BetweenDeviationsAverageToThePoolShare) {
  const fixture fx;
  const design d = fx.get(false);
  dvec share(2 * 3), limbs(8 * 2 * 3);
  ASSERT_EQ(run(null_model::between, d, 1, 126, share, limbs), outcome::done);  // 9! / (4! 5!)
  const double pool[3] = {4.0 / 9, 2.0 / 9, 3.0 / 9};
  for (int g = 0; g < 2; ++g)
    for (int j = 0; j < 3; ++j) {
      const int c = g + 2 * j;
      const double mean_dev =
          static_cast<double>(limb_value(&limbs[8 * c])) * 0x1p-62 / 126;
      EXPECT_NEAR(share[c] + mean_dev, pool[j], 1e-15) << "group " << g + 1 << ", category " << j + 1;
    }
}

TEST(Effects, SumsOfRangesAddUpToTheWholeRun) {
  const fixture fx;
  const design d = fx.get(true);
  dvec share(6), whole(48), a(48), b(48);
  ASSERT_EQ(run(null_model::across, d, 1, 6, share, whole), outcome::done);  // 4! / (2! 2!)
  ASSERT_EQ(run(null_model::across, d, 1, 4, share, a), outcome::done);
  ASSERT_EQ(run(null_model::across, d, 5, 2, share, b), outcome::done);
  for (int c = 0; c < 12; ++c)
    EXPECT_TRUE(limb_value(&a[4 * c]) + limb_value(&b[4 * c]) == limb_value(&whole[4 * c]))
        << "cell " << c;
}

TEST(Effects, ReportsStorageThatCannotBeObtained) {
  const fixture fx;
  const design d = fx.get(true);
  const auto outcomes = allocation_failure_test::each_allocation_failing(40, [&] {
    dvec share(6), limbs(48);
    return run(null_model::across, d, 1, 6, share, limbs);
  });
  EXPECT_EQ(outcomes.front(), outcome::no_storage);
  EXPECT_EQ(outcomes.back(), outcome::done);
}

}  // namespace
