// The design handle of the C run API: built once from records, from the
// units' cells or from a table of counts by the engine's one design
// (engine/design.h), which checks it; a fault is worded here with the C
// arguments' names.
#include <climits>
#include <cstdint>

#include "handles.h"

namespace {

namespace eng = compperm::engine;
using compperm::capi::words;

// The array of a records design a fault's part lies in.
const char *records_array(eng::part p) {
  // A level's code part and its size part share one name, since size_fault also uses it to name
  // the level. Null tells records_fault that the part belongs to no array.
  switch (p) {
    case eng::part::cat: case eng::part::ncat: return "cat";
    case eng::part::grp: case eng::part::ngrp: return "grp";
    case eng::part::sub: case eng::part::nsub: return "sub";
    case eng::part::unit: case eng::part::nunit: return "unit";
    default: return nullptr;
  }
}

// The array of a cells design a fault's part lies in.
const char *cells_array(eng::part p) {
  // Size parts are absent on purpose: cells_fault and table_fault word those before they look up
  // an array here.
  switch (p) {
    case eng::part::cat: return "cell_cat";
    case eng::part::unit: return "cell_unit";
    case eng::part::grp: return "unit_grp";
    case eng::part::sub: return "unit_sub";
    default: return nullptr;
  }
}

// The size argument of a level's part.
const char *size_name(eng::part p) {
  switch (p) {
    case eng::part::cat: case eng::part::ncat: return "ncat";
    case eng::part::grp: case eng::part::ngrp: return "ngrp";
    case eng::part::sub: case eng::part::nsub: return "nsub";
    case eng::part::unit: case eng::part::nunit: return "nunit";
    default: return "";
  }
}

// A code outside its level: "cat[4] is 0, outside 1..3 (ncat)".
compperm_status code_fault(words &w, const char *array, eng::part p, const eng::fault &f) {
  // The index counts from 0 while the codes count from 1, so "cat[4]" is the fifth record's code.
  // The cast matches the %lld of the format.
  const long long at = static_cast<long long>(f.at);
  // INT_MIN is how R stores a missing integer, so it is named as NA instead of being printed as a
  // large negative number. A double holds it exactly, which makes the equality test sound.
  if (f.value == static_cast<double>(INT_MIN))
    return w.set(COMPPERM_BAD_DESIGN, "%s[%lld] is INT_MIN (NA): codes of %s lie in 1..%d (%s)",
                 array, at, array, f.size, size_name(p));
  return w.set(COMPPERM_BAD_DESIGN, "%s[%lld] is %.0f, outside 1..%d (%s)", array, at, f.value,
               f.size, size_name(p));
}

// A size outside 1..2^31 - 3, or levels nested in their groups beyond it.
compperm_status size_fault(words &w, eng::part p, const eng::fault &f) {
  if (f.value > eng::max_levels)
    return w.set(COMPPERM_BAD_DESIGN,
                 "the levels of %s nested in their groups number %.0f, more than 2^31 - 3",
                 records_array(p), f.value);
  // For a size of 0 this reads "ncat must lie in 1..2^31 - 3, not 0".
  return w.set(COMPPERM_BAD_DESIGN, "%s must lie in 1..2^31 - 3, not %.0f", size_name(p),
               f.value);
}

// The words of a fault the engine found in a records design.
compperm_status records_fault(words &w, const eng::fault &f) {
  using eng::part;
  // Faults that need their own sentence are taken first; what is left is a code or a size of one
  // of the four levels, worded after the switch.
  switch (f.where) {
    // A failed build that names no part is a want of storage, not a fault of the data, and so has
    // a status of its own.
    case part::none:
      return w.set(COMPPERM_NO_STORAGE, "the design's working storage could not be obtained");
    case part::nrec:
      return w.set(COMPPERM_BAD_DESIGN, "nrec must be at least 1, not %.0f", f.value);
    case part::ncell:
      return w.set(COMPPERM_BAD_DESIGN,
                   "the records make %.0f non-zero cells of units x categories, more than "
                   "2^31 - 1", f.value);
    case part::unit_nesting:
      return w.set(COMPPERM_BAD_DESIGN,
                   "unit[%lld] is %.0f, a unit whose earlier records are of another group or "
                   "subgroup (nested = 1: the codes must nest)", static_cast<long long>(f.at),
                   f.value);
    case part::sub_nesting:
      return w.set(COMPPERM_BAD_DESIGN,
                   "sub[%lld] is %.0f, a subgroup whose earlier records are of another group "
                   "(nested = 1: the codes must nest)", static_cast<long long>(f.at), f.value);
    default:
      break;
  }
  // A negative index on unit marks a missing array, not a bad code. This must come before the
  // lookup below, which would find "unit" and word it as a bad size.
  if (f.where == part::unit && f.at < 0)
    return w.set(COMPPERM_BAD_DESIGN,
                 "sub is given without unit: the subgroups' null model deals units");
  if (const char *array = records_array(f.where)) {
    // The sign of the index tells the two kinds apart: 0 or more points at a record's code, a
    // negative one means that the fault is in the size of the level.
    if (f.at >= 0) return code_fault(w, array, f.where, f);
    return size_fault(w, f.where, f);
  }
  return w.set(COMPPERM_BAD_DESIGN, "the records are not a usable design");
}

// The words of a fault the engine found in a cells design.
compperm_status cells_fault(words &w, const eng::fault &f, const int *unit, const int *cat) {
  using eng::part;
  // Has a meaning only for the faults tied to one element; the size and ncell cases do not use it.
  const long long q = static_cast<long long>(f.at);
  switch (f.where) {
    case part::none:
      return w.set(COMPPERM_NO_STORAGE, "the design's working storage could not be obtained");
    case part::ncat: case part::ngrp: case part::nsub: case part::nunit:
      return size_fault(w, f.where, f);
    case part::ncell:
      return w.set(COMPPERM_BAD_DESIGN, "ncell must be at least 1, not %.0f", f.value);
    // Reads the cell before q as well, so the fault must name the later cell of the offending
    // pair, with q at least 1.
    case part::cell_order:
      return w.set(COMPPERM_BAD_DESIGN,
                   "the cells must be sorted by unit, then category, each once: cell %lld "
                   "(unit %d, category %d) follows (unit %d, category %d)",
                   q, unit[q], cat[q], unit[q - 1], cat[q - 1]);
    // Printed with %.17g so that a fractional count shows as it is: 2.5 stays 2.5, where %.0f
    // would round it to a whole number and hide the fault.
    case part::cell_count:
      return w.set(COMPPERM_BAD_DESIGN,
                   "cell_count[%lld] is %.17g: counts are whole numbers from 1 to below 2^53",
                   q, f.value);
    // From 2^53 on a double no longer holds every whole number, so a larger total could not be
    // kept exactly.
    case part::cell_total:
      return w.set(COMPPERM_BAD_DESIGN,
                   "cell_count sums to 2^53 or more by element %lld: a count design totals "
                   "below 2^53", q);
    case part::sub_nesting:
      return w.set(COMPPERM_BAD_DESIGN,
                   "unit_sub[%lld] is %.0f, a subgroup holding units of another group",
                   q, f.value);
    default:
      break;
  }
  if (const char *array = cells_array(f.where)) return code_fault(w, array, f.where, f);
  return w.set(COMPPERM_BAD_DESIGN, "the cells are not a usable design");
}

// The arguments of a table design, as the C call names them, for the
// words of its faults.
struct table_args {
  // row and col are the caller's own pointers, kept to quote a bad index. One the layout does not
  // use may be null: by column only row is needed, by row only col.
  compperm_layout layout;
  int nrow;
  const int *row, *col;
  bool by_entry;
};

// A count's fault: by its entry (by_entry), else by its place in the
// table, column x nrow + row, as "row r, column c" (from 0).
compperm_status place_words(words &w, const table_args &a, const char *fmt_head,
                            const eng::fault &f, const char *tail) {
  // For a table of 3 rows, place 7 is row 7 % 3 = 1, column 7 / 3 = 2, both from 0. nrow is at
  // least 1 by then, as compperm_design_table checks it before the engine is called.
  const long long at = static_cast<long long>(f.at);
  if (a.by_entry)
    return w.set(COMPPERM_BAD_DESIGN, "%s x[%lld] is %.17g%s", fmt_head, at, f.value, tail);
  return w.set(COMPPERM_BAD_DESIGN, "%s the count of row %lld, column %lld is %.17g%s", fmt_head,
               at % a.nrow, at / a.nrow, f.value, tail);
}

// The words of a fault the engine found in a table design (the layout's
// pointers are checked before the engine is called: a fault of part table
// is an index).
compperm_status table_fault(words &w, const eng::fault &f, const table_args &a) {
  using eng::part;
  const long long at = static_cast<long long>(f.at);
  switch (f.where) {
    case part::none:
      return w.set(COMPPERM_NO_STORAGE, "the design's working storage could not be obtained");
    // The table's categories are its columns, so the message names ncol, the argument the caller
    // passed; size_fault would say ncat.
    case part::ncat:
      return w.set(COMPPERM_BAD_DESIGN, "ncol must lie in 1..2^31 - 3, not %.0f", f.value);
    case part::ngrp: case part::nsub: case part::nunit:
      return size_fault(w, f.where, f);
    case part::table: {
      // A negative index points at no entry, so row and col must not be read with it.
      if (at < 0) return w.set(COMPPERM_BAD_DESIGN, "the table's sizes do not match its layout");
      // The layout's row index, else its column index, is out of place:
      // by column the rows are its only indices, by row the columns.
      const bool row_bad = a.layout == COMPPERM_LAYOUT_BY_COLUMN ||
                           (a.layout == COMPPERM_LAYOUT_ENTRIES &&
                            (a.row[at] < 0 || a.row[at] >= a.nrow));
      // With the entries layout the row is judged first: with nrow 3, a row of 3 is blamed on row,
      // and the column is named only when the row lies in 0..2. If both are bad, only the row is
      // reported.
      if (row_bad)
        return w.set(COMPPERM_BAD_DESIGN, "row[%lld] is %d, outside 0..nrow - 1 (%d)", at,
                     a.row[at], a.nrow - 1);
      return w.set(COMPPERM_BAD_DESIGN, "col[%lld] is %d, outside 0..ncol - 1", at, a.col[at]);
    }
    case part::unit:
      return w.set(COMPPERM_BAD_DESIGN,
                   "row_unit[%lld] is %.0f: a row's unit lies in 1..nunit (%d), each unit in "
                   "one row, or is 0 for a row left out", at, f.value, f.size);
    case part::ncell:
      return w.set(COMPPERM_BAD_DESIGN,
                   "the table holds %.0f entries or non-zero cells, more than 2^31 - 1",
                   f.value);
    // Zero is allowed here, unlike in a cells design, where each listed cell must count at least
    // 1.
    case part::cell_count:
      return place_words(w, a, "counts are whole numbers from 0 to below 2^53:", f, "");
    case part::cell_total:
      // Without an index the total alone is reported; with one, the words also give the entry or
      // place where the limit is reached.
      if (at < 0)
        return w.set(COMPPERM_BAD_DESIGN, "the counts total 2^53 or more: a count design "
                     "totals below 2^53");
      return place_words(w, a, "the counts total 2^53 or more: a count design totals below "
                         "2^53; the total reaches it where", f, "");
    case part::unit_empty:
      // Units are coded from 1 but unit_grp is indexed from 0: index 0 is unit 1.
      return w.set(COMPPERM_BAD_DESIGN, "unit %lld (unit_grp[%lld]) has no records: its "
                   "counts are all 0", at + 1, at);
    case part::sub_nesting:
      return w.set(COMPPERM_BAD_DESIGN,
                   "unit_sub[%lld] is %.0f, a subgroup holding units of another group",
                   at, f.value);
    default:
      break;
  }
  // Reached by codes out of range in unit_grp or unit_sub, which have the same names in the table
  // call as in the cells call.
  if (const char *array = cells_array(f.where)) return code_fault(w, array, f.where, f);
  return w.set(COMPPERM_BAD_DESIGN, "the table is not a usable design");
}

// The layout's pointers: ptr[0] = 0, never decreasing, ptr[n] = nx (n
// the columns or rows it compresses, at least 1: the sizes are checked).
compperm_status pointers_ok(words &w, const int *ptr, int n, std::int64_t nx, const char *n_name) {
  // Together the three tests keep every pointer within 0..nx, so each slice ptr[k]..ptr[k + 1]
  // stays inside the entries. With 3 columns and nx 5, the pointers 0, 2, 2, 5 pass and leave the
  // middle column empty. ptr must hold n + 1 elements.
  if (ptr[0] != 0) return w.set(COMPPERM_BAD_DESIGN, "ptr[0] is %d, not 0", ptr[0]);
  for (int k = 0; k < n; ++k)
    if (ptr[k + 1] < ptr[k])
      return w.set(COMPPERM_BAD_DESIGN, "ptr[%d] is %d, below ptr[%d] = %d: pointers never "
                   "decrease", k + 1, ptr[k + 1], k, ptr[k]);
  // The end is named by its size argument, so the caller reads "ptr[ncol]" or "ptr[nrow]".
  if (ptr[n] != nx)
    return w.set(COMPPERM_BAD_DESIGN, "ptr[%s] is %d, not nx = %lld", n_name, ptr[n],
                 static_cast<long long>(nx));
  return COMPPERM_OK;
}

// The refusals before the engine's check: a design built already, an
// array the sizes need that is null.
compperm_status usable(compperm_design &d) {
  // Clears the words of an earlier call first, so that after a build call the message speaks of
  // that call alone.
  d.msg.clear();
  // A design is filled once and not changed afterwards. A failed build leaves built false, so the
  // same handle may be tried again with other data.
  if (d.built)
    return d.msg.set(COMPPERM_BAD_STATE,
                     "the design is built already: create another design for other data");
  return COMPPERM_OK;
}

compperm_status null_array(words &w, const char *name) {
  return w.set(COMPPERM_BAD_ARGUMENT, "%s is a null pointer", name);
}

}  // namespace

using compperm::capi::guarded;

extern "C" compperm_status compperm_design_create(compperm_design **design) {
  // With no place to put a handle there is nothing to report through but the status. Past this
  // point *design is null unless creation succeeds.
  if (design == nullptr) return COMPPERM_BAD_ARGUMENT;
  *design = nullptr;
  // Passes no words, as there is no design yet to hold a message.
  return guarded(nullptr, [&] {
    *design = compperm::capi::create<compperm_design>();
    return *design == nullptr ? COMPPERM_NO_STORAGE : COMPPERM_OK;
  });
}

extern "C" compperm_status compperm_design_records(
    compperm_design *design, int64_t nrec, const int *cat, int ncat, const int *grp,
    int ngrp, const int *sub, int nsub, const int *unit, int nunit, int nested) {
  if (design == nullptr) return COMPPERM_BAD_ARGUMENT;
  // The build calls share one order: usable, the checks on the arguments, the engine's check, and
  // built set last. A return before that end leaves the design unbuilt.
  return guarded(&design->msg, [&] {
    compperm_status s = usable(*design);
    if (s != COMPPERM_OK) return s;
    words &w = design->msg;
    if (nested != 0 && nested != 1)
      return w.set(COMPPERM_BAD_ARGUMENT, "nested must be 0 or 1, not %d", nested);
    // A null array is refused only where nrec asks for its elements; an nrec below 1 goes on to
    // the engine, which has its own fault for it.
    if (nrec >= 1 && cat == nullptr) return null_array(w, "cat");
    if (nrec >= 1 && grp == nullptr) return null_array(w, "grp");
    eng::record_codes r;
    r.cat = cat;
    r.grp = grp;
    // sub and unit are optional, so a null is passed on, not refused. The engine decides whether
    // the pair makes sense: sub without unit comes back as a fault.
    r.sub = nrec >= 1 ? sub : nullptr;
    r.unit = nrec >= 1 ? unit : nullptr;
    r.nrec = nrec;
    r.ncat = ncat;
    r.ngrp = ngrp;
    r.nsub = nsub;
    r.nunit = nunit;
    r.nested = nested == 1;
    eng::fault f;
    if (!design->d.from_records(r, f)) return records_fault(w, f);
    // Set only after the engine has accepted the data, since compperm_design_size and
    // compperm_design_codes rely on it before they read the design.
    design->built = true;
    return COMPPERM_OK;
  });
}

extern "C" compperm_status compperm_design_cells(
    compperm_design *design, int ncell, const int *cell_unit, const int *cell_cat,
    const double *cell_count, int ncat, int nunit, const int *unit_grp, int ngrp,
    const int *unit_sub, int nsub) {
  if (design == nullptr) return COMPPERM_BAD_ARGUMENT;
  return guarded(&design->msg, [&] {
    compperm_status s = usable(*design);
    if (s != COMPPERM_OK) return s;
    words &w = design->msg;
    // Each array is tied to the size that governs it, the cell arrays to ncell and unit_grp to
    // nunit. Where the size is below 1 the pointer is let through and the size itself is left to
    // the engine to refuse.
    if (ncell >= 1 && cell_unit == nullptr) return null_array(w, "cell_unit");
    if (ncell >= 1 && cell_cat == nullptr) return null_array(w, "cell_cat");
    if (ncell >= 1 && cell_count == nullptr) return null_array(w, "cell_count");
    if (nunit >= 1 && unit_grp == nullptr) return null_array(w, "unit_grp");
    compperm::cells_design c;
    c.unit = cell_unit;
    c.cat = cell_cat;
    c.count = cell_count;
    c.grp = unit_grp;
    c.sub = unit_sub;
    // The pointer alone decides whether there are subgroups: with unit_sub null, nsub is ignored
    // and passed as 0, whatever the caller gave.
    c.has_sub = unit_sub != nullptr;
    c.ncell = ncell;
    c.ncat = ncat;
    c.ngrp = ngrp;
    c.nsub = c.has_sub ? nsub : 0;
    c.nunit = nunit;
    eng::fault f;
    // The caller's arrays go along so that a fault of order can quote both cells.
    if (!design->d.from_cells(c, f)) return cells_fault(w, f, cell_unit, cell_cat);
    design->built = true;
    return COMPPERM_OK;
  });
}

extern "C" compperm_status compperm_design_table(
    compperm_design *design, compperm_layout layout, int nrow, int ncol, int64_t nx,
    const int *ptr, const int *row, const int *col, const double *x, const int *row_unit,
    int nunit, const int *unit_grp, int ngrp, const int *unit_sub, int nsub, int by_entry) {
  if (design == nullptr) return COMPPERM_BAD_ARGUMENT;
  return guarded(&design->msg, [&] {
    compperm_status s = usable(*design);
    if (s != COMPPERM_OK) return s;
    words &w = design->msg;
    using L = eng::count_table::layout;
    L lay;
    // Maps the caller's layout to the engine's. An unknown value returns at once, so lay is set
    // whenever the code below runs.
    switch (layout) {
      case COMPPERM_LAYOUT_BY_COLUMN: lay = L::by_column; break;
      case COMPPERM_LAYOUT_BY_ROW: lay = L::by_row; break;
      case COMPPERM_LAYOUT_ENTRIES: lay = L::entries; break;
      case COMPPERM_LAYOUT_DENSE: lay = L::dense; break;
      default:
        return w.set(COMPPERM_BAD_ARGUMENT, "layout must be 0..3 (compperm_layout), not %d",
                     static_cast<int>(layout));
    }
    if (by_entry != 0 && by_entry != 1)
      return w.set(COMPPERM_BAD_ARGUMENT, "by_entry must be 0 or 1, not %d", by_entry);
    // The sizes first: nothing is read through a pointer before they hold.
    if (nrow < 1 || nrow > eng::max_levels)
      return w.set(COMPPERM_BAD_DESIGN, "nrow must lie in 1..2^31 - 3, not %d", nrow);
    if (ncol < 1 || ncol > eng::max_levels)
      return w.set(COMPPERM_BAD_DESIGN, "ncol must lie in 1..2^31 - 3, not %d", ncol);
    if (nunit < 1 || nunit > eng::max_levels)
      return w.set(COMPPERM_BAD_DESIGN, "nunit must lie in 1..2^31 - 3, not %d", nunit);
    // Zero is a valid nx: the sizes may hold while the table has no entries, and the null checks
    // below allow for it.
    if (nx < 0)
      return w.set(COMPPERM_BAD_DESIGN, "nx must be at least 0, not %lld",
                   static_cast<long long>(nx));
    // The product is formed in 64 bits, as it can pass the range of int: 100000 rows by 100000
    // columns make 10^10 counts. A 3 x 4 table needs nx = 12, zeros included.
    if (lay == L::dense && nx != static_cast<std::int64_t>(nrow) * ncol)
      return w.set(COMPPERM_BAD_DESIGN, "a dense table holds nrow x ncol = %lld counts, not "
                   "nx = %lld", static_cast<long long>(nrow) * ncol,
                   static_cast<long long>(nx));
    if (lay != L::dense && nx > INT_MAX)
      return w.set(COMPPERM_BAD_DESIGN, "nx is %lld: a sparse table holds at most 2^31 - 1 "
                   "entries", static_cast<long long>(nx));
    // Which arrays the layout reads: by column ptr and row, by row ptr and col, entries row and
    // col, dense none of them. The null checks and the table handed to the engine both follow
    // these flags.
    const bool by_ptr = lay == L::by_column || lay == L::by_row;
    const bool rows = lay == L::by_column || lay == L::entries;
    const bool cols = lay == L::by_row || lay == L::entries;
    // Needed even when nx is 0, because pointers_ok reads ptr[0] through ptr[n] whatever the
    // number of entries.
    if (by_ptr && ptr == nullptr) return null_array(w, "ptr");
    if (nx >= 1 && rows && row == nullptr) return null_array(w, "row");
    if (nx >= 1 && cols && col == nullptr) return null_array(w, "col");
    if (nx >= 1 && x == nullptr) return null_array(w, "x");
    // These two have no size condition: nrow and nunit are at least 1 by now, so both arrays have
    // elements to read.
    if (row_unit == nullptr) return null_array(w, "row_unit");
    if (unit_grp == nullptr) return null_array(w, "unit_grp");
    // s still holds COMPPERM_OK from usable, so the layouts without pointers pass the test below
    // untouched.
    if (lay == L::by_column) s = pointers_ok(w, ptr, ncol, nx, "ncol");
    if (lay == L::by_row) s = pointers_ok(w, ptr, nrow, nx, "nrow");
    if (s != COMPPERM_OK) return s;
    // An empty table reads no count: the engine refuses its empty units.
    static const double none = 0;
    // Static, so that its address stays valid for as long as the engine might hold the table.
    static const int no_index = 0;
    eng::count_table t;
    t.lay = lay;
    t.ptr = ptr;
    // A null index means that the layout has none. One the layout does use is never null, even
    // when the table is empty and the caller passed null.
    t.row = rows ? (nx >= 1 ? row : &no_index) : nullptr;
    t.col = cols ? (nx >= 1 ? col : &no_index) : nullptr;
    t.x = nx >= 1 ? x : &none;
    t.nx = nx;
    t.nrow = nrow;
    t.ncol = ncol;
    t.row_unit = row_unit;
    t.unit_grp = unit_grp;
    t.unit_sub = unit_sub;
    t.has_sub = unit_sub != nullptr;
    t.nunit = nunit;
    t.ngrp = ngrp;
    // As in a cells design, nsub counts only when unit_sub is given.
    t.nsub = t.has_sub ? nsub : 0;
    t.by_entry = by_entry == 1;
    eng::fault f;
    // Takes the caller's row and col, not those set in t, so that the words quote what was passed
    // in.
    if (!design->d.from_table(t, f))
      return table_fault(w, f, table_args{layout, nrow, row, col, by_entry == 1});
    design->built = true;
    return COMPPERM_OK;
  });
}

extern "C" compperm_status compperm_design_size(const compperm_design *design,
                                                compperm_size what, int64_t *value) {
  if (design == nullptr || value == nullptr) return COMPPERM_BAD_ARGUMENT;
  // The design is read only once it is built; a failed build gives no sizes.
  if (!design->built) return COMPPERM_BAD_STATE;
  const eng::tallied_design &d = design->d;
  switch (what) {
    case COMPPERM_SIZE_RECORDS: *value = d.nrec(); return COMPPERM_OK;
    case COMPPERM_SIZE_CATEGORIES: *value = d.ncat(); return COMPPERM_OK;
    case COMPPERM_SIZE_GROUPS: *value = d.ngrp(); return COMPPERM_OK;
    // Without subgroups the answer is 0 with an OK status, not a refusal; compperm_design_codes
    // instead reports the subgroup arrays as not available.
    case COMPPERM_SIZE_SUBGROUPS: *value = d.has_sub() ? d.nsub() : 0; return COMPPERM_OK;
    case COMPPERM_SIZE_UNITS: *value = d.nunit(); return COMPPERM_OK;
    case COMPPERM_SIZE_CELLS: *value = d.ncell(); return COMPPERM_OK;
    case COMPPERM_SIZE_HAS_UNITS: *value = d.has_unit(); return COMPPERM_OK;
    case COMPPERM_SIZE_HAS_SUBGROUPS: *value = d.has_sub(); return COMPPERM_OK;
  }
  // Each case returns, so only a value outside the list comes here.
  return COMPPERM_BAD_PARAMETER;
}

extern "C" compperm_status compperm_design_codes(const compperm_design *design,
                                                 compperm_codes what, int *out,
                                                 int64_t len) {
  if (design == nullptr || out == nullptr) return COMPPERM_BAD_ARGUMENT;
  if (!design->built) return COMPPERM_BAD_STATE;
  const eng::tallied_design &d = design->d;
  const int *codes = nullptr;
  int n = 0;
  // Each array's length matches a size from compperm_design_size: categories, groups, units or
  // subgroups. A caller can size the buffer from there.
  switch (what) {
    case COMPPERM_CODES_KEPT_CAT: codes = d.kept_cat(); n = d.ncat(); break;
    case COMPPERM_CODES_KEPT_GRP: codes = d.kept_grp(); n = d.ngrp(); break;
    case COMPPERM_CODES_UNIT_GRP: codes = d.unit_grp(); n = d.nunit(); break;
    // Null without subgroups, which ends below as not available; n is then not used.
    case COMPPERM_CODES_UNIT_SUB: codes = d.has_sub() ? d.unit_sub() : nullptr; n = d.nunit(); break;
    case COMPPERM_CODES_UNIT_LABEL: codes = d.unit_label(); n = d.nunit(); break;
    case COMPPERM_CODES_SUB_GRP: codes = d.has_sub() ? d.sub_grp() : nullptr; n = d.nsub(); break;
    case COMPPERM_CODES_SUB_LABEL: codes = d.has_sub() ? d.sub_label() : nullptr; n = d.nsub(); break;
    default: return COMPPERM_BAD_PARAMETER;
  }
  // Tested before the length, so an array the design lacks is reported as such even when the
  // buffer is too short.
  if (codes == nullptr) return COMPPERM_NOT_AVAILABLE;
  if (len < n) return COMPPERM_BAD_ARGUMENT;
  // Copies n codes and leaves the rest of a longer buffer alone.
  for (int i = 0; i < n; ++i) out[i] = codes[i];
  return COMPPERM_OK;
}

extern "C" const char *compperm_design_message(const compperm_design *design) {
  // The text belongs to the design: the next build call clears it and freeing the design ends it,
  // so a caller who wants to keep it must copy it. The size and codes calls write no words, so
  // after their refusals the message is still that of the last build call.
  return design == nullptr ? "no design (a null handle)" : design->msg.text;
}

namespace compperm {
namespace capi {

// Gives back one hold on the design; the last one frees it.
void release_design(compperm_design *design) {
  // fetch_sub returns the number held before, so 1 means that this was the last hold. With two
  // holds the first release sees 2 and keeps the design, the second sees 1 and destroys it. The
  // acquire-release order makes what other threads did to the design before their release visible
  // to the thread that frees it.
  if (design != nullptr && design->holds.fetch_sub(1, std::memory_order_acq_rel) == 1)
    destroy(design);
}

}  // namespace capi
}  // namespace compperm

// Gives up the caller's hold, so the design lives on while another hold remains; the caller must
// not use the handle or free it again. A null handle is accepted and also returns OK.
extern "C" compperm_status compperm_design_free(compperm_design *design) {
  compperm::capi::release_design(design);
  return COMPPERM_OK;
}
