// The checks of a design, one per form (engine/check.h): a table of faulty
// records designs and of faulty cells designs, each with the part, the
// element and the value the check must name, the first fault when there
// are several.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "engine/check.h"

namespace {

using compperm::engine::check_cells;
using compperm::engine::check_records;
using compperm::engine::fault;
using compperm::engine::part;
using ivec = std::vector<int>;

// As the lowest int it lies below the valid codes, which start at 1, and it converts to double
// exactly, so a case can compare it with the reported value.
constexpr int na = INT_MIN;  // the host's NA of an integer

// Six records of 3 categories in 4 units in 3 subgroups in 2 groups.
struct records {
  // Parallel vectors: element i of each belongs to record i. Codes count from 1 while the index a
  // check reports counts from 0, so cat[3] = 4 is expected as element 3, value 4.
  ivec cat{1, 2, 3, 1, 2, 3}, grp{1, 1, 1, 2, 2, 2}, sub{1, 1, 2, 3, 3, 3},
      unit{1, 2, 2, 3, 4, 4};
  // Kept apart from the vector lengths, so that a case can spoil a size and leave the codes alone.
  // An nrec above 6 would let a check read past the vectors.
  int ncat = 3, ngrp = 2, nsub = 3, nunit = 4, nrec = 6, npermut = 9;
  bool has_sub = true, has_unit = true;

  // The design borrows the vectors of this object: it must not outlive it, and a vector resized
  // afterwards leaves its pointer dangling. An absent level becomes a null pointer and size 0, so
  // a spoiled nsub of -1 never reaches the design once has_sub is false.
  compperm::design get() const {
    compperm::design d;
    d.cat = cat.data();
    d.grp = grp.data();
    d.sub = has_sub ? sub.data() : nullptr;
    d.unit = has_unit ? unit.data() : nullptr;
    d.ncat = ncat;
    d.ngrp = ngrp;
    d.nsub = has_sub ? nsub : 0;
    d.nunit = has_unit ? nunit : 0;
    d.nrec = nrec;
    d.npermut = npermut;
    d.has_sub = has_sub;
    d.has_unit = has_unit;
    return d;
  }
};

// What a case expects of the check.
struct expected {
  part where;
  // Index from 0 of the record, unit or cell at fault, or -1 when a size is at fault or nothing
  // is.
  long long at;
  // A double, because it has to hold integer codes, counts such as 2.5 and totals beyond the range
  // of int.
  double value;
  // The number of levels a bad code was held against, 3 for a category above ncat = 3; 0 for
  // faults that are not about a code.
  int size;
};

struct records_case {
  const char *what;
  // Changes a sound design in place. A case that spoils two things pins which of them is reported
  // first.
  std::function<void(records &)> spoil;
  expected want;
};

TEST(CheckRecords, NamesThePartTheElementAndTheValueOfTheFirstFault) {
  // With two more slots this would be INT_MAX + 1, which an int cannot hold.
  const double big = INT_MAX - 1;
  const std::vector<records_case> cases = {
      {"sound", [](records &) {}, {part::none, -1, 0, 0}},
      {"npermut NA", [](records &r) { r.npermut = na; }, {part::npermut, -1, na, 0}},
      {"no record", [](records &r) { r.nrec = 0; }, {part::nrec, -1, 0, 0}},
      {"negative nrec", [](records &r) { r.nrec = -2; }, {part::nrec, -1, -2, 0}},
      {"no category", [](records &r) { r.ncat = 0; }, {part::ncat, -1, 0, 0}},
      // A table indexed by code 0..ncat + 1 needs ncat + 2 slots: the
      // categories have the limit of every other level.
      {"ncat past the limit", [](records &r) { r.ncat = INT_MAX - 1; },
       {part::ncat, -1, big, 0}},
      {"ngrp past the limit", [](records &r) { r.ngrp = INT_MAX - 1; },
       {part::ngrp, -1, big, 0}},
      {"no unit", [](records &r) { r.nunit = 0; }, {part::nunit, -1, 0, 0}},
      {"negative nsub", [](records &r) { r.nsub = -3; }, {part::nsub, -1, -3, 0}},
      {"sizes before codes",
       [](records &r) { r.cat[0] = 7; r.nsub = 0; }, {part::nsub, -1, 0, 0}},
      {"category above", [](records &r) { r.cat[3] = 4; }, {part::cat, 3, 4, 3}},
      {"category NA", [](records &r) { r.cat[0] = na; }, {part::cat, 0, na, 3}},
      {"group 0", [](records &r) { r.grp[5] = 0; }, {part::grp, 5, 0, 2}},
      {"unit above", [](records &r) { r.unit[2] = 5; }, {part::unit, 2, 5, 4}},
      {"subgroup NA", [](records &r) { r.sub[4] = na; }, {part::sub, 4, na, 3}},
      {"first bad code of a level", [](records &r) { r.grp[2] = 3; r.grp[4] = -1; },
       {part::grp, 2, 3, 2}},
      {"categories before groups", [](records &r) { r.grp[1] = 0; r.cat[4] = 9; },
       {part::cat, 4, 9, 3}},
      {"units before subgroups", [](records &r) { r.sub[0] = 0; r.unit[5] = 0; },
       {part::unit, 5, 0, 4}},
      // A level the design lacks is not read: between has no units.
      {"no units, no unit check",
       [](records &r) { r.has_unit = r.has_sub = false; r.nunit = r.nsub = -1; },
       {part::none, -1, 0, 0}},
  };
  for (const records_case &c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so no spoiling carries over. The spoiling must come before get(),
    // which copies the sizes and takes the pointers as they are then.
    records r;
    c.spoil(r);
    fault f;
    const bool ok = check_records(r.get(), f);
    EXPECT_EQ(ok, c.want.where == part::none);
    EXPECT_EQ(f.where, c.want.where);
    EXPECT_EQ(f.at, c.want.at);
    EXPECT_EQ(f.value, c.want.value);
    EXPECT_EQ(f.size, c.want.size);
  }
}

TEST(CheckRecords, SizesAloneReadNoCode) {
  records r;
  compperm::design d = r.get();
  // has_sub and has_unit stay true and the sizes stay sound, so nothing but the missing codes
  // differs from a valid design.
  d.cat = d.grp = d.sub = d.unit = nullptr;  // a read would crash
  fault f;
  EXPECT_TRUE(compperm::engine::check_record_sizes(d, f));
  d.ngrp = 0;
  EXPECT_FALSE(compperm::engine::check_record_sizes(d, f));
  EXPECT_EQ(f.where, part::ngrp);
}

// Six cells of 4 units (3 categories) in 3 subgroups in 2 groups:
// 14 records.
struct cells {
  // One element per cell, ordered by unit and, within a unit, by strictly rising category: unit 1
  // has categories 1 and 3, unit 3 has 1 and 2.
  ivec unit{1, 1, 2, 3, 3, 4}, cat{1, 3, 2, 1, 2, 3};
  std::vector<double> count{2, 1, 5, 1, 3, 2};
  // Indexed by unit, not by cell: four elements, so a bad group is reported at the unit's index,
  // grp[3] being that of unit 4.
  ivec grp{1, 1, 2, 2}, sub{1, 2, 3, 3};
  int ncat = 3, ngrp = 2, nsub = 3, nunit = 4, npermut = 9;
  bool has_sub = true;

  // Pointers are borrowed as in records::get(). The cell count follows unit alone, so a case that
  // changes the number of cells must resize cat and count too. nrec is not set here.
  compperm::cells_design get() const {
    compperm::cells_design d;
    d.unit = unit.data();
    d.cat = cat.data();
    d.count = count.data();
    d.grp = grp.data();
    d.sub = has_sub ? sub.data() : nullptr;
    d.ncell = static_cast<int>(unit.size());
    d.ncat = ncat;
    d.ngrp = ngrp;
    d.nsub = has_sub ? nsub : 0;
    d.nunit = nunit;
    d.npermut = npermut;
    d.has_sub = has_sub;
    return d;
  }
};

struct cells_case {
  const char *what;
  std::function<void(cells &)> spoil;
  expected want;
};

TEST(CheckCells, NamesThePartTheElementAndTheValueOfTheFirstFault) {
  // 2^53: from here on a double no longer holds every whole number, so a running total could
  // silently drop a record.
  const double two53 = 9007199254740992.0;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // For cell_order the expected value is the unit of the cell, not its category: cat[4] = 1
  // repeats category 1 in unit 3, and 3 is expected. Totals are reported at the cell where the
  // running sum reaches the limit: 2 + 1 + 5 + 2^52 is still below it at cell 3, and the next 2^52
  // gives 2^53 + 8 at cell 4.
  const std::vector<cells_case> cases = {
      {"sound", [](cells &) {}, {part::none, -1, 0, 0}},
      {"npermut NA", [](cells &c) { c.npermut = na; }, {part::npermut, -1, na, 0}},
      {"no category", [](cells &c) { c.ncat = 0; }, {part::ncat, -1, 0, 0}},
      {"ngrp past the limit", [](cells &c) { c.ngrp = INT_MAX - 1; },
       {part::ngrp, -1, INT_MAX - 1.0, 0}},
      {"no unit", [](cells &c) { c.nunit = -1; }, {part::nunit, -1, -1, 0}},
      {"no subgroup", [](cells &c) { c.nsub = 0; }, {part::nsub, -1, 0, 0}},
      {"no cell",
       [](cells &c) { c.unit.clear(); c.cat.clear(); c.count.clear(); },
       {part::ncell, -1, 0, 0}},
      {"cell's unit above", [](cells &c) { c.unit[5] = 5; }, {part::unit, 5, 5, 4}},
      {"cell's category NA", [](cells &c) { c.cat[1] = na; }, {part::cat, 1, na, 3}},
      {"unit's group above", [](cells &c) { c.grp[3] = 3; }, {part::grp, 3, 3, 2}},
      {"unit's subgroup 0", [](cells &c) { c.sub[0] = 0; }, {part::sub, 0, 0, 3}},
      {"codes before order", [](cells &c) { c.unit[1] = 3; c.cat[4] = 0; },
       {part::cat, 4, 0, 3}},
      {"units out of order", [](cells &c) { c.unit[2] = 1; c.unit[1] = 2; },
       {part::cell_order, 2, 1, 0}},
      {"categories out of order", [](cells &c) { c.cat[4] = 1; },
       {part::cell_order, 4, 3, 0}},
      {"a cell twice", [](cells &c) { c.cat[1] = 1; }, {part::cell_order, 1, 1, 0}},
      {"count not whole", [](cells &c) { c.count[2] = 2.5; },
       {part::cell_count, 2, 2.5, 0}},
      {"count 0", [](cells &c) { c.count[0] = 0; }, {part::cell_count, 0, 0, 0}},
      {"count 2^53", [&](cells &c) { c.count[3] = two53; },
       {part::cell_count, 3, two53, 0}},
      {"order before count", [](cells &c) { c.count[2] = -1; c.cat[1] = 1; },
       {part::cell_order, 1, 1, 0}},
      // 2^53 - 1 + 1 is 2^53: not below it, and exact, so the check sees
      // it.
      {"total reaches 2^53",
       [&](cells &c) { c.count[0] = two53 - 1; c.count[1] = 1; },
       {part::cell_total, 1, two53, 0}},
      {"total past 2^53",
       [&](cells &c) { c.count[3] = two53 / 2; c.count[4] = two53 / 2; },
       {part::cell_total, 4, two53 + 8, 0}},
      {"no subgroups, no subgroup check",
       [](cells &c) { c.has_sub = false; c.nsub = -1; }, {part::none, -1, 0, 0}},
  };
  for (const cells_case &c : cases) {
    SCOPED_TRACE(c.what);
    cells x;
    c.spoil(x);
    // A named variable, because the check stores the number of records in it, which is read below.
    compperm::cells_design d = x.get();
    fault f;
    const bool ok = check_cells(d, f);
    EXPECT_EQ(ok, c.want.where == part::none);
    EXPECT_EQ(f.where, c.want.where);
    EXPECT_EQ(f.at, c.want.at);
    EXPECT_EQ(f.value, c.want.value);
    EXPECT_EQ(f.size, c.want.size);
    if (ok) {
      // The sum of the counts, 2 + 1 + 5 + 1 + 3 + 2.
      EXPECT_EQ(d.nrec, 14);
    }
  }
  // A count that is no number at all.
  cells x;
  // Kept out of the table because NaN is unequal to itself, so comparing the reported value with
  // EXPECT_EQ would fail even when it is right. Comparisons such as count < 1 are also false for
  // NaN, so a range test alone can miss it.
  x.count[4] = nan;
  compperm::cells_design d = x.get();
  fault f;
  EXPECT_FALSE(check_cells(d, f));
  EXPECT_EQ(f.where, part::cell_count);
  EXPECT_EQ(f.at, 4);
}

}  // namespace
