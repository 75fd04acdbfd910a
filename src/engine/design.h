// The one design of a run, built and checked once, from the records' codes,
// from the units' cells or from a table of counts as a front end holds it,
// and held as the units' cells: the unit x category counts
// (stats/unit_cells.h) that across, across-within and the tables method
// read. The records that the between and within records
// method deals are formed from the cells on demand, once, in one canonical
// order, so that the row order of the input never changes a seeded result.
//
// Numbering. With labels (record_codes::nested false) a subgroup is a pair
// (group, subgroup label) and a unit a pair (outer, unit label), outer its
// subgroup where the design has subgroups, else its group; the pairs that
// occur are numbered 1, 2, ... in the order of their outer code, then of
// their label code, as the R front end numbers them (a label that recurs
// under two groups names two units). Categories and groups that no record
// carries are dropped, the others renumbered in order (kept_cat, kept_grp
// give their codes as passed). With codes already nested (nested true),
// every code is taken as passed and a unit's group (and subgroup) is that
// of its last record, as at the .C boundary.
//
// Canonical records (records()): between, by group, then category (the
// units of a group merged: a count design M ~ g and the records cat ~ g it
// tallies are one design); within, by group, then unit, then category.
// across and acrosswithin deal whole units from the cells and never expand.
#ifndef COMPPERM_ENGINE_DESIGN_H
#define COMPPERM_ENGINE_DESIGN_H

#include <cstdint>

#include "check.h"
#include "models.h"
#include "../stats/design.h"
#include "../stats/unit_cells.h"

namespace compperm {
namespace engine {

// The records of a design as a front end holds them: record r = 0..nrec-1
// has category cat[r] in 1..ncat, group grp[r] in 1..ngrp and, where the
// design has those levels (sub, unit not null), subgroup sub[r] in 1..nsub
// and unit unit[r] in 1..nunit. With nested false, sub and unit are label
// codes (the levels of the variables, not yet nested in the groups); with
// nested true they are codes nested already. The codes are read in place
// and only while the design is built. A subgroup without units is refused
// (part::unit at -1): the subgroups' null model deals units.
struct record_codes {
  const int *cat = nullptr;
  const int *grp = nullptr;
  const int *sub = nullptr;
  const int *unit = nullptr;
  std::int64_t nrec = 0;
  int ncat = 0, ngrp = 0, nsub = 0, nunit = 0;
  bool nested = true;
};

// A table of counts as a front end holds it, read in place and only while
// the design is built: its rows are units (or rows the run leaves out),
// its columns categories, and the entries it holds are given in one of
// four layouts:
//   by_column  ptr[0..ncol] (ptr[0] = 0, ptr[ncol] = nx, increasing) and
//              row[0..nx-1]: the entries of column c are ptr[c] ..
//              ptr[c + 1] - 1, in rows row[..] (from 0; a compressed
//              column matrix as it is, rows in any order);
//   by_row     ptr[0..nrow] and col[0..nx-1] alike, by row;
//   entries    row[q] and col[q] of every entry q, in any order;
//   dense      every cell, column after column (nx = nrow x ncol).
// The count of entry q is x[q], or xi[q] where x is null (INT_MIN is
// missing); entries of one cell add up. row_unit[r] (0..nrow-1) is the unit
// of row r, 1..nunit, each unit one row, or 0 for a row left out; a unit's
// group is unit_grp[v - 1] in 1..ngrp and, with subgroups, its subgroup
// unit_sub[v - 1] in 1..nsub. by_entry names a bad count by its entry (q:
// counts read as listed, one row per cell), else by its place in the table
// (column x nrow + row).
struct count_table {
  enum class layout { by_column, by_row, entries, dense };
  layout lay = layout::by_column;
  const int *ptr = nullptr, *row = nullptr, *col = nullptr;
  const double *x = nullptr;
  const int *xi = nullptr;
  std::int64_t nx = 0;
  int nrow = 0, ncol = 0;
  const int *row_unit = nullptr;
  const int *unit_grp = nullptr, *unit_sub = nullptr;
  int nunit = 0, ngrp = 0, nsub = 0;
  bool has_sub = false;
  bool by_entry = false;
};

// The nesting of labels in outer codes, as the design numbers subgroups
// and units: item r = 0..n-1 is the pair (outer[r], inner[r]), outer in
// 1..nouter and inner in 1..ninner (trusted), mapped through omap first
// when omap is not null (omap[outer[r]]: renumbered outer codes, still in
// 1..nouter). The pairs that occur are numbered 1, 2, ... in the order of
// outer, then inner; out[r] gets its pair's number and npair their
// number. The pairs are counted in a table of nouter x ninner when it has
// at most dense_limit slots (negative: the default, twice n and 2^16
// more), else found by two counting sorts of the items: the numbering is
// the same. False when storage cannot be obtained.
bool nest_labels(const int *outer, const int *inner, std::int64_t n,
                 int nouter, int ninner, const int *omap, int *out,
                 std::int64_t &npair, double dense_limit = -1);

// The design of a run. Named so that it never shadows compperm::design
// (the records as the workers read them, which records() hands out).
class tallied_design {
 public:
  tallied_design() = default;
  ~tallied_design();
  tallied_design(const tallied_design &) = delete;
  tallied_design &operator=(const tallied_design &) = delete;

  // Checks r (the first fault, with its 0-based record, into f: NA codes
  // are faults of their level) and tallies its records, once, into the
  // units' cells. A design without units has one unit per group. False,
  // and the design left empty, on a fault or when storage cannot be
  // obtained (f.where == part::none then).
  bool from_records(const record_codes &r, fault &f);

  // Checks c (check_cells) and copies it: the cells, the units' groups and
  // subgroups. False as from_records.
  bool from_cells(const cells_design &c, fault &f);

  // Tallies the table t into the units' cells, in one counting sort of its
  // entries by unit (each unit's entries then sorted by column where the
  // layout leaves them out of order), entries of one cell added up and
  // cells of 0 dropped; checks the counts (check_counts: the place of a
  // fault as t.by_entry says), then that every unit holds records
  // (part::unit_empty) and the cells (check_cells). Categories are the
  // columns with records, kept_cat() their column numbers from 1; groups
  // and subgroups as given; kept_grp() and unit_label() the identity.
  // False as from_records; part::table for a layout out of place,
  // part::ncell past 2^31 - 1 entries (or cells).
  bool from_table(const count_table &t, fault &f);

  // Whether a from_ call succeeded.
  bool ok() const { return ok_; }

  // The units' cells, npermut 0 (the run sets its own); nrec their total.
  const cells_design &cells() const { return cells_; }

  // The records the records method deals for null model m, in canonical
  // order, formed on the first call (for that model) and kept: between
  // and within (a design with units) only; null for the others, when the
  // total is more than max_levels records, or when the storage cannot be
  // obtained. A first call is not safe to make from two threads at once.
  const compperm::design *records(null_model m) const;

  // The bytes records(m) obtains (whether formed yet or not): 8 a record
  // for between, 12 for within; 0 for the others.
  double records_bytes(null_model m) const;

  // Sizes (after numbering): records (64-bit), categories, groups,
  // subgroups (0 without), units (for a design without units, the groups),
  // non-zero cells.
  std::int64_t nrec() const { return cells_.nrec; }
  int ncat() const { return cells_.ncat; }
  int ngrp() const { return cells_.ngrp; }
  int nsub() const { return cells_.nsub; }
  int nunit() const { return cells_.nunit; }
  int ncell() const { return cells_.ncell; }
  bool has_sub() const { return cells_.has_sub; }
  // Whether the design came with units (from cells always).
  bool has_unit() const { return has_unit_; }
  // Whether it has the levels the null model permutes by: units for
  // across and within, subgroups and units for acrosswithin.
  bool has_levels(null_model m) const;

  // For the front end's names, arrays from 0: kept_cat()[j - 1] and
  // kept_grp()[g - 1] the codes, as passed, of category j and group g;
  // unit v's group unit_grp()[v - 1], subgroup unit_sub()[v - 1] (null
  // without subgroups) and label unit_label()[v - 1] (its code as passed);
  // subgroup s's group sub_grp()[s - 1] and label sub_label()[s - 1].
  const int *kept_cat() const { return kept_cat_; }
  const int *kept_grp() const { return kept_grp_; }
  const int *unit_grp() const { return cells_.grp; }
  const int *unit_sub() const { return cells_.sub; }
  const int *unit_label() const { return unit_label_; }
  const int *sub_grp() const { return sub_grp_; }
  const int *sub_label() const { return sub_label_; }

 private:
  void release();
  // The records tallied in one pass into a table of every label
  // combination (group, subgroup, unit label, category), when it is small
  // beside the records: true when the design is built so; false (left
  // empty) when the table is too large, its storage is not obtained or a
  // code is out of place, for the passes of from_records to build it or
  // name the fault.
  bool tally_at_once(const record_codes &r);

  bool ok_ = false;
  bool has_unit_ = false;
  cells_design cells_;
  // Owned storage behind cells_ and the names.
  int *cell_unit_ = nullptr, *cell_cat_ = nullptr;
  double *cell_count_ = nullptr;
  int *grp_ = nullptr, *sub_ = nullptr;
  int *kept_cat_ = nullptr, *kept_grp_ = nullptr;
  int *unit_label_ = nullptr, *sub_grp_ = nullptr, *sub_label_ = nullptr;
  // The canonical records, formed on demand (between, within).
  struct expansion {
    compperm::design d;
    int *cat = nullptr, *grp = nullptr, *unit = nullptr;
    bool tried = false;
  };
  mutable expansion between_, within_;
};

}  // namespace engine
}  // namespace compperm

#endif
