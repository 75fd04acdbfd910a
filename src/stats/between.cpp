// Between-group tests on records: the worker behind testinter1, testinter2.
//
// Every record keeps its group; the null model shuffles the category codes
// among all records. The observed group-by-category table has cells
// n(g, j) = #{r : grp[r] = g, cat[r] = j}; permutation k gives record r the
// category of record perm(r + 1) - 1, so every group keeps its number of
// records and every category its number of records. Each table is measured
// by its profile variance V with divisor nrec (and, for testinter2, by the
// statistics T1, T2, T3 of V and the table's own category frequencies).
#include "between.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "profile_variance.h"
#include "record_tables.h"
#include "../random/permuter.h"
#include "../storage/owned.h"
#include "../storage/sizes.h"
#include "../storage/table_clear.h"

namespace compperm {

namespace {

// Whether the permuted codes are held in one byte each: where every code
// fits (ncat <= 256, code c held as c - 1) and the source carries bytes.
// The shuffle then reads and writes a quarter of the memory at random,
// which past the caches is most of its time; the permutations are the same.
bool narrow_codes(int ncat, const permuter &src) {
  return ncat <= 256 && src.carries_bytes();
}

// Working storage of one call, obtained once: the group table, the variance
// and frequency vectors, the row sums profile_variance needs, and the
// permuted category codes with their sort keys; with narrow codes, the
// codes as bytes (slots 1..nrec) and their permuted copy instead of the
// int one, and an integer table of ngrp x ncat counts (row g - 1 from
// (g - 1) * ncat), half the size of the table of reals at most.
struct between_work {
  between_work(int ncat, int ngrp, int nrec, int nkeys, bool narrow)
      : table(ngrp, ncat),
        V(ncat),
        f(ncat),
        rowsum(ngrp),
        shuffled(narrow ? 0 : nrec),
        keys(nkeys),
        bytes(narrow ? nrec : 0),
        shuffled_bytes(narrow ? nrec : 0),
        counts(narrow ? cells(ngrp, ncat) : 0) {}
  static std::int64_t cells(int ngrp, int ncat) {
    return static_cast<std::int64_t>(ngrp) * ncat;
  }
  // The blocks the constructor obtains.
  static void blocks(int ncat, int ngrp, int nrec, int nkeys, bool narrow,
                     storage_tally &t) {
    t.tab(ngrp, ncat);
    t.vec(ncat);
    t.vec(ncat);
    t.vec(ngrp);
    t.intvec(narrow ? 0 : nrec);
    t.intvec(nkeys);
    for (int i = 0; i < 2; ++i)
      t.add(static_cast<double>(narrow ? nrec : 0) + 1, 1,
            "a vector of one-byte codes");
    t.add(static_cast<double>(narrow ? cells(ngrp, ncat) : 0) + 1,
          sizeof(int), "a table of integer counts");
  }
  bool ok() const {
    return table.ok() && V.ok() && f.ok() && rowsum.ok() && shuffled.ok() &&
           keys.ok() && bytes.ok() && shuffled_bytes.ok() && counts.ok();
  }
  owned_tab table;
  owned_vec V, f, rowsum;
  owned_intvec shuffled, keys;
  owned_slots<std::uint8_t> bytes, shuffled_bytes;
  owned_slots<int> counts;
};

// bytes[r + 1] := cat[r] - 1, the codes as one byte each (ncat <= 256).
void narrow_copy(const int *cat, int nrec, std::uint8_t *bytes) {
  for (int r = 0; r < nrec; ++r)
    bytes[r + 1] = static_cast<std::uint8_t>(cat[r] - 1);
}

// Permutation k of the one-byte codes: the table of cells
// (grp[r], shuffled[r + 1] + 1), the same table between_permuted_table
// forms from the int codes. The records are tallied as integers in counts
// (an increment in memory, where a real cell takes a load, an add and a
// store in a chain) and the table is set from them: counts below 2^31 are
// exact as reals, so the table is that of adding 1.0 a record at a time.
void narrow_permuted_table(const std::uint8_t *bytes, const int *grp,
                           int nrec, int k, permuter &src, tab table,
                           std::uint8_t *shuffled, int *counts) {
  std::memcpy(shuffled + 1, bytes + 1, static_cast<std::size_t>(nrec));
  src.carry_bytes(nrec, shuffled, k, 0);
  const int ngrp = static_cast<int>(table[0][0]);
  const int ncat = static_cast<int>(table[1][0]);
  std::memset(counts, 0, static_cast<std::size_t>(ngrp) * ncat * sizeof(int));
  for (int r = 0; r < nrec; ++r)
    ++counts[static_cast<std::ptrdiff_t>(grp[r] - 1) * ncat + shuffled[r + 1]];
  for (int g = 1; g <= ngrp; ++g) {
    const int *row = counts + static_cast<std::ptrdiff_t>(g - 1) * ncat;
    for (int c = 1; c <= ncat; ++c) table[g][c] = row[c - 1];
  }
}

// V and f of the observed table: tally, then the profile variance.
void observed_variance(const int *cat, const int *grp, int ncat, int ngrp,
                       int nrec, const between_work &w) {
  tally(grp, cat, nrec, w.table.get());
  profile_variance(w.table.get(), ngrp, ncat, nrec, w.V.get(), w.f.get(),
                   w.rowsum.get());
}

// V and f of permutation k, from cleared storage (as if freshly zero-filled).
void permuted_variance(const int *cat, const int *grp, int ncat, int ngrp,
                       int nrec, int k, bool narrow, permuter &src,
                       const between_work &w) {
  if (narrow)
    narrow_permuted_table(w.bytes.get(), grp, nrec, k, src, w.table.get(),
                          w.shuffled_bytes.get(), w.counts.get());
  else
    between_permuted_table(cat, grp, nrec, k, src, w.table.get(),
                           w.shuffled.get(), w.keys.get());
  w.V.clear();
  w.f.clear();
  profile_variance(w.table.get(), ngrp, ncat, nrec, w.V.get(), w.f.get(),
                   w.rowsum.get());
}

// The observed table (p = 0) and permutations p = 1..npermut, each
// table's V and f added to out whole, then out finished. False when working
// storage cannot be obtained (nothing added) or src says stop (out left
// unfinished).
template <typename Output>
bool run(const design &d, int npermut, permuter &src, Output &out) {
  const bool narrow = narrow_codes(d.ncat, src);
  const between_work w(d.ncat, d.ngrp, d.nrec, key_slots(src, d.nrec),
                       narrow);
  if (!w.ok()) return false;
  if (narrow) narrow_copy(d.cat, d.nrec, w.bytes.get());
  observed_variance(d.cat, d.grp, d.ncat, d.ngrp, d.nrec, w);
  out.add(0, w.V.get(), w.f.get());
  for (int k = 1; k <= npermut; ++k) {
    if (src.stop()) return false;
    permuted_variance(d.cat, d.grp, d.ncat, d.ngrp, d.nrec, k, narrow, src,
                      w);
    out.add(k, w.V.get(), w.f.get());
  }
  return out.finish();
}

}  // namespace

// The source carries the category codes themselves rather than the
// positions, so shuffled[r + 1] ends as cat[perm(r + 1) - 1] without a
// gather through perm.
void between_permuted_table(const int *cat, const int *grp, int nrec, int k,
                            permuter &src, tab table, int *shuffled,
                            int *keys) {
  for (int r = 0; r < nrec; ++r) shuffled[r + 1] = cat[r];
  src.carry(nrec, shuffled, k, 0, keys);
  const int ngrp = static_cast<int>(table[0][0]);
  const int ncat = static_cast<int>(table[1][0]);
  clear_rows(table, ngrp, ncat);
  tally(grp, shuffled + 1, nrec, table);
}

void between_permuted_table(const int *cat, const int *grp, int nrec, int k,
                            tab table, int *shuffled, int *keys) {
  key_sort_permuter src;
  between_permuted_table(cat, grp, nrec, k, src, table, shuffled, keys);
}

bool between_storage(const design &d, const permuter &src, storage_tally &t) {
  between_work::blocks(d.ncat, d.ngrp, d.nrec, key_slots(src, d.nrec),
                       narrow_codes(d.ncat, src), t);
  return true;
}

bool between_test(const design &d, int npermut, permuter &src,
                  rows_accumulator &out) {
  return run(d, npermut, src, out);
}

bool between_test(const design &d, int npermut, permuter &src,
                  counts_accumulator &out) {
  return run(d, npermut, src, out);
}

bool between_test(const design &d, int npermut, permuter &src,
                  observed_accumulator &out) {
  return run(d, npermut, src, out);
}

}  // namespace compperm
