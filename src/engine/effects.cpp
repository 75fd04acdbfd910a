// The shares at the level the null model permutes (effects.h).
#include "effects.h"

#include <cmath>
#include <memory>
#include <new>

#include "places.h"
#include "../storage/owned.h"

namespace compperm {
namespace engine {

namespace {

using wide = __int128;

// The category counts of every item: item i (a record 0..nrec-1, or a unit
// code 1..nunit) has cells start[i] .. start[i + 1] - 1 of cat and count
// (from slot 1): a record its one category, a unit one cell per category
// it holds, tallied once (or read from the units' cells).
struct item_cells {
  item_cells(const design &d, bool units)
      : start(span(d, units) + 1), cat(d.nrec), count(d.nrec),
        order(units ? d.nrec : 0), seen(units ? d.ncat : 0) {
    if (!start.ok() || !cat.ok() || !count.ok() || !order.ok() || !seen.ok()) return;
    if (!units) {
      for (int r = 0; r <= d.nrec; ++r) start[r + 1] = r;
      for (int r = 0; r < d.nrec; ++r) {
        cat[r + 1] = d.cat[r];
        count[r + 1] = 1;
      }
      ok_ = true;
      return;
    }
    // The records bucketed by unit, then each unit's categories tallied
    // through a category-indexed table of the cell each has (0: none).
    const int n = d.nunit + 1;
    for (int i = 0; i <= n; ++i) start[i + 1] = 0;
    for (int r = 0; r < d.nrec; ++r) ++start[d.unit[r] + 2];
    for (int i = 1; i <= n; ++i) start[i + 1] += start[i];
    for (int r = 0; r < d.nrec; ++r) order[1 + start[d.unit[r] + 1]++] = r;
    int at = 0, from = 0;
    for (int u = 0; u < n; ++u) {
      const int to = start[u + 1];
      start[u + 1] = at;  // unit u's cells begin here
      for (int q = from; q < to; ++q) {
        const int j = d.cat[order[q + 1]];
        if (seen[j] == 0) {
          cat[++at] = j;
          count[at] = 0;
          seen[j] = at;
        }
        count[seen[j]] += 1;
      }
      for (int q = start[u + 1] + 1; q <= at; ++q) seen[cat[q]] = 0;
      from = to;
    }
    // start[i + 1] holds the first cell of item i (0-based); the end
    // follows from the next.
    start[n + 1] = at;
    ok_ = true;
  }
  // The units of the cells, as they stand (sorted by unit, then category).
  explicit item_cells(const cells_design &c)
      : start(c.nunit + 2), cat(c.ncell), count(c.ncell), order(0), seen(0) {
    if (!start.ok() || !cat.ok() || !count.ok()) return;
    for (int i = 1; i <= c.nunit + 2; ++i) start[i] = 0;
    for (int q = 0; q < c.ncell; ++q) {
      ++start[c.unit[q] + 2];
      cat[q + 1] = c.cat[q];
      count[q + 1] = c.count[q];
    }
    for (int i = 2; i <= c.nunit + 2; ++i) start[i] += start[i - 1];
    ok_ = true;
  }
  static int span(const design &d, bool units) { return units ? d.nunit + 1 : d.nrec; }
  bool ok() const { return ok_; }
  int first(int i) const { return start[i + 1]; }
  int last(int i) const { return start[i + 2]; }  // one past
  owned_intvec start, cat;
  owned_vec count;
  owned_intvec order, seen;

 private:
  bool ok_ = false;
};

// The level table of one stream's places holding items item[carried[v]]:
// n_lj added into table (levels x ncat, level l row l - 1 by ncat) and n_l
// into total.
void tally_stream(int ncat, const places &p, const item_cells &ic, int g,
                  const int *carried, double *table, double *total) {
  const int p0 = p.start_of()[g], n = p.start_of()[g + 1] - p0;
  const int *labels = p.labels_of() + p0;
  const int *items = p.items_of() + p0;
  for (int v = 1; v <= n; ++v) {
    const int l = labels[v - 1];
    if (l == 0) continue;  // a place of no level holds no records
    const int item = items[carried[v] - 1];
    double *row = table + static_cast<std::int64_t>(l - 1) * ncat;
    for (int q = ic.first(item); q < ic.last(item); ++q) {
      const double c = ic.count[q + 1];
      row[ic.cat[q + 1] - 1] += c;
      total[l - 1] += c;
    }
  }
}

// round(2^62 x) for |x| <= 1, as an integer.
wide fixed(double x) { return static_cast<wide>(std::llrint(x * 0x1p62)); }

}  // namespace

int effect_levels(null_model null, const design &d) {
  switch (null) {
    case null_model::between:
    case null_model::across: return d.ngrp;
    case null_model::within: return d.nunit;
    case null_model::acrosswithin: return d.nsub;
  }
  return 0;
}

namespace {

// The effects of the items ic dealt among the places p (ncat categories),
// as effects() gives them.
outcome effects_of(const places &p, const item_cells &ic, int ncat,
                   permuter &src, int count, stop_poll *poll, double *share,
                   double *limbs) {
  const int L = p.maxlabel;
  const std::int64_t cells = static_cast<std::int64_t>(L) * ncat;
  const owned_vec table(static_cast<int>(cells)), total(L);
  const owned_intvec carried(p.start_of()[p.nstream]);
  wide *sums = new (std::nothrow) wide[2 * cells + 1];
  const std::unique_ptr<wide[]> own(sums);
  if (!table.ok() || !total.ok() || !carried.ok() || sums == nullptr)
    return outcome::no_storage;
  // Observed shares, level l category j at (l - 1) + L (j - 1).
  for (int g = 0; g < p.nstream; ++g) {
    const int n = p.start_of()[g + 1] - p.start_of()[g];
    for (int v = 1; v <= n; ++v) carried[v] = v;
    tally_stream(ncat, p, ic, g, carried.get(), table.get() + 1, total.get() + 1);
  }
  for (int l = 1; l <= L; ++l)
    for (int j = 1; j <= ncat; ++j)
      share[(l - 1) + static_cast<std::int64_t>(L) * (j - 1)] =
          table[(l - 1) * ncat + j] / total[l];
  table.clear();
  total.clear();
  for (std::int64_t c = 0; c < 2 * cells; ++c) sums[c] = 0;
  src.set_poll(poll);
  for (int k = 1; k <= count; ++k) {
    if (src.stop()) return outcome::stopped;
    for (int g = 0; g < p.nstream; ++g) {
      const int p0 = p.start_of()[g], n = p.start_of()[g + 1] - p0;
      if (n == 0) continue;
      for (int v = 1; v <= n; ++v) carried[v] = v;
      src.carry(n, carried.get(), k, g, nullptr);
      tally_stream(ncat, p, ic, g, carried.get(), table.get() + 1, total.get() + 1);
      // The stream's levels: its places' labels (each cleared once done).
      const int *labels = p.labels_of() + p0;
      for (int v = 0; v < n; ++v) {
        const int l = labels[v];
        if (l == 0 || total[l] == 0.0) continue;
        double *row = table.get() + 1 + static_cast<std::int64_t>(l - 1) * ncat;
        for (int j = 1; j <= ncat; ++j) {
          const std::int64_t c = (l - 1) + static_cast<std::int64_t>(L) * (j - 1);
          const double x = row[j - 1] / total[l] - share[c];
          sums[2 * c] += fixed(x);
          sums[2 * c + 1] += fixed(x * x);
          row[j - 1] = 0.0;
        }
        total[l] = 0.0;
      }
    }
  }
  for (std::int64_t c = 0; c < 2 * cells; ++c) {
    const unsigned __int128 u = static_cast<unsigned __int128>(sums[c]);
    double *out = limbs + 4 * c;
    out[0] = static_cast<double>(static_cast<std::uint32_t>(u));
    out[1] = static_cast<double>(static_cast<std::uint32_t>(u >> 32));
    out[2] = static_cast<double>(static_cast<std::uint32_t>(u >> 64));
    out[3] = static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(u >> 96)));
  }
  return outcome::done;
}

}  // namespace

outcome effects(null_model null, const design &d, permuter &src, int count,
                stop_poll *poll, double *share, double *limbs) {
  const places p(null, d);
  if (!p.ok()) return outcome::no_storage;
  const item_cells ic(d, p.units);
  if (!ic.ok()) return outcome::no_storage;
  return effects_of(p, ic, d.ncat, src, count, poll, share, limbs);
}

int effect_levels(null_model null, const tallied_design &d) {
  switch (null) {
    case null_model::between:
    case null_model::across: return d.ngrp();
    case null_model::within: return d.nunit();
    case null_model::acrosswithin: return d.nsub();
  }
  return 0;
}

outcome effects(null_model null, const tallied_design &d, permuter &src,
                int count, stop_poll *poll, double *share, double *limbs) {
  const places p(null, d);
  if (!p.ok()) return outcome::no_storage;
  if (p.units) {
    const item_cells ic(d.cells());
    if (!ic.ok()) return outcome::no_storage;
    return effects_of(p, ic, d.ncat(), src, count, poll, share, limbs);
  }
  const item_cells ic(*d.records(null), false);
  if (!ic.ok()) return outcome::no_storage;
  return effects_of(p, ic, d.ncat(), src, count, poll, share, limbs);
}

}  // namespace engine
}  // namespace compperm
