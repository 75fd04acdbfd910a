// The driver shared by the fuzzers of the eight record-based entry points
// (testinter1/2, testacross1/2, testwithin1/2, testacrosswithin1/2).
//
// Bytes: ncat, ngrp, [nsub], [nunit], nrec (sizes), npermut, allocation
// budget, clock reading, prior output, generation mode, then per record the
// codes: cat, [unit], and grp, [sub] unless the mode derives them from the
// unit (sub = 1 + (unit - 1) % nsub, grp = 1 + (sub - 1) % ngrp), which
// keeps units nested in subgroups nested in groups, as the nested designs
// expect of valid data.
//
// After the call:
//  - the inputs are unchanged;
//  - when the entry point has nothing to write (its rule: ncat <= 0 for
//    the row outputs, ncat < 0 or an npermut <= 0 other than NA for the
//    counts) the output is exactly as it arrived;
//  - when a size or a code is out of range, or npermut is NA, every
//    position is NaN (for an added-to output the prior plus NaN);
//  - when a size is too large for the machine (>= 2^27 working rows) the
//    same NaN mark, from storage that cannot be obtained;
//  - otherwise the output is, bit for bit, what the straightforward
//    computation of reference.h gives with the same permutations.
// Then, when the bytes ask for it, the call is repeated with allocations
// failing after a budget: the output must be the same or NaN throughout.
#ifndef COMPPERM_FUZZ_RECORDS_H
#define COMPPERM_FUZZ_RECORDS_H

#include <functional>

#include "entry_points.h"
#include "harness.h"
#include "random/source.h"
#include "reference.h"

namespace fuzz {

// Sizes from this on are working-storage dimensions no machine here can
// hold: the entry point must refuse them or fail to obtain storage.
constexpr int huge_size = 1 << 27;
// Work (cells of working storage, times the number of tables computed)
// above which a valid case is skipped as too slow to teach the fuzzer much.
constexpr index max_cells = index{1} << 18;

// A clock reading: small, or at the edges of the int range (the seed is
// k + clock).
inline int clock_reading(choices &c) {
  const int b = c.byte();
  if (b < 248) return b;
  static const int special[] = {INT_MAX, INT_MAX - 1, INT_MAX - 5, INT_MIN,
                                -1,      -5,          1 << 30,     -(1 << 30)};
  return special[b - 248];
}

enum class output { rows_set, rows_add, counts_add };

// A fuzzer's entry point: its description (the table, entry_points.h) and
// what the harness knows of its meaning.
struct entry {
  const entry_point &point;
  // The entry point's own rule for its sizes (codes are checked apart).
  std::function<bool(const design &)> sizes_valid;
  // The full expected output from prior (valid data only).
  std::function<reals(const design &, int, const reals &)> expected;
};

// How an entry point's output arrives and is written, from its layout.
inline output output_of(const entry_point &p) {
  if (p.where == layout::counts) return output::counts_add;
  return p.how == writes::set ? output::rows_set : output::rows_add;
}

inline bool codes_in(const ints &code, int hi) {
  for (int x : code)
    if (x < 1 || x > hi) return false;
  return true;
}

// The output array as it arrives, len doubles: a mark (-12345.5) where the
// entry point sets rows, else the prior the call adds to, by prior_kind:
// zeros, negative zeros, or small whole numbers ((i * prior_kind) mod 5).
inline reals prior_output(index len, output out, int prior_kind) {
  reals prefill(len);
  for (index i = 0; i < len; ++i) {
    if (out == output::rows_set)
      prefill[i] = -12345.5;
    else if (prior_kind == 0)
      prefill[i] = 0.0;
    else if (prior_kind == 1)
      prefill[i] = -0.0;
    else
      prefill[i] = static_cast<double>((i * prior_kind) % 5);
  }
  return prefill;
}

// Whether the call has nothing to write: no categories for the rows, a
// negative ncat or an npermut <= 0 other than NA (INT_MIN) for the counts.
inline bool nothing_to_write(bool rows, int ncat, int np) {
  return rows ? ncat <= 0 : (ncat < 0 || (np <= 0 && np != INT_MIN));
}

// Prints a case and the two outputs, for the report of a failed check.
inline void describe(const design &d, int np, int clock, const double *got,
                     const reals &want) {
  std::fprintf(stderr, "ncat=%d ngrp=%d nsub=%d nunit=%d nrec=%d npermut=%d clock=%d\n",
               d.ncat, d.ngrp, d.nsub, d.nunit, d.nrec, np, clock);
  const ints *code[] = {&d.cat, &d.grp, &d.sub, &d.unit};
  const char *name[] = {"cat", "grp", "sub", "unit"};
  for (int k = 0; k < 4; ++k) {
    if (code[k]->empty()) continue;
    std::fprintf(stderr, "%s =", name[k]);
    for (int x : *code[k]) std::fprintf(stderr, " %d", x);
    std::fprintf(stderr, "\n");
  }
  for (size_t i = 0; i < want.size(); ++i)
    std::fprintf(stderr, "[%zu] got %.17g want %.17g\n", i, got[i], want[i]);
}

inline int fuzz_records(const std::uint8_t *bytes, std::size_t size,
                        const entry &e) {
  choices c{bytes, size};
  const bool has_sub = e.point.takes("sub"), has_unit = e.point.takes("unit");
  const output out = output_of(e.point);
  design d;
  d.ncat = fuzz::size(c, 5);
  d.ngrp = fuzz::size(c, 4);
  if (has_sub) d.nsub = fuzz::size(c, 5);
  if (has_unit) d.nunit = fuzz::size(c, 6);
  d.nrec = fuzz::size(c, 24);
  const int np = fuzz::npermut(c);
  const long budget = allocation_budget(c);
  const int clock = clock_reading(c);
  const int prior_kind = c.byte() % 4;
  const bool nested = c.byte() % 2 == 1;

  // The output's length as the host allocates it.
  const bool rows = out != output::counts_add;
  const int perms = np > 0 ? np : 0;
  index len = 0;
  if (rows && d.ncat > 0) len = index{e.point.rows(np)} * d.ncat;
  if (!rows && d.ncat >= 0) len = index{d.ncat} + 3;
  const index nrec = d.nrec > 0 ? d.nrec : 0;
  if (nrec > max_array || len > max_array) return -1;

  // Codes, as a careless user might pass them.
  for (index r = 0; r < nrec; ++r) {
    d.cat.push_back(code(c, d.ncat));
    if (has_unit) d.unit.push_back(code(c, d.nunit));
    const int u = has_unit ? d.unit.back() : 0;
    const bool derive = nested && has_unit && u >= 1 && u <= d.nunit &&
                        d.ngrp >= 1 && (!has_sub || d.nsub >= 1);
    if (derive && has_sub) {
      d.sub.push_back(1 + (u - 1) % d.nsub);
      d.grp.push_back(1 + (d.sub.back() - 1) % d.ngrp);
    } else if (derive) {
      d.grp.push_back(1 + (u - 1) % d.ngrp);
    } else {
      d.grp.push_back(code(c, d.ngrp));
      if (has_sub) d.sub.push_back(code(c, d.nsub));
    }
  }

  const bool valid = np != INT_MIN && e.sizes_valid(d) && d.nrec >= 0 &&
                     codes_in(d.cat, d.ncat) && codes_in(d.grp, d.ngrp) &&
                     (!has_sub || codes_in(d.sub, d.nsub)) &&
                     (!has_unit || codes_in(d.unit, d.nunit));
  const bool huge = d.ngrp >= huge_size ||
                    (has_sub && d.nsub >= huge_size) ||
                    (has_unit && d.nunit >= huge_size);
  if (valid && !huge) {
    const index width = index{d.ncat} + 1;
    // Tables, plus a drawn permutation of records or units (a sort, dear
    // under the sanitizers) for every table.
    const index cells = (index{d.ngrp} + d.nsub + d.nunit + perms + 3) * width +
                        32 * (index{d.nrec} + d.nunit);
    if ((perms + 1) * cells > max_cells) return -1;
  }

  // The host arrays, each exactly as long as its size says.
  host_array<int> cat(nrec), grp(nrec), sub(has_sub ? nrec : 0),
      unit(has_unit ? nrec : 0);
  for (index r = 0; r < nrec; ++r) {
    cat[r] = d.cat[r];
    grp[r] = d.grp[r];
    if (has_sub) sub[r] = d.sub[r];
    if (has_unit) unit[r] = d.unit[r];
  }
  cat.snapshot();
  grp.snapshot();
  sub.snapshot();
  unit.snapshot();
  host_array<int> ncat(1), ngrp(1), nsub(1), nunit(1), nrec_(1), npermut(1);
  set_scalar(ncat, d.ncat);
  set_scalar(ngrp, d.ngrp);
  set_scalar(nsub, d.nsub);
  set_scalar(nunit, d.nunit);
  set_scalar(nrec_, d.nrec);
  set_scalar(npermut, np);

  const reals prefill = prior_output(len, out, prior_kind);
  host_array<double> res(len);
  if (len > 0) std::memcpy(res.p, prefill.data(), len * sizeof(double));

  compperm::testing_seam::fix_clock(clock);
  compperm::testing_seam::fix_salt(fixed_salt);
  host_args a;
  a.cat = cat.p;
  a.ncat = ncat.p;
  a.grp = grp.p;
  a.ngrp = ngrp.p;
  a.sub = sub.p;
  a.nsub = nsub.p;
  a.unit = unit.p;
  a.nunit = nunit.p;
  a.nrec = nrec_.p;
  a.npermut = npermut.p;
  a.res = res.p;
  auto call = [&] { e.point.call(a); };
  call();

  cat.expect_unchanged("cat changed");
  grp.expect_unchanged("grp changed");
  sub.expect_unchanged("sub changed");
  unit.expect_unchanged("unit changed");
  ncat.expect_unchanged("ncat changed");
  ngrp.expect_unchanged("ngrp changed");
  nsub.expect_unchanged("nsub changed");
  nunit.expect_unchanged("nunit changed");
  nrec_.expect_unchanged("nrec changed");
  npermut.expect_unchanged("npermut changed");

  if (nothing_to_write(rows, d.ncat, np)) {
    expect_bits(res.p, prefill.data(), len, "output written with nothing to write");
  } else if (!valid) {
    expect_nan(res.p, len, "bad sizes or codes must mark every position NaN");
  } else if (huge) {
    expect_nan(res.p, len, "storage beyond the machine must mark NaN");
  } else {
    const reals want = e.expected(d, np, prefill);
    if (static_cast<index>(want.size()) != len) fail("reference has the wrong length");
    for (index i = 0; i < len; ++i)
      if (!same_bits(res[i], want[i])) {
        describe(d, np, clock, res.p, want);
        fail("output differs from the reference", i);
      }
  }

  if (budget >= 0) {
    const reals reference(res.p, res.p + len);
    expect_survives_allocation_failure(call, res, prefill, reference, budget);
    cat.expect_unchanged("cat changed (allocation failure)");
  }
  return 0;
}

// The common size rules: every test needs at least one record; the between
// test a group row; the across test a group row and a unit row; the nested
// tests at least one group and unit (and subgroup), and refuse code ranges
// too large to index (INT_MAX - 2 and above).
inline bool between_sizes(const design &d) { return d.nrec >= 1 && d.ngrp >= 1; }
inline bool across_sizes(const design &d) {
  return d.nrec >= 1 && d.ngrp >= 1 && d.nunit >= 1;
}
inline bool within_sizes(const design &d) {
  return d.nrec >= 1 && d.ngrp >= 1 && d.nunit >= 1 &&
         d.ngrp <= INT_MAX - 2 && d.nunit <= INT_MAX - 2;
}
inline bool acrosswithin_sizes(const design &d) {
  return within_sizes(d) && d.nsub >= 1 && d.nsub <= INT_MAX - 2;
}

}  // namespace fuzz

#endif
