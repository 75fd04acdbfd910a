// The one design of a run (design.h): the records' codes checked, their
// labels nested and their records tallied once into the units' cells; the
// canonical records formed from the cells on demand.
#include "design.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "../storage/zalloc.h"

namespace compperm {
namespace engine {

namespace {

// Sets f and returns false: the fault is `where`, at `at`, of `value`.
bool failed(fault &f, part where, std::int64_t at, double value, int size) {
  f.where = where;
  f.at = at;
  f.value = value;
  f.size = size;
  return false;
}

// A level's size in 1..max_levels, else the fault of `where`.
bool size_ok(int n, part where, fault &f) {
  return (n >= 1 && n <= max_levels) || failed(f, where, -1, n, 0);
}

// Every code[0..n-1] in 1..size (NA, INT_MIN, is not), else the fault of
// `where` at the first that is not.
bool codes_ok(const int *code, std::int64_t n, int size, part where,
              fault &f) {
  for (std::int64_t i = 0; i < n; ++i)
    if (code[i] < 1 || code[i] > size)
      return failed(f, where, i, code[i], size);
  return true;
}

// n zero-filled values of T (at least one slot), or null.
template <typename T>
T *obtain(std::int64_t n) {
  return static_cast<T *>(
      zalloc(static_cast<std::size_t>(n < 1 ? 1 : n), sizeof(T)));
}

// A block of n values of T released with its owner: the working storage of
// one build.
template <typename T>
class block {
 public:
  explicit block(std::int64_t n) : p_(obtain<T>(n)) {}
  ~block() { std::free(p_); }
  block(const block &) = delete;
  block &operator=(const block &) = delete;
  bool ok() const { return p_ != nullptr; }
  T *get() const { return p_; }
  T &operator[](std::int64_t i) const { return p_[i]; }

 private:
  T *p_;
};

// Codes of items through an optional map: code(r) = map ? map[c[r]] : c[r].
struct coded {
  const int *c;
  const int *map;
  int size;
  int operator()(std::int64_t r) const { return map ? map[c[r]] : c[r]; }
};

// The pairs (a(r), b(r)) of items r = 0..n-1 that occur, in the order of a,
// then b, with the number of items of each: by a table of na x nb counts
// when it has at most dense_limit slots, else by two stable counting sorts
// of the items (by b, then by a), so that the items of a pair are
// adjacent. The constructor counts the pairs; visit() walks them.
class pair_runs {
 public:
  pair_runs(coded a, coded b, std::int64_t n, double dense_limit)
      : a_(a), b_(b), n_(n) {
    if (dense_limit < 0) dense_limit = 2.0 * static_cast<double>(n) + 65536.0;
    dense_ = static_cast<double>(a.size) * b.size <= dense_limit;
    ok_ = dense_ ? count_dense() : count_sorted();
  }
  ~pair_runs() {
    std::free(table_);
    std::free(order_);
  }
  pair_runs(const pair_runs &) = delete;
  pair_runs &operator=(const pair_runs &) = delete;
  bool ok() const { return ok_; }
  std::int64_t pairs() const { return pairs_; }

  // visit(k, a, b, items) for pair k = 1..pairs() in order; rank[r] (when
  // not null) the number of item r's pair.
  template <typename Visit>
  void visit(Visit v, int *rank) const {
    if (dense_) {
      const std::int64_t nb = b_.size;
      const std::int64_t cells = static_cast<std::int64_t>(a_.size) * nb;
      int k = 0;
      for (std::int64_t c = 0; c < cells; ++c) {
        if (table_[c] == 0) continue;
        v(++k, static_cast<int>(c / nb) + 1, static_cast<int>(c % nb) + 1,
          table_[c]);
        table_[c] = k;  // the count is spent: the pair's number
      }
      if (rank != nullptr)
        for (std::int64_t r = 0; r < n_; ++r)
          rank[r] = static_cast<int>(table_[key(r)]);
      return;
    }
    int k = 0;
    std::int64_t from = 0;
    for (std::int64_t i = 1; i <= n_; ++i) {
      if (i < n_ && same(order_[i], order_[from])) continue;
      const std::int64_t r = order_[from];
      v(++k, a_(r), b_(r), i - from);
      if (rank != nullptr)
        for (std::int64_t q = from; q < i; ++q) rank[order_[q]] = k;
      from = i;
    }
  }

 private:
  std::int64_t key(std::int64_t r) const {
    return static_cast<std::int64_t>(a_(r) - 1) * b_.size + (b_(r) - 1);
  }
  bool same(std::int64_t r, std::int64_t s) const {
    return a_(r) == a_(s) && b_(r) == b_(s);
  }
  bool count_dense() {
    table_ = obtain<std::int64_t>(static_cast<std::int64_t>(a_.size) * b_.size);
    if (table_ == nullptr) return false;
    for (std::int64_t r = 0; r < n_; ++r)
      if (table_[key(r)]++ == 0) ++pairs_;
    return true;
  }
  // The items stably sorted by `by` (1..by.size), from `in` (null: 0..n-1)
  // into out.
  static bool sort_by(coded by, const std::int64_t *in, std::int64_t n,
                      std::int64_t *out) {
    block<std::int64_t> start(static_cast<std::int64_t>(by.size) + 2);
    if (!start.ok()) return false;
    for (std::int64_t i = 0; i < n; ++i) ++start[by(in ? in[i] : i) + 1];
    for (int k = 1; k <= by.size + 1; ++k) start[k] += start[k - 1];
    for (std::int64_t i = 0; i < n; ++i) {
      const std::int64_t r = in ? in[i] : i;
      out[start[by(r)]++] = r;
    }
    return true;
  }
  bool count_sorted() {
    block<std::int64_t> by_b(n_);
    order_ = obtain<std::int64_t>(n_);
    if (!by_b.ok() || order_ == nullptr) return false;
    if (!sort_by(b_, nullptr, n_, by_b.get()) ||
        !sort_by(a_, by_b.get(), n_, order_))
      return false;
    for (std::int64_t i = 0; i < n_; ++i)
      if (i == 0 || !same(order_[i], order_[i - 1])) ++pairs_;
    return true;
  }

  coded a_, b_;
  std::int64_t n_;
  bool dense_ = false, ok_ = false;
  std::int64_t pairs_ = 0;
  std::int64_t *table_ = nullptr;  // dense: counts, then pair numbers
  std::int64_t *order_ = nullptr;  // sorted: the items in pair order
};

// The kept levels of codes c[0..n-1] in 1..size: map[label] (slots
// 1..size) the level's kept code, 0 for a label no item carries; kept[k -
// 1] kept level k's label; their number into nkept.
void keep_used(const int *c, std::int64_t n, int size, int *map, int *kept,
               int &nkept) {
  for (std::int64_t r = 0; r < n; ++r) map[c[r]] = 1;
  nkept = 0;
  for (int l = 1; l <= size; ++l)
    if (map[l] != 0) {
      map[l] = ++nkept;
      kept[nkept - 1] = l;
    }
}

// 1, 2, ..., n into x[0..n-1].
void identity(int *x, int n) {
  for (int i = 0; i < n; ++i) x[i] = i + 1;
}

// The outer level of every inner code given as nested: of[i - 1] (slots
// 0..ninner-1, zero-filled) the outer code of inner i's records. False,
// with the fault `where` at the first record whose outer code differs from
// an earlier record's of the same inner code.
bool nested_in(coded inner, coded outer, std::int64_t n, int *of, part where,
               fault &f) {
  for (std::int64_t r = 0; r < n; ++r) {
    int &o = of[inner(r) - 1];
    const int x = outer(r);
    if (o == 0) o = x;
    else if (o != x) return failed(f, where, r, inner(r), inner.size);
  }
  return true;
}

// The count of entry q of table t, as a double (INT_MIN, the host's NA,
// as NaN).
inline double table_value(const count_table &t, std::int64_t q) {
  if (t.x != nullptr) return t.x[q];
  return t.xi[q] == INT_MIN ? NAN : static_cast<double>(t.xi[q]);
}

// Whether the layout of table t is in place: pointers from 0 to nx, never
// decreasing; every row and column index inside the table; a dense table
// of nrow x ncol entries. Else the fault part::table at the element
// (pointer, or entry) out of place (-1: the sizes).
bool table_ok(const count_table &t, fault &f) {
  using L = count_table::layout;
  if (t.nx < 0 || t.nrow < 1 || (t.x == nullptr && t.xi == nullptr))
    return failed(f, part::table, -1, static_cast<double>(t.nx), 0);
  if (t.lay == L::dense)
    return t.nx == static_cast<std::int64_t>(t.nrow) * t.ncol ||
           failed(f, part::table, -1, static_cast<double>(t.nx), 0);
  if (t.lay == L::by_column || t.lay == L::by_row) {
    const int n = t.lay == L::by_column ? t.ncol : t.nrow;
    if (t.ptr == nullptr || t.ptr[0] != 0 || t.ptr[n] != t.nx)
      return failed(f, part::table, -1, static_cast<double>(t.nx), 0);
    for (int k = 0; k < n; ++k)
      if (t.ptr[k + 1] < t.ptr[k]) return failed(f, part::table, k + 1, t.ptr[k + 1], 0);
  }
  const bool rows = t.lay != L::by_row, cols = t.lay != L::by_column;
  if ((rows && t.row == nullptr) || (cols && t.col == nullptr))
    return failed(f, part::table, -1, static_cast<double>(t.nx), 0);
  for (std::int64_t q = 0; q < t.nx; ++q)
    if ((rows && (t.row[q] < 0 || t.row[q] >= t.nrow)) ||
        (cols && (t.col[q] < 0 || t.col[q] >= t.ncol)))
      return failed(f, part::table, q, rows ? t.row[q] : t.col[q], 0);
  return true;
}

// visit(q, r, c) for every entry q of table t, in row r and column c
// (from 0), in the layout's own order (a compressed matrix's, or column
// after column for a dense one). The layout is in place (table_ok).
template <typename Visit>
void each_entry(const count_table &t, Visit visit) {
  using L = count_table::layout;
  switch (t.lay) {
    case L::by_column:
      for (int c = 0; c < t.ncol; ++c)
        for (int q = t.ptr[c]; q < t.ptr[c + 1]; ++q) visit(q, t.row[q], c);
      break;
    case L::by_row:
      for (int r = 0; r < t.nrow; ++r)
        for (int q = t.ptr[r]; q < t.ptr[r + 1]; ++q) visit(q, r, t.col[q]);
      break;
    case L::entries:
      for (std::int64_t q = 0; q < t.nx; ++q) visit(q, t.row[q], t.col[q]);
      break;
    case L::dense: {
      std::int64_t q = 0;
      for (int c = 0; c < t.ncol; ++c)
        for (int r = 0; r < t.nrow; ++r, ++q) visit(q, r, c);
      break;
    }
  }
}

// A count and its column, while a unit's entries are put in order.
struct column_count {
  int col;
  std::int64_t at;  // the entry's place among the unit's, breaking ties
  double x;
};

// The entries cat[b..e-1], x[b..e-1] of one unit ordered by column (ties in
// their order), through scratch (room for e - b), where they are not in
// order already.
void order_unit(int *cat, double *x, std::int64_t b, std::int64_t e,
                column_count *scratch) {
  bool sorted = true;
  for (std::int64_t q = b + 1; q < e && sorted; ++q) sorted = cat[q - 1] <= cat[q];
  if (sorted) return;
  for (std::int64_t q = b; q < e; ++q) scratch[q - b] = {cat[q], q, x[q]};
  std::sort(scratch, scratch + (e - b), [](const column_count &l, const column_count &r) {
    return l.col < r.col || (l.col == r.col && l.at < r.at);
  });
  for (std::int64_t q = b; q < e; ++q) {
    cat[q] = scratch[q - b].col;
    x[q] = scratch[q - b].x;
  }
}

}  // namespace

bool nest_labels(const int *outer, const int *inner, std::int64_t n,
                 int nouter, int ninner, const int *omap, int *out,
                 std::int64_t &npair, double dense_limit) {
  const pair_runs p(coded{outer, omap, nouter}, coded{inner, nullptr, ninner},
                    n, dense_limit);
  if (!p.ok()) return false;
  npair = p.pairs();
  p.visit([](int, int, int, std::int64_t) {}, out);
  return true;
}

tallied_design::~tallied_design() { release(); }

void tallied_design::release() {
  int **owned_ints[] = {&cell_unit_, &cell_cat_, &grp_, &sub_, &kept_cat_,
                        &kept_grp_, &unit_label_, &sub_grp_, &sub_label_};
  for (int **p : owned_ints) {
    std::free(*p);
    *p = nullptr;
  }
  std::free(cell_count_);
  cell_count_ = nullptr;
  for (expansion *e : {&between_, &within_}) {
    std::free(e->cat);
    std::free(e->grp);
    std::free(e->unit);
    *e = expansion{};
  }
  cells_ = cells_design{};
  ok_ = has_unit_ = false;
}

bool tallied_design::from_records(const record_codes &r, fault &f) {
  release();
  f = fault{};
  const bool units = r.unit != nullptr, subs = r.sub != nullptr;
  // Sizes, then the codes, in the order of check_records.
  if (r.nrec < 1) return failed(f, part::nrec, -1, static_cast<double>(r.nrec), 0);
  if (!size_ok(r.ncat, part::ncat, f) || !size_ok(r.ngrp, part::ngrp, f) ||
      (units && !size_ok(r.nunit, part::nunit, f)) ||
      (subs && !size_ok(r.nsub, part::nsub, f)))
    return false;
  if (subs && !units) return failed(f, part::unit, -1, 0, 0);
  if (tally_at_once(r)) return true;
  const std::int64_t n = r.nrec;
  if (!codes_ok(r.cat, n, r.ncat, part::cat, f) ||
      !codes_ok(r.grp, n, r.ngrp, part::grp, f) ||
      (units && !codes_ok(r.unit, n, r.nunit, part::unit, f)) ||
      (subs && !codes_ok(r.sub, n, r.nsub, part::sub, f)))
    return false;

  // Categories and groups: with labels, those no record carries dropped.
  int ncat = r.ncat, ngrp = r.ngrp;
  block<int> cmap(r.nested ? 0 : static_cast<std::int64_t>(r.ncat) + 1),
      gmap(r.nested ? 0 : static_cast<std::int64_t>(r.ngrp) + 1);
  kept_cat_ = obtain<int>(r.ncat);
  kept_grp_ = obtain<int>(r.ngrp);
  if (!cmap.ok() || !gmap.ok() || kept_cat_ == nullptr || kept_grp_ == nullptr) {
    release();
    return false;
  }
  if (r.nested) {
    identity(kept_cat_, ncat);
    identity(kept_grp_, ngrp);
  } else {
    keep_used(r.cat, n, r.ncat, cmap.get(), kept_cat_, ncat);
    keep_used(r.grp, n, r.ngrp, gmap.get(), kept_grp_, ngrp);
  }
  const coded cat{r.cat, r.nested ? nullptr : cmap.get(), ncat};
  const coded grp{r.grp, r.nested ? nullptr : gmap.get(), ngrp};

  // Subgroups in their groups.
  int nsub = 0;
  block<int> sub_rank(subs && !r.nested ? n : 0);
  if (!sub_rank.ok()) {
    release();
    return false;
  }
  if (subs) {
    if (r.nested) {
      nsub = r.nsub;
      sub_grp_ = obtain<int>(nsub);
      sub_label_ = obtain<int>(nsub);
      if (sub_grp_ == nullptr || sub_label_ == nullptr) {
        release();
        return false;
      }
      identity(sub_label_, nsub);
      if (!nested_in(coded{r.sub, nullptr, nsub}, grp, n, sub_grp_,
                     part::sub_nesting, f)) {
        release();
        return false;
      }
    } else {
      const pair_runs p(grp, coded{r.sub, nullptr, r.nsub}, n, -1);
      if (!p.ok()) {
        release();
        return false;
      }
      if (p.pairs() > max_levels) {
        release();
        return failed(f, part::nsub, -1, static_cast<double>(p.pairs()), 0);
      }
      nsub = static_cast<int>(p.pairs());
      sub_grp_ = obtain<int>(nsub);
      sub_label_ = obtain<int>(nsub);
      if (sub_grp_ == nullptr || sub_label_ == nullptr) {
        release();
        return false;
      }
      p.visit([&](int k, int a, int b, std::int64_t) {
        sub_grp_[k - 1] = a;
        sub_label_[k - 1] = b;
      }, sub_rank.get());
    }
  }
  const coded sub{r.nested ? r.sub : sub_rank.get(), nullptr, nsub};

  // Units in their subgroups (or groups); a design without units has one
  // unit per group.
  int nunit = 0;
  block<int> unit_rank(units && !r.nested ? n : 0);
  if (!unit_rank.ok()) {
    release();
    return false;
  }
  const coded outer = subs ? sub : grp;
  if (units && r.nested) {
    nunit = r.nunit;
    grp_ = obtain<int>(nunit);
    sub_ = subs ? obtain<int>(nunit) : nullptr;
    unit_label_ = obtain<int>(nunit);
    if (grp_ == nullptr || (subs && sub_ == nullptr) || unit_label_ == nullptr) {
      release();
      return false;
    }
    identity(unit_label_, nunit);
    const coded unit{r.unit, nullptr, nunit};
    if (!nested_in(unit, outer, n, subs ? sub_ : grp_, part::unit_nesting, f)) {
      release();
      return false;
    }
    if (subs)
      for (int v = 0; v < nunit; ++v)
        grp_[v] = sub_[v] == 0 ? 0 : sub_grp_[sub_[v] - 1];
  } else if (units) {
    const pair_runs p(outer, coded{r.unit, nullptr, r.nunit}, n, -1);
    if (!p.ok()) {
      release();
      return false;
    }
    if (p.pairs() > max_levels) {
      release();
      return failed(f, part::nunit, -1, static_cast<double>(p.pairs()), 0);
    }
    nunit = static_cast<int>(p.pairs());
    grp_ = obtain<int>(nunit);
    sub_ = subs ? obtain<int>(nunit) : nullptr;
    unit_label_ = obtain<int>(nunit);
    if (grp_ == nullptr || (subs && sub_ == nullptr) || unit_label_ == nullptr) {
      release();
      return false;
    }
    p.visit([&](int k, int a, int b, std::int64_t) {
      if (subs) {
        sub_[k - 1] = a;
        grp_[k - 1] = sub_grp_[a - 1];
      } else {
        grp_[k - 1] = a;
      }
      unit_label_[k - 1] = b;
    }, unit_rank.get());
  } else {
    nunit = ngrp;
    grp_ = obtain<int>(nunit);
    unit_label_ = obtain<int>(nunit);
    if (grp_ == nullptr || unit_label_ == nullptr) {
      release();
      return false;
    }
    for (std::int64_t i = 0; i < n; ++i) grp_[grp(i) - 1] = grp(i);
    for (int v = 0; v < nunit; ++v) unit_label_[v] = kept_grp_[v];
  }
  const coded unit = units ? coded{r.nested ? r.unit : unit_rank.get(),
                                   nullptr, nunit}
                           : grp;

  // The one tally: the (unit, category) cells in order, with their counts.
  {
    const pair_runs p(unit, cat, n, -1);
    if (!p.ok()) {
      release();
      return false;
    }
    if (p.pairs() > INT_MAX) {
      release();
      return failed(f, part::ncell, -1, static_cast<double>(p.pairs()), 0);
    }
    const int ncell = static_cast<int>(p.pairs());
    cell_unit_ = obtain<int>(ncell);
    cell_cat_ = obtain<int>(ncell);
    cell_count_ = obtain<double>(ncell);
    if (cell_unit_ == nullptr || cell_cat_ == nullptr || cell_count_ == nullptr) {
      release();
      return false;
    }
    p.visit([&](int k, int a, int b, std::int64_t c) {
      cell_unit_[k - 1] = a;
      cell_cat_[k - 1] = b;
      cell_count_[k - 1] = static_cast<double>(c);
    }, nullptr);
    cells_.ncell = ncell;
  }
  cells_.unit = cell_unit_;
  cells_.cat = cell_cat_;
  cells_.count = cell_count_;
  cells_.grp = grp_;
  cells_.sub = sub_;
  cells_.ncat = ncat;
  cells_.ngrp = ngrp;
  cells_.nsub = nsub;
  cells_.nunit = nunit;
  cells_.nrec = n;
  cells_.has_sub = subs;
  has_unit_ = units;
  ok_ = true;
  return true;
}

bool tallied_design::tally_at_once(const record_codes &r) {
  const bool units = r.unit != nullptr, subs = r.sub != nullptr;
  const std::int64_t n = r.nrec;
  // The table's axes: with labels (group, subgroup, unit label, category);
  // with nested codes (unit, category), or (group, category) without
  // units, the codes' own groups and subgroups checked as they come.
  const std::int64_t G = r.nested && units ? 1 : r.ngrp;
  const std::int64_t S = subs && !r.nested ? r.nsub : 1;
  const std::int64_t U = units ? r.nunit : 1;
  const std::int64_t C = r.ncat;
  if (static_cast<double>(G) * S * U * C > static_cast<double>(n) + 65536.0)
    return false;
  const std::int64_t size = G * S * U * C;
  block<std::int64_t> table(size);
  // Nested codes: every unit's subgroup (or group) and every subgroup's
  // group, as the first of its records names it.
  block<int> outer_of(r.nested && units ? r.nunit : 0),
      sub_of(r.nested && subs ? r.nsub : 0);
  if (!table.ok() || !outer_of.ok() || !sub_of.ok()) return false;
  for (std::int64_t i = 0; i < n; ++i) {
    const int c = r.cat[i], g = r.grp[i];
    const int u = units ? r.unit[i] : 1, s = subs ? r.sub[i] : 1;
    if (c < 1 || c > r.ncat || g < 1 || g > r.ngrp ||
        (units && (u < 1 || u > r.nunit)) || (subs && (s < 1 || s > r.nsub)))
      return false;
    std::int64_t at;
    if (r.nested && units) {
      int &o = outer_of[u - 1];
      const int x = subs ? s : g;
      if (o == 0) o = x;
      else if (o != x) return false;
      if (subs) {
        int &q = sub_of[s - 1];
        if (q == 0) q = g;
        else if (q != g) return false;
      }
      at = static_cast<std::int64_t>(u - 1) * C + (c - 1);
    } else {
      at = ((static_cast<std::int64_t>(g - 1) * S + (s - 1)) * U + (u - 1)) * C +
           (c - 1);
    }
    ++table[at];
  }

  // The kept categories and groups, the subgroups and units that occur,
  // numbered in the order of the table (group, subgroup, label).
  const std::int64_t rows = G * S * U;
  block<int> cmap(C + 1), gmap(r.ngrp + 1);
  if (!cmap.ok() || !gmap.ok()) return false;
  int ncat = 0, ngrp = 0, nsub = 0, nunit = 0;
  std::int64_t ncell = 0;
  for (std::int64_t row = 0; row < rows; ++row) {
    const std::int64_t *x = table.get() + row * C;
    bool any = false;
    for (std::int64_t c = 0; c < C; ++c)
      if (x[c] != 0) {
        cmap[c + 1] = 1;
        any = true;
        ++ncell;
      }
    if (any && !(r.nested && units)) gmap[row / (S * U) + 1] = 1;
  }
  if (ncell > INT_MAX) return false;
  if (r.nested) {
    ncat = r.ncat;
    ngrp = r.ngrp;
    for (int c = 1; c <= ncat; ++c) cmap[c] = c;
    for (int g = 1; g <= ngrp; ++g) gmap[g] = g;
  } else {
    for (int c = 1; c <= r.ncat; ++c)
      if (cmap[c] != 0) cmap[c] = ++ncat;
    for (int g = 1; g <= r.ngrp; ++g)
      if (gmap[g] != 0) gmap[g] = ++ngrp;
  }
  kept_cat_ = obtain<int>(ncat);
  kept_grp_ = obtain<int>(ngrp);
  if (kept_cat_ == nullptr || kept_grp_ == nullptr) {
    release();
    return false;
  }
  for (int c = 1; c <= r.ncat; ++c)
    if (cmap[c] != 0) kept_cat_[cmap[c] - 1] = c;
  for (int g = 1; g <= r.ngrp; ++g)
    if (gmap[g] != 0) kept_grp_[gmap[g] - 1] = g;

  // Subgroups and units.
  if (r.nested) {
    nsub = subs ? r.nsub : 0;
    nunit = units ? r.nunit : ngrp;
  } else {
    std::int64_t prev = -1;
    for (std::int64_t row = 0; row < rows; ++row) {
      const std::int64_t *x = table.get() + row * C;
      bool any = false;
      for (std::int64_t c = 0; c < C && !any; ++c) any = x[c] != 0;
      if (!any) continue;
      ++nunit;
      // A new subgroup where (group, subgroup) changes.
      if (subs && row / U != prev) {
        ++nsub;
        prev = row / U;
      }
    }
    if (!units) nunit = ngrp;
  }
  grp_ = obtain<int>(nunit);
  sub_ = subs ? obtain<int>(nunit) : nullptr;
  unit_label_ = obtain<int>(nunit);
  sub_grp_ = subs ? obtain<int>(nsub) : nullptr;
  sub_label_ = subs ? obtain<int>(nsub) : nullptr;
  cell_unit_ = obtain<int>(ncell);
  cell_cat_ = obtain<int>(ncell);
  cell_count_ = obtain<double>(ncell);
  if (grp_ == nullptr || unit_label_ == nullptr || cell_unit_ == nullptr ||
      cell_cat_ == nullptr || cell_count_ == nullptr ||
      (subs && (sub_ == nullptr || sub_grp_ == nullptr || sub_label_ == nullptr))) {
    release();
    return false;
  }
  if (r.nested && units) {
    identity(unit_label_, nunit);
    for (int v = 0; v < nunit; ++v) (subs ? sub_ : grp_)[v] = outer_of[v];
    if (subs) {
      identity(sub_label_, nsub);
      for (int s = 0; s < nsub; ++s) sub_grp_[s] = sub_of[s];
      for (int v = 0; v < nunit; ++v)
        grp_[v] = sub_[v] == 0 ? 0 : sub_grp_[sub_[v] - 1];
    }
  } else if (!units) {
    for (int v = 0; v < nunit; ++v) unit_label_[v] = kept_grp_[v];
  }
  // The cells in the table's order, which is (unit, category); with
  // labels, each row with records a unit.
  int unit = 0, sub = 0;
  std::int64_t q = 0, sub_row = -1;
  for (std::int64_t row = 0; row < rows; ++row) {
    const std::int64_t *x = table.get() + row * C;
    bool any = false;
    for (std::int64_t c = 0; c < C && !any; ++c) any = x[c] != 0;
    if (!any) continue;
    if (r.nested && units) {
      unit = static_cast<int>(row + 1);
    } else if (!units) {
      unit = gmap[row + 1];
      grp_[unit - 1] = unit;  // a group without records has no unit's group
    } else {
      ++unit;
      const int g = gmap[row / (S * U) + 1];
      grp_[unit - 1] = g;
      unit_label_[unit - 1] = static_cast<int>(row % U) + 1;
      if (subs) {
        if (row / U != sub_row) {
          ++sub;
          sub_row = row / U;
          sub_grp_[sub - 1] = g;
          sub_label_[sub - 1] = static_cast<int>(sub_row % S) + 1;
        }
        sub_[unit - 1] = sub;
      }
    }
    for (std::int64_t c = 0; c < C; ++c)
      if (x[c] != 0) {
        cell_unit_[q] = unit;
        cell_cat_[q] = cmap[c + 1];
        cell_count_[q] = static_cast<double>(x[c]);
        ++q;
      }
  }
  cells_.unit = cell_unit_;
  cells_.cat = cell_cat_;
  cells_.count = cell_count_;
  cells_.grp = grp_;
  cells_.sub = sub_;
  cells_.ncell = static_cast<int>(ncell);
  cells_.ncat = ncat;
  cells_.ngrp = ngrp;
  cells_.nsub = nsub;
  cells_.nunit = nunit;
  cells_.nrec = n;
  cells_.has_sub = subs;
  has_unit_ = units;
  ok_ = true;
  return true;
}

bool tallied_design::from_cells(const cells_design &c, fault &f) {
  release();
  f = fault{};
  cells_design d = c;
  d.npermut = 0;
  if (!d.has_sub) {
    d.sub = nullptr;
    d.nsub = 0;
  }
  if (!check_cells(d, f)) return false;
  cell_unit_ = obtain<int>(d.ncell);
  cell_cat_ = obtain<int>(d.ncell);
  cell_count_ = obtain<double>(d.ncell);
  grp_ = obtain<int>(d.nunit);
  sub_ = d.has_sub ? obtain<int>(d.nunit) : nullptr;
  kept_cat_ = obtain<int>(d.ncat);
  kept_grp_ = obtain<int>(d.ngrp);
  unit_label_ = obtain<int>(d.nunit);
  sub_grp_ = d.has_sub ? obtain<int>(d.nsub) : nullptr;
  sub_label_ = d.has_sub ? obtain<int>(d.nsub) : nullptr;
  if (cell_unit_ == nullptr || cell_cat_ == nullptr || cell_count_ == nullptr ||
      grp_ == nullptr || kept_cat_ == nullptr || kept_grp_ == nullptr ||
      unit_label_ == nullptr ||
      (d.has_sub && (sub_ == nullptr || sub_grp_ == nullptr || sub_label_ == nullptr))) {
    release();
    return false;
  }
  std::memcpy(cell_unit_, d.unit, sizeof(int) * static_cast<std::size_t>(d.ncell));
  std::memcpy(cell_cat_, d.cat, sizeof(int) * static_cast<std::size_t>(d.ncell));
  std::memcpy(cell_count_, d.count, sizeof(double) * static_cast<std::size_t>(d.ncell));
  std::memcpy(grp_, d.grp, sizeof(int) * static_cast<std::size_t>(d.nunit));
  identity(kept_cat_, d.ncat);
  identity(kept_grp_, d.ngrp);
  identity(unit_label_, d.nunit);
  if (d.has_sub) {
    std::memcpy(sub_, d.sub, sizeof(int) * static_cast<std::size_t>(d.nunit));
    identity(sub_label_, d.nsub);
    // A subgroup lies in one group: the group of every unit it holds.
    if (!nested_in(coded{d.sub, nullptr, d.nsub}, coded{d.grp, nullptr, d.ngrp},
                   d.nunit, sub_grp_, part::sub_nesting, f)) {
      release();
      return false;
    }
  }
  cells_ = d;
  cells_.unit = cell_unit_;
  cells_.cat = cell_cat_;
  cells_.count = cell_count_;
  cells_.grp = grp_;
  cells_.sub = sub_;
  has_unit_ = true;
  ok_ = true;
  return true;
}

bool tallied_design::from_table(const count_table &t, fault &f) {
  release();
  f = fault{};
  if (!size_ok(t.ncol, part::ncat, f) || !size_ok(t.ngrp, part::ngrp, f) ||
      !size_ok(t.nunit, part::nunit, f) ||
      (t.has_sub && !size_ok(t.nsub, part::nsub, f)))
    return false;
  if (t.row_unit == nullptr || t.unit_grp == nullptr ||
      (t.has_sub && t.unit_sub == nullptr))
    return failed(f, part::table, -1, 0, 0);
  if (!table_ok(t, f)) return false;
  // Every cell's index, and a row's count of entries, is an int.
  if (t.lay != count_table::layout::dense && t.nx > INT_MAX)
    return failed(f, part::ncell, -1, static_cast<double>(t.nx), 0);
  if (!codes_ok(t.unit_grp, t.nunit, t.ngrp, part::grp, f) ||
      (t.has_sub && !codes_ok(t.unit_sub, t.nunit, t.nsub, part::sub, f)))
    return false;
  // Each unit's row (from 0): a unit is one row.
  const int nunit = t.nunit;
  block<int> unit_row(nunit);
  if (!unit_row.ok()) return false;
  for (int v = 0; v < nunit; ++v) unit_row[v] = -1;
  for (int r = 0; r < t.nrow; ++r) {
    const int v = t.row_unit[r];
    if (v < 0 || v > nunit || (v > 0 && unit_row[v - 1] >= 0))
      return failed(f, part::unit, r, v, nunit);
    if (v > 0) unit_row[v - 1] = r;
  }
  // Counts read as listed are checked as listed, before any is added up.
  double total = 0;
  if (t.by_entry &&
      !check_counts(count_values{t.x, t.xi}, t.nx, count_order{}, total, f))
    return false;

  // The counting sort by unit, in two steps that each write to few places
  // at once (one step's writes to every unit's place would miss the cache
  // at nearly every entry of a large table): the units are cut into runs
  // of consecutive units holding at most `span` entries (or one unit),
  // the entries first placed by run, then each run's by unit through a
  // scratch of one run. Both steps are stable, so each unit's entries stay
  // in the layout's order. start[v - 1] .. start[v] - 1 are then unit v's
  // entries. The entries are counted, and placed by run, through their
  // rows, so that each entry looks up one row's number (row_at: its
  // count, then its run, -1 for a row left out); the second step, within
  // a run, finds the units of its few rows.
  block<std::int64_t> start(static_cast<std::int64_t>(nunit) + 1);
  block<int> run_of(nunit), row_at(t.nrow);
  block<unsigned char> several(static_cast<std::int64_t>(nunit) + 1);  // per run
  if (!start.ok() || !run_of.ok() || !row_at.ok() || !several.ok()) return false;
  // A sparse layout's entries are counted without reading their counts
  // (an entry of 0 that it holds is dropped with the cells of 0); a dense
  // one's zeros are not entries.
  if (t.lay == count_table::layout::dense)
    each_entry(t, [&](std::int64_t q, int r, int) {
      if (table_value(t, q) != 0) ++row_at[r];
    });
  else
    each_entry(t, [&](std::int64_t, int r, int) { ++row_at[r]; });
  for (int v = 1; v <= nunit; ++v)
    if (unit_row[v - 1] >= 0) start[v] = row_at[unit_row[v - 1]];
  std::int64_t placed = 0;
  for (int v = 1; v <= nunit; ++v) placed += start[v];
  if (placed > INT_MAX) return failed(f, part::ncell, -1, static_cast<double>(placed), 0);
  const std::int64_t span = std::max<std::int64_t>(std::int64_t{1} << 16, placed / 1024);
  // Runs numbered from 0; several[k] where run k holds the entries of two
  // units or more (a run of one needs no second step), widest the most
  // entries of such a run.
  int nrun = 0;
  std::int64_t widest = 0;
  {
    std::int64_t held = 0;
    int holders = 0;
    const auto close = [&] {
      if (holders > 1) {
        several[nrun] = 1;
        widest = std::max(widest, held);
      }
      ++nrun;
      held = 0;
      holders = 0;
    };
    for (int v = 1; v <= nunit; ++v) {
      const std::int64_t n = start[v];
      if (held > 0 && held + n > span) close();
      run_of[v - 1] = nrun;
      held += n;
      if (n > 0) ++holders;
    }
    close();
  }
  for (int v = 1; v <= nunit; ++v) start[v] += start[v - 1];
  for (int r = 0; r < t.nrow; ++r)
    row_at[r] = t.row_unit[r] == 0 ? -1 : run_of[t.row_unit[r] - 1];
  block<std::int64_t> run_at(static_cast<std::int64_t>(nrun) + 1);
  if (!run_at.ok()) return false;
  for (int v = nunit; v >= 1; --v) run_at[run_of[v - 1]] = start[v - 1];
  run_at[nrun] = placed;
  cell_unit_ = obtain<int>(placed);
  cell_cat_ = obtain<int>(placed);
  cell_count_ = obtain<double>(placed);
  if (cell_unit_ == nullptr || cell_cat_ == nullptr || cell_count_ == nullptr) {
    release();
    return false;
  }
  prefer_huge_pages(cell_unit_, sizeof(int) * static_cast<std::size_t>(placed));
  prefer_huge_pages(cell_cat_, sizeof(int) * static_cast<std::size_t>(placed));
  prefer_huge_pages(cell_count_, sizeof(double) * static_cast<std::size_t>(placed));
  block<int> cmap(static_cast<std::int64_t>(t.ncol) + 1);
  if (!cmap.ok()) {
    release();
    return false;
  }
  std::int64_t w = 0;      // the cells so far
  int empty = 0;           // the first unit without records
  double kept_total = 0;   // their records (exact once the counts are checked)
  {
    block<std::int64_t> at(nrun);
    block<int> scratch_row(widest), scratch_cat(widest);
    block<double> scratch_count(widest);
    block<std::int64_t> unit_at(static_cast<std::int64_t>(nunit) + 1);
    if (!at.ok() || !scratch_row.ok() || !scratch_cat.ok() || !scratch_count.ok() ||
        !unit_at.ok()) {
      release();
      return false;
    }
    for (int k = 0; k < nrun; ++k) at[k] = run_at[k];
    // By run, each entry's row in cell_unit_ for now.
    const bool dense = t.lay == count_table::layout::dense;
    each_entry(t, [&](std::int64_t q, int r, int c) {
      const int k = row_at[r];
      if (k < 0) return;
      const double x = table_value(t, q);
      if (dense && x == 0) return;
      const std::int64_t p = at[k]++;
      cell_unit_[p] = r;
      cell_cat_[p] = c + 1;
      cell_count_[p] = x;
    });
    // Each run's entries by unit, then, while they are in the cache, each
    // of its units' entries by column, those of one cell added up (whole
    // numbers below 2^53 add up exactly in any order) and cells of 0
    // dropped, moved down to the end of the cells before them (w). The
    // columns with records are marked in cmap.
    for (int v = 1; v <= nunit; ++v) unit_at[v] = start[v - 1];
    column_count *order_scratch = nullptr;
    std::int64_t most = 0;  // the most entries of a unit
    for (int v = 1; v <= nunit; ++v) most = std::max(most, start[v] - start[v - 1]);
    const auto tidy_unit = [&](int v) {
      const std::int64_t b = start[v - 1], e = start[v], from = w;
      bool sorted = true;
      for (std::int64_t q = b + 1; q < e && sorted; ++q) sorted = cell_cat_[q - 1] <= cell_cat_[q];
      if (!sorted) {
        if (order_scratch == nullptr)
          order_scratch = static_cast<column_count *>(
              zalloc(static_cast<std::size_t>(most), sizeof(column_count)));
        if (order_scratch == nullptr) return false;
        order_unit(cell_cat_, cell_count_, b, e, order_scratch);
      }
      bool added = false;
      for (std::int64_t q = b; q < e; ++q) {
        if (cell_count_[q] == 0) continue;  // an entry of 0 a sparse layout holds
        if (w > from && cell_cat_[w - 1] == cell_cat_[q]) {
          cell_count_[w - 1] += cell_count_[q];
          added = true;
          continue;
        }
        if (w != q) {
          cell_cat_[w] = cell_cat_[q];
          cell_count_[w] = cell_count_[q];
          cell_unit_[w] = v;
        }
        ++w;
      }
      if (added) {  // sums of 0 dropped (entries of 0 are already)
        std::int64_t kept = from;
        for (std::int64_t q = from; q < w; ++q)
          if (cell_count_[q] != 0) {
            cell_cat_[kept] = cell_cat_[q];
            cell_count_[kept] = cell_count_[q];
            cell_unit_[kept] = v;
            ++kept;
          }
        w = kept;
      }
      for (std::int64_t q = from; q < w; ++q) {
        cmap[cell_cat_[q]] = 1;
        kept_total += cell_count_[q];
      }
      if (w == from && empty == 0) empty = v;
      return true;
    };
    int v = 1;  // the next unit to tidy
    bool tidy = true;
    for (int k = 0; k < nrun && tidy; ++k) {
      const std::int64_t b = run_at[k], e = run_at[k + 1];
      if (!several[k]) {  // the entries of one row: in place
        if (e > b) std::fill(cell_unit_ + b, cell_unit_ + e, t.row_unit[cell_unit_[b]]);
      } else {
        std::memcpy(scratch_row.get(), cell_unit_ + b,
                    sizeof(int) * static_cast<std::size_t>(e - b));
        std::memcpy(scratch_cat.get(), cell_cat_ + b,
                    sizeof(int) * static_cast<std::size_t>(e - b));
        std::memcpy(scratch_count.get(), cell_count_ + b,
                    sizeof(double) * static_cast<std::size_t>(e - b));
        for (std::int64_t i = 0; i < e - b; ++i) {
          const int u = t.row_unit[scratch_row[i]];
          const std::int64_t p = unit_at[u]++;
          cell_unit_[p] = u;
          cell_cat_[p] = scratch_cat[i];
          cell_count_[p] = scratch_count[i];
        }
      }
      for (; v <= nunit && run_of[v - 1] == k && tidy; ++v) tidy = tidy_unit(v);
    }
    std::free(order_scratch);
    if (!tidy) {
      release();
      return false;
    }
  }
  const int ncell = static_cast<int>(w);

  // The counts of the table's cells, named by their place in it.
  if (!t.by_entry &&
      !check_counts(count_values{cell_count_, nullptr}, ncell,
                    count_order{cell_cat_, cell_unit_, unit_row.get(), t.nrow},
                    total, f)) {
    release();
    return false;
  }
  if (empty != 0) {
    release();
    return failed(f, part::unit_empty, empty - 1, empty, nunit);
  }

  // The columns with records are the categories, in their order.
  int ncat = 0;
  for (int c = 1; c <= t.ncol; ++c)
    if (cmap[c] != 0) cmap[c] = ++ncat;
  if (ncat < t.ncol)
    for (int q = 0; q < ncell; ++q) cell_cat_[q] = cmap[cell_cat_[q]];

  grp_ = obtain<int>(nunit);
  sub_ = t.has_sub ? obtain<int>(nunit) : nullptr;
  kept_cat_ = obtain<int>(ncat);
  kept_grp_ = obtain<int>(t.ngrp);
  unit_label_ = obtain<int>(nunit);
  sub_grp_ = t.has_sub ? obtain<int>(t.nsub) : nullptr;
  sub_label_ = t.has_sub ? obtain<int>(t.nsub) : nullptr;
  if (grp_ == nullptr || kept_cat_ == nullptr || kept_grp_ == nullptr ||
      unit_label_ == nullptr ||
      (t.has_sub && (sub_ == nullptr || sub_grp_ == nullptr || sub_label_ == nullptr))) {
    release();
    return false;
  }
  for (int c = 1; c <= t.ncol; ++c)
    if (cmap[c] != 0) kept_cat_[cmap[c] - 1] = c;
  std::memcpy(grp_, t.unit_grp, sizeof(int) * static_cast<std::size_t>(nunit));
  identity(kept_grp_, t.ngrp);
  identity(unit_label_, nunit);
  if (t.has_sub) {
    std::memcpy(sub_, t.unit_sub, sizeof(int) * static_cast<std::size_t>(nunit));
    identity(sub_label_, t.nsub);
    // A subgroup lies in one group: the group of every unit it holds.
    if (!nested_in(coded{t.unit_sub, nullptr, t.nsub}, coded{t.unit_grp, nullptr, t.ngrp},
                   nunit, sub_grp_, part::sub_nesting, f)) {
      release();
      return false;
    }
  }
  cells_design d;
  d.unit = cell_unit_;
  d.cat = cell_cat_;
  d.count = cell_count_;
  d.grp = grp_;
  d.sub = sub_;
  d.ncell = ncell;
  d.ncat = ncat;
  d.ngrp = t.ngrp;
  d.nsub = t.has_sub ? t.nsub : 0;
  d.nunit = nunit;
  d.has_sub = t.has_sub;
  d.npermut = 0;
  // Below 2^53: check_counts. Read as listed, the counts checked were all
  // the entries', the cells' those of the rows kept.
  d.nrec = static_cast<std::int64_t>(t.by_entry ? kept_total : total);
  cells_ = d;
  has_unit_ = true;
  ok_ = true;
  return true;
}

bool tallied_design::has_levels(null_model m) const {
  switch (m) {
    case null_model::between: return true;
    case null_model::across:
    case null_model::within: return has_unit_;
    case null_model::acrosswithin: return has_unit_ && cells_.has_sub;
  }
  return false;
}

double tallied_design::records_bytes(null_model m) const {
  const double n = static_cast<double>(cells_.nrec);
  switch (m) {
    case null_model::between: return 2 * sizeof(int) * n;
    case null_model::within: return 3 * sizeof(int) * n;
    default: return 0.0;
  }
}

namespace {

// The units of every group, in increasing code: units[start[g - 1] ..
// start[g] - 1] (slots 0..ngrp) those of group g; a unit of group 0 (no
// records) in none.
bool units_by_group(const cells_design &d, block<int> &start, block<int> &units) {
  if (!start.ok() || !units.ok()) return false;
  for (int v = 0; v < d.nunit; ++v)
    if (d.grp[v] > 0) ++start[d.grp[v]];
  for (int g = 1; g <= d.ngrp; ++g) start[g] += start[g - 1];
  block<int> at(static_cast<std::int64_t>(d.ngrp) + 1);
  if (!at.ok()) return false;
  for (int g = 1; g <= d.ngrp; ++g) at[g] = start[g - 1];
  for (int v = 0; v < d.nunit; ++v)
    if (d.grp[v] > 0) units[at[d.grp[v]]++] = v + 1;
  return true;
}

// The first cell of every unit: cells first[v - 1] .. first[v] - 1 (slots
// 0..nunit) are unit v's.
void cell_starts(const cells_design &d, int *first) {
  for (int q = 0; q < d.ncell; ++q) ++first[d.unit[q]];
  for (int v = 1; v <= d.nunit; ++v) first[v] += first[v - 1];
}

}  // namespace

const compperm::design *tallied_design::records(null_model m) const {
  if (!ok_ || (m != null_model::between && m != null_model::within) ||
      (m == null_model::within && !has_unit_))
    return nullptr;
  expansion &e = m == null_model::between ? between_ : within_;
  if (e.tried) return e.cat != nullptr ? &e.d : nullptr;
  e.tried = true;
  const cells_design &d = cells_;
  if (d.nrec > max_levels) return nullptr;
  const std::int64_t n = d.nrec;
  const bool within = m == null_model::within;
  block<int> start(static_cast<std::int64_t>(d.ngrp) + 1), units(d.nunit),
      first(static_cast<std::int64_t>(d.nunit) + 1);
  e.cat = obtain<int>(n);
  e.grp = obtain<int>(n);
  e.unit = within ? obtain<int>(n) : nullptr;
  if (!first.ok() || !units_by_group(d, start, units) || e.cat == nullptr ||
      e.grp == nullptr || (within && e.unit == nullptr)) {
    std::free(e.cat);
    std::free(e.grp);
    std::free(e.unit);
    e.cat = e.grp = e.unit = nullptr;
    return nullptr;
  }
  cell_starts(d, first.get());
  std::int64_t at = 0;
  if (within) {
    // By group, then unit (increasing code), then category.
    for (int g = 1; g <= d.ngrp; ++g)
      for (int i = start[g - 1]; i < start[g]; ++i) {
        const int v = units[i];
        for (int q = first[v - 1]; q < first[v]; ++q) {
          const auto c = static_cast<std::int64_t>(d.count[q]);
          std::fill_n(e.cat + at, c, d.cat[q]);
          std::fill_n(e.grp + at, c, g);
          std::fill_n(e.unit + at, c, v);
          at += c;
        }
      }
  } else {
    // By group, then category: the group's units' cells added up.
    block<std::int64_t> tally(static_cast<std::int64_t>(d.ncat) + 1);
    block<int> seen(d.ncat);
    if (!tally.ok() || !seen.ok()) {
      std::free(e.cat);
      std::free(e.grp);
      e.cat = e.grp = nullptr;
      return nullptr;
    }
    for (int g = 1; g <= d.ngrp; ++g) {
      int nseen = 0;
      for (int i = start[g - 1]; i < start[g]; ++i) {
        const int v = units[i];
        for (int q = first[v - 1]; q < first[v]; ++q) {
          if (tally[d.cat[q]] == 0) seen[nseen++] = d.cat[q];
          tally[d.cat[q]] += static_cast<std::int64_t>(d.count[q]);
        }
      }
      std::sort(seen.get(), seen.get() + nseen);
      for (int s = 0; s < nseen; ++s) {
        const int j = seen[s];
        std::fill_n(e.cat + at, tally[j], j);
        std::fill_n(e.grp + at, tally[j], g);
        at += tally[j];
        tally[j] = 0;
      }
    }
  }
  compperm::design &r = e.d;
  r.cat = e.cat;
  r.grp = e.grp;
  r.unit = e.unit;
  r.sub = nullptr;
  r.ncat = d.ncat;
  r.ngrp = d.ngrp;
  r.nunit = within ? d.nunit : 0;
  r.nsub = 0;
  r.nrec = static_cast<int>(at);
  r.npermut = 0;
  r.has_unit = within;
  r.has_sub = false;
  r.units_by_code = true;
  return &e.d;
}

}  // namespace engine
}  // namespace compperm
