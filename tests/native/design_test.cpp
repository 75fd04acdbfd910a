// The one design of a run (engine/design.h): labels nested as the R front
// end numbers them (hand cases worked through R's nest_codes, and a
// reference numbering of random designs on both paths of the nesting),
// the tally into cells, the canonical records, whose content does not
// depend on the row order or on the form the design came in, and the
// faults, each with its part and position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <climits>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/arrangements.h"
#include "engine/design.h"
#include "engine/effects.h"
#include "engine/engine.h"
#include "random/stream.h"

namespace {

using compperm::engine::fault;
using compperm::engine::nest_labels;
using compperm::engine::null_model;
using compperm::engine::part;
using compperm::engine::record_codes;
using compperm::engine::tallied_design;
using ivec = std::vector<int>;

constexpr int na = INT_MIN;  // the host's NA of an integer

// --- nesting ---------------------------------------------------------------

struct nest_case {
  const char *what;
  ivec outer, inner;
  int nouter, ninner;
  ivec want;  // as nest_codes(outer, inner) gives it in R
};

// Each want was computed by R's nest_codes on the same vectors.
const nest_case kNestCases[] = {
    // A label recurring under two groups names two units; numbered by
    // group, then label, not by first occurrence.
    {"two groups", {2, 1, 2, 1, 2}, {3, 1, 1, 2, 3}, 2, 3, {4, 1, 3, 2, 4}},
    // Subgroups of depth 3: nest_codes(g, s).
    {"subgroups", {1, 3, 3, 1, 2, 3, 1}, {2, 1, 2, 2, 1, 1, 1}, 3, 2,
     {2, 4, 5, 2, 3, 4, 1}},
    // Units in those subgroups: nest_codes(nest_codes(g, s), u).
    {"units in subgroups", {2, 4, 5, 2, 3, 4, 1}, {1, 1, 1, 2, 2, 2, 1}, 5, 2,
     {2, 5, 7, 3, 4, 6, 1}},
    // Unused labels and outer codes leave no gaps.
    {"gaps", {3, 3, 1}, {5, 2, 5}, 4, 6, {3, 2, 1}},
    {"one item", {1}, {1}, 1, 1, {1}},
};

TEST(DesignNesting, NumbersPairsAsTheFrontEndDoesOnBothPaths) {
  for (const nest_case &c : kNestCases) {
    for (double limit : {-1.0, 0.0}) {  // the table of pairs; the sorts
      const std::int64_t n = static_cast<std::int64_t>(c.outer.size());
      ivec out(c.outer.size(), -1);
      std::int64_t npair = 0;
      ASSERT_TRUE(nest_labels(c.outer.data(), c.inner.data(), n, c.nouter,
                              c.ninner, nullptr, out.data(), npair, limit));
      EXPECT_EQ(out, c.want) << c.what << " limit " << limit;
      EXPECT_EQ(npair, *std::max_element(c.want.begin(), c.want.end()))
          << c.what;
    }
  }
}

// The numbering of pairs by a set: the reference for random designs.
ivec reference_nesting(const ivec &outer, const ivec &inner) {
  std::set<std::pair<int, int>> pairs;
  for (size_t i = 0; i < outer.size(); ++i) pairs.insert({outer[i], inner[i]});
  std::map<std::pair<int, int>, int> rank;
  int k = 0;
  for (const auto &p : pairs) rank[p] = ++k;
  ivec out(outer.size());
  for (size_t i = 0; i < outer.size(); ++i) out[i] = rank[{outer[i], inner[i]}];
  return out;
}

TEST(DesignNesting, RandomDesignsOnBothPathsEqualTheReference) {
  std::mt19937 gen(11);
  // (items, outer codes, inner labels): the last is sparse enough for the
  // sorts by default.
  const int shapes[][3] = {{50, 3, 7}, {400, 20, 40}, {300, 4, 40000}};
  for (const auto &s : shapes) {
    ivec outer(s[0]), inner(s[0]);
    for (int i = 0; i < s[0]; ++i) {
      outer[i] = 1 + static_cast<int>(gen() % s[1]);
      inner[i] = 1 + static_cast<int>(gen() % s[2]);
    }
    const ivec want = reference_nesting(outer, inner);
    for (double limit : {-1.0, 0.0, 1e12}) {
      ivec out(s[0]);
      std::int64_t npair = 0;
      ASSERT_TRUE(nest_labels(outer.data(), inner.data(), s[0], s[1], s[2],
                              nullptr, out.data(), npair, limit));
      EXPECT_EQ(out, want) << s[0] << " items, limit " << limit;
    }
  }
}

// --- building ----------------------------------------------------------------

// Records as a front end holds them, with labels or nested codes.
struct records {
  ivec cat, grp, sub, unit;
  int ncat = 0, ngrp = 0, nsub = 0, nunit = 0;
  bool nested = false;

  record_codes get() const {
    record_codes r;
    r.cat = cat.data();
    r.grp = grp.data();
    r.sub = sub.empty() ? nullptr : sub.data();
    r.unit = unit.empty() ? nullptr : unit.data();
    r.nrec = static_cast<std::int64_t>(cat.size());
    r.ncat = ncat;
    r.ngrp = ngrp;
    r.nsub = nsub;
    r.nunit = nunit;
    r.nested = nested;
    return r;
  }
  // The same records in the order `order` (a permutation of 0..n-1).
  records reordered(const std::vector<size_t> &order) const {
    records out = *this;
    for (size_t i = 0; i < order.size(); ++i) {
      out.cat[i] = cat[order[i]];
      out.grp[i] = grp[order[i]];
      if (!sub.empty()) out.sub[i] = sub[order[i]];
      if (!unit.empty()) out.unit[i] = unit[order[i]];
    }
    return out;
  }
};

ivec of(const int *x, int n) { return x ? ivec(x, x + n) : ivec(); }

// The cells as vectors, for comparison.
struct cells_copy {
  ivec unit, cat, grp, sub;
  std::vector<double> count;
  int ncat, ngrp, nsub, nunit;
  std::int64_t nrec;
  bool operator==(const cells_copy &o) const {
    return unit == o.unit && cat == o.cat && grp == o.grp && sub == o.sub &&
           count == o.count && ncat == o.ncat && ngrp == o.ngrp &&
           nsub == o.nsub && nunit == o.nunit && nrec == o.nrec;
  }
};

cells_copy copy_cells(const tallied_design &t) {
  const compperm::cells_design &c = t.cells();
  return {of(c.unit, c.ncell), of(c.cat, c.ncell), of(c.grp, c.nunit),
          of(c.sub, c.has_sub ? c.nunit : 0),
          std::vector<double>(c.count, c.count + c.ncell), c.ncat, c.ngrp,
          c.nsub, c.nunit, c.nrec};
}

// The canonical records of null m as vectors (cat, grp, unit).
struct records_copy {
  ivec cat, grp, unit;
  int ncat, ngrp, nunit;
  bool operator==(const records_copy &o) const {
    return cat == o.cat && grp == o.grp && unit == o.unit && ncat == o.ncat &&
           ngrp == o.ngrp && nunit == o.nunit;
  }
};

records_copy copy_records(const tallied_design &t, null_model m) {
  const compperm::design *d = t.records(m);
  if (d == nullptr) return {};
  return {of(d->cat, d->nrec), of(d->grp, d->nrec),
          of(d->unit, d->has_unit ? d->nrec : 0), d->ncat, d->ngrp, d->nunit};
}

// Eight records of 3 category labels (label 2 of 4 unused), 2 group labels
// of 3 (label 1 unused), unit labels recurring across the groups.
records labelled() {
  records r;
  r.cat = {4, 1, 3, 4, 1, 1, 3, 4};
  r.grp = {3, 2, 3, 2, 2, 3, 3, 2};
  r.unit = {1, 2, 1, 1, 2, 2, 1, 2};
  r.ncat = 4;
  r.ngrp = 3;
  r.nunit = 2;
  return r;
}

TEST(DesignBuild, LabelsNestedAndUnusedLevelsDropped) {
  tallied_design t;
  fault f;
  ASSERT_TRUE(t.from_records(labelled().get(), f));
  // Kept: categories 1, 3, 4 (codes 1..3), groups 2, 3 (codes 1, 2).
  EXPECT_EQ(t.ncat(), 3);
  EXPECT_EQ(t.ngrp(), 2);
  EXPECT_EQ(of(t.kept_cat(), 3), (ivec{1, 3, 4}));
  EXPECT_EQ(of(t.kept_grp(), 2), (ivec{2, 3}));
  // Units: (group 1, label 1), (1, 2), (2, 1), (2, 2).
  EXPECT_EQ(t.nunit(), 4);
  EXPECT_EQ(of(t.unit_grp(), 4), (ivec{1, 1, 2, 2}));
  EXPECT_EQ(of(t.unit_label(), 4), (ivec{1, 2, 1, 2}));
  // Cells by unit, then category: unit 1 holds record 4 (cat 3); unit 2
  // records 2, 5, 8 (cats 1, 1, 3); unit 3 records 1, 3, 7 (cats 3, 2, 2);
  // unit 4 record 6 (cat 1).
  const cells_copy c = copy_cells(t);
  EXPECT_EQ(c.unit, (ivec{1, 2, 2, 3, 3, 4}));
  EXPECT_EQ(c.cat, (ivec{3, 1, 3, 2, 3, 1}));
  EXPECT_EQ(c.count, (std::vector<double>{1, 2, 1, 2, 1, 1}));
  EXPECT_EQ(t.nrec(), 8);
}

TEST(DesignBuild, SubgroupsAndUnitsNestedAsTheFrontEndDoes) {
  // The vectors of the nesting table's depth-3 cases.
  records r;
  r.grp = {1, 3, 3, 1, 2, 3, 1};
  r.sub = {2, 1, 2, 2, 1, 1, 1};
  r.unit = {1, 1, 1, 2, 2, 2, 1};
  r.cat = {1, 2, 1, 2, 1, 2, 1};
  r.ncat = 2;
  r.ngrp = 3;
  r.nsub = 2;
  r.nunit = 2;
  tallied_design t;
  fault f;
  ASSERT_TRUE(t.from_records(r.get(), f));
  EXPECT_EQ(t.nsub(), 5);
  EXPECT_EQ(t.nunit(), 7);
  // Subgroup s = (group, label): (1,1) (1,2) (2,1) (3,1) (3,2).
  EXPECT_EQ(of(t.sub_grp(), 5), (ivec{1, 1, 2, 3, 3}));
  EXPECT_EQ(of(t.sub_label(), 5), (ivec{1, 2, 1, 1, 2}));
  // Units 1..7 as R numbers them (2 5 7 3 4 6 1 for the records): unit
  // v's subgroup, group and label.
  EXPECT_EQ(of(t.unit_sub(), 7), (ivec{1, 2, 2, 3, 4, 4, 5}));
  EXPECT_EQ(of(t.unit_grp(), 7), (ivec{1, 1, 1, 2, 3, 3, 3}));
  EXPECT_EQ(of(t.unit_label(), 7), (ivec{1, 1, 2, 2, 1, 2, 1}));
  // The cells' units are those numbers: records 7, 1, 4, 5, 2, 6, 3.
  EXPECT_EQ(copy_cells(t).unit, (ivec{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(copy_cells(t).cat, (ivec{1, 1, 2, 1, 2, 2, 1}));
}

TEST(DesignBuild, ADesignWithoutUnitsHasOneUnitPerGroup) {
  records r = labelled();
  r.unit.clear();
  r.nunit = 0;
  tallied_design t;
  fault f;
  ASSERT_TRUE(t.from_records(r.get(), f));
  EXPECT_FALSE(t.has_unit());
  EXPECT_EQ(t.nunit(), 2);
  EXPECT_EQ(of(t.unit_grp(), 2), (ivec{1, 2}));
  EXPECT_EQ(copy_cells(t).unit, (ivec{1, 1, 2, 2, 2}));
  EXPECT_EQ(copy_cells(t).cat, (ivec{1, 3, 1, 2, 3}));
  EXPECT_EQ(copy_cells(t).count, (std::vector<double>{2, 2, 1, 2, 1}));
  EXPECT_EQ(t.records(null_model::within), nullptr);
  EXPECT_EQ(t.records(null_model::across), nullptr);
}

// --- canonical records ---------------------------------------------------------

TEST(DesignRecords, CanonicalOrderOfBetweenAndWithin) {
  tallied_design t;
  fault f;
  ASSERT_TRUE(t.from_records(labelled().get(), f));
  // Between: by group, then category, the units of a group merged.
  const records_copy b = copy_records(t, null_model::between);
  EXPECT_EQ(b.grp, (ivec{1, 1, 1, 1, 2, 2, 2, 2}));
  EXPECT_EQ(b.cat, (ivec{1, 1, 3, 3, 1, 2, 2, 3}));
  EXPECT_TRUE(b.unit.empty());
  // Within: by group, then unit, then category.
  const records_copy w = copy_records(t, null_model::within);
  EXPECT_EQ(w.grp, (ivec{1, 1, 1, 1, 2, 2, 2, 2}));
  EXPECT_EQ(w.unit, (ivec{1, 2, 2, 2, 3, 3, 3, 4}));
  EXPECT_EQ(w.cat, (ivec{3, 1, 1, 3, 2, 2, 3, 1}));
  EXPECT_TRUE(t.records(null_model::within)->units_by_code);
  EXPECT_EQ(t.records_bytes(null_model::between), 8.0 * 8);
  EXPECT_EQ(t.records_bytes(null_model::within), 12.0 * 8);
  EXPECT_EQ(t.records_bytes(null_model::across), 0.0);
  // Formed once: the same records on every call.
  EXPECT_EQ(t.records(null_model::between), t.records(null_model::between));
}

// Random records of `n` rows: labels of cat, grp, sub, unit drawn from
// label spaces of the given sizes.
records random_records(int n, int ncat, int ngrp, int nsub, int nunit,
                       unsigned seed) {
  std::mt19937 gen(seed);
  records r;
  r.ncat = ncat;
  r.ngrp = ngrp;
  r.nsub = nsub;
  r.nunit = nunit;
  for (int i = 0; i < n; ++i) {
    r.cat.push_back(1 + static_cast<int>(gen() % ncat));
    r.grp.push_back(1 + static_cast<int>(gen() % ngrp));
    if (nsub > 0) r.sub.push_back(1 + static_cast<int>(gen() % nsub));
    r.unit.push_back(1 + static_cast<int>(gen() % nunit));
  }
  return r;
}

TEST(DesignRecords, RowOrderChangesNeitherTheCellsNorTheRecords) {
  // Dense label spaces and sparse ones (which tally by the sorts).
  const int shapes[][5] = {{300, 5, 3, 0, 8}, {300, 6, 3, 4, 5},
                           {200, 90000, 2, 0, 30}, {200, 7, 3, 0, 70000}};
  for (const auto &s : shapes) {
    const records r = random_records(s[0], s[1], s[2], s[3], s[4], 3);
    std::vector<size_t> order(r.cat.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(8));
    const records q = r.reordered(order);
    tallied_design a, b;
    fault f;
    ASSERT_TRUE(a.from_records(r.get(), f));
    ASSERT_TRUE(b.from_records(q.get(), f));
    const std::string info = std::to_string(s[1]) + " x " + std::to_string(s[4]);
    EXPECT_TRUE(copy_cells(a) == copy_cells(b)) << info;
    for (null_model m : {null_model::between, null_model::within}) {
      ASSERT_NE(a.records(m), nullptr) << info;
      EXPECT_TRUE(copy_records(a, m) == copy_records(b, m)) << info;
    }
  }
}

// The same records with every label spread out (label l as l * k - k + 1
// of a space k times larger): the labels no record carries change nothing
// but the kept labels' codes. Small label spaces are tallied in one table,
// large ones by the passes, so this holds the two to one design.
TEST(DesignRecords, UnusedLabelsChangeNothing) {
  for (int nsub : {0, 3}) {
    const records r = random_records(300, 6, 3, nsub, 7, 9);
    const int k = 97;
    records spread = r;
    auto widen = [k](ivec &x, int &size) {
      for (int &v : x) v = v * k - k + 1;
      size *= k;
    };
    widen(spread.cat, spread.ncat);
    widen(spread.grp, spread.ngrp);
    widen(spread.unit, spread.nunit);
    if (nsub > 0) widen(spread.sub, spread.nsub);
    tallied_design a, b;
    fault f;
    ASSERT_TRUE(a.from_records(r.get(), f));
    ASSERT_TRUE(b.from_records(spread.get(), f));
    EXPECT_TRUE(copy_cells(a) == copy_cells(b)) << nsub;
    for (null_model m : {null_model::between, null_model::within})
      EXPECT_TRUE(copy_records(a, m) == copy_records(b, m)) << nsub;
    auto widened = [k](ivec x) {
      for (int &v : x) v = v * k - k + 1;
      return x;
    };
    EXPECT_EQ(of(b.kept_cat(), b.ncat()), widened(of(a.kept_cat(), a.ncat())));
    EXPECT_EQ(of(b.kept_grp(), b.ngrp()), widened(of(a.kept_grp(), a.ngrp())));
    EXPECT_EQ(of(b.unit_label(), b.nunit()), widened(of(a.unit_label(), a.nunit())));
    EXPECT_EQ(of(b.unit_sub(), nsub ? b.nunit() : 0), of(a.unit_sub(), nsub ? a.nunit() : 0));
    if (nsub > 0) {
      EXPECT_EQ(of(b.sub_label(), b.nsub()), widened(of(a.sub_label(), a.nsub())));
      EXPECT_EQ(of(b.sub_grp(), b.nsub()), of(a.sub_grp(), a.nsub()));
    }
  }
}

// Nested codes of n records, units 1..nunit in groups v % ngrp + 1, among
// ncat categories.
records nested_records(int n, int ncat, int ngrp, int nunit, unsigned seed) {
  std::mt19937 gen(seed);
  records r;
  r.ncat = ncat;
  r.ngrp = ngrp;
  r.nunit = nunit;
  r.nested = true;
  for (int i = 0; i < n; ++i) {
    const int v = 1 + static_cast<int>(gen() % nunit);
    r.unit.push_back(v);
    r.grp.push_back(v % ngrp + 1);
    r.cat.push_back(1 + static_cast<int>(gen() % ncat));
  }
  return r;
}

TEST(DesignRecords, NestedCodesTallyAsTheReferenceInAnyRowOrder) {
  // A small space of cells (the table) and a sparse one (the sorts).
  for (int ncat : {6, 90000}) {
    const records r = nested_records(400, ncat, 3, 40, 21);
    std::map<std::pair<int, int>, double> want;
    for (size_t i = 0; i < r.cat.size(); ++i) want[{r.unit[i], r.cat[i]}] += 1;
    std::vector<size_t> order(r.cat.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = order.size() - 1 - i;
    for (const records &q : {r, r.reordered(order)}) {
      tallied_design t;
      fault f;
      ASSERT_TRUE(t.from_records(q.get(), f));
      const cells_copy c = copy_cells(t);
      ASSERT_EQ(c.unit.size(), want.size()) << ncat;
      size_t k = 0;
      for (const auto &w : want) {
        EXPECT_EQ(c.unit[k], w.first.first) << ncat << " cell " << k;
        EXPECT_EQ(c.cat[k], w.first.second) << ncat << " cell " << k;
        EXPECT_EQ(c.count[k], w.second) << ncat << " cell " << k;
        ++k;
      }
      for (int v = 1; v <= 40; ++v) EXPECT_EQ(c.grp[v - 1], v % 3 + 1);
    }
  }
}

TEST(DesignRecords, TheCellsOfADesignBuildTheSameDesign) {
  for (int nsub : {0, 3}) {
    const records r = random_records(250, 6, 3, nsub, 9, 5);
    tallied_design a, b;
    fault f;
    ASSERT_TRUE(a.from_records(r.get(), f));
    ASSERT_TRUE(b.from_cells(a.cells(), f)) << static_cast<int>(f.where);
    EXPECT_TRUE(copy_cells(a) == copy_cells(b));
    for (null_model m : {null_model::between, null_model::within})
      EXPECT_TRUE(copy_records(a, m) == copy_records(b, m));
    EXPECT_EQ(b.nrec(), 250);
  }
}

// The cells a count matrix of 2 groups of units gives (M ~ g): the between
// records of its cells are those of the records cat ~ g.
TEST(DesignRecords, CountsAndTheirRecordsGiveOneBetweenDesign) {
  // Units 1, 2 in group 1, unit 3 in group 2; 3 categories.
  const ivec unit{1, 1, 2, 3, 3}, cat{1, 3, 3, 1, 2}, grp{1, 1, 2};
  const std::vector<double> count{2, 1, 4, 1, 3};
  compperm::cells_design c;
  c.unit = unit.data();
  c.cat = cat.data();
  c.count = count.data();
  c.grp = grp.data();
  c.ncell = 5;
  c.ncat = 3;
  c.ngrp = 2;
  c.nunit = 3;
  records r;  // the same records, no units, in another order
  r.cat = {3, 1, 3, 3, 1, 3, 2, 3, 1, 2, 2};
  r.grp = {1, 1, 1, 1, 1, 1, 2, 1, 2, 2, 2};
  r.ncat = 3;
  r.ngrp = 2;
  tallied_design a, b;
  fault f;
  ASSERT_TRUE(a.from_cells(c, f));
  ASSERT_TRUE(b.from_records(r.get(), f));
  EXPECT_TRUE(copy_records(a, null_model::between) ==
              copy_records(b, null_model::between));
  EXPECT_EQ(a.nrec(), 11);
}

// --- faults ----------------------------------------------------------------------

struct expected {
  part where;
  long long at;
  double value;
};

struct records_fault_case {
  const char *what;
  std::function<void(records &)> spoil;
  expected want;
};

records depth3() {
  records r;
  r.cat = {1, 2, 3, 1, 2, 3};
  r.grp = {1, 1, 1, 2, 2, 2};
  r.sub = {1, 1, 2, 3, 3, 3};
  r.unit = {1, 2, 3, 4, 5, 5};
  r.ncat = 3;
  r.ngrp = 2;
  r.nsub = 3;
  r.nunit = 5;
  return r;
}

const records_fault_case kRecordFaults[] = {
    {"no records", [](records &r) { r.cat.clear(); }, {part::nrec, -1, 0}},
    {"ncat 0", [](records &r) { r.ncat = 0; }, {part::ncat, -1, 0}},
    {"ngrp too large", [](records &r) { r.ngrp = INT_MAX; },
     {part::ngrp, -1, INT_MAX}},
    {"NA category", [](records &r) { r.cat[3] = na; }, {part::cat, 3, na}},
    {"group beyond ngrp", [](records &r) { r.grp[5] = 3; }, {part::grp, 5, 3}},
    {"categories before groups",
     [](records &r) { r.grp[1] = 0; r.cat[4] = 9; }, {part::cat, 4, 9}},
    {"unit 0", [](records &r) { r.unit[2] = 0; }, {part::unit, 2, 0}},
    {"NA subgroup", [](records &r) { r.sub[1] = na; }, {part::sub, 1, na}},
    {"subgroups without units", [](records &r) { r.unit.clear(); },
     {part::unit, -1, 0}},
    {"nested unit in two subgroups",
     [](records &r) { r.nested = true; r.unit[2] = 1; },
     {part::unit_nesting, 2, 1}},
    {"nested subgroup in two groups",
     [](records &r) { r.nested = true; r.sub[3] = 2; },
     {part::sub_nesting, 3, 2}},
};

TEST(DesignFaults, RecordsNameThePartAndTheRecord) {
  for (const records_fault_case &c : kRecordFaults) {
    records r = depth3();
    c.spoil(r);
    tallied_design t;
    fault f;
    EXPECT_FALSE(t.from_records(r.get(), f)) << c.what;
    EXPECT_EQ(f.where, c.want.where) << c.what;
    EXPECT_EQ(f.at, c.want.at) << c.what;
    EXPECT_EQ(f.value, c.want.value) << c.what;
    EXPECT_FALSE(t.ok()) << c.what;
  }
  // Nested codes that are nested build, codes as passed.
  records r = depth3();
  r.nested = true;
  tallied_design t;
  fault f;
  ASSERT_TRUE(t.from_records(r.get(), f));
  EXPECT_EQ(of(t.unit_sub(), 5), (ivec{1, 1, 2, 3, 3}));
  EXPECT_EQ(of(t.unit_grp(), 5), (ivec{1, 1, 1, 2, 2}));
  EXPECT_EQ(of(t.sub_grp(), 3), (ivec{1, 1, 2}));
}

TEST(DesignFaults, CellsNameThePartAndTheElement) {
  const ivec unit{1, 1, 2, 3}, cat{1, 2, 2, 1}, grp{1, 1, 2}, sub{1, 2, 2};
  const std::vector<double> count{1, 2, 3, 4};
  struct cells_case {
    const char *what;
    std::function<void(compperm::cells_design &, ivec &, std::vector<double> &)> spoil;
    expected want;
  } cases[] = {
      {"unordered cells", [](compperm::cells_design &, ivec &u, std::vector<double> &) { u[2] = 1; },
       {part::cell_order, 2, 1}},
      {"fractional count", [](compperm::cells_design &, ivec &, std::vector<double> &x) { x[1] = 0.5; },
       {part::cell_count, 1, 0.5}},
      {"subgroup in two groups", [](compperm::cells_design &, ivec &, std::vector<double> &) {},
       {part::sub_nesting, 2, 2}},
  };
  for (auto &c : cases) {
    ivec u = unit;
    std::vector<double> x = count;
    compperm::cells_design d;
    c.spoil(d, u, x);
    d.unit = u.data();
    d.cat = cat.data();
    d.count = x.data();
    d.grp = grp.data();
    d.sub = sub.data();
    d.has_sub = true;
    d.ncell = 4;
    d.ncat = 2;
    d.ngrp = 2;
    d.nsub = 2;
    d.nunit = 3;
    tallied_design t;
    fault f;
    EXPECT_FALSE(t.from_cells(d, f)) << c.what;
    EXPECT_EQ(f.where, c.want.where) << c.what;
    EXPECT_EQ(f.at, c.want.at) << c.what;
    EXPECT_EQ(f.value, c.want.value) << c.what;
  }
}

// --- runs ------------------------------------------------------------------------

using compperm::engine::method;
using compperm::engine::outcome;
using reals = std::vector<double>;

const null_model kNulls[] = {null_model::between, null_model::across,
                             null_model::within, null_model::acrosswithin};

// The observed values, counts and rows of permutations 3..8 of key's run,
// and the effects pass over them (records method), of one design.
struct run_values {
  reals V, f, T, counts, rows, share, limbs;
  bool operator==(const run_values &o) const {
    auto same = [](const reals &a, const reals &b) {
      return a.size() == b.size() &&
             std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) {
               return std::memcmp(&x, &y, sizeof x) == 0;
             });
    };
    return same(V, o.V) && same(f, o.f) && same(T, o.T) &&
           same(counts, o.counts) && same(rows, o.rows) &&
           same(share, o.share) && same(limbs, o.limbs);
  }
};

run_values run_of(null_model null, method m, const tallied_design &t,
                  std::uint64_t key) {
  const int ncat = t.ncat(), count = 6;
  run_values v;
  v.V.resize(ncat);
  v.f.resize(ncat);
  v.T.resize(3);
  v.counts.resize(ncat + 3);
  v.rows.resize(count * ncat);
  reals work((count + 1) * ncat);
  EXPECT_EQ(compperm::engine::observed(null, m, t, v.V.data(), v.f.data(),
                                       v.T.data()),
            outcome::done);
  EXPECT_EQ(compperm::engine::counts(null, m, t, key, 3, count, nullptr,
                                     v.counts.data()),
            outcome::done);
  EXPECT_EQ(compperm::engine::rows(null, m, t, key, 3, count, nullptr,
                                   work.data(), v.rows.data()),
            outcome::done);
  if (m == method::records) {
    const int levels = compperm::engine::effect_levels(null, t);
    v.share.resize(static_cast<size_t>(levels) * ncat);
    v.limbs.resize(8 * v.share.size());
    compperm::stream_permuter src(key, 3);
    EXPECT_EQ(compperm::engine::effects(null, t, src, count, nullptr,
                                        v.share.data(), v.limbs.data()),
              outcome::done);
  }
  return v;
}

// A design of 3 groups, 2 subgroup labels and 4 unit labels in each, among
// 5 categories, in two row orders and as the cells it tallies: one design
// to every null model and method, bit for bit, under one key.
TEST(DesignRuns, OneDesignInAnyRowOrderOrFormGivesOneRun) {
  const records r = random_records(240, 5, 3, 2, 4, 13);
  std::vector<size_t> order(r.cat.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(2));
  tallied_design a, b, c;
  fault f;
  ASSERT_TRUE(a.from_records(r.get(), f));
  ASSERT_TRUE(b.from_records(r.reordered(order).get(), f));
  ASSERT_TRUE(c.from_cells(a.cells(), f));
  const std::uint64_t key = compperm::run_key("26");
  for (null_model null : kNulls)
    for (method m : {method::records, method::tables}) {
      if (!compperm::engine::serves(null, m, compperm::engine::form::records))
        continue;
      const std::string info = std::string(compperm::engine::facts_of(null).name) +
                               " " + compperm::engine::name_of(m);
      const run_values want = run_of(null, m, a, key);
      EXPECT_TRUE(run_of(null, m, b, key) == want) << info << ": row order";
      EXPECT_TRUE(run_of(null, m, c, key) == want) << info << ": cells";
      // The permutations move something: not every count is the maximum.
      EXPECT_NE(want.counts, reals(want.counts.size(), 6.0)) << info;
    }
}

// The effects of the one design are those of the records beneath it: the
// canonical records (between, within), or the records as given for the
// models that deal units (read from the cells, not tallied again).
TEST(DesignRuns, EffectsAreThoseOfTheRecordsDealt) {
  const records r = nested_records(300, 5, 3, 12, 17);
  records sub = r;  // units 1..12 in subgroups of 2 units each
  for (int &v : sub.unit) sub.sub.push_back((v + 1) / 2);
  sub.nsub = 6;
  for (size_t i = 0; i < sub.grp.size(); ++i) sub.grp[i] = (sub.sub[i] - 1) % 3 + 1;
  compperm::design d;
  d.cat = sub.cat.data();
  d.grp = sub.grp.data();
  d.sub = sub.sub.data();
  d.unit = sub.unit.data();
  d.ncat = 5;
  d.ngrp = 3;
  d.nsub = 6;
  d.nunit = 12;
  d.nrec = 300;
  d.has_sub = d.has_unit = true;
  d.units_by_code = true;
  tallied_design t;
  fault f;
  ASSERT_TRUE(t.from_records(sub.get(), f)) << static_cast<int>(f.where);
  const std::uint64_t key = compperm::run_key("4");
  for (null_model null : kNulls) {
    const compperm::design &beneath =
        null == null_model::between || null == null_model::within ? *t.records(null) : d;
    const int levels = compperm::engine::effect_levels(null, t);
    ASSERT_EQ(levels, compperm::engine::effect_levels(null, beneath));
    reals s1(static_cast<size_t>(levels) * 5), l1(8 * s1.size()), s2 = s1, l2 = l1;
    compperm::stream_permuter a(key, 2), b(key, 2);
    ASSERT_EQ(compperm::engine::effects(null, t, a, 7, nullptr, s1.data(), l1.data()),
              outcome::done);
    ASSERT_EQ(compperm::engine::effects(null, beneath, b, 7, nullptr, s2.data(), l2.data()),
              outcome::done);
    EXPECT_EQ(s1, s2) << compperm::engine::facts_of(null).name;
    EXPECT_EQ(l1, l2) << compperm::engine::facts_of(null).name;
  }
}

// A small design enumerated: the arrangements, and their counts, are the
// design's in any row order and form.
TEST(DesignRuns, EnumerationIsTheDesignsInAnyRowOrderOrForm) {
  records r;
  r.cat = {1, 2, 1, 2, 2, 1, 1, 2, 2, 1};
  r.grp = {1, 1, 1, 1, 1, 2, 2, 2, 2, 2};
  r.sub = {1, 1, 2, 2, 2, 1, 1, 1, 2, 2};
  r.unit = {1, 2, 1, 1, 2, 1, 2, 2, 1, 1};
  r.ncat = 2;
  r.ngrp = 2;
  r.nsub = 2;
  r.nunit = 2;
  std::vector<size_t> order(r.cat.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = order.size() - 1 - i;
  tallied_design a, b, c;
  fault f;
  ASSERT_TRUE(a.from_records(r.get(), f));
  ASSERT_TRUE(b.from_records(r.reordered(order).get(), f));
  ASSERT_TRUE(c.from_cells(a.cells(), f));
  for (null_model null : kNulls) {
    double A = 0;
    ASSERT_EQ(compperm::engine::arrangements(null, a, A), outcome::done);
    const int n = static_cast<int>(A);
    reals want(5), got(5);
    ASSERT_EQ(compperm::engine::exact_counts(null, a, 1, n, nullptr, want.data()),
              outcome::done);
    for (const tallied_design *t : {&b, &c}) {
      double B = 0;
      ASSERT_EQ(compperm::engine::arrangements(null, *t, B), outcome::done);
      EXPECT_EQ(B, A);
      ASSERT_EQ(compperm::engine::exact_counts(null, *t, 1, n, nullptr, got.data()),
                outcome::done);
      EXPECT_EQ(got, want) << compperm::engine::facts_of(null).name;
    }
  }
}

}  // namespace
