// Across-group tests: the worker behind testacross1, testacross2.
//
// The exchangeable items are whole units. The records are tallied once into
// a unit-by-category table u(v, j) and each unit notes its group map(v), the
// group of its last record (0 for a unit no record carries). The observed
// group table is n(g, j) = sum of u(v, j) over the units v with map(v) = g;
// permutation k deals unit perm(v) to position v, which keeps its group:
// n_k(g, j) = sum of u(perm(v), j) over the positions v with map(v) = g.
// Every group keeps its number of units and records move with their unit.
// Each table is measured by its profile variance V with divisor nrec (and,
// for testacross2, by T1, T2, T3 of V and the table's own frequencies).
//
// The units come either from records, tallied here into their non-zero
// cells (int counts), or as those cells themselves (unit_cells.h: 64-bit
// counts, no records formed); both then run the same dealing and measuring,
// so the cells of a design give, bit for bit, what its records give.
//
// What the deal cannot change is formed once per call: the positions of
// each group, and, where no cell of a group table can reach the table's
// size, the quotient x / nrec of every count x a cell can hold. Each table
// is then dealt rows_together groups at a time, and each such block of
// rows takes the first pass of its profile variance (count_variance.h) at
// once, while it is still in the cache.
#include "across.h"

#include <climits>
#include <cstdint>

#include "count_variance.h"
#include "level_moments.h"
#include "record_tables.h"
#include "sparse_table.h"
#include "unit_cells.h"
#include "../random/permuter.h"
#include "../storage/owned.h"
#include "../storage/sizes.h"

namespace compperm {

namespace {

using index = std::int64_t;

// n * m as a storage length, or -1 (refused by the allocator) when m < 0 or
// the product does not fit an int: such a table could not be obtained.
int product_length(int n, int m) {
  if (m < 0) return -1;
  const index len = static_cast<index>(n) * m;
  return len < INT_MAX ? static_cast<int>(len) : -1;
}

// The records' units held by their non-zero cells (sparse_table.h): a unit
// of a handful of records among many categories has a row of almost all
// zeros. Built once per call, with the unit-to-group map. The units come
// first, so that the storage query can build them to learn their cells
// without the group tables; each part's blocks() lists the blocks its
// constructor obtains.
struct record_units {
  record_units(int ncat, int nunit, int nrec)
      : start(nunit + 1),
        col(nrec),
        count(nrec),
        order(nrec),
        tally(ncat),
        touched(ncat),
        map(nunit) {}
  static void blocks(int ncat, int nunit, int nrec, storage_tally &t) {
    t.intvec(nunit + 1);
    for (int i = 0; i < 3; ++i) t.intvec(nrec);
    for (int i = 0; i < 2; ++i) t.intvec(ncat);
    t.intvec(nunit);
  }
  bool ok() const {
    return start.ok() && col.ok() && count.ok() && order.ok() && tally.ok() &&
           touched.ok() && map.ok();
  }
  owned_intvec start, col, count;      // the unit rows
  owned_intvec order, tally, touched;  // for building them
  owned_intvec map;                    // group of each unit, 0 for none
};

// The units' rows and the unit-to-group map, in record order (a unit's
// last record decides its group).
void tally_units(const int *cat, const int *grp, const int *unit, int ncat,
                 int nrec, int nunit, const record_units &w) {
  for (int r = 0; r < nrec; ++r) w.map[unit[r]] = grp[r];
  row_former former{w.tally.get(), w.touched.get() + 1, 0, ncat};
  unit_rows(cat, unit, nrec, nunit, w.start.get(), w.col.get() + 1,
            w.count.get() + 1, w.order.get() + 1, former);
}

// The units given by their cells (unit_cells.h), indexed by unit.
struct cell_units {
  explicit cell_units(const cells_design &d)
      : start(d.nunit + 1), count(d.ncell), map(d.nunit) {}
  static void blocks(const cells_design &d, storage_tally &t) {
    t.intvec(d.nunit + 1);
    t.add(static_cast<double>(d.ncell) + 1, sizeof(std::int64_t),
          "the counts of the units' cells");
    t.intvec(d.nunit);
  }
  bool ok() const { return start.ok() && count.ok() && map.ok(); }
  owned_intvec start;
  owned_slots<std::int64_t> count;
  owned_intvec map;
};

// dst[0..3] += src[0..3]. The rows never overlap (a unit row and a group
// row lie in different blocks), and four lanes at a time is what the
// compiler turns into one vector addition.
template <typename Count>
inline void add4(Count *__restrict dst, const Count *__restrict src) {
  for (int l = 0; l < 4; ++l) dst[l] += src[l];
}

// Working storage of the dealing, obtained once per call. The group table
// is formed as integers of the units' type, row-major with
// count_stride(ncat) columns: sums of counts are exact in either type and
// in any order, so the group table converted to reals holds exactly what
// adding the real unit rows would give.
template <typename Count>
struct deal_work {
  deal_work(int ncat, int ngrp, int nunit, int nkeys)
      : counts(product_length(ngrp, count_stride(ncat))),
        table(ngrp, ncat),
        V(ncat),
        f(ncat),
        rowsum(ngrp),
        perm(nunit),
        keys(nkeys) {}
  static void blocks(int ncat, int ngrp, int nunit, int nkeys,
                     storage_tally &t) {
    t.add(static_cast<double>(ngrp) * count_stride(ncat) + 1, sizeof(Count),
          "its group table (categories padded to a multiple of 4)");
    t.tab(ngrp, ncat);
    t.vec(ncat);
    t.vec(ncat);
    t.vec(ngrp);
    t.intvec(nunit);
    t.intvec(nkeys);
  }
  bool ok() const {
    return counts.ok() && table.ok() && V.ok() && f.ok() && rowsum.ok() &&
           perm.ok() && keys.ok();
  }
  owned_slots<Count> counts;  // group-by-category counts, from slot 0
  owned_tab table;            // the same as reals, for the variance
  owned_vec V, f, rowsum;
  owned_intvec perm, keys;
};

// The positions of each group, fixed for the call: group g's positions v
// (map[v] = g) in increasing order are pos[start[g] .. start[g+1]-1] (from
// slot 1 of both); positions of no group are left out.
struct group_positions {
  group_positions(int ngrp, int nunit) : start(ngrp + 1), pos(nunit) {}
  static void blocks(int ngrp, int nunit, storage_tally &t) {
    t.intvec(ngrp + 1);
    t.intvec(nunit);
  }
  bool ok() const { return start.ok() && pos.ok(); }
  owned_intvec start, pos;
};

void list_positions(const int *map, int nunit, int ngrp,
                    const group_positions &p) {
  for (int g = 1; g <= ngrp + 1; ++g) p.start[g] = 0;
  for (int v = 1; v <= nunit; ++v)
    if (map[v] != 0) ++p.start[map[v] + 1];
  p.start[1] = 1;
  for (int g = 2; g <= ngrp + 1; ++g) p.start[g] += p.start[g - 1];
  // start[g] runs ahead while group g is filled, then is set back.
  for (int v = 1; v <= nunit; ++v)
    if (map[v] != 0) p.pos[p.start[map[v]]++] = v;
  for (int g = ngrp; g >= 2; --g) p.start[g] = p.start[g - 1];
  p.start[1] = 1;
}

// The largest category total of the units (every unit, whatever its
// position: any of them may be dealt into a group), summed in scratch
// (ncat reals, zero on entry and on return). A group's cell never exceeds
// its category's total (count_variance.h: quotient_limit).
template <typename Count>
double largest_category_total(const unit_cells_of<Count> &units, int nunit,
                              int ncat, double *scratch) {
  for (int v = 1; v <= nunit; ++v)
    for (int q = units.start[v]; q < units.start[v + 1]; ++q)
      scratch[units.col[q]] += static_cast<double>(units.count[q]);
  return take_largest_total(scratch, ncat);
}

// Adds to row (zero on entry) the units dealt to group g's positions:
// position v receives unit from[v] (unit v when from is null).
template <typename Count>
void deal_group(const unit_cells_of<Count> &units, const group_positions &p,
                int g, const int *from, int stride, Count *row) {
  // The unit rows are read in the order of a permutation: ask for the row
  // (or cells) needed a few positions ahead while adding the current one.
  constexpr int ahead = 8;
  const int first = p.start[g], end = p.start[g + 1];
  for (int q = first; q < end; ++q) {
    if (from != nullptr && q + ahead < end) {
      const int next = from[p.pos[q + ahead]];
      if (units.whole != nullptr) {
        __builtin_prefetch(units.whole + static_cast<index>(next - 1) * stride);
      } else {
        __builtin_prefetch(units.col + units.start[next]);
        __builtin_prefetch(units.count + units.start[next]);
      }
    }
    const int v = p.pos[q];
    const int u = from != nullptr ? from[v] : v;
    if (units.whole != nullptr) {
      const Count *src = units.whole + static_cast<index>(u - 1) * stride;
      for (int c = 0; c < stride; c += 4) add4(row + c, src + c);
      continue;
    }
    for (int c = units.start[u]; c < units.start[u + 1]; ++c)
      row[units.col[c] - 1] += units.count[c];
  }
}

// The blocks of the fixed part of the deal (group_positions and the
// quotients, as deal_and_measure obtains them) for the units, added to t;
// false when the scratch for the category totals cannot be obtained.
template <typename Count>
bool across_fixed_blocks(const unit_cells_of<Count> &units, int nunit, int ncat,
                         int ngrp, storage_tally &t) {
  group_positions::blocks(ngrp, nunit, t);
  const owned_vec scratch(ncat);
  if (!scratch.ok()) return false;
  t.vec(quotient_limit(largest_category_total(units, nunit, ncat, scratch.get()),
                       ngrp, ncat),
        quotients_label);
  return true;
}

// The effects of the groups, where a run forms them (level_moments.h): the
// records of every unit (its size, from its cells), obtained once per call,
// and the moments the dealt group rows feed.
struct group_effects {
  level_moments *moments;
  const std::int64_t *size;  // unit v's records at size[v]
};

// The records of each unit, summed from its cells into size[1..nunit].
template <typename Count>
void unit_sizes(const unit_cells_of<Count> &units, int nunit, std::int64_t *size) {
  for (int v = 1; v <= nunit; ++v) {
    std::int64_t n = 0;
    for (int q = units.start[v]; q < units.start[v + 1]; ++q) n += units.count[q];
    size[v] = n;
  }
}

// Group g's row of counts to the effects: observed (from null) or
// permuted, over the records of the units dealt to its positions, their
// sizes added once per unit.
template <typename Count>
void group_moments(const group_positions &p, int g, const int *from,
                   const Count *row, const group_effects &e) {
  std::int64_t total = 0;
  for (int q = p.start[g]; q < p.start[g + 1]; ++q) {
    const int v = p.pos[q];
    total += e.size[from != nullptr ? from[v] : v];
  }
  if (from == nullptr) e.moments->observe(g, row, total);
  else e.moments->add(g, row, total);
}

// The dealt table's profile variance with divisor nrec into w.V and its
// frequencies into w.f, bit for bit what deal_units then profile_variance
// give: groups dealt rows_together at a time into their rows of w.counts,
// their quotients taken at once. Where the effects are formed (e.moments
// not null), each block's rows feed them while still in the cache, before
// the quotients clear them.
template <typename Count>
void deal_and_vary(const unit_cells_of<Count> &units, const group_positions &p,
                   const int *from, int ncat, int ngrp, std::int64_t nrec,
                   const double *quotient, const deal_work<Count> &w,
                   const group_effects &e) {
  const int stride = count_stride(ncat);
  const double divisor = static_cast<double>(nrec);
  w.V.clear();
  w.f.clear();
  w.rowsum.clear();
  for (int g0 = 1; g0 <= ngrp; g0 += rows_together) {
    const int R = ngrp - g0 + 1 < rows_together ? ngrp - g0 + 1 : rows_together;
    Count *rows = w.counts.get() + static_cast<index>(g0 - 1) * stride;
    for (int i = 0; i < R; ++i)
      deal_group(units, p, g0 + i, from, stride, rows + static_cast<index>(i) * stride);
    if (e.moments != nullptr)
      for (int i = 0; i < R; ++i)
        group_moments(p, g0 + i, from, rows + static_cast<index>(i) * stride, e);
    quotient_block(R, rows, stride, ncat, quotient, divisor, w.table.get() + g0,
                   w.f.get(), w.rowsum.get() + g0);
  }
  spread_rows(w.table.get(), ngrp, ncat, w.rowsum.get(), w.f.get(), w.V.get());
}

// The unit rows laid out whole, nunit rows of count_stride(ncat) counts
// (unit v at (v - 1) * stride), into rows (zero-filled, from 0).
template <typename Count>
void lay_out_units(const unit_cells_of<Count> &units, int nunit, int ncat,
                   Count *rows) {
  const int stride = count_stride(ncat);
  for (int v = 1; v <= nunit; ++v)
    for (int q = units.start[v]; q < units.start[v + 1]; ++q)
      rows[static_cast<index>(v - 1) * stride + (units.col[q] - 1)] =
          units.count[q];
}

// Whole rows pay when they take at most whole_slots_per_item
// (sparse_table.h) times the slots of the cells themselves: every unit then
// holds most of the categories, and adding whole rows is quicker than
// following cells, at a storage still bounded by the records (or cells).
int whole_rows_length(const int *start, int nunit, int ncat) {
  const index slots = static_cast<index>(nunit) * count_stride(ncat);
  const index cells = start[nunit + 1];
  return slots <= whole_slots_per_item * cells && slots < INT_MAX
             ? static_cast<int>(slots)
             : 0;
}

// The block of the whole rows: slots + 1 counts (one where they do not pay).
template <typename Count>
void whole_rows_blocks(int slots, storage_tally &t) {
  t.add(static_cast<double>(slots) + 1, sizeof(Count),
        "its units laid out whole (categories padded to a multiple of 4)");
}

// The observed table (p = 0) and permutations p = 1..npermut of the units
// (their cells in units, their groups in map), each table's V and f added
// to out whole, then out finished: the one dealing and measuring of both
// the records and the cells. False when working storage cannot be obtained
// (nothing added) or src says stop (out left unfinished). Where moments is
// not null (its levels the groups) the same tables feed the effects.
template <typename Count, typename Output>
bool deal_and_measure(unit_cells_of<Count> units, const int *map, int ncat,
                      int ngrp, int nunit, std::int64_t nrec, int npermut,
                      permuter &src, Output &out, level_moments *moments) {
  const deal_work<Count> w(ncat, ngrp, nunit, key_slots(src, nunit));
  const group_positions p(ngrp, nunit);
  // (negative: nothing obtained without the effects)
  const owned_slots<std::int64_t> size(moments != nullptr ? nunit : -1);
  if (!w.ok() || !p.ok() || (moments != nullptr && !size.ok())) return false;
  if (moments != nullptr) unit_sizes(units, nunit, size.get());
  const group_effects e{moments, size.get()};
  list_positions(map, nunit, ngrp, p);
  const int limit =
      quotient_limit(largest_category_total(units, nunit, ncat, w.f.get()), ngrp, ncat);
  const owned_vec quotient(limit);  // (across_fixed_blocks lists both)
  if (!quotient.ok()) return false;
  list_quotients(limit, nrec, quotient.get());
  const double *listed = limit > 0 ? quotient.get() : nullptr;
  // Whole rows where they pay and can be had; the cells otherwise.
  const int slots = whole_rows_length(units.start, nunit, ncat);
  const owned_slots<Count> rows(slots);  // (whole_rows_blocks lists it)
  if (slots > 0 && rows.ok()) {
    lay_out_units(units, nunit, ncat, rows.get());
    units.whole = rows.get();
  }
  // Observed: position v holds unit v.
  deal_and_vary(units, p, nullptr, ncat, ngrp, nrec, listed, w, e);
  out.add(0, w.V.get(), w.f.get());
  int *perm = w.perm.get();
  for (int k = 1; k <= npermut; ++k) {
    if (src.stop()) return false;
    // perm[1..n] is the identity before the source carries it, so it
    // receives the permutation itself.
    for (int i = 1; i <= nunit; ++i) perm[i] = i;
    src.carry(nunit, perm, k, 0, w.keys.get());
    deal_and_vary(units, p, perm, ncat, ngrp, nrec, listed, w, e);
    out.add(k, w.V.get(), w.f.get());
  }
  return out.finish();
}

// The records: tallied into their units' cells, then dealt.
template <typename Output>
bool run(const design &d, int npermut, permuter &src, Output &out,
         level_moments *moments = nullptr) {
  const record_units u(d.ncat, d.nunit, d.nrec);
  if (!u.ok()) return false;
  tally_units(d.cat, d.grp, d.unit, d.ncat, d.nrec, d.nunit, u);
  const unit_cells units{u.start.get(), u.col.get() + 1, u.count.get() + 1};
  return deal_and_measure(units, u.map.get(), d.ncat, d.ngrp, d.nunit, d.nrec,
                          npermut, src, out, moments);
}

// The units' cells as given: indexed by unit, then dealt.
template <typename Output>
bool run(const cells_design &d, int npermut, permuter &src, Output &out,
         level_moments *moments = nullptr) {
  const cell_units u(d);
  if (!u.ok()) return false;
  index_cells(d, u.start.get(), u.count.get(), u.map.get());
  const unit_cells_of<std::int64_t> units{u.start.get(), d.cat, u.count.get()};
  return deal_and_measure(units, u.map.get(), d.ncat, d.ngrp, d.nunit, d.nrec,
                          npermut, src, out, moments);
}

}  // namespace

template <typename Count>
void deal_units(const unit_cells_of<Count> &units, const int *map, int nunit,
                int ncat, const int *from, Count *counts, tab table) {
  const int ngrp = static_cast<int>(table[0][0]);
  const int stride = count_stride(ncat);
  const index cells = static_cast<index>(ngrp) * stride;
  for (index c = 0; c < cells; ++c) counts[c] = 0;
  // The unit rows are read in the order of a permutation: ask for the row
  // (or cells) needed a few positions ahead while adding the current one.
  constexpr int ahead = 8;
  for (int v = 1; v <= nunit; ++v) {
    if (from != nullptr && v + ahead <= nunit) {
      const int next = from[v + ahead];
      if (units.whole != nullptr) {
        __builtin_prefetch(units.whole + static_cast<index>(next - 1) * stride);
      } else {
        __builtin_prefetch(units.col + units.start[next]);
        __builtin_prefetch(units.count + units.start[next]);
      }
    }
    const int g = map[v];
    if (g == 0) continue;
    const int u = from != nullptr ? from[v] : v;
    Count *row = counts + static_cast<index>(g - 1) * stride;
    if (units.whole != nullptr) {
      const Count *src = units.whole + static_cast<index>(u - 1) * stride;
      for (int q = 0; q < stride; q += 4) add4(row + q, src + q);
      continue;
    }
    for (int q = units.start[u]; q < units.start[u + 1]; ++q)
      row[units.col[q] - 1] += units.count[q];
  }
  for (int g = 1; g <= ngrp; ++g) {
    const Count *row = counts + static_cast<index>(g - 1) * stride;
    double *out = table[g];
    for (int j = 1; j <= ncat; ++j) out[j] = static_cast<double>(row[j - 1]);
  }
}

// perm[1..n] is the identity before the source carries it (n = perm[0]),
// so it receives the permutation itself: for the key sort, the one
// getpermutation(perm, k) draws.
template <typename Count>
void across_permuted_table(const unit_cells_of<Count> &units, const int *map,
                           int nunit, int ncat, int k, permuter &src,
                           intvec perm, intvec keys, Count *counts,
                           tab table) {
  const int n = perm[0];
  for (int i = 1; i <= n; ++i) perm[i] = i;
  src.carry(n, perm, k, 0, keys);
  deal_units(units, map, nunit, ncat, perm, counts, table);
}

void across_permuted_table(const unit_cells &units, const int *map, int nunit,
                           int ncat, int k, intvec perm, intvec keys,
                           int *counts, tab table) {
  key_sort_permuter src;
  across_permuted_table(units, map, nunit, ncat, k, src, perm, keys, counts,
                        table);
}

bool across_storage(const design &d, const permuter &src, storage_tally &t) {
  record_units::blocks(d.ncat, d.nunit, d.nrec, t);
  deal_work<int>::blocks(d.ncat, d.ngrp, d.nunit, key_slots(src, d.nunit), t);
  const record_units u(d.ncat, d.nunit, d.nrec);
  if (!u.ok()) return false;
  tally_units(d.cat, d.grp, d.unit, d.ncat, d.nrec, d.nunit, u);
  const unit_cells units{u.start.get(), u.col.get() + 1, u.count.get() + 1};
  if (!across_fixed_blocks(units, d.nunit, d.ncat, d.ngrp, t)) return false;
  whole_rows_blocks<int>(whole_rows_length(u.start.get(), d.nunit, d.ncat), t);
  return true;
}

bool across_storage(const cells_design &d, const permuter &src,
                    storage_tally &t) {
  cell_units::blocks(d, t);
  deal_work<std::int64_t>::blocks(d.ncat, d.ngrp, d.nunit,
                                  key_slots(src, d.nunit), t);
  const cell_units u(d);
  if (!u.ok()) return false;
  index_cells(d, u.start.get(), u.count.get(), u.map.get());
  const unit_cells_of<std::int64_t> units{u.start.get(), d.cat, u.count.get()};
  if (!across_fixed_blocks(units, d.nunit, d.ncat, d.ngrp, t)) return false;
  whole_rows_blocks<std::int64_t>(
      whole_rows_length(u.start.get(), d.nunit, d.ncat), t);
  return true;
}

template void deal_units(const unit_cells_of<int> &, const int *, int, int,
                         const int *, int *, tab);
template void deal_units(const unit_cells_of<std::int64_t> &, const int *, int,
                         int, const int *, std::int64_t *, tab);

bool across_test(const design &d, int npermut, permuter &src,
                 rows_accumulator &out) {
  return run(d, npermut, src, out);
}

bool across_test(const design &d, int npermut, permuter &src,
                 counts_accumulator &out) {
  return run(d, npermut, src, out);
}

bool across_test(const design &d, int npermut, permuter &src,
                 observed_accumulator &out) {
  return run(d, npermut, src, out);
}

bool across_test(const cells_design &d, int npermut, permuter &src,
                 rows_accumulator &out) {
  return run(d, npermut, src, out);
}

bool across_test(const cells_design &d, int npermut, permuter &src,
                 counts_accumulator &out) {
  return run(d, npermut, src, out);
}

bool across_test(const cells_design &d, int npermut, permuter &src,
                 observed_accumulator &out) {
  return run(d, npermut, src, out);
}

bool across_test(const design &d, int npermut, permuter &src,
                 rows_accumulator &out, level_moments &moments) {
  return run(d, npermut, src, out, &moments);
}

bool across_test(const design &d, int npermut, permuter &src,
                 counts_accumulator &out, level_moments &moments) {
  return run(d, npermut, src, out, &moments);
}

bool across_test(const cells_design &d, int npermut, permuter &src,
                 rows_accumulator &out, level_moments &moments) {
  return run(d, npermut, src, out, &moments);
}

bool across_test(const cells_design &d, int npermut, permuter &src,
                 counts_accumulator &out, level_moments &moments) {
  return run(d, npermut, src, out, &moments);
}

}  // namespace compperm
