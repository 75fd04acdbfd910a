// The shares at the level the null model permutes: over every arrangement
// the deviations from the observed share average to the pool's share (the
// hypergeometric mean, between), the sums of ranges add up to the whole
// run's. (Storage that cannot be obtained: allocation_failure_test.cpp.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/design.h"
#include "engine/effects.h"
#include "engine/places.h"
#include "engine/run.h"
#include "stats/level_moments.h"
#include "random/enumerate.h"
#include "random/permuter.h"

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

}  // namespace

// --- the effects of the unit-dealing models, formed in the counting pass ---

namespace counted {

namespace eng = compperm::engine;
using eng::choice;
using eng::status;
using wide = __int128;

// A nested design of records (codes already nested: units in subgroups in
// groups) and its units' cells: unit u holds `sizes` records drawn over
// ncat categories by a small generator (a skewed law, so that some units
// miss some categories), in group (u - 1) / per_group + 1 and subgroup
// (u - 1) / per_sub + 1.
struct nested {
  ivec cat, grp, sub, unit;
  int ncat = 0, ngrp = 0, nsub = 0, nunit = 0;
  // The cells: sorted by unit, then category.
  ivec cunit, ccat, cgrp, csub;
  dvec ccount;
};

nested make(std::uint64_t seed, int ngrp, int sub_per_grp, int unit_per_sub,
            int ncat, int most_records) {
  nested n;
  n.ncat = ncat;
  n.ngrp = ngrp;
  n.nsub = ngrp * sub_per_grp;
  n.nunit = n.nsub * unit_per_sub;
  std::uint64_t s = seed * 0x9E3779B97F4A7C15ULL + 1;
  auto next = [&s](int below) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<int>(s % static_cast<std::uint64_t>(below));
  };
  for (int u = 1; u <= n.nunit; ++u) {
    const int sub = (u - 1) / unit_per_sub + 1, g = (sub - 1) / sub_per_grp + 1;
    const int records = 1 + next(most_records);
    std::vector<double> tally(ncat + 1, 0.0);
    for (int r = 0; r < records; ++r) {
      // The minimum of two draws: low categories more often.
      const int a = next(ncat), b = next(ncat);
      const int j = 1 + (a < b ? a : b);
      n.cat.push_back(j);
      n.grp.push_back(g);
      n.sub.push_back(sub);
      n.unit.push_back(u);
      tally[j] += 1;
    }
    for (int j = 1; j <= ncat; ++j)
      if (tally[j] > 0) {
        n.cunit.push_back(u);
        n.ccat.push_back(j);
        n.ccount.push_back(tally[j]);
      }
    n.cgrp.push_back(g);
    n.csub.push_back(sub);
  }
  return n;
}

bool from_records(const nested &n, eng::tallied_design &d) {
  eng::record_codes rc;
  rc.cat = n.cat.data();
  rc.grp = n.grp.data();
  rc.sub = n.sub.data();
  rc.unit = n.unit.data();
  rc.nrec = static_cast<std::int64_t>(n.cat.size());
  rc.ncat = n.ncat;
  rc.ngrp = n.ngrp;
  rc.nsub = n.nsub;
  rc.nunit = n.nunit;
  rc.nested = true;
  eng::fault f;
  return d.from_records(rc, f);
}

bool from_cells(const nested &n, eng::tallied_design &d) {
  compperm::cells_design cd;
  cd.unit = n.cunit.data();
  cd.cat = n.ccat.data();
  cd.count = n.ccount.data();
  cd.grp = n.cgrp.data();
  cd.sub = n.csub.data();
  cd.ncell = static_cast<int>(n.cunit.size());
  cd.ncat = n.ncat;
  cd.ngrp = n.ngrp;
  cd.nsub = n.nsub;
  cd.nunit = n.nunit;
  cd.has_sub = true;
  eng::fault f;
  return d.from_cells(cd, f);
}

// The effects of one run_range call: share and limbs (as sums), with its
// counts or rows.
struct range_effects {
  dvec share, limbs, counts, rows, work;
  status s = status::ok;
};

range_effects run_range(const eng::tallied_design &d, const eng::run_params &p,
                        const eng::run_plan &plan, std::uint64_t first, int count) {
  range_effects r;
  const int ncat = d.ncat();
  r.share.assign(static_cast<size_t>(plan.effect_levels) * ncat, -1.0);
  r.limbs.assign(8 * r.share.size(), -1.0);
  r.counts.assign(ncat + 3, 0.0);
  r.rows.assign(static_cast<size_t>(count) * ncat + 1, 0.0);
  r.work.assign((static_cast<size_t>(count) + 1) * ncat, 0.0);
  eng::range_out out;
  out.counts = r.counts.data();
  out.rows = r.rows.data();
  out.work = r.work.data();
  out.share = r.share.data();
  out.limbs = r.limbs.data();
  eng::message msg;
  r.s = eng::run_range(d, p, plan, first, count, nullptr, out, msg);
  return r;
}

std::vector<wide> sums_of(const dvec &limbs) {
  std::vector<wide> s(limbs.size() / 4);
  for (size_t c = 0; c < s.size(); ++c) s[c] = limb_value(&limbs[4 * c]);
  return s;
}

// The same range by the effects' own pass over the permutations (the
// records method's dealing, a stream or an enumeration, as the run draws).
range_effects own_pass(const eng::tallied_design &d, const eng::run_params &p,
                       const eng::run_plan &plan, std::uint64_t first, int count) {
  range_effects r;
  r.share.assign(static_cast<size_t>(plan.effect_levels) * d.ncat(), -1.0);
  r.limbs.assign(8 * r.share.size(), -1.0);
  outcome o;
  if (plan.enumerate) {
    const compperm::engine::places pl(p.null, d);
    compperm::enumerating_permuter src(pl.nstream, pl.start_of(), pl.labels_of(),
                                       pl.maxlabel, first);
    o = compperm::engine::effects(p.null, d, src, count, nullptr, r.share.data(),
                                  r.limbs.data());
  } else {
    compperm::stream_permuter src(plan.key, first);
    o = compperm::engine::effects(p.null, d, src, count, nullptr, r.share.data(),
                                  r.limbs.data());
  }
  r.s = o == outcome::done ? status::ok : status::no_storage;
  return r;
}

// Bitwise equality of two vectors of reals (NaN equal to the same NaN).
bool same_bits(const dvec &a, const dvec &b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

struct design_case {
  const char *what;
  std::uint64_t seed;
  int ngrp, sub_per_grp, unit_per_sub, ncat, most_records;
};

// Dense tables (few categories, units holding most of them: whole rows),
// sparse ones (many categories, units of a few records: across-within
// holds its subgroup tables by their cells), and between.
const design_case designs[] = {
    {"dense", 1, 3, 2, 3, 4, 40},
    {"dense, many groups", 2, 6, 2, 2, 5, 30},
    {"sparse", 3, 2, 3, 4, 60, 4},
    {"sparse, single-record units", 4, 3, 2, 3, 40, 1},
    {"mid", 5, 4, 3, 2, 12, 9},
    {"unequal", 6, 2, 4, 5, 7, 25},
};

}  // namespace counted

// The effects formed in the counting pass are those of the effects' own
// pass bit for bit (same sums, same shares), whatever the range: under
// across and acrosswithin, Monte Carlo and enumerated, counts and kept
// rows, designs given as records and as cells; and the counts or rows of
// the range are those of a run without effects.
TEST(CountedEffects, AreTheOwnPassBitForBitInEveryRange) {
  using namespace counted;
  for (const design_case &c : designs) {
    const nested n = make(c.seed, c.ngrp, c.sub_per_grp, c.unit_per_sub, c.ncat,
                          c.most_records);
    eng::tallied_design rec, cel;
    ASSERT_TRUE(from_records(n, rec)) << c.what;
    ASSERT_TRUE(from_cells(n, cel)) << c.what;
    for (const eng::tallied_design *d : {&rec, &cel})
      for (null_model null : {null_model::across, null_model::acrosswithin})
        for (choice exact : {choice::no, choice::automatic})
          for (bool keep : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + ", " + eng::facts_of(null).name +
                         (exact == choice::no ? ", Monte Carlo" : ", enumerated if few") +
                         (keep ? ", rows" : ", counts") + (d == &rec ? ", records" : ", cells"));
            eng::run_params p;
            p.null = null;
            p.seed = 20 + static_cast<double>(c.seed);
            p.nperm = 97;
            p.exact = exact;
            p.keep_rows = keep;
            p.effects = choice::yes;
            eng::run_plan plan;
            eng::message msg;
            ASSERT_EQ(eng::plan_run(*d, p, plan, nullptr, nullptr, nullptr, nullptr, msg),
                      status::ok) << msg.text;
            ASSERT_TRUE(plan.effects_pass);
            const int total = plan.nperm < 300 ? plan.nperm : 300;
            const range_effects whole = run_range(*d, p, plan, 1, total);
            ASSERT_EQ(whole.s, status::ok);
            const range_effects own = own_pass(*d, p, plan, 1, total);
            ASSERT_EQ(own.s, status::ok);
            EXPECT_TRUE(same_bits(whole.share, own.share));
            EXPECT_TRUE(same_bits(whole.limbs, own.limbs));
            // Without effects, the same counts or rows.
            eng::run_params quiet = p;
            quiet.effects = choice::no;
            eng::run_plan qplan;
            ASSERT_EQ(eng::plan_run(*d, quiet, qplan, nullptr, nullptr, nullptr, nullptr, msg),
                      status::ok);
            const range_effects bare = run_range(*d, quiet, qplan, 1, total);
            EXPECT_TRUE(keep ? same_bits(bare.rows, whole.rows)
                             : same_bits(bare.counts, whole.counts));
            // Cut into chunks: the sums add up exactly, the shares repeat,
            // and each chunk is the own pass of its range.
            std::vector<wide> added(whole.limbs.size() / 4, 0);
            const int cuts[] = {1, 2, 40, total / 2, total};
            int from = 1;
            for (int to : cuts) {
              if (to < from) continue;
              const range_effects part = run_range(*d, p, plan, from, to - from + 1);
              ASSERT_EQ(part.s, status::ok);
              EXPECT_TRUE(same_bits(part.share, whole.share));
              const range_effects part_own = own_pass(*d, p, plan, from, to - from + 1);
              EXPECT_TRUE(same_bits(part.limbs, part_own.limbs)) << "from " << from;
              const std::vector<wide> s = sums_of(part.limbs);
              for (size_t i = 0; i < s.size(); ++i) added[i] += s[i];
              from = to + 1;
            }
            EXPECT_TRUE(added == sums_of(whole.limbs));
          }
  }
}

// The moments from the counting pass against the plain reckoning: every
// permutation of the run drawn as the run draws it (the units of a group,
// or of a group's subgroups, dealt among its places), each level's shares
// formed from the dealt units' counts, and their mean and variance
// (divisor B) summed in long double.
TEST(CountedEffects, AreTheMeanAndSpreadOfThePermutedShares) {
  using namespace counted;
  for (const design_case &c : designs) {
    const nested n = make(c.seed, c.ngrp, c.sub_per_grp, c.unit_per_sub, c.ncat,
                          c.most_records);
    eng::tallied_design d;
    ASSERT_TRUE(from_cells(n, d));
    for (null_model null : {null_model::across, null_model::acrosswithin}) {
      SCOPED_TRACE(std::string(c.what) + ", " + eng::facts_of(null).name);
      eng::run_params p;
      p.null = null;
      p.seed = 5;
      p.nperm = 400;
      p.exact = choice::no;
      p.effects = choice::automatic;
      eng::run_plan plan;
      eng::message msg;
      ASSERT_EQ(eng::plan_run(d, p, plan, nullptr, nullptr, nullptr, nullptr, msg),
                status::ok) << msg.text;
      ASSERT_TRUE(plan.effects_pass);
      const int B = plan.nperm, L = plan.effect_levels, J = d.ncat();
      const range_effects got = run_range(d, p, plan, 1, B);
      ASSERT_EQ(got.s, status::ok);
      // The units' counts, groups and subgroups as the design holds them.
      const compperm::cells_design &cd = d.cells();
      std::vector<dvec> u(cd.nunit + 1, dvec(J + 1, 0.0));
      for (int q = 0; q < cd.ncell; ++q) u[cd.unit[q]][cd.cat[q]] += cd.count[q];
      auto level_of = [&](int v) {
        return null == null_model::across ? cd.grp[v - 1] : cd.sub[v - 1];
      };
      // The places of each stream (across: one, every unit; acrosswithin:
      // each group's units in increasing code).
      std::vector<ivec> streams(null == null_model::across ? 1 : cd.ngrp + 1);
      for (int v = 1; v <= cd.nunit; ++v)
        streams[null == null_model::across ? 0 : cd.grp[v - 1]].push_back(v);
      std::vector<long double> sum(static_cast<size_t>(L) * J, 0), sq(sum.size(), 0);
      dvec observed(sum.size(), 0), total(L + 1, 0);
      std::vector<dvec> t(L + 1, dvec(J + 1, 0.0));
      compperm::stream_permuter src(plan.key, 1);
      for (int k = 0; k <= B; ++k) {
        for (auto &row : t) std::fill(row.begin(), row.end(), 0.0);
        for (int g = 0; g < static_cast<int>(streams.size()); ++g) {
          const ivec &place = streams[g];
          const int m = static_cast<int>(place.size());
          if (m == 0) continue;
          ivec perm(m + 1);
          for (int i = 1; i <= m; ++i) perm[i] = i;
          if (k > 0) src.carry(m, perm.data(), k, g, nullptr);
          for (int i = 1; i <= m; ++i) {
            const int l = level_of(place[i - 1]), from = place[perm[i] - 1];
            for (int j = 1; j <= J; ++j) t[l][j] += u[from][j];
          }
        }
        for (int l = 1; l <= L; ++l) {
          double n_l = 0;
          for (int j = 1; j <= J; ++j) n_l += t[l][j];
          for (int j = 1; j <= J; ++j) {
            const size_t at = (l - 1) + static_cast<size_t>(L) * (j - 1);
            const double x = t[l][j] / n_l;
            if (k == 0) {
              observed[at] = x;
            } else {
              sum[at] += x;
              sq[at] += static_cast<long double>(x) * x;
            }
          }
        }
      }
      const std::vector<wide> S = sums_of(got.limbs);
      for (size_t at = 0; at < sum.size(); ++at) {
        EXPECT_EQ(got.share[at], observed[at]) << "cell " << at;
        const long double mean = sum[at] / B, var = sq[at] / B - mean * mean;
        const double S1 = static_cast<double>(S[2 * at]) * 0x1p-62 / B;
        const double S2 = static_cast<double>(S[2 * at + 1]) * 0x1p-62 / B;
        EXPECT_NEAR(got.share[at] + S1, static_cast<double>(mean), 1e-13) << "cell " << at;
        EXPECT_NEAR(S2 - S1 * S1, static_cast<double>(var), 1e-13) << "cell " << at;
      }
    }
  }
}

// The inline rounding of the effects' terms is llrint's, to the bit: ties
// to even on either side of zero, the largest values below 2^52 (where the
// addition that rounds is closest to losing its unit), the whole numbers
// from 2^52 up, the ends +-1 and a spread of ordinary values.
TEST(CountedEffects, TermsRoundAsLlrintDoes) {
  std::vector<double> xs = {0.0, -0.0, 1.0, -1.0, 0x1p-62, -0x1p-62, 0x1p-63, -0x1p-63,
                            3 * 0x1p-63, -3 * 0x1p-63, 5 * 0x1p-63, 0x1p-10 / 3,
                            0x1p-11, -0x1p-11 / 7};
  for (int k = 1; k <= 4; ++k) {
    // Around 2^52 / 2^62 = 2^-10: the last values rounded by the addition,
    // and the first already whole.
    const double edge = 0x1p-10;
    xs.push_back(std::nextafter(edge, 0.0) * k / k);
    xs.push_back(-std::nextafter(edge, 0.0));
    xs.push_back(edge - k * 0x1p-63);
    xs.push_back(-(edge - k * 0x1p-63));
    xs.push_back(edge + k * 0x1p-62);
  }
  std::uint64_t s = 12345;
  for (int i = 0; i < 2000; ++i) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    const double u = static_cast<double>(s >> 11) * 0x1p-53;  // [0, 1)
    xs.push_back(i % 2 ? u : -u * u * u);
  }
  for (double x : xs)
    EXPECT_TRUE(compperm::level_moments::fixed(x) ==
                static_cast<__int128>(std::llrint(x * 0x1p62)))
        << std::hexfloat << x;
}

// The effects' storage is the plan's too: a run forming them sizes its
// calls with their blocks and the caller's shares and limbs, and effects
// formed by default are left out where they alone would take a call of
// one permutation beyond the memory available (asked for, they are kept
// and the run refused there).
TEST(CountedEffects, TheirStorageIsPlannedAndDefaultOnesFitTheMemory) {
  using namespace counted;
  const design_case &c = designs[0];
  const nested n = make(c.seed, c.ngrp, c.sub_per_grp, c.unit_per_sub, c.ncat,
                        c.most_records);
  eng::tallied_design d;
  ASSERT_TRUE(from_cells(n, d));
  for (null_model null : {null_model::across, null_model::acrosswithin}) {
    SCOPED_TRACE(eng::facts_of(null).name);
    eng::run_params p;
    p.null = null;
    p.nperm = 99;
    p.exact = choice::no;
    auto plan_of = [&](choice effects, double available, status &s) {
      eng::run_params q = p;
      q.effects = effects;
      q.available = available;
      eng::run_plan plan;
      eng::message msg;
      s = eng::plan_run(d, q, plan, nullptr, nullptr, nullptr, nullptr, msg);
      return plan;
    };
    status s;
    const eng::run_plan none = plan_of(choice::no, NAN, s);
    ASSERT_EQ(s, status::ok);
    const eng::run_plan with = plan_of(choice::automatic, NAN, s);
    ASSERT_EQ(s, status::ok);
    ASSERT_TRUE(with.effects_pass);
    const double cells = static_cast<double>(with.effect_levels) * d.ncat();
    // At least the caller's shares and limbs and the two 128-bit sums.
    EXPECT_GE(with.bytes - none.bytes, cells * (9 * 8 + 2 * 16));
    const double one = none.bytes - (none.nperm - 1.0) * none.bytes_per_perm;
    const double between = one + (with.bytes - none.bytes) / 2;
    const eng::run_plan left = plan_of(choice::automatic, between, s);
    ASSERT_EQ(s, status::ok);
    EXPECT_FALSE(left.effects);
    EXPECT_FALSE(left.effects_pass);
    EXPECT_EQ(left.bytes, none.bytes);
    EXPECT_EQ(left.cost_ns, none.cost_ns);
    plan_of(choice::yes, between, s);
    EXPECT_EQ(s, status::beyond_memory);
    const eng::run_plan room = plan_of(choice::automatic, with.bytes, s);
    ASSERT_EQ(s, status::ok);
    EXPECT_TRUE(room.effects_pass);
    EXPECT_GT(room.cost_ns, none.cost_ns);
  }
}
