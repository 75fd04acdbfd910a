// The engine's table of null models (engine/models.h) against the engine
// itself: the table is what the front ends read, so each fact must be the
// one the engine's code acts on; and the lookups by name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/effects.h"
#include "engine/engine.h"
#include "engine/models.h"
#include "stats/record_tables.h"
#include "stats/summary.h"
#include "records_view.h"

namespace {

namespace eng = compperm::engine;
using eng::null_model;
using eng::outcome;
using ivec = std::vector<int>;

const null_model all_models[] = {null_model::between, null_model::across,
                                 null_model::within, null_model::acrosswithin};

// Two groups, each of two subgroups of two units of two records: every
// level has its own size (2 groups, 4 subgroups, 8 units, 3 categories).
struct records {
  ivec cat = {1, 2, 3, 1, 2, 2, 3, 3, 1, 1, 2, 3, 3, 2, 1, 2};
  ivec grp = {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2};
  ivec sub = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};
  ivec unit = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8};
  int ncat = 3, ngrp = 2, nsub = 4, nunit = 8;
};

TEST(ModelTable, EntriesFollowTheEnumAndTheirNamesFindThem) {
  std::set<std::string> names;
  for (null_model m : all_models) {
    const eng::model_facts &f = eng::facts_of(m);
    EXPECT_EQ(f.id, m) << f.name;
    names.insert(f.name);
    null_model found = m == null_model::between ? null_model::within
                                                : null_model::between;
    ASSERT_TRUE(eng::model_named(f.name, found)) << f.name;
    EXPECT_EQ(found, m) << f.name;
    EXPECT_GE(f.depth, 1);
    EXPECT_LE(f.depth, 3);
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(eng::model_count));

  for (int k = 0; k < eng::method_count; ++k) {
    const auto m = static_cast<eng::method>(k);
    eng::method found = m == eng::method::records ? eng::method::tables
                                                  : eng::method::records;
    ASSERT_TRUE(eng::method_named(eng::name_of(m), found));
    EXPECT_EQ(found, m);
  }
}

TEST(ModelTable, UnknownNamesAreRefusedAndLeaveTheOutputAlone) {
  for (const char *bad : {"", "betwen", "Between", "across ", "acrosswithinx",
                          "records"}) {
    null_model m = null_model::across;
    EXPECT_FALSE(eng::model_named(bad, m)) << '"' << bad << '"';
    EXPECT_EQ(m, null_model::across) << '"' << bad << '"';
  }
  for (const char *bad : {"", "record", "table", "auto", "between"}) {
    eng::method m = eng::method::tables;
    EXPECT_FALSE(eng::method_named(bad, m)) << '"' << bad << '"';
    EXPECT_EQ(m, eng::method::tables) << '"' << bad << '"';
  }
}

// Every null model is run by the records method from records; a method
// that serves a model in no form does not serve it.
TEST(ModelTable, EveryModelRunsByRecordsFromRecords) {
  for (null_model m : all_models)
    EXPECT_TRUE(eng::serves(m, eng::method::records, eng::form::records))
        << eng::facts_of(m).name;
}

// The facts the engine's code acts on: whether it pools, which levels a
// design must have, and the level its effects are tables of.
TEST(ModelTable, FactsAreThoseTheEngineActsOn) {
  const records r;
  for (null_model m : all_models) {
    const eng::model_facts &f = eng::facts_of(m);
    SCOPED_TRACE(f.name);
    EXPECT_EQ(eng::pooled(m), f.pooled);

    compperm::design d = records_view(r);
    EXPECT_TRUE(eng::has_levels(m, d));
    d.has_unit = false;
    EXPECT_EQ(eng::has_levels(m, d), f.depth == 1);
    d.has_unit = true;
    d.has_sub = false;
    EXPECT_EQ(eng::has_levels(m, d), f.depth <= 2);

    d = records_view(r);
    const int levels = eng::effect_levels(m, d);
    const std::string level = f.level;
    EXPECT_EQ(levels, level == "group"      ? d.ngrp
                      : level == "unit"     ? d.nunit
                      : level == "subgroup" ? d.nsub
                                            : -1);
  }
}

// The records method from cells: the engine runs the units' cells for
// exactly the models the table says (the others have no worker on cells).
TEST(ModelTable, CellsAreRunForTheModelsThatSayTheyAre) {
  // The records above as cells: unit v's categories and counts.
  const ivec unit = {1, 1, 2, 2, 3, 4, 5, 6, 6, 7, 8, 8};
  const ivec cat = {1, 2, 1, 3, 2, 3, 1, 2, 3, 3, 1, 2};
  const std::vector<double> count = {1, 1, 1, 1, 2, 2, 2, 1, 1, 2, 1, 1};
  const ivec grp = {1, 1, 1, 1, 2, 2, 2, 2};
  const ivec sub = {1, 1, 2, 2, 3, 3, 4, 4};
  compperm::cells_design c;
  c.unit = unit.data();
  c.cat = cat.data();
  c.count = count.data();
  c.grp = grp.data();
  c.sub = sub.data();
  c.ncell = static_cast<int>(unit.size());
  c.ncat = 3;
  c.ngrp = 2;
  c.nsub = 4;
  c.nunit = 8;
  c.nrec = 16;
  c.has_sub = true;
  for (null_model m : all_models) {
    SCOPED_TRACE(eng::facts_of(m).name);
    double V[3], f[3], T[3];
    const bool ran = eng::observed(m, c, V, f, T) == outcome::done;
    EXPECT_EQ(ran, eng::serves(m, eng::method::records, eng::form::cells));
  }
}

// The published numbers are the ones the rules compute with.
TEST(ModelTable, PublishedNumbersAreTheRulesOwn) {
  for (double o : {1.0, 0.5, 3e7, -2.0, 1e-300}) {
    SCOPED_TRACE(o);
    EXPECT_EQ(compperm::tie_floor(o), o - eng::tie_margin * std::fabs(o));
    EXPECT_TRUE(compperm::reaches(o - eng::tie_margin * std::fabs(o), o));
  }
  for (int ncat : {1, 3, 4, 5, 8, 9, 1001}) {
    SCOPED_TRACE(ncat);
    const int stride = compperm::count_stride(ncat);
    EXPECT_EQ(stride % eng::row_padding, 0);
    EXPECT_GE(stride, ncat);
    EXPECT_LT(stride - ncat, eng::row_padding);
  }
  EXPECT_EQ(eng::seed_limit, 9007199254740992.0);
  EXPECT_EQ(eng::count_limit, 9007199254740992.0);
}

}  // namespace
