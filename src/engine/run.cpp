// The run of a composition test (run.h): the decisions of a plan, in the
// order a front end has always taken them (the checks, enumeration, the
// method, the effects, the storage), and the ranges run on the method
// chosen through the engine's workers (engine.h, arrangements.h,
// effects.h, stats/tables.h).
#include "run.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "arrangements.h"
#include "cost.h"
#include "design.h"
#include "effects.h"
#include "engine.h"
#include "places.h"
#include "../random/enumerate.h"
#include "../stats/level_moments.h"
#include "../stats/tables.h"
#include "../storage/sizes.h"

namespace compperm {
namespace engine {

const char *status_text(status s) {
  static const char *const text[status_count] = {
      "ok", "interrupted", "no_storage", "bad_seed", "bad_nperm", "bad_range",
      "single_group", "single_category", "missing_levels", "method_not_served",
      "records_too_many", "exact_by_tables", "too_many_arrangements",
      "effects_unavailable", "beyond_memory"};
  const int i = static_cast<int>(s);
  return i >= 0 && i < status_count ? text[i] : "unknown";
}

// The numeral of a whole |s| <= 2^53 is formed from its exact 64-bit
// integer, digit by digit: the bytes "%.0f" gives, without a locale.
bool seed_key(double seed, std::uint64_t &key) {
  if (!(std::fabs(seed) <= seed_limit) || seed != std::floor(seed)) return false;
  const long long v = static_cast<long long>(seed);  // -0 becomes 0
  unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v)
                               : static_cast<unsigned long long>(v);
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  char text[26];
  int at = 0;
  if (v < 0) text[at++] = '-';
  while (n > 0) text[at++] = digits[--n];
  text[at] = '\0';
  key = run_key(text);
  return true;
}

namespace {

// --- words ---------------------------------------------------------------

// Sets the message and returns s.
status refuse(message &msg, status s, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(msg.text, sizeof msg.text, format, args);
  va_end(args);
  return s;
}

// A whole number with `sep` between thousands: "1 072 000", "20,000".
struct grouped {
  char text[40];
  grouped(double x, char sep) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.0f", x);
    const char *d = digits;
    int at = 0;
    if (*d == '-') text[at++] = *d++;
    int n = 0;
    while (d[n] != '\0') ++n;
    for (int i = 0; i < n; ++i) {
      if (i > 0 && (n - i) % 3 == 0) text[at++] = sep;
      text[at++] = d[i];
    }
    text[at] = '\0';
  }
};

// Bytes in words: "16.9 GB", "350.2 MB", "12.0 kB" (powers of 1000).
struct bytes_text {
  char text[32];
  explicit bytes_text(double b) {
    if (b >= 1e9) std::snprintf(text, sizeof text, "%.1f GB", b / 1e9);
    else if (b >= 1e6) std::snprintf(text, sizeof text, "%.1f MB", b / 1e6);
    else if (b >= 1e3) std::snprintf(text, sizeof text, "%.1f kB", b / 1e3);
    else std::snprintf(text, sizeof text, "%.0f bytes", b);
  }
};

// A number of arrangements: digits with commas, "more than 2^53" beyond.
// A bound that is not whole (exact_max may be any number >= 1) shows the
// decimals of seven significant digits, trailing zeros dropped.
struct arrangements_text {
  char text[48];
  explicit arrangements_text(double A) {
    if (std::isinf(A)) {
      std::snprintf(text, sizeof text, "more than 2^53");
      return;
    }
    const double whole = std::floor(A);
    const grouped g(whole, ',');
    if (A == whole) {
      std::snprintf(text, sizeof text, "%s", g.text);
      return;
    }
    int digits = 0;
    for (double x = whole; x >= 1; x = std::floor(x / 10)) ++digits;
    char frac[40];
    std::snprintf(frac, sizeof frac, "%.*f", digits < 7 ? 7 - digits : 0, A);
    const char *dot = frac;
    while (*dot != '\0' && *dot != '.') ++dot;
    int end = 0;
    while (dot[end] != '\0') ++end;
    while (end > 0 && dot[end - 1] == '0') --end;
    if (end == 1) end = 0;  // only the point left
    const grouped r(std::floor(std::atof(frac)), ',');
    std::snprintf(text, sizeof text, "%s%.*s", r.text, end, dot);
  }
};

// What the arrangements of a null model are made of: its records'
// categories or its units, within groups for the nested models.
struct items_text {
  char text[48];
  explicit items_text(null_model null) {
    const model_facts &m = facts_of(null);
    std::snprintf(text, sizeof text, "%s%s",
                  m.deals_units ? "units" : "records' categories",
                  m.pooled ? " within groups" : "");
  }
};

// The design in words for the storage messages: "400 units in 10 groups x
// 40 categories and 999 permutations" ("and 1 permutation" for one).
struct design_text {
  char text[160];
  design_text(null_model null, method m, const tallied_design &d, double kept) {
    const bool units = m == method::records && facts_of(null).depth >= 2;
    const grouped n(units ? d.nunit() : static_cast<double>(d.nrec()), ' ');
    const grouped g(d.ngrp(), ' '), c(d.ncat(), ' ');
    char more[64] = "";
    if (kept > 0)
      std::snprintf(more, sizeof more, " and %s permutation%s", grouped(kept, ' ').text,
                    kept == 1 ? "" : "s");
    std::snprintf(text, sizeof text, "%s %s in %s groups x %s categories%s", n.text,
                  units ? "units" : "records", g.text, c.text, more);
  }
};

// --- the design's sizes ----------------------------------------------------

bool serves(null_model null, method m) {
  return facts_of(null).forms[static_cast<int>(m)] != no_form;
}

// Whether the records method deals single records for the model (between,
// within: their records formed from the cells), rather than whole units
// from the cells.
bool deals_records(null_model null) { return !facts_of(null).deals_units; }

// Whether the records method can run on d at all: single records need
// 32-bit codes.
bool records_fit(null_model null, const tallied_design &d) {
  return !deals_records(null) || static_cast<double>(d.nrec()) <= records_limit;
}

// The multinomial m! / (c_1! ... c_L!) of multiplicities given one by one,
// as binomials C(m_l, c_l) of the running total m_l, each by its shorter
// side; exact while it stays at most 2^53 (every partial product is a
// whole multinomial), infinity once it passes.
class multinomial {
 public:
  void add(std::int64_t c) {
    if (c <= 0 || inf_) return;
    m_ += c;
    const std::int64_t k = c < m_ - c ? c : m_ - c;
    for (std::int64_t i = 1; i <= k && !inf_; ++i) {
      const unsigned __int128 next =
          static_cast<unsigned __int128>(a_) * static_cast<std::uint64_t>(m_ - k + i) /
          static_cast<std::uint64_t>(i);
      if (next > cap) inf_ = true;
      else a_ = static_cast<std::uint64_t>(next);
    }
  }
  double value() const {
    return inf_ ? std::numeric_limits<double>::infinity() : static_cast<double>(a_);
  }

 private:
  static constexpr std::uint64_t cap = std::uint64_t{1} << 53;
  std::uint64_t a_ = 1;
  std::int64_t m_ = 0;
  bool inf_ = false;
};

// The number of distinct arrangements of the null model on d (infinity
// beyond 2^53), from the cells, without the records: per stream (the whole
// design; or each group) the multinomial of the multiplicities of its
// places' labels, the streams' counts multiplied in increasing order as an
// enumeration multiplies them (random/enumerate.h), so that the two agree.
//   between       records labelled by group: the groups' records;
//   across        units labelled by group: the groups' units;
//   within        group g's records labelled by unit: its units' records;
//   acrosswithin  group g's units labelled by subgroup: its subgroups' units.
bool count_arrangements(null_model null, const tallied_design &d, double &A) {
  const cells_design &c = d.cells();
  const bool units = facts_of(null).deals_units;
  const bool nested = facts_of(null).pooled;
  // Multiplicity of every label: records or units of each group, unit or
  // subgroup.
  const int nlabel = nested ? (units ? d.nsub() : d.nunit()) : d.ngrp();
  owned_array<std::int64_t> mult(nlabel);
  if (!mult.ok()) return false;
  if (units) {
    for (int v = 0; v < c.nunit; ++v) {
      const int l = nested ? c.sub[v] : c.grp[v];
      if (l > 0) ++mult[l - 1];
    }
  } else {
    for (int q = 0; q < c.ncell; ++q)
      mult[(nested ? c.unit[q] : c.grp[c.unit[q] - 1]) - 1] +=
          static_cast<std::int64_t>(c.count[q]);
  }
  if (!nested) {
    multinomial a;
    for (int l = 0; l < nlabel; ++l) a.add(mult[l]);
    A = a.value();
    return true;
  }
  // The streams are the groups: each label's group is its units' group.
  owned_array<int> group_of(nlabel);
  if (!group_of.ok()) return false;
  for (int v = 0; v < c.nunit; ++v) {
    const int l = units ? c.sub[v] : v + 1;
    if (l > 0) group_of[l - 1] = c.grp[v];
  }
  // Labels bucketed by group, then one multinomial per group.
  owned_array<int> start(static_cast<std::int64_t>(d.ngrp()) + 1), order(nlabel);
  if (!start.ok() || !order.ok()) return false;
  for (int l = 0; l < nlabel; ++l) ++start[group_of[l]];
  for (int g = 1; g <= d.ngrp(); ++g) start[g] += start[g - 1];
  for (int l = nlabel - 1; l >= 0; --l) order[--start[group_of[l]]] = l;
  double total = 1;
  for (int g = 1; g <= d.ngrp(); ++g) {
    multinomial a;
    const int to = g < d.ngrp() ? start[g + 1] : nlabel;
    for (int i = start[g]; i < to; ++i) a.add(mult[order[i]]);
    total = total * a.value();
    if (total > max_arrangements) total = std::numeric_limits<double>::infinity();
  }
  A = total;
  return true;
}

// --- storage -----------------------------------------------------------------

bool within_tables(null_model null) { return facts_of(null).depth >= 2; }

// The estimates of a plan, each formed once: the tables method's survey of
// d (stats/tables.h: its peak bytes and what one permutation does), which
// both its cost and its storage read.
class estimates {
 public:
  estimates(const tallied_design &d, null_model null) : d_(d), null_(null) {}
  // The survey; false where it cannot obtain its own storage.
  bool tables(std::int64_t &bytes, tables_work &w) {
    if (!surveyed_) {
      surveyed_ = true;
      ok_ = survey_tables(d_.cells(), within_tables(null_), bytes_, w_);
    }
    bytes = bytes_;
    w = w_;
    return ok_;
  }
  // The cost of one permutation by m (cost.h), NaN where it cannot be
  // estimated or m does not serve the model.
  double cost(method m) {
    if (facts_of(null_).forms[static_cast<int>(m)] == no_form)
      return std::numeric_limits<double>::quiet_NaN();
    if (m == method::records) return records_cost(null_, d_);
    std::int64_t bytes = 0;
    tables_work w;
    return tables(bytes, w) ? tables_cost(w) : std::numeric_limits<double>::quiet_NaN();
  }

 private:
  const tallied_design &d_;
  null_model null_;
  bool surveyed_ = false, ok_ = false;
  std::int64_t bytes_ = -1;
  tables_work w_;
};

// The working storage of one call of `count` permutations of the model by
// m on d, in the counts or the rows form, into t, the kept rows into kept:
// the worker's blocks (the records method's: and the records formed for
// it, which the design holds), with the rows form's working rows and
// result (the caller's); the tables method's own peak, with the rows form's
// result. False when the storage query cannot obtain its own.
bool storage_of(null_model null, method m, const tallied_design &d, bool rows,
                int count, estimates &e, storage_tally &t, double &kept) {
  const double ncat = d.ncat(), c = count;
  kept = 0;
  if (m == method::tables) {
    std::int64_t bytes = -1;
    tables_work w;
    if (!e.tables(bytes, w)) return false;
    t.bytes += static_cast<double>(bytes);
    if (rows) t.bytes += 8 * c * ncat;
    return true;
  }
  if (storage(null, method::records, d, !rows, count, t) != outcome::done) return false;
  t.bytes += d.records_bytes(null);
  if (rows) t.bytes += (2 * c + 1) * ncat * sizeof(double);
  if (!rows && facts_of(null).pooled) kept = c;
  return true;
}

// The bytes one call holds per permutation of its range: the rows form's
// working rows and result; the tables' result row; a kept row of the
// pooled counts (its address and its ncat + 1 reals).
double bytes_per_perm(null_model null, method m, const tallied_design &d, bool rows) {
  const double ncat = d.ncat();
  if (rows) return (m == method::tables ? 1 : 2) * ncat * sizeof(double);
  if (m == method::records && facts_of(null).pooled)
    return sizeof(double *) + (ncat + 1) * sizeof(double);
  return 0;
}

// Whether one counts call of one permutation by m fits `available` bytes
// (auto's rule), the records formed only when their own bytes fit.
bool fits(null_model null, method m, const tallied_design &d, double available,
          estimates &e) {
  if (m == method::records && d.records_bytes(null) > available) return false;
  storage_tally t;
  double kept = 0;
  return storage_of(null, m, d, false, 1, e, t, kept) && t.bytes <= available;
}

// --- the decisions -----------------------------------------------------------

// Whether fewer than two groups, or two categories, hold records: grp
// (cat) is then the one that does, else 0. (Codes taken as passed may
// leave levels without records.)
bool held_levels(const tallied_design &d, int &grp, int &cat) {
  const cells_design &c = d.cells();
  owned_array<unsigned char> g(d.ngrp()), j(d.ncat());
  if (!g.ok() || !j.ok()) return false;
  int ng = 0, nc = 0, last_g = 0, last_j = 0;
  for (int q = 0; q < c.ncell; ++q) {
    const int a = c.grp[c.unit[q] - 1], b = c.cat[q];
    if (!g[a - 1]) { g[a - 1] = 1; ++ng; last_g = a; }
    if (!j[b - 1]) { j[b - 1] = 1; ++nc; last_j = b; }
  }
  grp = ng < 2 ? last_g : 0;
  cat = nc < 2 ? last_j : 0;
  return true;
}

status check_params(const tallied_design &d, const run_params &p, run_plan &plan,
                    message &msg) {
  const model_facts &m = facts_of(p.null);
  if (!seed_key(p.seed, plan.key))
    return refuse(msg, status::bad_seed,
                  "'seed' must be a whole number between -2^53 and 2^53, not %.17g", p.seed);
  if (p.nperm < 1)
    return refuse(msg, status::bad_nperm, "'nperm' must be at least 1, not %d", p.nperm);
  int grp = 0, cat = 0;
  if (!held_levels(d, grp, cat))
    return refuse(msg, status::no_storage, "no storage to check the design's levels");
  if (grp > 0)
    return refuse(msg, status::single_group,
                  "the design has a single group with records (code %d): at least two "
                  "groups are needed", d.kept_grp() ? d.kept_grp()[grp - 1] : grp);
  if (cat > 0)
    return refuse(msg, status::single_category,
                  "the design has a single category with records (code %d): at least two "
                  "categories are needed", d.kept_cat() ? d.kept_cat()[cat - 1] : cat);
  if (!d.has_levels(p.null))
    return refuse(msg, status::missing_levels,
                  "the %s null model needs a design of groups%s and units", m.name,
                  m.depth >= 3 ? ", subgroups" : "");
  if (!p.method_auto && !serves(p.null, p.m)) {
    char others[96] = "", served[64] = "";
    for (const model_facts &o : model_table)
      if (o.forms[static_cast<int>(p.m)] != no_form)
        std::snprintf(others + std::strlen(others), sizeof others - std::strlen(others),
                      "%s%s", others[0] ? " and " : "", o.name);
    for (int k = 0; k < method_count; ++k)
      if (m.forms[k] != no_form)
        std::snprintf(served + std::strlen(served), sizeof served - std::strlen(served),
                      "%s\"%s\"", served[0] ? " or " : "", method_names[k]);
    return refuse(msg, status::method_not_served,
                  "method = \"%s\" serves the %s null models only; null = \"%s\" needs "
                  "method = %s (or \"auto\")", name_of(p.m), others, m.name, served);
  }
  if (!p.method_auto && p.m == method::records && !records_fit(p.null, d))
    return refuse(msg, status::records_too_many,
                  "method = \"records\" shuffles single records, and the %s records of this "
                  "design are more than %s: use method = \"tables\", which draws the tables "
                  "of the counts without records",
                  grouped(static_cast<double>(d.nrec()), ' ').text,
                  grouped(records_limit, ' ').text);
  return status::ok;
}

// Enumeration: automatic when there are at most max(nperm, 10^4)
// arrangements, at most INT_MAX, and the method is not set to tables; yes
// up to min(exact_max, INT_MAX), refused beyond; always by the records
// method, so not where it cannot run.
status decide_enumeration(const tallied_design &d, const run_params &p, run_plan &plan,
                          message &msg) {
  plan.nperm = p.nperm;
  if (p.exact == choice::no) return status::ok;
  const bool served = p.method_auto || p.m != method::tables;
  if (!served) {
    if (p.exact == choice::yes)
      return refuse(msg, status::exact_by_tables,
                    "exact = TRUE enumerates the arrangements of records by method "
                    "\"records\"; method = \"tables\" draws random tables: use exact = FALSE");
    return status::ok;
  }
  double A = 0;
  if (!count_arrangements(p.null, d, A))
    return refuse(msg, status::no_storage, "no storage to count the arrangements");
  plan.arrangements = A;
  const double int_max = INT_MAX;
  if (p.exact == choice::yes) {
    const double limit = p.exact_max < int_max ? p.exact_max : int_max;
    if (A > limit)
      return refuse(msg, status::too_many_arrangements,
                    "exact = TRUE: the %s design has %s arrangements of the %s, more than "
                    "%s%s; use exact = FALSE for a Monte Carlo test",
                    facts_of(p.null).name, arrangements_text(A).text,
                    items_text(p.null).text, arrangements_text(limit).text,
                    limit == int_max ? " (the most one run can enumerate)"
                                     : " (option compperm.exact.max)");
    if (!records_fit(p.null, d))
      return refuse(msg, status::records_too_many,
                    "exact = TRUE enumerates by method \"records\", which shuffles single "
                    "records, and the %s records of this design are more than %s: use "
                    "exact = FALSE", grouped(static_cast<double>(d.nrec()), ' ').text,
                    grouped(records_limit, ' ').text);
  } else {
    const double most = p.nperm > 10000 ? p.nperm : 10000;
    if (A > most || A > int_max || !records_fit(p.null, d)) return status::ok;
  }
  plan.enumerate = true;
  plan.nperm = static_cast<int>(A);
  return status::ok;
}

// The method: the one asked for, the records method when enumerating, or
// auto's rule: the least cost per permutation among the methods that serve
// the model (records first on a tie; the only one where one serves), a
// method whose storage of one permutation is beyond the bytes available
// left out while another's is not, the records method left out where it
// cannot run (single records beyond 32-bit codes).
method choose_method(const tallied_design &d, const run_params &p, const run_plan &plan,
                     estimates &e) {
  if (plan.enumerate) return method::records;
  if (!p.method_auto) return p.m;
  const bool both = serves(p.null, method::records) && serves(p.null, method::tables);
  if (!both) return serves(p.null, method::records) ? method::records : method::tables;
  if (!records_fit(p.null, d)) return method::tables;
  const double cr = e.cost(method::records), ct = e.cost(method::tables);
  // The cheaper first; a cost that could not be estimated (NaN) last.
  const bool tables_first = ct < cr || (std::isnan(cr) && !std::isnan(ct));
  const method first = tables_first ? method::tables : method::records;
  const method second = tables_first ? method::records : method::tables;
  if (std::isnan(p.available) || fits(p.null, first, d, p.available, e)) return first;
  if (fits(p.null, second, d, p.available, e)) return second;
  return first;
}

// Effects: formed where the levels x categories are at most the cap, when
// asked (yes) or by default (automatic), under every null model: between
// and within from their exact moments, across and acrosswithin in the
// pass that counts (run_range), from the tables it deals anyway. A fixed
// rule of the design, never of a cost.
status decide_effects(const tallied_design &d, const run_params &p, run_plan &plan,
                      message &msg) {
  const model_facts &m = facts_of(p.null);
  plan.effect_levels = effect_levels(p.null, d);
  const double cells = static_cast<double>(plan.effect_levels) * d.ncat();
  const bool available = cells <= effects_cap;
  if (p.effects == choice::yes && !available)
    return refuse(msg, status::effects_unavailable,
                  "effects = TRUE: the shares of %s %ss x %s categories are %s cells, more "
                  "than the %s the engine forms; use effects = FALSE",
                  grouped(plan.effect_levels, ' ').text, m.level,
                  grouped(d.ncat(), ' ').text, grouped(cells, ' ').text,
                  grouped(effects_cap, ' ').text);
  plan.effects = available && p.effects != choice::no;
  plan.effects_pass = plan.effects && !m.exact_moments;
  return status::ok;
}

// The storage the effects formed in the counting pass add to a call: the
// moments' own blocks and the caller's shares and limbs.
void effects_blocks(int levels, int ncat, storage_tally &t) {
  level_moments::blocks(levels, ncat, t);
  const double cells = static_cast<double>(levels) * ncat;
  t.add(cells, sizeof(double), "the effects' observed shares (output)");
  t.add(8 * cells, sizeof(double), "the effects' sums as limbs (output)");
}

// The storage of the whole run as one call, and the refusal where even a
// call of one permutation cannot be held: a block beyond a 32-bit length,
// or more bytes than are available. Effects formed by default (not asked
// for) are left out where their storage would take a call of one
// permutation beyond the bytes available.
status decide_storage(const tallied_design &d, const run_params &p, run_plan &plan,
                      estimates &e, message &msg) {
  storage_tally t;
  if (!storage_of(p.null, plan.m, d, p.keep_rows, plan.nperm, e, t, plan.kept))
    return refuse(msg, status::no_storage,
                  "the engine could not obtain the storage to size the %s test", facts_of(p.null).name);
  if (plan.effects_pass) {
    storage_tally with = t;
    effects_blocks(plan.effect_levels, d.ncat(), with);
    const double one = with.bytes - (plan.nperm - 1.0) * bytes_per_perm(p.null, plan.m, d, p.keep_rows);
    if (p.effects == choice::automatic && !std::isnan(p.available) && one > p.available)
      plan.effects = plan.effects_pass = false;
    else
      t = with;
  }
  plan.bytes = t.bytes;
  plan.block = t.block;
  std::snprintf(plan.block_what, sizeof plan.block_what, "%s", t.what.c_str());
  plan.bytes_per_perm = bytes_per_perm(p.null, plan.m, d, p.keep_rows);
  const double one = plan.bytes - (plan.nperm - 1.0) * plan.bytes_per_perm;
  const double limit = INT_MAX - 1.0;
  char what[48];
  std::snprintf(what, sizeof what, "the %s test", facts_of(p.null).name);
  const design_text words(p.null, plan.m, d, plan.kept > 0 ? 1 : 0);
  if (plan.block > limit)
    return refuse(msg, status::beyond_memory,
                  "%s needs %s of working storage for %s: %s, of %s slots, is beyond the %s "
                  "slots a 32-bit index reaches", what, bytes_text(one).text, words.text,
                  plan.block_what, grouped(plan.block, ' ').text, grouped(limit, ' ').text);
  if (!std::isnan(p.available) && one > p.available)
    return refuse(msg, status::beyond_memory,
                  "%s needs %s of working storage for %s, more than the %s of memory "
                  "available", what, bytes_text(one).text, words.text,
                  bytes_text(p.available).text);
  return status::ok;
}

// The observed values as the method measures them.
status observe(const tallied_design &d, null_model null, method m, double *V, double *f,
               double *T, stop_poll *poll, message &msg) {
  const outcome o = observed(null, m, d, V, f, T, poll);
  if (o == outcome::stopped) return status::interrupted;
  return o == outcome::done ? status::ok
                            : refuse(msg, status::no_storage, "no storage for the observed values");
}

}  // namespace

status plan_run(const tallied_design &d, const run_params &p, run_plan &plan,
                double *V, double *f, double *T, stop_poll *poll, message &msg) {
  plan = run_plan();
  msg.text[0] = '\0';
  status s;
  if ((s = check_params(d, p, plan, msg)) != status::ok ||
      (s = decide_enumeration(d, p, plan, msg)) != status::ok)
    return s;
  estimates e(d, p.null);
  plan.m = choose_method(d, p, plan, e);
  if ((s = decide_effects(d, p, plan, msg)) != status::ok) return s;
  // (again once the storage has decided whether default effects fit)
  const auto cost = [&] {
    return e.cost(plan.m) + (plan.effects_pass ? effects_pass_cost(d, plan.effect_levels) : 0);
  };
  plan.cost_ns = cost();
  if ((s = decide_storage(d, p, plan, e, msg)) != status::ok) return s;
  plan.cost_ns = cost();
  if (V == nullptr) return status::ok;
  return observe(d, p.null, plan.m, V, f, T, poll, msg);
}

namespace {

// --- the ranges ----------------------------------------------------------------

status ended(outcome o, message &msg) {
  if (o == outcome::done) return status::ok;
  if (o == outcome::stopped) return status::interrupted;
  return refuse(msg, status::no_storage,
                "the engine could not obtain the working storage of this call");
}

// The counts or rows of the range by the plan's method: the run's random
// permutations, or the enumeration's arrangements (records method); the
// effects fed to moments on the way where it is not null.
outcome main_range(const tallied_design &d, const run_params &p, const run_plan &plan,
                   std::uint64_t first, int count, stop_poll *poll, range_out &out,
                   level_moments *moments) {
  if (plan.enumerate)
    return p.keep_rows ? exact_rows(p.null, d, first, count, poll, out.work, out.rows, moments)
                       : exact_counts(p.null, d, first, count, poll, out.counts, moments);
  return p.keep_rows ? rows(p.null, plan.m, d, plan.key, first, count, poll, out.work,
                            out.rows, moments)
                     : counts(p.null, plan.m, d, plan.key, first, count, poll, out.counts,
                              moments);
}

// The counts or rows of the range and, in the same pass, the effects of
// the unit-dealing models (the workers feed moments from the level tables
// they deal): the observed shares and the sums S1, S2 into out.share and
// out.limbs.
status counted_effects(const tallied_design &d, const run_params &p, const run_plan &plan,
                       std::uint64_t first, int count, stop_poll *poll, range_out &out,
                       message &msg) {
  level_moments moments(plan.effect_levels, d.ncat(), out.share, out.limbs);
  if (!moments.ok()) return ended(outcome::no_storage, msg);
  const status s = ended(main_range(d, p, plan, first, count, poll, out, &moments), msg);
  if (s == status::ok) moments.finish();
  return s;
}

// The effects pass over the range on its own, the items dealt as the
// records method deals them: for a range of no permutations (the observed
// shares, sums of zero).
outcome effects_range(const tallied_design &d, const run_params &p, const run_plan &plan,
                      std::uint64_t first, int count, stop_poll *poll, range_out &out) {
  if (!plan.enumerate) {
    stream_permuter src(plan.key, first);
    return effects(p.null, d, src, count, poll, out.share, out.limbs);
  }
  const places pl(p.null, d);
  if (!pl.ok()) return outcome::no_storage;
  enumerating_permuter src(pl.nstream, pl.start_of(), pl.labels_of(), pl.maxlabel, first);
  if (!src.ok()) return outcome::no_storage;
  return effects(p.null, d, src, count, poll, out.share, out.limbs);
}

status check_range(const run_params &p, const run_plan &plan, std::uint64_t first,
                   int count, const range_out &out, message &msg) {
  const double last_allowed = plan.enumerate ? plan.arrangements : seed_limit;
  if (first < 1 || count < 0 ||
      static_cast<double>(first) > last_allowed ||
      static_cast<double>(count) > last_allowed - static_cast<double>(first) + 1)
    return refuse(msg, status::bad_range,
                  "%d permutations from %.0f are not in the run's 1..%.0f", count,
                  static_cast<double>(first), last_allowed);
  if (p.keep_rows ? out.rows == nullptr || out.work == nullptr : out.counts == nullptr)
    return refuse(msg, status::bad_range, "the range's output has no storage for its %s",
                  p.keep_rows ? "rows" : "counts");
  return status::ok;
}

}  // namespace

status run_range(const tallied_design &d, const run_params &p, const run_plan &plan,
                 std::uint64_t first, int count, stop_poll *poll, range_out &out,
                 message &msg) {
  msg.text[0] = '\0';
  status s = check_range(p, plan, first, count, out, msg);
  if (s != status::ok) return s;
  const bool pass = plan.effects_pass && out.share != nullptr && out.limbs != nullptr;
  if (count == 0 && !p.keep_rows)
    for (int j = 0; j < d.ncat() + 3; ++j) out.counts[j] = 0.0;
  if (pass && count > 0) return counted_effects(d, p, plan, first, count, poll, out, msg);
  if (count > 0 &&
      (s = ended(main_range(d, p, plan, first, count, poll, out, nullptr), msg)) != status::ok)
    return s;
  return pass ? ended(effects_range(d, p, plan, first, count, poll, out), msg) : status::ok;
}

}  // namespace engine
}  // namespace compperm
