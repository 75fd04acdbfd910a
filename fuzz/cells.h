// The driver shared by the fuzzers of the entry points on units' cells
// (testacrosscell1/2, testacrosswithincell1/2).
//
// Bytes: ncat, ngrp, [nsub], nunit, ncell (sizes), npermut, allocation
// budget, clock reading, prior output, mode, then per cell its unit and
// category codes and its count (mostly a whole number 1..9, sometimes any
// real of harness.h: 0, fractions, NaN, infinities, huge values), then per
// unit its group and [subgroup] codes unless the mode derives them from
// the unit (sub = 1 + (unit - 1) % nsub, grp = 1 + (sub - 1) % ngrp). In
// the sorted mode the cells are put in (unit, category) order without
// repeats (ncell becoming their number), as valid input has them; otherwise
// they stay in the order drawn.
//
// After the call:
//  - the inputs are unchanged;
//  - when the entry point has nothing to write the output is as it arrived;
//  - when a size, code or count is out of range, the cells out of order or
//    npermut NA, every position is NaN (for an added-to output the prior
//    plus NaN), and the same from storage beyond the machine;
//  - otherwise the output is, bit for bit, what the straightforward
//    computation of reference.h gives on the records the cells tally, with
//    the same permutations: the sibling entry point's result (where the
//    records are few enough to form).
// Then, when the bytes ask for it, the call is repeated with allocations
// failing after a budget: the output must be the same or NaN throughout.
#ifndef COMPPERM_FUZZ_CELLS_H
#define COMPPERM_FUZZ_CELLS_H

#include <algorithm>
#include <functional>
#include <utility>

#include "records.h"

namespace fuzz {

// A fuzzer's entry point on cells: its description (the table,
// entry_points.h) and the expected output.
struct cells_entry {
  const entry_point &point;
  // The full expected output from prior, on the records (valid data only).
  std::function<reals(const design &, int, const reals &)> expected;
};

// A cell's count: mostly a whole number 1..9, else any real of harness.h.
inline double cell_count(choices &c) {
  const int b = c.byte();
  return b < 200 ? 1.0 + b % 9 : real(c);
}

inline bool sizes_usable(int n) { return n >= 1 && n <= INT_MAX - 2; }

inline int fuzz_cells(const std::uint8_t *bytes, std::size_t size,
                      const cells_entry &e) {
  choices c{bytes, size};
  const bool has_sub = e.point.takes("sub");
  const output out = output_of(e.point);
  int ncat = fuzz::size(c, 5), ngrp = fuzz::size(c, 4), nsub = 0;
  if (has_sub) nsub = fuzz::size(c, 5);
  const int nunit = fuzz::size(c, 6);
  int ncell = fuzz::size(c, 12);
  const int np = fuzz::npermut(c);
  const long budget = allocation_budget(c);
  const int clock = clock_reading(c);
  const int prior_kind = c.byte() % 4;
  const int mode = c.byte();
  const bool derive = mode % 2 == 1, sorted = (mode / 2) % 2 == 1;

  const bool rows = out != output::counts_add;
  const int perms = np > 0 ? np : 0;
  index len = 0;
  if (rows && ncat > 0) len = index{perms + 1} * ncat;
  if (!rows && ncat >= 0) len = index{ncat} + 3;
  const index units = nunit > 0 ? nunit : 0;
  if (ncell > max_array || units > max_array || len > max_array) return -1;

  std::vector<std::pair<int, int>> code;  // (unit, category)
  reals counts;
  for (int q = 0; q < ncell; ++q) {
    const int u = fuzz::code(c, nunit);
    code.emplace_back(u, fuzz::code(c, ncat));
    counts.push_back(cell_count(c));
  }
  if (sorted && ncell > 0) {
    std::sort(code.begin(), code.end());
    code.erase(std::unique(code.begin(), code.end()), code.end());
    ncell = static_cast<int>(code.size());
    counts.resize(code.size());
  }
  ints grp_of(units), sub_of(has_sub ? units : 0);
  for (index v = 0; v < units; ++v) {
    const int u = static_cast<int>(v) + 1;
    if (derive && ngrp >= 1 && (!has_sub || nsub >= 1)) {
      const int s = has_sub ? 1 + (u - 1) % nsub : u;
      if (has_sub) sub_of[v] = s;
      grp_of[v] = 1 + (s - 1) % ngrp;
    } else {
      grp_of[v] = fuzz::code(c, ngrp);
      if (has_sub) sub_of[v] = fuzz::code(c, nsub);
    }
  }

  // The entry point's rule, written out.
  bool valid = np != INT_MIN && ncell >= 1 && sizes_usable(ncat) &&
               sizes_usable(ngrp) && sizes_usable(nunit) &&
               (!has_sub || sizes_usable(nsub)) && codes_in(grp_of, ngrp) &&
               (!has_sub || codes_in(sub_of, nsub));
  double total = 0.0;
  for (int q = 0; valid && q < ncell; ++q) {
    const int u = code[q].first, j = code[q].second;
    valid = u >= 1 && u <= nunit && j >= 1 && j <= ncat &&
            (q == 0 || code[q - 1] < code[q]) && counts[q] >= 1.0 &&
            counts[q] < 9007199254740992.0 &&
            counts[q] == std::floor(counts[q]);
    total += counts[q];
    valid = valid && total < 9007199254740992.0;
  }
  const bool huge = ngrp >= huge_size || nunit >= huge_size ||
                    (has_sub && nsub >= huge_size) || ncat >= huge_size;

  // The records the cells tally, where they are few enough to form (more
  // records, counts up to 2^53, are run too, their output unchecked).
  design d;
  const bool expand = total <= static_cast<double>(max_array);
  if (valid && !huge && expand) {
    d.ncat = ncat;
    d.ngrp = ngrp;
    d.nsub = nsub;
    d.nunit = nunit;
    for (int q = 0; q < ncell; ++q)
      for (int r = 0; r < static_cast<int>(counts[q]); ++r) {
        const int u = code[q].first;
        d.unit.push_back(u);
        d.cat.push_back(code[q].second);
        d.grp.push_back(grp_of[u - 1]);
        if (has_sub) d.sub.push_back(sub_of[u - 1]);
      }
    d.nrec = static_cast<int>(d.cat.size());
    const index width = index{ncat} + 1;
    const index cells = (index{ngrp} + nsub + nunit + perms + 3) * width +
                        32 * (index{d.nrec} + nunit);
    if ((perms + 1) * cells > max_cells) return -1;
  }

  const index ncells = ncell > 0 ? ncell : 0;
  host_array<int> unit(ncells), cat(ncells), grp(units), sub(has_sub ? units : 0);
  host_array<double> count(ncells);
  for (index q = 0; q < ncells; ++q) {
    unit[q] = code[q].first;
    cat[q] = code[q].second;
    count[q] = counts[q];
  }
  for (index v = 0; v < units; ++v) {
    grp[v] = grp_of[v];
    if (has_sub) sub[v] = sub_of[v];
  }
  unit.snapshot();
  cat.snapshot();
  count.snapshot();
  grp.snapshot();
  sub.snapshot();
  host_array<int> ncat_(1), ngrp_(1), nsub_(1), nunit_(1), ncell_(1), npermut(1);
  set_scalar(ncat_, ncat);
  set_scalar(ngrp_, ngrp);
  set_scalar(nsub_, nsub);
  set_scalar(nunit_, nunit);
  set_scalar(ncell_, ncell);
  set_scalar(npermut, np);

  const reals prefill = prior_output(len, out, prior_kind);
  host_array<double> res(len);
  if (len > 0) std::memcpy(res.p, prefill.data(), len * sizeof(double));

  compperm::testing_seam::fix_clock(clock);
  compperm::testing_seam::fix_salt(fixed_salt);
  host_args a;
  a.unit = unit.p;
  a.cat = cat.p;
  a.count = count.p;
  a.ncell = ncell_.p;
  a.ncat = ncat_.p;
  a.grp = grp.p;
  a.ngrp = ngrp_.p;
  a.sub = sub.p;
  a.nsub = nsub_.p;
  a.nunit = nunit_.p;
  a.npermut = npermut.p;
  a.res = res.p;
  auto call = [&] { e.point.call(a); };
  call();

  unit.expect_unchanged("unit changed");
  cat.expect_unchanged("cat changed");
  count.expect_unchanged("count changed");
  grp.expect_unchanged("grp changed");
  sub.expect_unchanged("sub changed");
  ncat_.expect_unchanged("ncat changed");
  ngrp_.expect_unchanged("ngrp changed");
  nsub_.expect_unchanged("nsub changed");
  nunit_.expect_unchanged("nunit changed");
  ncell_.expect_unchanged("ncell changed");
  npermut.expect_unchanged("npermut changed");

  if (nothing_to_write(rows, ncat, np)) {
    expect_bits(res.p, prefill.data(), len, "output written with nothing to write");
  } else if (!valid) {
    expect_nan(res.p, len, "bad sizes, codes or counts must mark every position NaN");
  } else if (huge) {
    expect_nan(res.p, len, "storage beyond the machine must mark NaN");
  } else if (expand) {
    const reals want = e.expected(d, np, prefill);
    if (static_cast<index>(want.size()) != len) fail("reference has the wrong length");
    for (index i = 0; i < len; ++i)
      if (!same_bits(res[i], want[i])) {
        describe(d, np, clock, res.p, want);
        fail("output differs from the records' reference", i);
      }
  }

  if (budget >= 0) {
    const reals reference(res.p, res.p + len);
    expect_survives_allocation_failure(call, res, prefill, reference, budget);
    count.expect_unchanged("count changed (allocation failure)");
  }
  return 0;
}

}  // namespace fuzz

#endif
