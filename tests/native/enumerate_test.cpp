// Complete enumeration: the number of multiset permutations, their
// lexicographic unranking and successor, and the enumerating source's carry
// (every arrangement once, the data's own labelling among them, streams
// combined in a mixed radix; stepping from one arrangement to the next
// carries what unranking each gives, from any start and in the orders the
// workers ask, on the places of every null model). (Storage refused:
// allocation_failure_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "engine/arrangements.h"
#include "engine/places.h"
#include "random/enumerate.h"

namespace {

using ivec = std::vector<int>;

TEST(MultisetArrangements, AreTheMultinomials) {
  struct item {
    ivec c;  // slot 0 unused
    double want;
  };
  const std::vector<item> cases = {
      {{0, 4, 4}, 70},         {{0, 3, 3, 3}, 1680},   {{0, 1}, 1},
      {{0}, 1},                {{0, 2, 1, 1}, 12},     {{0, 10, 10}, 184756},
      {{0, 30, 30}, 118264581564861424.0}};
  for (const item &x : cases) {
    const int L = static_cast<int>(x.c.size()) - 1;
    const double got = compperm::multiset_arrangements(x.c.data(), L);
    if (x.want > compperm::max_arrangements)
      EXPECT_TRUE(std::isinf(got));
    else
      EXPECT_EQ(got, x.want) << "L " << L;
  }
}

TEST(MultisetUnrank, GivesEverySequenceOnceInLexicographicOrder) {
  ivec c = {0, 2, 1, 2};  // labels 1, 1, 2, 3, 3
  const double A = compperm::multiset_arrangements(c.data(), 3);
  ASSERT_EQ(A, 30);
  std::vector<ivec> seen;
  for (std::uint64_t r = 0; r < 30; ++r) {
    ivec M(6, 0);
    compperm::multiset_unrank(r, A, c.data(), 3, 5, M.data());
    EXPECT_EQ(c, (ivec{0, 2, 1, 2})) << "multiplicities restored";
    ivec sorted(M.begin() + 1, M.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (ivec{1, 1, 2, 3, 3}));
    seen.push_back(M);
  }
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(std::set<ivec>(seen.begin(), seen.end()).size(), 30u);
}

// From rank 0, each successor is the sequence of the next rank, the first
// position that changed is where it first differs, and the last rank's
// successor is rank 0 again: multisets with repeated labels, all labels
// distinct, a single label and a single position.
TEST(MultisetSuccessor, StepsThroughTheUnrankedSequenceAndWraps) {
  const std::vector<ivec> multiplicities = {
      {0, 2, 1, 2}, {0, 1, 1, 1, 1}, {0, 3, 3}, {0, 1, 4, 1}, {0, 5}, {0, 1}};
  for (ivec c : multiplicities) {
    const int L = static_cast<int>(c.size()) - 1;
    int n = 0;
    for (int l = 1; l <= L; ++l) n += c[l];
    const double A = compperm::multiset_arrangements(c.data(), L);
    const auto rank = [&](std::uint64_t r) {
      ivec M(n + 1, 0);
      compperm::multiset_unrank(r, A, c.data(), L, n, M.data());
      return M;
    };
    ivec M = rank(0);
    for (std::uint64_t r = 1; r <= static_cast<std::uint64_t>(A); ++r) {
      const ivec before = M;
      const int from = compperm::multiset_successor(M.data(), n);
      const ivec want = rank(r % static_cast<std::uint64_t>(A));
      ASSERT_EQ(M, want) << "rank " << r << " of " << A << ", " << L << " labels";
      int differs = 1;
      while (differs < n && before[differs] == M[differs]) ++differs;
      if (A > 1) {
        EXPECT_EQ(from, differs) << "rank " << r;
      }
      EXPECT_TRUE(std::equal(before.begin() + 1, before.begin() + from, M.begin() + 1));
    }
  }
}

// Stream 0: positions labelled 5, 7, 5, 5, 7 (10 arrangements); stream 1:
// labels 0, 0, 1 (3 arrangements): 30 in all.
TEST(EnumeratingPermuter, CarriesEveryArrangementOnceInMixedRadix) {
  const ivec start = {0, 5, 8};
  const ivec labels = {5, 7, 5, 5, 7, 0, 0, 1};
  compperm::enumerating_permuter src(2, start.data(), labels.data(), 7, 1);
  ASSERT_TRUE(src.ok());
  EXPECT_EQ(src.arrangements(), 30);
  std::set<std::pair<ivec, ivec>> seen;
  bool identity = false;
  for (int k = 1; k <= 30; ++k) {
    ivec a = {0, 1, 2, 3, 4, 5}, b = {0, 1, 2, 3};
    src.carry(5, a.data(), k, 0, nullptr);
    src.carry(3, b.data(), k, 1, nullptr);
    // Each a permutation; what matters is which items share a label.
    ivec la(6), lb(4);
    for (int v = 1; v <= 5; ++v) la[a[v]] = labels[v - 1];
    for (int v = 1; v <= 3; ++v) lb[b[v]] = labels[5 + v - 1];
    seen.insert({la, lb});
    identity = identity || (a == ivec{0, 1, 2, 3, 4, 5} && b == ivec{0, 1, 2, 3});
    // Stream 0's digit is the low one: it changes with every k.
    compperm::enumerating_permuter again(2, start.data(), labels.data(), 7, k);
    ivec c = {0, 1, 2, 3, 4, 5};
    again.carry(5, c.data(), 1, 0, nullptr);
    EXPECT_EQ(c, a) << "arrangement " << k << " from first = k";
  }
  EXPECT_EQ(seen.size(), 30u);
  EXPECT_TRUE(identity) << "the data's own labelling is one of them";
}

// What permutation k of stream g is, by unranking alone: a source started
// at that arrangement (first = first + k - 1) carries its k = 1 first.
ivec unranked(int nstream, const ivec &start, const ivec &labels, int maxlabel,
              std::uint64_t first, int g) {
  compperm::enumerating_permuter fresh(nstream, start.data(), labels.data(),
                                       maxlabel, first);
  const int n = start[g + 1] - start[g];
  ivec a(n + 1);
  for (int v = 0; v <= n; ++v) a[v] = v;
  fresh.carry(n, a.data(), 1, g, nullptr);
  return a;
}

// One source from `first`, asked for k = 1..count in either order the
// workers use: by stream, every k of stream 0, then of stream 1, ... (the
// nested workers), or by permutation, every stream of k = 1, then of k = 2,
// ... (the effects pass); each carry must equal its unranking. Every
// carry starts from the identity, as the workers' do.
void expect_steps_unrank(int nstream, const ivec &start, const ivec &labels,
                         int maxlabel, std::uint64_t first, int count,
                         bool by_stream, const char *what) {
  compperm::enumerating_permuter src(nstream, start.data(), labels.data(),
                                     maxlabel, first);
  ASSERT_TRUE(src.ok());
  const auto one = [&](int k, int g) {
    const int n = start[g + 1] - start[g];
    ivec a(n + 1);
    for (int v = 0; v <= n; ++v) a[v] = v;
    src.carry(n, a.data(), k, g, nullptr);
    ASSERT_EQ(a, unranked(nstream, start, labels, maxlabel, first + k - 1, g))
        << what << ": first " << first << ", k " << k << ", stream " << g
        << (by_stream ? " (by stream)" : " (by permutation)");
  };
  if (by_stream) {
    for (int g = 0; g < nstream; ++g)
      for (int k = 1; k <= count; ++k) one(k, g);
  } else {
    for (int k = 1; k <= count; ++k)
      for (int g = 0; g < nstream; ++g) one(k, g);
  }
}

// Every start, every rank after it, both orders: stream 0 of 10 arrangements
// (the low digit), stream 1 of 3 (stepping once every 10 ranks).
TEST(EnumeratingPermuter, SteppingCarriesTheUnrankedArrangementFromEveryStart) {
  const ivec start = {0, 5, 8};
  const ivec labels = {5, 7, 5, 5, 7, 0, 0, 1};
  for (std::uint64_t first = 1; first <= 30; ++first)
    for (bool by_stream : {true, false})
      expect_steps_unrank(2, start, labels, 7, first, static_cast<int>(31 - first),
                          by_stream, "two streams");
}

// A rank asked again carries the same arrangement; one that skips ahead
// or goes back is unranked afresh.
TEST(EnumeratingPermuter, RanksOutOfTurnCarryTheirOwnArrangement) {
  const ivec start = {0, 5, 8};
  const ivec labels = {5, 7, 5, 5, 7, 0, 0, 1};
  compperm::enumerating_permuter src(2, start.data(), labels.data(), 7, 1);
  ASSERT_TRUE(src.ok());
  for (int k : {1, 2, 2, 3, 9, 10, 11, 4, 30, 1, 12, 13}) {
    ivec a = {0, 1, 2, 3, 4, 5};
    src.carry(5, a.data(), k, 0, nullptr);
    EXPECT_EQ(a, unranked(2, start, labels, 7, k, 0)) << "k " << k;
    ivec b = {0, 1, 2, 3};
    src.carry(3, b.data(), k, 1, nullptr);
    EXPECT_EQ(b, unranked(2, start, labels, 7, k, 1)) << "k " << k;
  }
}

// Small designs of every null model (records; units of one or two records),
// whose places the engine enumerates:
//   between       7 records in groups 1, 2, 1, 3, 2, 1, 1 (105 arrangements);
//   across        6 units in groups 1, 2, 1, 2, 2, 1 (20);
//   within        group 1's records in units 1, 1, 2, 3, 2 (30), group 2's
//                 in units 4, 5, 5 (3): 90;
//   acrosswithin  group 1's units 1..4 in subgroups 1, 2, 1, 2 (6), group
//                 2's units 5..7 in subgroups 3, 3, 4 (3): 18.
struct small_design {
  ivec cat, grp, sub, unit;
  compperm::design d;
};

small_design design_for(compperm::engine::null_model null) {
  using compperm::engine::null_model;
  small_design s;
  compperm::design &d = s.d;
  if (null == null_model::between) {
    s.grp = {1, 2, 1, 3, 2, 1, 1};
    d.ngrp = 3;
  } else if (null == null_model::across) {
    s.unit = {1, 2, 2, 3, 4, 5, 6, 6};
    const ivec ug = {1, 2, 1, 2, 2, 1};
    for (int u : s.unit) s.grp.push_back(ug[u - 1]);
    d.ngrp = 2;
    d.nunit = 6;
  } else if (null == null_model::within) {
    s.unit = {1, 1, 2, 3, 2, 4, 5, 5};
    s.grp = {1, 1, 1, 1, 1, 2, 2, 2};
    d.ngrp = 2;
    d.nunit = 5;
  } else {
    s.unit = {1, 2, 2, 3, 4, 5, 6, 7, 7};
    const ivec ug = {1, 1, 1, 1, 2, 2, 2}, us = {1, 2, 1, 2, 3, 3, 4};
    for (int u : s.unit) {
      s.grp.push_back(ug[u - 1]);
      s.sub.push_back(us[u - 1]);
    }
    d.ngrp = 2;
    d.nsub = 4;
    d.nunit = 7;
  }
  for (size_t r = 0; r < s.grp.size(); ++r) s.cat.push_back(1 + static_cast<int>(r * 5 % 3));
  d.ncat = 3;
  d.nrec = static_cast<int>(s.grp.size());
  d.cat = s.cat.data();
  d.grp = s.grp.data();
  d.has_unit = !s.unit.empty();
  d.unit = d.has_unit ? s.unit.data() : nullptr;
  d.has_sub = !s.sub.empty();
  d.sub = d.has_sub ? s.sub.data() : nullptr;
  return s;
}

// On the places of every null model, from every start, both orders.
TEST(EnumeratingPermuter, SteppingCarriesTheUnrankedArrangementOfEveryNullModel) {
  using compperm::engine::null_model;
  const std::vector<std::pair<null_model, double>> models = {
      {null_model::between, 105}, {null_model::across, 20},
      {null_model::within, 90}, {null_model::acrosswithin, 18}};
  for (const auto &m : models) {
    const small_design s = design_for(m.first);
    const compperm::engine::places p(m.first, s.d);
    ASSERT_TRUE(p.ok());
    const ivec start(p.start_of(), p.start_of() + p.nstream + 1);
    const ivec labels(p.labels_of(), p.labels_of() + start[p.nstream]);
    compperm::enumerating_permuter src(p.nstream, start.data(), labels.data(),
                                       p.maxlabel, 1);
    ASSERT_EQ(src.arrangements(), m.second) << static_cast<int>(m.first);
    const int A = static_cast<int>(m.second);
    for (int first = 1; first <= A; ++first)
      for (bool by_stream : {true, false})
        expect_steps_unrank(p.nstream, start, labels, p.maxlabel, first,
                            A - first + 1, by_stream, "null model");
  }
}

// The engine's rows of a whole enumeration are, row for row, those of the
// same arrangements asked for one range at a time (each unranked at its
// start), and its counts their sums: the order of the arrangements, hence
// of kept rows, is the unranking's.
TEST(EnumeratingPermuter, EngineRowsOfOneRangeAreThoseOfSingleArrangements) {
  using compperm::engine::null_model;
  using compperm::engine::outcome;
  for (null_model null : {null_model::between, null_model::across,
                          null_model::within, null_model::acrosswithin}) {
    const small_design s = design_for(null);
    double A = 0;
    ASSERT_EQ(compperm::engine::arrangements(null, s.d, A), outcome::done);
    const int n = static_cast<int>(A), ncat = s.d.ncat;
    std::vector<double> work((n + 1) * ncat), rows(n * ncat);
    ASSERT_EQ(compperm::engine::exact_rows(null, s.d, 1, n, nullptr, work.data(),
                                           rows.data()),
              outcome::done);
    std::vector<double> counts(ncat + 3), sums(ncat + 3, 0.0);
    ASSERT_EQ(compperm::engine::exact_counts(null, s.d, 1, n, nullptr, counts.data()),
              outcome::done);
    for (int k = 1; k <= n; ++k) {
      std::vector<double> one(ncat), w(2 * ncat), c(ncat + 3);
      ASSERT_EQ(compperm::engine::exact_rows(null, s.d, k, 1, nullptr, w.data(),
                                             one.data()),
                outcome::done);
      for (int j = 0; j < ncat; ++j)
        ASSERT_EQ(std::memcmp(&one[j], &rows[static_cast<size_t>(j) * n + k - 1],
                              sizeof(double)),
                  0)
            << "model " << static_cast<int>(null) << ", arrangement " << k;
      ASSERT_EQ(compperm::engine::exact_counts(null, s.d, k, 1, nullptr, c.data()),
                outcome::done);
      for (int j = 0; j < ncat + 3; ++j) sums[j] += c[j];
    }
    for (int j = 0; j < ncat + 3; ++j)
      if (!std::isnan(sums[j])) {
        EXPECT_EQ(counts[j], sums[j]) << "position " << j;
      }
  }
}

TEST(EnumeratingPermuter, MoreThan2To53ArrangementsCarryNothing) {
  ivec labels(64);
  for (int i = 0; i < 64; ++i) labels[i] = i % 2;
  const ivec start = {0, 64};
  compperm::enumerating_permuter src(1, start.data(), labels.data(), 1, 1);
  ASSERT_TRUE(src.ok());
  EXPECT_TRUE(std::isinf(src.arrangements()));
}

}  // namespace
