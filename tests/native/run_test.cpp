// The run of a composition test (engine/run.h): the seed's key, the plan's
// decisions (method, enumeration, effects, storage) for designs given as
// records and as counts, ranges cut anywhere adding up to the whole run,
// and the exact moments of the effects against values computed once by
// the R front end's formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/arrangements.h"
#include "engine/cost.h"
#include "engine/design.h"
#include "engine/engine.h"
#include "engine/run.h"
#include "random/enumerate.h"
#include "random/stream.h"

namespace {

namespace eng = compperm::engine;
using eng::choice;
using eng::method;
using eng::null_model;
using eng::status;
using ivec = std::vector<int>;
using dvec = std::vector<double>;

const double nan_ = std::numeric_limits<double>::quiet_NaN();
const double inf_ = std::numeric_limits<double>::infinity();

// --- designs ---------------------------------------------------------------

// Records with nested codes (sub, unit empty where the design lacks them).
struct records {
  ivec cat, grp, sub, unit;
  int ncat = 0, ngrp = 0, nsub = 0, nunit = 0;
};

// The same design in its two forms: built from the records, and from the
// cells they tally (a design without units: one unit per group, as long
// counts of the groups give it).
struct both_forms {
  eng::tallied_design rec, cel;
};

// Units' cells sorted by (unit, category), with each unit's group and
// subgroup.
struct cells {
  ivec unit, cat;
  dvec count;
  ivec grp, sub;
  int ncat = 0, ngrp = 0, nsub = 0, nunit = 0;
};

cells tally(const records &r) {
  cells c;
  const bool units = !r.unit.empty();
  c.ncat = r.ncat;
  c.ngrp = r.ngrp;
  c.nsub = r.nsub;
  c.nunit = units ? r.nunit : r.ngrp;
  c.grp.assign(c.nunit, 0);
  c.sub.assign(r.sub.empty() ? 0 : c.nunit, 0);
  std::map<std::pair<int, int>, double> n;
  for (size_t i = 0; i < r.cat.size(); ++i) {
    const int v = units ? r.unit[i] : r.grp[i];
    n[{v, r.cat[i]}] += 1;
    c.grp[v - 1] = r.grp[i];
    if (!r.sub.empty()) c.sub[v - 1] = r.sub[i];
  }
  for (const auto &e : n) {
    c.unit.push_back(e.first.first);
    c.cat.push_back(e.first.second);
    c.count.push_back(e.second);
  }
  return c;
}

bool build_cells(const cells &c, eng::tallied_design &d) {
  compperm::cells_design cd;
  cd.unit = c.unit.data();
  cd.cat = c.cat.data();
  cd.count = c.count.data();
  cd.grp = c.grp.data();
  cd.sub = c.sub.empty() ? nullptr : c.sub.data();
  cd.ncell = static_cast<int>(c.unit.size());
  cd.ncat = c.ncat;
  cd.ngrp = c.ngrp;
  cd.nsub = c.nsub;
  cd.nunit = c.nunit;
  cd.has_sub = !c.sub.empty();
  eng::fault f;
  return d.from_cells(cd, f);
}

bool build_records(const records &r, eng::tallied_design &d) {
  eng::record_codes rc;
  rc.cat = r.cat.data();
  rc.grp = r.grp.data();
  rc.sub = r.sub.empty() ? nullptr : r.sub.data();
  rc.unit = r.unit.empty() ? nullptr : r.unit.data();
  rc.nrec = static_cast<std::int64_t>(r.cat.size());
  rc.ncat = r.ncat;
  rc.ngrp = r.ngrp;
  rc.nsub = r.nsub;
  rc.nunit = r.nunit;
  rc.nested = true;
  eng::fault f;
  return d.from_records(rc, f);
}

void build(const records &r, both_forms &b) {
  ASSERT_TRUE(build_records(r, b.rec));
  ASSERT_TRUE(build_cells(tally(r), b.cel));
}

// Two groups of two subgroups of two units, 3 categories, 20 records:
// every model runs on it and every one has few arrangements (between
// 20! / (10! 10!) = 184 756, across 8! / (4! 4!) = 70, within
// (10! / (2! 3! 2! 3!))^2, acrosswithin (4! / (2! 2!))^2 = 36).
records nested_records() {
  records r;
  r.cat = {1, 2, 3, 1, 2, 2, 3, 3, 1, 1, 2, 3, 3, 2, 1, 2, 1, 1, 3, 2};
  r.grp = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  r.sub = {1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4};
  r.unit = {1, 1, 2, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6, 6, 7, 7, 8, 8, 8};
  r.ncat = 3;
  r.ngrp = 2;
  r.nsub = 4;
  r.nunit = 8;
  return r;
}

// Records of `units_per_group` units per group in `ngrp` groups, unit u
// holding `per_unit` records of categories cycling from u: a sparse table
// of units x categories.
records spread_records(int ngrp, int units_per_group, int per_unit, int ncat) {
  records r;
  r.ncat = ncat;
  r.ngrp = ngrp;
  r.nunit = ngrp * units_per_group;
  for (int u = 1; u <= r.nunit; ++u)
    for (int k = 0; k < per_unit; ++k) {
      r.cat.push_back(1 + (u * 7 + k * 13) % ncat);
      r.grp.push_back(1 + (u - 1) / units_per_group);
      r.unit.push_back(u);
    }
  return r;
}

// The same without units (between).
records between_only(records r) {
  r.sub.clear();
  r.unit.clear();
  r.nsub = r.nunit = 0;
  return r;
}

eng::run_params params(null_model null, int nperm = 999) {
  eng::run_params p;
  p.null = null;
  p.nperm = nperm;
  p.seed = 42;
  return p;
}

eng::run_params with_method(eng::run_params p, method m) {
  p.method_auto = false;
  p.m = m;
  return p;
}

struct planned {
  status s;
  eng::run_plan plan;
  std::string text;
};

planned plan_of(const eng::tallied_design &d, const eng::run_params &p) {
  planned out;
  eng::message msg;
  out.s = eng::plan_run(d, p, out.plan, nullptr, nullptr, nullptr, nullptr, msg);
  out.text = msg.text;
  return out;
}

// --- the seed's key ----------------------------------------------------------

TEST(SeedKey, WholeSeedsKeyAsTheirDecimalText) {
  // The key the seed's text gave (R's sprintf("%.0f", seed + 0)).
  struct { double seed; const char *text; } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {-1.0, "-1"},
      {42.0, "42"},
      {2147483647.0, "2147483647"},
      {0x1p53, "9007199254740992"},
      {-0x1p53, "-9007199254740992"},
      {0x1p53 - 1, "9007199254740991"},
      {-123456789012345.0, "-123456789012345"},
  };
  for (const auto &c : cases) {
    std::uint64_t key = 0;
    ASSERT_TRUE(eng::seed_key(c.seed, key)) << c.text;
    EXPECT_EQ(key, compperm::run_key(c.text)) << c.text;
  }
  // The rule pinned: the key of seed 1 as it has always been.
  std::uint64_t one = 0;
  ASSERT_TRUE(eng::seed_key(1.0, one));
  EXPECT_EQ(one, compperm::mix64(compperm::fnv1a64("1")));
}

TEST(SeedKey, RefusesWhatIsNotAWholeNumberWithinTwoToThe53) {
  const double bad[] = {0.5, -0.5, 0x1p53 + 2, -(0x1p53 + 2), 1e300, inf_, -inf_, nan_};
  for (double s : bad) {
    std::uint64_t key = 7;
    EXPECT_FALSE(eng::seed_key(s, key)) << s;
    EXPECT_EQ(key, 7u) << s;
  }
}

TEST(SeedKey, ThePlanCarriesTheKeyAndRefusesABadSeed) {
  both_forms b;
  build(nested_records(), b);
  eng::run_params p = params(null_model::across);
  p.seed = -0x1p53;
  const planned ok = plan_of(b.rec, p);
  ASSERT_EQ(ok.s, status::ok) << ok.text;
  EXPECT_EQ(ok.plan.key, compperm::run_key("-9007199254740992"));
  p.seed = 0.5;
  const planned bad = plan_of(b.rec, p);
  EXPECT_EQ(bad.s, status::bad_seed);
  EXPECT_NE(bad.text.find("'seed'"), std::string::npos) << bad.text;
}

// --- the plan's decisions -------------------------------------------------------

// One decision of a plan: status, method, enumeration and its count, the
// run's permutations, effects and their pass.
struct decision {
  const char *what;
  null_model null;
  int nperm;
  choice exact;
  int method_asked;  // -1 auto, else the method
  choice effects;
  status s;
  method m = method::records;
  bool enumerate = false;
  double arrangements = 0;
  int run_nperm = 0;
  bool effects_on = false, pass = false;
};

constexpr int AUTO = -1;
constexpr int REC = static_cast<int>(method::records);
constexpr int TAB = static_cast<int>(method::tables);
const choice A_ = choice::automatic, Y_ = choice::yes, N_ = choice::no;

void check_decisions(const eng::tallied_design &d, const char *form,
                     const decision *cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const decision &c = cases[i];
    eng::run_params p = params(c.null, c.nperm);
    p.exact = c.exact;
    p.effects = c.effects;
    if (c.method_asked != AUTO) p = with_method(p, static_cast<method>(c.method_asked));
    const planned got = plan_of(d, p);
    SCOPED_TRACE(std::string(c.what) + " (" + form + ")");
    ASSERT_EQ(got.s, c.s) << got.text;
    if (c.s != status::ok) continue;
    EXPECT_EQ(got.plan.m, c.m);
    EXPECT_EQ(got.plan.enumerate, c.enumerate);
    if (std::isnan(c.arrangements)) EXPECT_TRUE(std::isnan(got.plan.arrangements));
    else EXPECT_EQ(got.plan.arrangements, c.arrangements);
    EXPECT_EQ(got.plan.nperm, c.run_nperm);
    EXPECT_EQ(got.plan.effects, c.effects_on);
    EXPECT_EQ(got.plan.effects_pass, c.pass);
  }
}

TEST(PlanDecisions, EnumerationAndEffectsAlikeForRecordsAndCounts) {
  both_forms b;
  build(nested_records(), b);
  const double within_A = 25200.0 * 25200.0;  // (10! / (2! 3! 2! 3!))^2
  const decision cases[] = {
      // Few arrangements: enumerated under auto, by records, effects too.
      {"across auto", null_model::across, 999, A_, AUTO, A_, status::ok,
       method::records, true, 70, 70, true, true},
      {"acrosswithin auto", null_model::acrosswithin, 999, A_, AUTO, A_, status::ok,
       method::records, true, 36, 36, true, true},
      // Monte Carlo: effects under auto too, in the counting pass.
      {"across exact no", null_model::across, 999, N_, AUTO, A_, status::ok,
       method::records, false, nan_, 999, true, true},
      {"acrosswithin exact no", null_model::acrosswithin, 999, N_, AUTO, A_, status::ok,
       method::records, false, nan_, 999, true, true},
      {"across effects no", null_model::across, 999, A_, AUTO, N_, status::ok,
       method::records, true, 70, 70, false, false},
      // Between: 184 756 arrangements, beyond max(nperm, 10^4) until nperm
      // passes them; exact moments, no pass.
      {"between auto", null_model::between, 999, A_, AUTO, A_, status::ok,
       method::records, false, 184756, 999, true, false},
      {"between nperm 2e5", null_model::between, 200000, A_, AUTO, A_, status::ok,
       method::records, true, 184756, 184756, true, false},
      {"between exact yes", null_model::between, 999, Y_, AUTO, A_, status::ok,
       method::records, true, 184756, 184756, true, false},
      {"between set to tables", null_model::between, 200000, A_, TAB, A_, status::ok,
       method::tables, false, nan_, 200000, true, false},
      {"between exact by tables", null_model::between, 999, Y_, TAB, A_,
       status::exact_by_tables},
      // Within: more arrangements than INT_MAX.
      {"within auto", null_model::within, 999, A_, AUTO, A_, status::ok,
       method::records, false, within_A, 999, true, false},
      {"within exact yes", null_model::within, 999, Y_, AUTO, A_,
       status::too_many_arrangements},
      {"across tables", null_model::across, 999, A_, TAB, A_, status::method_not_served},
      {"across effects yes MC", null_model::across, 999, N_, AUTO, Y_, status::ok,
       method::records, false, nan_, 999, true, true},
  };
  check_decisions(b.rec, "records", cases, sizeof cases / sizeof cases[0]);
  check_decisions(b.cel, "cells", cases, sizeof cases / sizeof cases[0]);
}

TEST(PlanDecisions, TwoGroupsOfThreeUnitsAreEnumeratedAsCounts) {
  // A count design of three control and three treated samples: 20
  // arrangements of the units, enumerated (the front end warns from them).
  cells c;
  c.ncat = 2;
  c.ngrp = 2;
  c.nunit = 6;
  c.grp = {1, 1, 1, 2, 2, 2};
  c.unit = {1, 1, 2, 2, 3, 4, 4, 5, 6, 6};
  c.cat = {1, 2, 1, 2, 1, 1, 2, 2, 1, 2};
  c.count = {10, 3, 7, 5, 9, 2, 11, 8, 4, 6};
  eng::tallied_design d;
  ASSERT_TRUE(build_cells(c, d));
  const decision cases[] = {
      {"across", null_model::across, 999, A_, AUTO, A_, status::ok, method::records,
       true, 20, 20, true, true},
  };
  check_decisions(d, "cells", cases, 1);
}

TEST(PlanDecisions, ExactRefusalsSayWhyInTheFrontEndsWords) {
  both_forms b;
  build(nested_records(), b);
  eng::run_params p = params(null_model::between);
  p.exact = choice::yes;
  p.exact_max = 1000;
  const planned few = plan_of(b.cel, p);
  EXPECT_EQ(few.s, status::too_many_arrangements);
  EXPECT_EQ(few.text,
            "exact = TRUE: the between design has 184,756 arrangements of the records' "
            "categories, more than 1,000 (option compperm.exact.max); use exact = FALSE "
            "for a Monte Carlo test");
  // Two groups of 20 records: C(40, 20) arrangements, past INT_MAX.
  both_forms wide;
  build(between_only(spread_records(2, 2, 10, 3)), wide);
  p.exact_max = 1e12;
  const planned most = plan_of(wide.cel, p);
  EXPECT_EQ(most.s, status::too_many_arrangements);
  EXPECT_EQ(most.text,
            "exact = TRUE: the between design has 137,846,528,820 arrangements of the "
            "records' categories, more than 2,147,483,647 (the most one run can "
            "enumerate); use exact = FALSE for a Monte Carlo test");
  p.exact_max = 1.5e6 + 0.25;
  EXPECT_NE(plan_of(wide.rec, p).text.find("more than 1,500,000 (option"), std::string::npos);
  p.exact_max = 1e6;
  p.null = null_model::acrosswithin;
  p = with_method(p, method::tables);
  const planned tables = plan_of(b.rec, p);
  EXPECT_EQ(tables.s, status::method_not_served);
}

// The record's arrangements are counted from the cells: they equal the
// enumeration's own count on the records, infinity beyond 2^53 included.
TEST(PlanDecisions, ArrangementsEqualTheEnumerationsCount) {
  std::vector<records> designs = {nested_records(), spread_records(3, 4, 3, 5),
                                  spread_records(2, 2, 1, 3), spread_records(4, 10, 6, 9)};
  for (const records &r : designs)
    for (null_model null : {null_model::between, null_model::across, null_model::within}) {
      eng::tallied_design d;
      ASSERT_TRUE(build_records(r, d));
      const planned got = plan_of(d, params(null));
      ASSERT_EQ(got.s, status::ok) << got.text;
      compperm::design view;
      view.cat = r.cat.data();
      view.grp = r.grp.data();
      view.unit = r.unit.data();
      view.ncat = r.ncat;
      view.ngrp = r.ngrp;
      view.nunit = r.nunit;
      view.nrec = static_cast<int>(r.cat.size());
      view.has_unit = true;
      double A = 0;
      ASSERT_EQ(eng::arrangements(null, view, A), eng::outcome::done);
      EXPECT_EQ(got.plan.arrangements, A) << eng::facts_of(null).name;
    }
  // 4 groups of 10 units of 6 records: between has 240! / (60!)^4 > 2^53.
  eng::tallied_design big;
  ASSERT_TRUE(build_records(spread_records(4, 10, 6, 9), big));
  EXPECT_EQ(plan_of(big, params(null_model::between)).plan.arrangements, inf_);
}

// A sparse within design (200 units of 3 records over 200 categories):
// the records method is the cheaper, and auto takes it for the counts as
// for the records, which the tables method alone served before.
TEST(PlanDecisions, AutoWeighsTheRecordsMethodForCountDesigns) {
  both_forms sparse;
  build(spread_records(2, 100, 3, 200), sparse);
  // Between on 20 000 records in 6 cells: the tables are the cheaper.
  records dense;
  dense.ncat = 3;
  dense.ngrp = 2;
  for (int i = 0; i < 20000; ++i) {
    dense.cat.push_back(1 + i % 3);
    dense.grp.push_back(1 + (i / 7) % 2);
  }
  both_forms heavy;
  build(dense, heavy);
  for (const eng::tallied_design *d : {&sparse.rec, &sparse.cel}) {
    EXPECT_LT(eng::method_cost(null_model::within, method::records, *d),
              eng::method_cost(null_model::within, method::tables, *d));
    const planned got = plan_of(*d, params(null_model::within));
    ASSERT_EQ(got.s, status::ok) << got.text;
    EXPECT_EQ(got.plan.m, method::records);
  }
  for (const eng::tallied_design *d : {&heavy.rec, &heavy.cel}) {
    const planned got = plan_of(*d, params(null_model::between));
    ASSERT_EQ(got.s, status::ok) << got.text;
    EXPECT_EQ(got.plan.m, method::tables);
    EXPECT_EQ(got.plan.cost_ns, eng::method_cost(null_model::between, method::tables, *d));
  }
  // The costs are the design's: equal in both forms.
  for (null_model null : {null_model::between, null_model::within, null_model::across})
    for (method m : {method::records, method::tables}) {
      const double a = eng::method_cost(null, m, sparse.rec),
                   c = eng::method_cost(null, m, sparse.cel);
      if (std::isnan(a)) EXPECT_TRUE(std::isnan(c));
      else EXPECT_EQ(a, c) << eng::facts_of(null).name << " " << eng::name_of(m);
    }
}

// The records a count design holds may be too many for single records:
// auto then takes the tables, and method = "records" is refused.
TEST(PlanDecisions, RecordsMethodRefusedPastTheRecordsBound) {
  cells c;
  c.ncat = 2;
  c.ngrp = 2;
  c.nunit = 4;
  c.grp = {1, 1, 2, 2};
  c.unit = {1, 1, 2, 3, 3, 4};
  c.cat = {1, 2, 1, 1, 2, 2};
  c.count = {6e8, 2e8, 5e8, 4e8, 3e8, 7e8};  // 2.7e9 records
  eng::tallied_design d;
  ASSERT_TRUE(build_cells(c, d));
  for (null_model null : {null_model::between, null_model::within}) {
    SCOPED_TRACE(eng::facts_of(null).name);
    eng::run_params p = params(null);
    const planned got = plan_of(d, p);
    ASSERT_EQ(got.s, status::ok) << got.text;
    EXPECT_EQ(got.plan.m, method::tables);
    EXPECT_FALSE(got.plan.enumerate);
    const planned refused = plan_of(d, with_method(p, method::records));
    EXPECT_EQ(refused.s, status::records_too_many);
    EXPECT_NE(refused.text.find("2 700 000 000 records"), std::string::npos) << refused.text;
    EXPECT_NE(refused.text.find("2 147 483 645"), std::string::npos) << refused.text;
  }
  // Within on two groups of one unit each: a single arrangement, which
  // auto would enumerate by records; past the bound it runs by tables,
  // and exact = TRUE is refused.
  cells idle;
  idle.ncat = 2;
  idle.ngrp = 2;
  idle.nunit = 2;
  idle.grp = {1, 2};
  idle.unit = {1, 1, 2, 2};
  idle.cat = {1, 2, 1, 2};
  idle.count = {6e8, 5e8, 7e8, 4e8};
  eng::tallied_design one;
  ASSERT_TRUE(build_cells(idle, one));
  eng::run_params p = params(null_model::within);
  const planned mc = plan_of(one, p);
  ASSERT_EQ(mc.s, status::ok) << mc.text;
  EXPECT_EQ(mc.plan.arrangements, 1);
  EXPECT_FALSE(mc.plan.enumerate);
  EXPECT_EQ(mc.plan.m, method::tables);
  p.exact = choice::yes;
  EXPECT_EQ(plan_of(one, p).s, status::records_too_many);
  // Across deals the units from the cells: its records method runs.
  const planned across = plan_of(d, params(null_model::across));
  ASSERT_EQ(across.s, status::ok) << across.text;
  EXPECT_EQ(across.plan.m, method::records);
}

// Where the cheaper method's storage is beyond the bytes available and the
// other's is not, auto takes the other; where neither fits, the cheaper,
// and the plan refuses it.
TEST(PlanDecisions, AutoLeavesOutAMethodBeyondTheMemory) {
  both_forms b;
  build(spread_records(2, 100, 3, 200), b);
  for (const eng::tallied_design *d : {&b.rec, &b.cel}) {
    // The bytes of one counts call of one permutation, by each method.
    eng::run_params one = params(null_model::within, 1);
    one.exact = choice::no;
    const double by_records = plan_of(*d, with_method(one, method::records)).plan.bytes;
    const double by_tables = plan_of(*d, with_method(one, method::tables)).plan.bytes;
    ASSERT_GT(by_records, 0);
    ASSERT_GT(by_tables, 0);
    eng::run_params p = params(null_model::within);
    p.exact = choice::no;
    // Only the method whose storage fits is taken, whichever is cheaper.
    const method smaller = by_records <= by_tables ? method::records : method::tables;
    p.available = (by_records < by_tables ? by_records : by_tables);
    const planned fit = plan_of(*d, p);
    ASSERT_EQ(fit.s, status::ok) << fit.text;
    EXPECT_EQ(fit.plan.m, smaller);
    // The records are cheaper: with room for both, records.
    p.available = 1e12;
    EXPECT_EQ(plan_of(*d, p).plan.m, method::records);
    // Room for neither: refused, the message saying what was needed.
    p.available = 100;
    const planned none = plan_of(*d, p);
    EXPECT_EQ(none.s, status::beyond_memory);
    EXPECT_EQ(none.plan.m, method::records);
    EXPECT_NE(none.text.find("more than the 100 bytes of memory available"),
              std::string::npos) << none.text;
  }
}

TEST(PlanDecisions, EffectsBeyondTheCapAreRefusedWhenAskedFor) {
  // Within on 1 001 units x 1 000 categories: 1 001 000 cells of shares.
  records r = spread_records(1, 1001, 2, 1000);
  r.ngrp = 2;
  for (size_t i = 0; i < r.grp.size(); ++i) r.grp[i] = r.unit[i] <= 500 ? 1 : 2;
  both_forms b;
  build(r, b);
  for (const eng::tallied_design *d : {&b.rec, &b.cel}) {
    eng::run_params p = params(null_model::within);
    p.exact = choice::no;
    const planned quiet = plan_of(*d, p);
    ASSERT_EQ(quiet.s, status::ok) << quiet.text;
    EXPECT_FALSE(quiet.plan.effects);
    EXPECT_EQ(quiet.plan.effect_levels, 1001);
    p.effects = choice::yes;
    const planned asked = plan_of(*d, p);
    EXPECT_EQ(asked.s, status::effects_unavailable);
    EXPECT_EQ(asked.text,
              "effects = TRUE: the shares of 1 001 units x 1 000 categories are 1 001 000 "
              "cells, more than the 1 000 000 the engine forms; use effects = FALSE");
  }
}

TEST(PlanDecisions, DesignsAndArgumentsTheRunRefuses) {
  both_forms b;
  build(nested_records(), b);
  eng::run_params p = params(null_model::across, 0);
  EXPECT_EQ(plan_of(b.rec, p).s, status::bad_nperm);
  // Between records have no units: across and within cannot run on them.
  eng::tallied_design flat;
  ASSERT_TRUE(build_records(between_only(nested_records()), flat));
  EXPECT_EQ(plan_of(flat, params(null_model::between)).s, status::ok);
  EXPECT_EQ(plan_of(flat, params(null_model::within)).s, status::missing_levels);
  // One group with records: refused for the front end to word.
  records one = nested_records();
  for (int &g : one.grp) g = 1;
  for (int &u : one.unit) u = u <= 4 ? u : u - 4;
  one.sub.clear();
  one.nsub = 0;
  one.nunit = 4;
  eng::tallied_design single;
  ASSERT_TRUE(build_records(one, single));
  EXPECT_EQ(plan_of(single, params(null_model::between)).s, status::single_group);
  for (int s = 0; s < eng::status_count; ++s)
    EXPECT_STRNE(eng::status_text(static_cast<status>(s)), "unknown") << s;
}

// --- ranges ---------------------------------------------------------------------

// The outputs of a range, sized by the plan.
struct outputs {
  dvec counts, rows, work, share, limbs;
  eng::range_out out;
  outputs(int ncat, int count, const eng::run_plan &plan, bool keep) {
    if (keep) {
      rows.assign(static_cast<size_t>(count) * ncat, nan_);
      work.assign(static_cast<size_t>(count + 1) * ncat, 0);
      out.rows = rows.data();
      out.work = work.data();
    } else {
      counts.assign(ncat + 3, nan_);
      out.counts = counts.data();
    }
    if (plan.effects_pass) {
      share.assign(static_cast<size_t>(plan.effect_levels) * ncat, nan_);
      limbs.assign(8 * share.size(), nan_);
      out.share = share.data();
      out.limbs = limbs.data();
    }
  }
};

using wide = __int128;

// The sums S1, S2 of every cell from four limbs each (the last signed).
std::vector<wide> limb_sums(const dvec &limbs) {
  std::vector<wide> s(limbs.size() / 4);
  for (size_t c = 0; c < s.size(); ++c) {
    wide v = static_cast<wide>(limbs[4 * c + 3]);
    for (int i = 2; i >= 0; --i) v = v * 4294967296.0L + static_cast<wide>(limbs[4 * c + i]);
    s[c] = v;
  }
  return s;
}

// The whole run in one range and cut at `cuts`: counts and limbs add up,
// rows join, every value bit for bit.
void check_cut(const eng::tallied_design &d, const eng::run_params &p,
               const std::vector<int> &cuts) {
  eng::run_plan plan;
  eng::message msg;
  ASSERT_EQ(eng::plan_run(d, p, plan, nullptr, nullptr, nullptr, nullptr, msg), status::ok)
      << msg.text;
  const int n = plan.nperm, ncat = d.ncat();
  outputs whole(ncat, n, plan, p.keep_rows);
  ASSERT_EQ(eng::run_range(d, p, plan, 1, n, nullptr, whole.out, msg), status::ok) << msg.text;
  dvec counts(ncat + 3, 0.0), rows;
  std::vector<wide> sums;
  int from = 1;
  std::vector<int> edges = cuts;
  edges.push_back(n + 1);
  for (int to : edges) {
    const int count = to - from;
    outputs part(ncat, count, plan, p.keep_rows);
    ASSERT_EQ(eng::run_range(d, p, plan, static_cast<std::uint64_t>(from), count, nullptr,
                             part.out, msg), status::ok) << msg.text;
    if (p.keep_rows) {
      // Rows by columns: category j of the part's row i.
      for (int i = 0; i < count; ++i)
        for (int j = 0; j < ncat; ++j)
          EXPECT_EQ(part.rows[i + static_cast<size_t>(count) * j],
                    whole.rows[(from - 1 + i) + static_cast<size_t>(n) * j]);
    } else {
      for (int j = 0; j < ncat + 3; ++j) counts[j] += part.counts[j];
    }
    if (plan.effects_pass) {
      EXPECT_EQ(part.share, whole.share);
      const std::vector<wide> s = limb_sums(part.limbs);
      if (sums.empty()) sums.assign(s.size(), 0);
      for (size_t c = 0; c < s.size(); ++c) sums[c] += s[c];
    }
    from = to;
  }
  if (!p.keep_rows) {
    for (int j = 0; j < ncat + 3; ++j) {
      if (std::isnan(whole.counts[j])) EXPECT_TRUE(std::isnan(counts[j]));
      else EXPECT_EQ(counts[j], whole.counts[j]) << j;
    }
  }
  if (plan.effects_pass) {
    EXPECT_TRUE(sums == limb_sums(whole.limbs));
  }
}

TEST(Ranges, CutAnywhereTheyAddUpToTheWholeRun) {
  both_forms b;
  build(nested_records(), b);
  struct { null_model null; int m; choice exact; bool keep; choice effects; } runs[] = {
      {null_model::between, REC, N_, false, A_},
      {null_model::between, TAB, N_, false, A_},
      {null_model::between, TAB, N_, true, A_},
      {null_model::within, REC, N_, true, A_},
      {null_model::within, TAB, N_, false, A_},
      {null_model::across, REC, N_, false, Y_},
      {null_model::across, REC, A_, false, A_},   // enumerated, with the pass
      {null_model::across, REC, A_, true, A_},
      {null_model::acrosswithin, REC, N_, false, Y_},
      {null_model::acrosswithin, REC, A_, true, Y_},
  };
  const std::vector<int> cuts = {2, 3, 17, 18, 30};
  for (const eng::tallied_design *d : {&b.rec, &b.cel})
    for (const auto &r : runs) {
      SCOPED_TRACE(std::string(eng::facts_of(r.null).name) + " " +
                   eng::name_of(static_cast<method>(r.m)) + (r.keep ? " rows" : " counts") +
                   (d == &b.rec ? " records" : " cells"));
      eng::run_params p = with_method(params(r.null, 40), static_cast<method>(r.m));
      p.exact = r.exact;
      p.keep_rows = r.keep;
      p.effects = r.effects;
      check_cut(*d, p, cuts);
    }
}

// Under one seed the two forms of a design give the same counts, and the
// counts are those of the seed's text key (the draws the text gave).
TEST(Ranges, OneSeedOneResultInEitherForm) {
  both_forms b;
  build(nested_records(), b);
  for (null_model null : {null_model::between, null_model::across, null_model::within,
                          null_model::acrosswithin})
    for (method m : {method::records, method::tables}) {
      if (eng::facts_of(null).forms[static_cast<int>(m)] == eng::no_form) continue;
      eng::run_params p = with_method(params(null, 60), m);
      p.exact = choice::no;
      p.seed = 20260;
      dvec got[2];
      int k = 0;
      for (const eng::tallied_design *d : {&b.rec, &b.cel}) {
        eng::run_plan plan;
        eng::message msg;
        ASSERT_EQ(eng::plan_run(*d, p, plan, nullptr, nullptr, nullptr, nullptr, msg),
                  status::ok) << msg.text;
        EXPECT_EQ(plan.key, compperm::run_key("20260"));
        outputs o(d->ncat(), 60, plan, false);
        ASSERT_EQ(eng::run_range(*d, p, plan, 1, 60, nullptr, o.out, msg), status::ok);
        got[k++] = o.counts;
      }
      EXPECT_EQ(got[0], got[1]) << eng::facts_of(null).name << " " << eng::name_of(m);
    }
}

TEST(Ranges, RangesBeyondTheRunAreRefused) {
  both_forms b;
  build(nested_records(), b);
  eng::run_params p = params(null_model::across);
  eng::run_plan plan;
  eng::message msg;
  ASSERT_EQ(eng::plan_run(b.rec, p, plan, nullptr, nullptr, nullptr, nullptr, msg), status::ok);
  ASSERT_TRUE(plan.enumerate);
  outputs o(3, 2, plan, false);
  EXPECT_EQ(eng::run_range(b.rec, p, plan, 70, 2, nullptr, o.out, msg), status::bad_range);
  EXPECT_EQ(eng::run_range(b.rec, p, plan, 0, 1, nullptr, o.out, msg), status::bad_range);
  EXPECT_EQ(eng::run_range(b.rec, p, plan, 69, 2, nullptr, o.out, msg), status::ok);
  p.exact = choice::no;
  ASSERT_EQ(eng::plan_run(b.rec, p, plan, nullptr, nullptr, nullptr, nullptr, msg), status::ok);
  const std::uint64_t last = std::uint64_t{1} << 53;
  EXPECT_EQ(eng::run_range(b.rec, p, plan, last, 2, nullptr, o.out, msg), status::bad_range);
  EXPECT_EQ(eng::run_range(b.rec, p, plan, last - 1, 2, nullptr, o.out, msg), status::ok);
}

// --- exact moments --------------------------------------------------------------

// The moments R's formulas give (R/effects.R, exact_moments, on the same
// records), written once with sprintf("%a"): between, then within, share,
// mean, sd, z of every level and category by columns.
TEST(ExactMoments, EqualTheFrontEndsOnASmallDesign) {
  // The nested records with a fourth category in group 1 only: within,
  // its pool in group 2 is empty, sd 0 and z undefined.
  records r = nested_records();
  r.cat[0] = r.cat[2] = 4;
  r.ncat = 4;
  both_forms b;
  build(r, b);
  struct expected { null_model null; int levels; std::vector<double> share, mean, sd, z; };
  const expected cases[] = {
      {null_model::between, 2,
       {0x1.3333333333333p-2, 0x1.3333333333333p-2, 0x1.3333333333333p-2, 0x1.999999999999ap-2, 0x1.999999999999ap-3, 0x1.3333333333333p-2, 0x1.999999999999ap-3, 0x0p+0},
       {0x1.3333333333333p-2, 0x1.3333333333333p-2, 0x1.6666666666666p-2, 0x1.6666666666666p-2, 0x1p-2, 0x1p-2, 0x1.999999999999ap-4, 0x1.999999999999ap-4},
       {0x1.ae9e5d3b583ffp-4, 0x1.ae9e5d3b583ffp-4, 0x1.c033ba2f2a698p-4, 0x1.c033ba2f2a698p-4, 0x1.96e5768b4e483p-4, 0x1.96e5768b4e483p-4, 0x1.19e7f323fa254p-4, 0x1.19e7f323fa254p-4},
       {0x0p+0, 0x0p+0, -0x1.d3e73b55cf70fp-2, 0x1.d3e73b55cf718p-2, -0x1.01b375bea083p-1, 0x1.01b375bea083p-1, 0x1.73f599b3067f6p+0, -0x1.73f599b3067f6p+0}},
      {null_model::within, 8,
       {0x0p+0, 0x1.5555555555555p-2, 0x0p+0, 0x1.5555555555555p-1, 0x0p+0, 0x1.5555555555555p-2, 0x1p-1, 0x1.5555555555555p-2, 0x1p-1, 0x1.5555555555555p-2, 0x1p-1, 0x0p+0, 0x1p-1, 0x1.5555555555555p-2, 0x1p-1, 0x1.5555555555555p-2, 0x0p+0, 0x0p+0, 0x1p-1, 0x1.5555555555555p-2, 0x1p-1, 0x1.5555555555555p-2, 0x0p+0, 0x1.5555555555555p-2, 0x1p-1, 0x1.5555555555555p-2, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0},
       {0x1.3333333333333p-2, 0x1.3333333333333p-2, 0x1.3333333333333p-2, 0x1.3333333333333p-2, 0x1.3333333333333p-2, 0x1.3333333333333p-2, 0x1.3333333333333p-2, 0x1.3333333333333p-2, 0x1.3333333333333p-2, 0x1.3333333333333p-2, 0x1.3333333333333p-2, 0x1.3333333333333p-2, 0x1.999999999999ap-2, 0x1.999999999999ap-2, 0x1.999999999999ap-2, 0x1.999999999999ap-2, 0x1.999999999999ap-3, 0x1.999999999999ap-3, 0x1.999999999999ap-3, 0x1.999999999999ap-3, 0x1.3333333333333p-2, 0x1.3333333333333p-2, 0x1.3333333333333p-2, 0x1.3333333333333p-2, 0x1.999999999999ap-3, 0x1.999999999999ap-3, 0x1.999999999999ap-3, 0x1.999999999999ap-3, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0},
       {0x1.38d6509b0208ep-2, 0x1.ddddddddddddep-3, 0x1.38d6509b0208ep-2, 0x1.ddddddddddddep-3, 0x1.38d6509b0208ep-2, 0x1.ddddddddddddep-3, 0x1.38d6509b0208ep-2, 0x1.ddddddddddddep-3, 0x1.38d6509b0208ep-2, 0x1.ddddddddddddep-3, 0x1.38d6509b0208ep-2, 0x1.ddddddddddddep-3, 0x1.4e6fdf33cf031p-2, 0x1.fedc678f7baf8p-3, 0x1.4e6fdf33cf031p-2, 0x1.fedc678f7baf8p-3, 0x1.1111111111112p-2, 0x1.a11dc0cead613p-3, 0x1.1111111111112p-2, 0x1.a11dc0cead613p-3, 0x1.38d6509b0208ep-2, 0x1.ddddddddddddep-3, 0x1.38d6509b0208ep-2, 0x1.ddddddddddddep-3, 0x1.1111111111112p-2, 0x1.a11dc0cead613p-3, 0x1.1111111111112p-2, 0x1.a11dc0cead613p-3, 0x0p+0, 0x0p+0, 0x0p+0, 0x0p+0},
       {-0x1.f6c6261db0fcp-1, 0x1.2492492492491p-3, -0x1.f6c6261db0fcp-1, 0x1.9249249249249p+0, -0x1.f6c6261db0fcp-1, 0x1.2492492492491p-3, 0x1.4f2ec413cb52bp-1, 0x1.2492492492491p-3, 0x1.4f2ec413cb52bp-1, 0x1.2492492492491p-3, 0x1.4f2ec413cb52bp-1, -0x1.4924924924924p+0, 0x1.3988e1409212ep-2, -0x1.11acee560242dp-2, 0x1.3988e1409212ep-2, -0x1.11acee560242dp-2, -0x1.7ffffffffffffp-1, -0x1.f6c6261db0fcp-1, 0x1.1ffffffffffffp+0, 0x1.4f2ec413cb529p-1, 0x1.4f2ec413cb52bp-1, 0x1.2492492492491p-3, -0x1.f6c6261db0fcp-1, 0x1.2492492492491p-3, 0x1.1ffffffffffffp+0, 0x1.4f2ec413cb529p-1, -0x1.7ffffffffffffp-1, -0x1.f6c6261db0fcp-1, nan_, nan_, nan_, nan_}}
  };
  for (const eng::tallied_design *d : {&b.rec, &b.cel})
    for (const expected &e : cases) {
      const size_t n = static_cast<size_t>(e.levels) * 4;
      dvec share(n), mean(n), sd(n), z(n);
      eng::message msg;
      ASSERT_EQ(eng::exact_moments(e.null, *d, share.data(), mean.data(), sd.data(),
                                   z.data(), msg), status::ok) << msg.text;
      for (size_t c = 0; c < n; ++c) {
        SCOPED_TRACE(std::string(eng::facts_of(e.null).name) + " cell " + std::to_string(c));
        EXPECT_EQ(share[c], e.share[c]);
        EXPECT_EQ(mean[c], e.mean[c]);
        EXPECT_EQ(sd[c], e.sd[c]);
        if (std::isnan(e.z[c])) EXPECT_TRUE(std::isnan(z[c]));
        else EXPECT_EQ(z[c], e.z[c]);
      }
    }
  dvec x(8 * 4);
  eng::message msg;
  EXPECT_EQ(eng::exact_moments(null_model::across, b.rec, x.data(), x.data(), x.data(),
                               x.data(), msg), status::method_not_served);
}

}  // namespace
