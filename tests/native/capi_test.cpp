// The C run API (compperm_run.h): its answers against the engine's run
// that the R routine makes (engine/run.h, the same calls in one piece),
// ranges and chunks joining to the whole run, one seed in four threads at
// once (run under ThreadSanitizer too: -DCOMPPERM_TSAN=ON), the table of
// refusals, the stop-and-progress callback, and the published tables
// (failed allocations: allocation_failure_test.cpp). The answers against
// comptest() itself are checked by tests/consumer/pitfall.c and
// tests/testthat/test-capi-pitfall.R.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "compperm_run.h"
#include "capi/callback_poll.h"
#include "capi/seams.h"
#include "engine/design.h"
#include "engine/models.h"
#include "engine/run.h"
#include "stats/kept_rows.h"

namespace {

namespace eng = compperm::engine;
using dvec = std::vector<double>;
using ivec = std::vector<int>;

// --- a design ----------------------------------------------------------------

// Records of `groups` groups, each of `subs` subgroups of `units` units,
// with labels repeating in every group (nested 0), categories 1..ncat
// drawn by a fixed LCG with shares that differ by group: a small design
// of every level, the same in every test.
struct records {
  ivec cat, grp, sub, unit;
  int ncat = 0, ngrp = 0, nsub = 0, nunit = 0;
};

records survey(int groups = 3, int subs = 2, int units = 3, int ncat = 4,
               std::uint32_t seed = 12345) {
  records r;
  r.ncat = ncat;
  r.ngrp = groups;
  r.nsub = subs;
  r.nunit = subs * units;
  std::uint32_t x = seed;
  auto next = [&x] {
    x = x * 1664525u + 1013904223u;
    return x >> 8;
  };
  for (int g = 1; g <= groups; ++g)
    for (int s = 1; s <= subs; ++s)
      for (int u = 1; u <= units; ++u) {
        const int n = 4 + static_cast<int>(next() % 9);
        for (int i = 0; i < n; ++i) {
          // Category 1 is more common in group 1.
          int c = 1 + static_cast<int>(next() % (ncat + (g == 1 ? 2 : 0)));
          if (c > ncat) c = 1;
          r.cat.push_back(c);
          r.grp.push_back(g);
          r.sub.push_back(s);
          r.unit.push_back((s - 1) * units + u);
        }
      }
  return r;
}

// The levels a null model needs: subgroups at depth 3, units from depth 2.
int depth_of(int model) {
  int depth = 0;
  EXPECT_EQ(compperm_model_fact(model, COMPPERM_FACT_DEPTH, &depth), COMPPERM_OK);
  return depth;
}

// A design handle, freed with the test.
struct design_handle {
  compperm_design *d = nullptr;
  design_handle() { EXPECT_EQ(compperm_design_create(&d), COMPPERM_OK); }
  ~design_handle() { compperm_design_free(d); }
  design_handle(const design_handle &) = delete;
  design_handle &operator=(const design_handle &) = delete;
};

// r built into d with every level (sub and unit given).
compperm_status build(compperm_design *d, const records &r) {
  return compperm_design_records(d, static_cast<int64_t>(r.cat.size()), r.cat.data(), r.ncat,
                                 r.grp.data(), r.ngrp, r.sub.data(), r.nsub, r.unit.data(),
                                 r.nunit, 0);
}

// A run handle, freed with the test.
struct run_handle {
  compperm_run *r = nullptr;
  explicit run_handle(compperm_design *d) { EXPECT_EQ(compperm_run_create(d, &r), COMPPERM_OK); }
  ~run_handle() { compperm_run_free(r); }
  run_handle(const run_handle &) = delete;
  run_handle &operator=(const run_handle &) = delete;
};

// --- the answers of a run --------------------------------------------------------

struct setting {
  compperm_param p;
  int64_t value;
};

// Every answer of a run (empty where it gives none), and its status.
struct answers {
  compperm_status status = COMPPERM_OK;
  dvec V, f, T, counts, pvalues, rows, share, mean, sd, z, limbs, minp;
  double method = -1, enumerate = -1;
  bool operator==(const answers &o) const;
};

// Bitwise equality of doubles, NaN equal to NaN.
bool same_bits(const dvec &a, const dvec &b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0);
}

bool answers::operator==(const answers &o) const {
  return status == o.status && same_bits(V, o.V) && same_bits(f, o.f) && same_bits(T, o.T) &&
         same_bits(counts, o.counts) && same_bits(pvalues, o.pvalues) &&
         same_bits(rows, o.rows) && same_bits(share, o.share) && same_bits(mean, o.mean) &&
         same_bits(sd, o.sd) && same_bits(z, o.z) && same_bits(limbs, o.limbs) &&
         same_bits(minp, o.minp) && method == o.method && enumerate == o.enumerate;
}

dvec answer(compperm_run *r, compperm_answer what) {
  int64_t n = 0;
  if (compperm_run_answer_length(r, what, &n) != COMPPERM_OK) return {};
  dvec x(static_cast<size_t>(n));
  EXPECT_EQ(compperm_run_answer(r, what, x.data(), n), COMPPERM_OK);
  return x;
}

answers read_all(compperm_run *r, compperm_status s) {
  answers a;
  a.status = s;
  if (s != COMPPERM_OK) return a;
  a.V = answer(r, COMPPERM_ANSWER_V);
  a.f = answer(r, COMPPERM_ANSWER_F);
  a.T = answer(r, COMPPERM_ANSWER_T);
  a.counts = answer(r, COMPPERM_ANSWER_COUNTS);
  a.pvalues = answer(r, COMPPERM_ANSWER_PVALUES);
  a.rows = answer(r, COMPPERM_ANSWER_ROWS);
  a.share = answer(r, COMPPERM_ANSWER_SHARE);
  a.mean = answer(r, COMPPERM_ANSWER_MEAN);
  a.sd = answer(r, COMPPERM_ANSWER_SD);
  a.z = answer(r, COMPPERM_ANSWER_Z);
  a.limbs = answer(r, COMPPERM_ANSWER_LIMBS);
  a.minp = answer(r, COMPPERM_ANSWER_MINP);
  compperm_run_info(r, COMPPERM_INFO_METHOD, &a.method);
  compperm_run_info(r, COMPPERM_INFO_ENUMERATE, &a.enumerate);
  return a;
}

// The answers of a new run of d with the settings.
answers run_with(compperm_design *d, const std::vector<setting> &set,
                 compperm_callback fn = nullptr, void *user = nullptr) {
  run_handle run(d);
  for (const setting &s : set) EXPECT_EQ(compperm_run_set(run.r, s.p, s.value), COMPPERM_OK);
  compperm_run_set_callback(run.r, fn, user);
  return read_all(run.r, compperm_run_run(run.r));
}

// The settings of the cases below: every null model, by each method that
// serves it, counted and with kept rows and min-P, effects by default and
// asked for, Monte Carlo; and one enumeration.
struct run_case {
  std::string name;
  std::vector<setting> set;
};

std::vector<run_case> cases() {
  std::vector<run_case> out;
  int models = 0;
  EXPECT_EQ(compperm_table_length(COMPPERM_TABLE_MODELS, &models), COMPPERM_OK);
  for (int m = 0; m < models; ++m) {
    const char *name = nullptr;
    compperm_table_name(COMPPERM_TABLE_MODELS, m, &name);
    for (int method = COMPPERM_AUTO; method < eng::method_count; ++method) {
      int forms = 1;
      if (method >= 0) compperm_model_forms(m, method, &forms);
      if (forms == 0) continue;
      for (int keep = 0; keep <= 1; ++keep) {
        const std::string what = std::string(name) + " method " + std::to_string(method) +
                                 (keep ? " min-P" : "");
        std::vector<setting> set = {{COMPPERM_PARAM_NULL, m},
                                    {COMPPERM_PARAM_METHOD, method},
                                    {COMPPERM_PARAM_SEED, 4242},
                                    {COMPPERM_PARAM_NPERM, 257},
                                    {COMPPERM_PARAM_EXACT, 0},
                                    {COMPPERM_PARAM_MINP, keep}};
        out.push_back({what, set});
        if (method != 1) {
          set.push_back({COMPPERM_PARAM_EFFECTS, 1});
          out.push_back({what + " effects", set});
        }
      }
    }
  }
  // A complete enumeration: each group's 6 units among its 2 subgroups of
  // 3, 20^3 = 8 000 arrangements (at most 10^4: enumerated by default).
  out.push_back({"acrosswithin enumerated min-P",
                 {{COMPPERM_PARAM_NULL, 3}, {COMPPERM_PARAM_SEED, 4242},
                  {COMPPERM_PARAM_MINP, 1}}});
  return out;
}

// --- the engine's run, in one piece, as the R routine makes it -------------------

// The answers the engine gives the R routine for the whole run: plan_run
// with the observed values, the exact moments, run_range of 1..nperm.
answers engine_run(const records &rec, const eng::run_params &p, int model) {
  answers a;
  const int depth = depth_of(model);
  eng::record_codes rc;
  rc.cat = rec.cat.data();
  rc.grp = rec.grp.data();
  rc.sub = depth >= 3 ? rec.sub.data() : nullptr;
  rc.unit = depth >= 2 ? rec.unit.data() : nullptr;
  rc.nrec = static_cast<std::int64_t>(rec.cat.size());
  rc.ncat = rec.ncat;
  rc.ngrp = rec.ngrp;
  rc.nsub = rec.nsub;
  rc.nunit = rec.nunit;
  rc.nested = false;
  eng::tallied_design d;
  eng::fault f;
  EXPECT_TRUE(d.from_records(rc, f));
  const int m = d.ncat();
  eng::run_plan plan;
  eng::message msg;
  a.V.assign(m, 0);
  a.f.assign(m, 0);
  a.T.assign(3, 0);
  EXPECT_EQ(eng::plan_run(d, p, plan, a.V.data(), a.f.data(), a.T.data(), nullptr, msg),
            eng::status::ok)
      << msg.text;
  const std::int64_t cells = static_cast<std::int64_t>(plan.effect_levels) * m;
  if (plan.effects && !plan.effects_pass) {
    a.share.assign(cells, 0);
    a.mean.assign(cells, 0);
    a.sd.assign(cells, 0);
    a.z.assign(cells, 0);
    EXPECT_EQ(eng::exact_moments(p.null, d, a.share.data(), a.mean.data(), a.sd.data(),
                                 a.z.data(), msg),
              eng::status::ok);
  }
  eng::range_out out;
  dvec work;
  a.counts.assign(m + 3, 0);
  if (p.keep_rows) {
    a.rows.assign(static_cast<size_t>(plan.nperm) * m, 0);
    work.assign((static_cast<size_t>(plan.nperm) + 1) * m, 0);
    out.rows = a.rows.data();
    out.work = work.data();
  } else {
    out.counts = a.counts.data();
  }
  if (plan.effects_pass) {
    a.share.assign(cells, 0);
    a.limbs.assign(8 * cells, 0);
    out.share = a.share.data();
    out.limbs = a.limbs.data();
  }
  EXPECT_EQ(eng::run_range(d, p, plan, 1, plan.nperm, nullptr, out, msg), eng::status::ok)
      << msg.text;
  if (p.keep_rows) {
    EXPECT_TRUE(compperm::count_kept_rows(a.V.data(), a.f.data(), a.rows.data(), plan.nperm,
                                          m, a.counts.data()));
  }
  a.method = static_cast<int>(plan.m);
  a.enumerate = plan.enumerate;
  return a;
}

// The engine's parameters of a case's settings.
eng::run_params params_of(const std::vector<setting> &set) {
  eng::run_params p;
  for (const setting &s : set) {
    switch (s.p) {
      case COMPPERM_PARAM_NULL: p.null = static_cast<eng::null_model>(s.value); break;
      case COMPPERM_PARAM_METHOD:
        p.method_auto = s.value == COMPPERM_AUTO;
        if (!p.method_auto) p.m = static_cast<eng::method>(s.value);
        break;
      case COMPPERM_PARAM_SEED: p.seed = static_cast<double>(s.value); break;
      case COMPPERM_PARAM_NPERM: p.nperm = static_cast<int>(s.value); break;
      case COMPPERM_PARAM_EXACT:
        p.exact = s.value < 0 ? eng::choice::automatic : s.value ? eng::choice::yes : eng::choice::no;
        break;
      case COMPPERM_PARAM_EFFECTS:
        p.effects = s.value < 0 ? eng::choice::automatic : s.value ? eng::choice::yes : eng::choice::no;
        break;
      case COMPPERM_PARAM_MINP: p.keep_rows = p.keep_rows || s.value != 0; break;
      case COMPPERM_PARAM_KEEP_ROWS: p.keep_rows = p.keep_rows || s.value != 0; break;
      default: break;
    }
  }
  return p;
}

int model_of(const std::vector<setting> &set) {
  for (const setting &s : set)
    if (s.p == COMPPERM_PARAM_NULL) return static_cast<int>(s.value);
  return 0;
}

// The design of the records with the levels the case's model needs.
compperm_status build_for(compperm_design *d, const records &r, int model) {
  const int depth = depth_of(model);
  return compperm_design_records(d, static_cast<int64_t>(r.cat.size()), r.cat.data(), r.ncat,
                                 r.grp.data(), r.ngrp, depth >= 3 ? r.sub.data() : nullptr,
                                 r.nsub, depth >= 2 ? r.unit.data() : nullptr, r.nunit, 0);
}

// Chunks of a set size while in scope.
struct chunks_of {
  explicit chunks_of(int perms) { compperm::testing_seam::set_run_chunk(perms); }
  ~chunks_of() { compperm::testing_seam::set_run_chunk(0); }
};

// --- the answers -------------------------------------------------------------

TEST(CapiRun, GivesTheEnginesAnswersInChunksOfAnySize) {
  const records rec = survey();
  for (const run_case &c : cases()) {
    const int model = model_of(c.set);
    const answers want = engine_run(rec, params_of(c.set), model);
    design_handle d;
    ASSERT_EQ(build_for(d.d, rec, model), COMPPERM_OK) << compperm_design_message(d.d);
    for (int chunk : {0, 1, 10, 64}) {
      const chunks_of cut(chunk);
      const answers got = run_with(d.d, c.set);
      ASSERT_EQ(got.status, COMPPERM_OK) << c.name;
      EXPECT_TRUE(same_bits(got.V, want.V) && same_bits(got.f, want.f) &&
                  same_bits(got.T, want.T))
          << c.name << " chunk " << chunk;
      EXPECT_TRUE(same_bits(got.counts, want.counts)) << c.name << " chunk " << chunk;
      if (!want.rows.empty()) {
        EXPECT_TRUE(same_bits(got.rows, want.rows)) << c.name << " chunk " << chunk;
      }
      EXPECT_TRUE(same_bits(got.share, want.share)) << c.name << " chunk " << chunk;
      if (!want.limbs.empty()) {
        EXPECT_TRUE(same_bits(got.limbs, want.limbs)) << c.name << " chunk " << chunk;
      } else if (!want.mean.empty()) {
        EXPECT_TRUE(same_bits(got.mean, want.mean) && same_bits(got.sd, want.sd) &&
                    same_bits(got.z, want.z))
            << c.name << " chunk " << chunk;
      }
      EXPECT_EQ(got.method, want.method) << c.name;
      EXPECT_EQ(got.enumerate, want.enumerate) << c.name;
      EXPECT_EQ(want.enumerate, c.name.find("enumerated") != std::string::npos) << c.name;
    }
  }
}

// The 128-bit sum that four limbs hold (the last signed).
__int128 sum_of(const double *limbs) {
  __int128 v = static_cast<std::int64_t>(limbs[3]);
  for (int k = 2; k >= 0; --k) v = v * (static_cast<__int128>(1) << 32) + static_cast<std::int64_t>(limbs[k]);
  return v;
}

TEST(CapiRun, RangesJoinToTheWholeRun) {
  const records rec = survey();
  for (int model : {1, 3}) {  // across and acrosswithin: the effects by a pass
    design_handle d;
    ASSERT_EQ(build_for(d.d, rec, model), COMPPERM_OK);
    std::vector<setting> set = {{COMPPERM_PARAM_NULL, model}, {COMPPERM_PARAM_SEED, -77},
                                {COMPPERM_PARAM_NPERM, 300},  {COMPPERM_PARAM_EXACT, 0},
                                {COMPPERM_PARAM_KEEP_ROWS, 1}, {COMPPERM_PARAM_EFFECTS, 1}};
    const answers whole = run_with(d.d, set);
    ASSERT_EQ(whole.status, COMPPERM_OK);
    set.push_back({COMPPERM_PARAM_COUNT, 120});
    const answers head = run_with(d.d, set);
    set.back() = {COMPPERM_PARAM_COUNT, -1};
    set.push_back({COMPPERM_PARAM_FIRST, 121});
    const answers tail = run_with(d.d, set);
    ASSERT_EQ(head.status, COMPPERM_OK);
    ASSERT_EQ(tail.status, COMPPERM_OK);
    const size_t m = whole.V.size();
    dvec joined, counts(m + 3), sums(whole.limbs.size());
    for (size_t j = 0; j < m; ++j) {
      joined.insert(joined.end(), head.rows.begin() + j * 120, head.rows.begin() + (j + 1) * 120);
      joined.insert(joined.end(), tail.rows.begin() + j * 180, tail.rows.begin() + (j + 1) * 180);
    }
    EXPECT_TRUE(same_bits(joined, whole.rows)) << model;
    for (size_t j = 0; j < m + 3; ++j) counts[j] = head.counts[j] + tail.counts[j];
    EXPECT_TRUE(same_bits(counts, whole.counts)) << model;
    // The limbs of the two ranges, as 128-bit sums, are the whole run's.
    for (size_t c = 0; c < whole.limbs.size() / 4; ++c) {
      EXPECT_TRUE(sum_of(&head.limbs[4 * c]) + sum_of(&tail.limbs[4 * c]) ==
                  sum_of(&whole.limbs[4 * c]))
          << model << " sum " << c;
    }
    // Only the whole run has p-values, min-P and the pass's moments.
    EXPECT_TRUE(head.pvalues.empty() && head.mean.empty());
    EXPECT_FALSE(whole.pvalues.empty() || whole.mean.empty());
  }
}

// --- threads -------------------------------------------------------------------

// Every case, run on a design shared by the threads and on one of the
// thread's own.
std::vector<answers> every_case(compperm_design *const *shared, const records &rec) {
  std::vector<answers> out;
  for (const run_case &c : cases()) {
    const int model = model_of(c.set);
    out.push_back(run_with(shared[model], c.set));
    design_handle own;
    EXPECT_EQ(build_for(own.d, rec, model), COMPPERM_OK);
    out.push_back(run_with(own.d, c.set));
  }
  return out;
}

TEST(CapiThreads, OneSeedInFourThreadsGivesTheSequentialAnswers) {
  const records rec = survey();
  // One shared design per null model, built before the threads start; the
  // threads' plans form their canonical records at once.
  compperm_design *shared[eng::model_count] = {};
  for (int m = 0; m < eng::model_count; ++m) {
    ASSERT_EQ(compperm_design_create(&shared[m]), COMPPERM_OK);
    ASSERT_EQ(build_for(shared[m], rec, m), COMPPERM_OK);
  }
  const std::vector<answers> want = every_case(shared, rec);
  // Fresh shared designs for the threads, whose canonical records are
  // formed while they run.
  for (int m = 0; m < eng::model_count; ++m) {
    compperm_design_free(shared[m]);
    ASSERT_EQ(compperm_design_create(&shared[m]), COMPPERM_OK);
    ASSERT_EQ(build_for(shared[m], rec, m), COMPPERM_OK);
  }
  std::vector<std::vector<answers>> got(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] { got[t] = every_case(shared, rec); });
  for (std::thread &t : threads) t.join();
  for (int m = 0; m < eng::model_count; ++m) compperm_design_free(shared[m]);
  for (int t = 0; t < 4; ++t) {
    ASSERT_EQ(got[t].size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
      EXPECT_TRUE(got[t][i] == want[i]) << "thread " << t << " case " << i / 2;
  }
}

// --- refusals --------------------------------------------------------------------

// A refusal: what is done, the status and words it must give.
struct refusal {
  const char *what;
  std::function<compperm_status(std::string &words)> call;
  compperm_status status;
  const char *words;
};

// A design of the records built (status and words into the refusal).
compperm_status records_refusal(std::string &words, records r, int nested = 0,
                                bool with_sub = true, bool with_unit = true) {
  design_handle d;
  const compperm_status s = compperm_design_records(
      d.d, static_cast<int64_t>(r.cat.size()), r.cat.data(), r.ncat, r.grp.data(), r.ngrp,
      with_sub ? r.sub.data() : nullptr, r.nsub, with_unit ? r.unit.data() : nullptr, r.nunit,
      nested);
  words = compperm_design_message(d.d);
  return s;
}

// Cells of three units in two groups, two categories.
struct cells {
  ivec unit = {1, 1, 2, 3, 3}, cat = {1, 2, 2, 1, 2};
  dvec count = {3, 1, 4, 2, 2};
  ivec grp = {1, 1, 2};
  ivec sub = {1, 1, 2};
  int ncat = 2, ngrp = 2, nsub = 2, nunit = 3;
};

compperm_status cells_refusal(std::string &words, cells c, bool with_sub = false) {
  design_handle d;
  const compperm_status s = compperm_design_cells(
      d.d, static_cast<int>(c.unit.size()), c.unit.data(), c.cat.data(), c.count.data(), c.ncat,
      c.nunit, c.grp.data(), c.ngrp, with_sub ? c.sub.data() : nullptr, c.nsub);
  words = compperm_design_message(d.d);
  return s;
}

// A run of the records with the settings planned (or set: the first
// refused setting's status).
compperm_status run_refusal(std::string &words, const records &r, int model,
                            const std::vector<setting> &set, bool run_it = false) {
  design_handle d;
  if (build_for(d.d, r, model) != COMPPERM_OK) return COMPPERM_INTERNAL;
  run_handle run(d.d);
  compperm_status s = compperm_run_set(run.r, COMPPERM_PARAM_NULL, model);
  for (const setting &x : set)
    if (s == COMPPERM_OK) s = compperm_run_set(run.r, x.p, x.value);
  if (s == COMPPERM_OK) s = run_it ? compperm_run_run(run.r) : compperm_run_plan(run.r);
  words = compperm_run_message(run.r);
  return s;
}

// A cells design that builds, planned with the settings.
compperm_status cells_run_refusal(std::string &words, const cells &c, int model,
                                  const std::vector<setting> &set) {
  design_handle d;
  if (compperm_design_cells(d.d, static_cast<int>(c.unit.size()), c.unit.data(), c.cat.data(),
                            c.count.data(), c.ncat, c.nunit, c.grp.data(), c.ngrp, nullptr,
                            0) != COMPPERM_OK)
    return COMPPERM_INTERNAL;
  run_handle run(d.d);
  compperm_status s = compperm_run_set(run.r, COMPPERM_PARAM_NULL, model);
  for (const setting &x : set)
    if (s == COMPPERM_OK) s = compperm_run_set(run.r, x.p, x.value);
  if (s == COMPPERM_OK) s = compperm_run_plan(run.r);
  words = compperm_run_message(run.r);
  return s;
}

records with(records r, std::function<void(records &)> change) {
  change(r);
  return r;
}
cells with(cells c, std::function<void(cells &)> change) {
  change(c);
  return c;
}

TEST(CapiRefusals, EachBadDesignOrParameterGivesItsStatusAndWords) {
  const records r = survey(2, 2, 2, 3);
  const cells c;
  const int64_t two53 = int64_t{1} << 53;
  const std::vector<refusal> table = {
      // Designs from records.
      {"no records", [&](std::string &w) { return records_refusal(w, with(r, [](records &x) {
         x.cat.clear(); x.grp.clear(); x.sub.clear(); x.unit.clear(); })); },
       COMPPERM_BAD_DESIGN, "nrec must be at least 1, not 0"},
      {"a category code of 0", [&](std::string &w) { return records_refusal(w, with(r, [](records &x) {
         x.cat[4] = 0; })); }, COMPPERM_BAD_DESIGN, "cat[4] is 0, outside 1..3 (ncat)"},
      {"a group code beyond ngrp", [&](std::string &w) { return records_refusal(w, with(r, [](records &x) {
         x.grp[2] = 9; })); }, COMPPERM_BAD_DESIGN, "grp[2] is 9, outside 1..2 (ngrp)"},
      {"an NA unit", [&](std::string &w) { return records_refusal(w, with(r, [](records &x) {
         x.unit[0] = INT_MIN; })); }, COMPPERM_BAD_DESIGN, "unit[0] is INT_MIN (NA)"},
      {"ncat of 0", [&](std::string &w) { return records_refusal(w, with(r, [](records &x) {
         x.ncat = 0; })); }, COMPPERM_BAD_DESIGN, "ncat must lie in 1..2^31 - 3, not 0"},
      {"subgroups without units", [&](std::string &w) { return records_refusal(w, r, 0, true, false); },
       COMPPERM_BAD_DESIGN, "sub is given without unit"},
      {"nested units across groups", [&](std::string &w) { return records_refusal(w, with(r, [](records &x) {
         x.sub.assign(x.sub.size(), 1); x.nsub = 1; x.unit.assign(x.unit.size(), 1); x.nunit = 1; }), 1, false); },
       COMPPERM_BAD_DESIGN, "a unit whose earlier records are of another group"},
      {"nested 2", [&](std::string &w) { return records_refusal(w, r, 2); },
       COMPPERM_BAD_ARGUMENT, "nested must be 0 or 1, not 2"},
      {"a null cat", [&](std::string &w) {
         design_handle d;
         const compperm_status s = compperm_design_records(d.d, 3, nullptr, 2, r.grp.data(), 2,
                                                           nullptr, 0, nullptr, 0, 0);
         w = compperm_design_message(d.d);
         return s; }, COMPPERM_BAD_ARGUMENT, "cat is a null pointer"},
      {"a design built twice", [&](std::string &w) {
         design_handle d;
         build(d.d, r);
         const compperm_status s = build(d.d, r);
         w = compperm_design_message(d.d);
         return s; }, COMPPERM_BAD_STATE, "the design is built already"},
      {"a run on an empty design", [&](std::string &w) {
         design_handle d;
         compperm_run *run = nullptr;
         const compperm_status s = compperm_run_create(d.d, &run);
         w = run == nullptr ? "no run" : "a run";
         return s; }, COMPPERM_BAD_STATE, "no run"},
      // Designs from cells.
      {"cells out of order", [&](std::string &w) { return cells_refusal(w, with(c, [](cells &x) {
         std::swap(x.cat[0], x.cat[1]); })); }, COMPPERM_BAD_DESIGN,
       "cell 1 (unit 1, category 1) follows (unit 1, category 2)"},
      {"a count of 2.5", [&](std::string &w) { return cells_refusal(w, with(c, [](cells &x) {
         x.count[2] = 2.5; })); }, COMPPERM_BAD_DESIGN, "cell_count[2] is 2.5"},
      {"a count of 0", [&](std::string &w) { return cells_refusal(w, with(c, [](cells &x) {
         x.count[0] = 0; })); }, COMPPERM_BAD_DESIGN, "cell_count[0] is 0"},
      {"counts summing to 2^53", [&](std::string &w) { return cells_refusal(w, with(c, [](cells &x) {
         x.count[0] = 0x1p52; x.count[1] = 0x1p52; })); }, COMPPERM_BAD_DESIGN,
       "cell_count sums to 2^53 or more by element 1"},
      {"a unit's group beyond ngrp", [&](std::string &w) { return cells_refusal(w, with(c, [](cells &x) {
         x.grp[1] = 3; })); }, COMPPERM_BAD_DESIGN, "unit_grp[1] is 3, outside 1..2 (ngrp)"},
      {"a cell's unit beyond nunit", [&](std::string &w) { return cells_refusal(w, with(c, [](cells &x) {
         x.unit[4] = 4; })); }, COMPPERM_BAD_DESIGN, "cell_unit[4] is 4, outside 1..3 (nunit)"},
      {"a subgroup across groups", [&](std::string &w) { return cells_refusal(w, with(c, [](cells &x) {
         x.sub = {1, 1, 1}; }), true); }, COMPPERM_BAD_DESIGN, "a subgroup holding units of another group"},
      // Parameters.
      {"a seed beyond 2^53", [&](std::string &w) { return run_refusal(w, r, 0, {{COMPPERM_PARAM_SEED, two53 + 1}}); },
       COMPPERM_BAD_SEED, "'seed' must lie in -2^53..2^53, not 9007199254740993"},
      {"nperm 0", [&](std::string &w) { return run_refusal(w, r, 0, {{COMPPERM_PARAM_NPERM, 0}}); },
       COMPPERM_BAD_NPERM, "'nperm' must lie in 1..2^31 - 1, not 0"},
      {"first 0", [&](std::string &w) { return run_refusal(w, r, 0, {{COMPPERM_PARAM_FIRST, 0}}); },
       COMPPERM_BAD_RANGE, "'first' must lie in 1..2^53, not 0"},
      {"count -2", [&](std::string &w) { return run_refusal(w, r, 0, {{COMPPERM_PARAM_COUNT, -2}}); },
       COMPPERM_BAD_RANGE, "'count' must lie in -1..2^31 - 1, not -2"},
      {"first beyond nperm", [&](std::string &w) { return run_refusal(w, r, 0,
         {{COMPPERM_PARAM_NPERM, 10}, {COMPPERM_PARAM_FIRST, 11}}, true); },
       COMPPERM_BAD_RANGE, "'first' is 11, beyond the run's 10 permutations"},
      {"a range beyond the arrangements", [&](std::string &w) { return run_refusal(w, r, 1,
         {{COMPPERM_PARAM_EXACT, 1}, {COMPPERM_PARAM_COUNT, 71}}, true); },
       COMPPERM_BAD_RANGE, "71 permutations from 1 are not in the run's 1..70"},
      {"a null model of 4", [&](std::string &w) { return run_refusal(w, r, 0, {{COMPPERM_PARAM_NULL, 4}}); },
       COMPPERM_BAD_PARAMETER, "'null' must lie in 0..3, not 4"},
      {"a method of 2", [&](std::string &w) { return run_refusal(w, r, 0, {{COMPPERM_PARAM_METHOD, 2}}); },
       COMPPERM_BAD_PARAMETER, "'method' must lie in -1..1, not 2"},
      {"an unknown parameter", [&](std::string &w) { return run_refusal(w, r, 0, {{static_cast<compperm_param>(99), 1}}); },
       COMPPERM_BAD_PARAMETER, "no parameter has the number 99"},
      // The engine's refusals at the plan.
      {"a single group", [&](std::string &w) { return run_refusal(w, with(r, [](records &x) {
         x.grp.assign(x.grp.size(), 2); }), 0, {}); }, COMPPERM_SINGLE_GROUP,
       "the design has a single group with records (code 2)"},
      {"a single category", [&](std::string &w) { return run_refusal(w, with(r, [](records &x) {
         x.cat.assign(x.cat.size(), 3); }), 0, {}); }, COMPPERM_SINGLE_CATEGORY,
       "single category with records (code 3)"},
      {"acrosswithin without subgroups", [&](std::string &w) { return cells_run_refusal(w, c, 0,
         {{COMPPERM_PARAM_NULL, 3}}); }, COMPPERM_MISSING_LEVELS,
       "the acrosswithin null model needs a design of groups, subgroups and units"},
      {"across by tables", [&](std::string &w) { return run_refusal(w, r, 1, {{COMPPERM_PARAM_METHOD, 1}}); },
       COMPPERM_METHOD_NOT_SERVED, "method = \"tables\" serves the between and within null models only"},
      {"exact by tables", [&](std::string &w) { return run_refusal(w, r, 0,
         {{COMPPERM_PARAM_METHOD, 1}, {COMPPERM_PARAM_EXACT, 1}}); }, COMPPERM_EXACT_BY_TABLES,
       "method = \"tables\" draws random tables"},
      {"exact beyond exact_max", [&](std::string &w) { return run_refusal(w, r, 0,
         {{COMPPERM_PARAM_EXACT, 1}, {COMPPERM_PARAM_EXACT_MAX, 100}}); },
       COMPPERM_TOO_MANY_ARRANGEMENTS, "more than 100"},
      {"records beyond 32-bit codes", [&](std::string &w) { return cells_run_refusal(w, with(c, [](cells &x) {
         x.count[0] = 3e9; }), 0, {{COMPPERM_PARAM_METHOD, 0}}); }, COMPPERM_RECORDS_TOO_MANY,
       "method = \"records\" shuffles single records"},
      {"effects of too many cells", [&](std::string &w) {
         cells big;
         big.nunit = 500001;
         big.unit.clear(); big.cat.clear(); big.count.clear(); big.grp.clear();
         for (int v = 1; v <= big.nunit; ++v) {
           big.unit.push_back(v);
           big.cat.push_back(1 + v % 2);
           big.count.push_back(1);
           big.grp.push_back(1 + v % 2);
         }
         return cells_run_refusal(w, big, 2, {{COMPPERM_PARAM_EFFECTS, 1}, {COMPPERM_PARAM_EXACT, 0}}); },
       COMPPERM_EFFECTS_UNAVAILABLE, "more than the 1 000 000 the engine forms"},
      {"storage beyond the bytes available", [&](std::string &w) { return run_refusal(w, r, 0,
         {{COMPPERM_PARAM_AVAILABLE, 10}, {COMPPERM_PARAM_EXACT, 0}}); }, COMPPERM_BEYOND_MEMORY,
       "more than the 10 bytes of memory available"},
  };
  for (const refusal &x : table) {
    std::string words;
    const compperm_status s = x.call(words);
    EXPECT_EQ(s, x.status) << x.what << ": " << compperm_status_text(s) << ": " << words;
    EXPECT_NE(words.find(x.words), std::string::npos) << x.what << ": " << words;
  }
}

// --- designs from a table of counts -----------------------------------------------

// 3 groups of 2 subgroups of 3 units (18 units), counts of 4 categories by
// a fixed LCG, some 0: the units' cells, and the table that holds them in
// rows ordered otherwise, with two rows left out (one with a negative
// count, never read as a count of the design) and an empty column 2 (from
// 0) between the categories.
struct unit_table {
  int nunit = 18, ngrp = 3, nsub = 6, ncat = 4, nrow = 20, ncol = 5;
  std::vector<dvec> n;       // n[v - 1][j - 1]: unit v, category j
  ivec grp, sub, row_unit;   // per unit; per row
  dvec dense;                // nrow x ncol, column after column
  cells as_cells() const;
};

unit_table units_table() {
  unit_table t;
  std::uint32_t x = 777;
  auto next = [&x] {
    x = x * 1664525u + 1013904223u;
    return x >> 8;
  };
  for (int v = 1; v <= t.nunit; ++v) {
    const int s = (v - 1) / 3 + 1;
    t.sub.push_back(s);
    t.grp.push_back((s - 1) / 2 + 1);
    dvec row(t.ncat);
    for (int j = 0; j < t.ncat; ++j) row[j] = next() % 3 == 0 ? 0 : 1 + next() % (t.grp.back() == 1 && j == 0 ? 9 : 4);
    t.n.push_back(row);
  }
  // Row r holds unit 1 + (7r mod 18) for r < 18; rows 18 and 19 are left out.
  t.row_unit.assign(t.nrow, 0);
  for (int r = 0; r < 18; ++r) t.row_unit[r] = 1 + (7 * r) % 18;
  t.dense.assign(static_cast<size_t>(t.nrow) * t.ncol, 0);
  for (int r = 0; r < t.nrow; ++r)
    for (int c = 0; c < t.ncol; ++c) {
      double &d = t.dense[static_cast<size_t>(c) * t.nrow + r];
      if (t.row_unit[r] > 0 && c != 2) d = t.n[t.row_unit[r] - 1][c < 2 ? c : c - 1];
      if (r == 18) d = c == 1 ? -5 : 2;
      if (r == 19 && c == 4) d = 0.5;
    }
  return t;
}

cells unit_table::as_cells() const {
  cells c;
  c.unit.clear(); c.cat.clear(); c.count.clear();
  for (int v = 1; v <= nunit; ++v)
    for (int j = 1; j <= ncat; ++j)
      if (n[v - 1][j - 1] > 0) {
        c.unit.push_back(v);
        c.cat.push_back(j);
        c.count.push_back(n[v - 1][j - 1]);
      }
  c.grp = grp;
  c.sub = sub;
  c.ncat = ncat;
  c.ngrp = ngrp;
  c.nsub = nsub;
  c.nunit = nunit;
  return c;
}

// The table in a sparse layout: its non-zero slots (entries of the rows
// left out too), and explicit entries the engine must add up or drop: the
// count of slot (0, 0) split in two entries 1 and n - 1, and an entry of 0
// at (1, 2). Each column's (row's) entries in a fixed shuffled order;
// triplets shuffled whole.
struct sparse_table {
  ivec ptr, row, col;
  dvec x;
};

sparse_table sparse_of(const unit_table &t, compperm_layout lay) {
  struct entry { int r, c; double x; };
  std::vector<entry> e;
  for (int c = 0; c < t.ncol; ++c)
    for (int r = 0; r < t.nrow; ++r) {
      const double d = t.dense[static_cast<size_t>(c) * t.nrow + r];
      if (r == 0 && c == 0 && d > 1) {
        e.push_back({r, c, 1});
        e.push_back({r, c, d - 1});
      } else if (d != 0) {
        e.push_back({r, c, d});
      }
    }
  e.push_back({1, 2, 0});
  // A fixed shuffle (the layouts below keep it within a column or row).
  for (size_t i = e.size() - 1; i > 0; --i) std::swap(e[i], e[(i * 7919) % (i + 1)]);
  sparse_table s;
  if (lay == COMPPERM_LAYOUT_ENTRIES) {
    for (const entry &q : e) {
      s.row.push_back(q.r);
      s.col.push_back(q.c);
      s.x.push_back(q.x);
    }
    return s;
  }
  const bool by_col = lay == COMPPERM_LAYOUT_BY_COLUMN;
  const int n = by_col ? t.ncol : t.nrow;
  s.ptr.push_back(0);
  for (int k = 0; k < n; ++k) {
    for (const entry &q : e)
      if ((by_col ? q.c : q.r) == k) {
        (by_col ? s.row : s.col).push_back(by_col ? q.r : q.c);
        s.x.push_back(q.x);
      }
    s.ptr.push_back(static_cast<int>(s.x.size()));
  }
  return s;
}

// The table built into d in layout lay.
compperm_status build_table(compperm_design *d, const unit_table &t, compperm_layout lay,
                            bool with_sub) {
  const sparse_table s = lay == COMPPERM_LAYOUT_DENSE ? sparse_table{} : sparse_of(t, lay);
  const dvec &x = lay == COMPPERM_LAYOUT_DENSE ? t.dense : s.x;
  return compperm_design_table(d, lay, t.nrow, t.ncol, static_cast<int64_t>(x.size()),
                               s.ptr.empty() ? nullptr : s.ptr.data(),
                               s.row.empty() ? nullptr : s.row.data(),
                               s.col.empty() ? nullptr : s.col.data(), x.data(),
                               t.row_unit.data(), t.nunit, t.grp.data(), t.ngrp,
                               with_sub ? t.sub.data() : nullptr, t.nsub, 0);
}

const compperm_layout every_layout[] = {COMPPERM_LAYOUT_BY_COLUMN, COMPPERM_LAYOUT_BY_ROW,
                                        COMPPERM_LAYOUT_ENTRIES, COMPPERM_LAYOUT_DENSE};

TEST(CapiTable, EveryLayoutBuildsTheDesignOfTheUnitsCells) {
  const unit_table t = units_table();
  const cells c = t.as_cells();
  design_handle want;
  ASSERT_EQ(compperm_design_cells(want.d, static_cast<int>(c.unit.size()), c.unit.data(),
                                  c.cat.data(), c.count.data(), c.ncat, c.nunit, c.grp.data(),
                                  c.ngrp, c.sub.data(), c.nsub),
            COMPPERM_OK);
  const std::vector<run_case> runs = cases();
  std::vector<answers> expected;
  for (const run_case &k : runs) expected.push_back(run_with(want.d, k.set));
  for (const compperm_layout lay : every_layout) {
    design_handle got;
    ASSERT_EQ(build_table(got.d, t, lay, true), COMPPERM_OK)
        << lay << ": " << compperm_design_message(got.d);
    for (int what = COMPPERM_SIZE_RECORDS; what <= COMPPERM_SIZE_HAS_SUBGROUPS; ++what) {
      int64_t a = -1, b = -2;
      compperm_design_size(want.d, static_cast<compperm_size>(what), &a);
      compperm_design_size(got.d, static_cast<compperm_size>(what), &b);
      EXPECT_EQ(a, b) << "layout " << lay << ", size " << what;
    }
    // The kept categories are the table's columns 1, 2, 4, 5 (from 1).
    ivec kept(4, 0);
    ASSERT_EQ(compperm_design_codes(got.d, COMPPERM_CODES_KEPT_CAT, kept.data(), 4), COMPPERM_OK);
    EXPECT_EQ(kept, (ivec{1, 2, 4, 5})) << lay;
    for (size_t k = 0; k < runs.size(); ++k)
      EXPECT_TRUE(run_with(got.d, runs[k].set) == expected[k])
          << "layout " << lay << ": " << runs[k].name;
  }
}

// A table refused (status and words into the refusal): t in layout lay,
// changed by `change` first (the sparse arrays, or the dense counts).
compperm_status table_refusal(std::string &words, compperm_layout lay,
                              std::function<void(unit_table &, sparse_table &)> change,
                              int by_entry = 0) {
  unit_table t = units_table();
  sparse_table s = lay == COMPPERM_LAYOUT_DENSE ? sparse_table{} : sparse_of(t, lay);
  change(t, s);
  const dvec &x = lay == COMPPERM_LAYOUT_DENSE ? t.dense : s.x;
  design_handle d;
  const compperm_status st = compperm_design_table(
      d.d, lay, t.nrow, t.ncol, static_cast<int64_t>(x.size()),
      s.ptr.empty() ? nullptr : s.ptr.data(), s.row.empty() ? nullptr : s.row.data(),
      s.col.empty() ? nullptr : s.col.data(), x.data(), t.row_unit.data(), t.nunit,
      t.grp.data(), t.ngrp, t.sub.data(), t.nsub, by_entry);
  words = compperm_design_message(d.d);
  return st;
}

TEST(CapiTable, EachBadTableIsRefusedBeforeAnythingIsReadThroughIt) {
  using T = unit_table;
  using S = sparse_table;
  const compperm_layout CSC = COMPPERM_LAYOUT_BY_COLUMN, CSR = COMPPERM_LAYOUT_BY_ROW,
                        COO = COMPPERM_LAYOUT_ENTRIES, DENSE = COMPPERM_LAYOUT_DENSE;
  const std::vector<refusal> table = {
      {"a row index past nrow", [&](std::string &w) { return table_refusal(w, CSC, [](T &, S &s) {
         s.row[3] = 20; }); }, COMPPERM_BAD_DESIGN, "row[3] is 20, outside 0..nrow - 1 (19)"},
      {"a negative row index", [&](std::string &w) { return table_refusal(w, COO, [](T &, S &s) {
         s.row[5] = -1; }); }, COMPPERM_BAD_DESIGN, "row[5] is -1, outside 0..nrow - 1"},
      {"a column index past ncol", [&](std::string &w) { return table_refusal(w, COO, [](T &, S &s) {
         s.col[2] = 5; }); }, COMPPERM_BAD_DESIGN, "col[2] is 5, outside 0..ncol - 1"},
      {"a negative column index by row", [&](std::string &w) { return table_refusal(w, CSR, [](T &, S &s) {
         s.col[0] = -7; }); }, COMPPERM_BAD_DESIGN, "col[0] is -7, outside 0..ncol - 1"},
      {"pointers that decrease", [&](std::string &w) { return table_refusal(w, CSC, [](T &, S &s) {
         std::swap(s.ptr[2], s.ptr[3]); }); }, COMPPERM_BAD_DESIGN, "pointers never decrease"},
      {"a first pointer not 0", [&](std::string &w) { return table_refusal(w, CSR, [](T &, S &s) {
         s.ptr[0] = 1; }); }, COMPPERM_BAD_DESIGN, "ptr[0] is 1, not 0"},
      {"a last pointer past the entries", [&](std::string &w) { return table_refusal(w, CSC, [](T &, S &s) {
         s.ptr.back() += 1; }); }, COMPPERM_BAD_DESIGN, "ptr[ncol] is"},
      {"a dense table of other sizes", [&](std::string &w) { return table_refusal(w, DENSE, [](T &t, S &) {
         t.dense.pop_back(); }); }, COMPPERM_BAD_DESIGN, "a dense table holds nrow x ncol = 100 counts, not nx = 99"},
      {"no rows", [&](std::string &w) { return table_refusal(w, DENSE, [](T &t, S &) {
         t.nrow = 0; t.dense.clear(); }); }, COMPPERM_BAD_DESIGN, "nrow must lie in 1..2^31 - 3, not 0"},
      {"no columns", [&](std::string &w) { return table_refusal(w, CSR, [](T &t, S &) {
         t.ncol = 0; }); }, COMPPERM_BAD_DESIGN, "ncol must lie in 1..2^31 - 3, not 0"},
      {"no pointers", [&](std::string &w) { return table_refusal(w, CSC, [](T &, S &s) {
         s.ptr.clear(); }); }, COMPPERM_BAD_ARGUMENT, "ptr is a null pointer"},
      {"no row indices", [&](std::string &w) { return table_refusal(w, COO, [](T &, S &s) {
         s.row.clear(); }); }, COMPPERM_BAD_ARGUMENT, "row is a null pointer"},
      {"a unit code past nunit", [&](std::string &w) { return table_refusal(w, CSC, [](T &t, S &) {
         t.row_unit[4] = 19; }); }, COMPPERM_BAD_DESIGN, "row_unit[4] is 19"},
      {"a unit in two rows", [&](std::string &w) { return table_refusal(w, CSC, [](T &t, S &) {
         t.row_unit[19] = t.row_unit[0]; }); }, COMPPERM_BAD_DESIGN, "row_unit[19] is"},
      {"a group code past ngrp", [&](std::string &w) { return table_refusal(w, CSC, [](T &t, S &) {
         t.grp[2] = 4; }); }, COMPPERM_BAD_DESIGN, "unit_grp[2] is 4, outside 1..3 (ngrp)"},
      {"a subgroup across groups", [&](std::string &w) { return table_refusal(w, DENSE, [](T &t, S &) {
         t.sub[17] = 1; }); }, COMPPERM_BAD_DESIGN, "unit_sub[17] is 1, a subgroup holding units of another group"},
      {"a fractional count of a kept row", [&](std::string &w) { return table_refusal(w, DENSE, [](T &t, S &) {
         t.dense[3 * 20 + 5] = 2.5; }); }, COMPPERM_BAD_DESIGN, "the count of row 5, column 3 is 2.5"},
      {"a negative count, by entry", [&](std::string &w) { return table_refusal(w, COO, [](T &, S &s) {
         s.x[4] = -1; }, 1); }, COMPPERM_BAD_DESIGN, "x[4] is -1"},
      {"a left-out row's counts, by entry", [&](std::string &w) { return table_refusal(w, CSC, [](T &, S &) {}, 1); },
       COMPPERM_BAD_DESIGN, "is -5"},
      {"a unit of zeros", [&](std::string &w) { return table_refusal(w, DENSE, [](T &t, S &) {
         for (int c = 0; c < t.ncol; ++c) t.dense[c * 20 + 0] = 0; }); },
       COMPPERM_BAD_DESIGN, "unit 1 (unit_grp[0]) has no records"},
      {"counts reaching 2^53", [&](std::string &w) { return table_refusal(w, DENSE, [](T &t, S &) {
         t.dense[1 * 20 + 3] = 9007199254740990.0; t.dense[4 * 20 + 6] = 9.0; }); },
       COMPPERM_BAD_DESIGN, "the total reaches it where the count of row"},
      {"a layout beyond the four", [&](std::string &w) { return table_refusal(w, static_cast<compperm_layout>(4), [](T &, S &) {}); },
       COMPPERM_BAD_ARGUMENT, "layout must be 0..3"},
  };
  for (const refusal &x : table) {
    std::string words;
    const compperm_status s = x.call(words);
    EXPECT_EQ(s, x.status) << x.what << ": " << compperm_status_text(s) << ": " << words;
    EXPECT_NE(words.find(x.words), std::string::npos) << x.what << ": " << words;
  }
}

TEST(CapiRefusals, AnswersOutOfOrderOrNotGivenAreStatuses) {
  const records r = survey(2, 2, 2, 3);
  design_handle d;
  ASSERT_EQ(build(d.d, r), COMPPERM_OK);
  run_handle run(d.d);
  double x[64];
  int64_t n = 0;
  EXPECT_EQ(compperm_run_answer(run.r, COMPPERM_ANSWER_V, x, 64), COMPPERM_BAD_STATE);
  EXPECT_EQ(compperm_run_info(run.r, COMPPERM_INFO_NPERM, x), COMPPERM_BAD_STATE);
  ASSERT_EQ(compperm_run_plan(run.r), COMPPERM_OK);
  EXPECT_EQ(compperm_run_answer(run.r, COMPPERM_ANSWER_V, x, 64), COMPPERM_OK);
  EXPECT_EQ(compperm_run_answer(run.r, COMPPERM_ANSWER_V, x, 2), COMPPERM_BAD_ARGUMENT);
  EXPECT_EQ(compperm_run_answer(run.r, COMPPERM_ANSWER_COUNTS, x, 64), COMPPERM_BAD_STATE);
  ASSERT_EQ(compperm_run_run(run.r), COMPPERM_OK);
  EXPECT_EQ(compperm_run_answer_length(run.r, COMPPERM_ANSWER_COUNTS, &n), COMPPERM_OK);
  EXPECT_EQ(n, 6);
  EXPECT_EQ(compperm_run_answer(run.r, COMPPERM_ANSWER_ROWS, x, 64), COMPPERM_NOT_AVAILABLE);
  EXPECT_EQ(compperm_run_answer(run.r, COMPPERM_ANSWER_MINP, x, 64), COMPPERM_NOT_AVAILABLE);
  EXPECT_EQ(compperm_run_answer(run.r, static_cast<compperm_answer>(42), x, 64),
            COMPPERM_BAD_PARAMETER);
  // A parameter set drops the answers.
  ASSERT_EQ(compperm_run_set(run.r, COMPPERM_PARAM_SEED, 3), COMPPERM_OK);
  EXPECT_EQ(compperm_run_answer(run.r, COMPPERM_ANSWER_COUNTS, x, 64), COMPPERM_BAD_STATE);
  // Null handles and pointers.
  EXPECT_EQ(compperm_run_run(nullptr), COMPPERM_BAD_ARGUMENT);
  EXPECT_EQ(compperm_run_answer(run.r, COMPPERM_ANSWER_V, nullptr, 64), COMPPERM_BAD_ARGUMENT);
  EXPECT_EQ(compperm_design_size(nullptr, COMPPERM_SIZE_RECORDS, &n), COMPPERM_BAD_ARGUMENT);
  EXPECT_STREQ(compperm_run_message(nullptr), "no run (a null handle)");
  EXPECT_EQ(compperm_run_free(nullptr), COMPPERM_OK);
  EXPECT_EQ(compperm_design_free(nullptr), COMPPERM_OK);
}

TEST(CapiRun, ARunHoldsItsDesignPastTheCreatorsFree) {
  const records r = survey();
  compperm_design *d = nullptr;
  ASSERT_EQ(compperm_design_create(&d), COMPPERM_OK);
  ASSERT_EQ(build(d, r), COMPPERM_OK);
  const answers want = run_with(d, {{COMPPERM_PARAM_NULL, 2}});
  compperm_run *run = nullptr;
  ASSERT_EQ(compperm_run_create(d, &run), COMPPERM_OK);
  compperm_design_free(d);  // the run's hold keeps it
  ASSERT_EQ(compperm_run_set(run, COMPPERM_PARAM_NULL, 2), COMPPERM_OK);
  const answers got = read_all(run, compperm_run_run(run));
  compperm_run_free(run);  // and frees it (LeakSanitizer)
  EXPECT_TRUE(got == want);
}

// --- the callback ------------------------------------------------------------------

// A callback that asks to stop on its `stop_at`-th call (from 1), keeping
// what it was told.
struct listener {
  int calls = 0, stop_at = 0;
  int64_t done = -1, total = -1;
  static int call(void *user, int64_t done, int64_t total) {
    listener &l = *static_cast<listener *>(user);
    ++l.calls;
    l.done = done;
    l.total = total;
    return l.calls == l.stop_at ? 1 : 0;
  }
};

TEST(CapiCallback, AStopEndsTheRunInterruptedAndItRunsAgainWhole) {
  const records r = survey();
  design_handle d;
  ASSERT_EQ(build(d.d, r), COMPPERM_OK);
  const std::vector<setting> set = {{COMPPERM_PARAM_NULL, 3}, {COMPPERM_PARAM_MINP, 1},
                                    {COMPPERM_PARAM_EFFECTS, 1}, {COMPPERM_PARAM_EXACT, 0}};
  const answers want = run_with(d.d, set);
  ASSERT_EQ(want.status, COMPPERM_OK);
  run_handle run(d.d);
  for (const setting &s : set) ASSERT_EQ(compperm_run_set(run.r, s.p, s.value), COMPPERM_OK);
  // Asked at the start: nothing is run.
  listener first;
  first.stop_at = 1;
  compperm_run_set_callback(run.r, listener::call, &first);
  EXPECT_EQ(compperm_run_run(run.r), COMPPERM_INTERRUPTED);
  EXPECT_STREQ(compperm_run_message(run.r), "the callback asked the run to stop");
  EXPECT_EQ(first.done, 0);
  EXPECT_EQ(first.total, 999);
  double x[16];
  EXPECT_EQ(compperm_run_answer(run.r, COMPPERM_ANSWER_V, x, 16), COMPPERM_BAD_STATE);
  // Run again, told of the end: the whole answer.
  listener all;
  compperm_run_set_callback(run.r, listener::call, &all);
  const answers again = read_all(run.r, compperm_run_run(run.r));
  EXPECT_TRUE(again == want);
  EXPECT_GE(all.calls, 2);
  EXPECT_EQ(all.done, 999);
  EXPECT_EQ(all.total, 999);
}

TEST(CapiCallback, AStopInsideALongRunEndsItAtTheEnginesNextPoll) {
  // Runs that would take minutes: the callback's second call (after 0.1 s
  // or so of work) stops them, between chunks of 50 permutations (every
  // null model) or inside one chunk of the whole run, through the engine's
  // poll (the models that keep no pooled rows per permutation).
  const records r = survey();
  design_handle d;
  ASSERT_EQ(build(d.d, r), COMPPERM_OK);
  struct cut {
    int model, chunk;
  };
  for (const cut c : {cut{0, 50}, cut{1, 50}, cut{2, 50}, cut{3, 50}, cut{0, 50000000},
                      cut{1, 50000000}}) {
    const chunks_of chunks(c.chunk);
    run_handle run(d.d);
    ASSERT_EQ(compperm_run_set(run.r, COMPPERM_PARAM_NULL, c.model), COMPPERM_OK);
    ASSERT_EQ(compperm_run_set(run.r, COMPPERM_PARAM_NPERM, 50000000), COMPPERM_OK);
    ASSERT_EQ(compperm_run_set(run.r, COMPPERM_PARAM_EXACT, 0), COMPPERM_OK);
    listener l;
    l.stop_at = 2;
    compperm_run_set_callback(run.r, listener::call, &l);
    EXPECT_EQ(compperm_run_run(run.r), COMPPERM_INTERRUPTED) << c.model << " " << c.chunk;
    EXPECT_EQ(l.calls, 2);
    EXPECT_LT(l.done, 50000000);
  }
}

// A fake clock for the poll: the test moves it.
std::int64_t fake_now = 0;
std::int64_t fake_clock() { return fake_now; }

TEST(CapiCallback, IsCalledEveryTenthOfASecondOfWorkWhateverAnAskCosts) {
  // Asks costing 50 ns to 30 ms each: the callback hears of the work at
  // least every 0.2 s of it, and not more often than every 0.1 s.
  for (std::int64_t cost : {std::int64_t{50}, std::int64_t{20000}, std::int64_t{3000000},
                            std::int64_t{30000000}}) {
    fake_now = 0;
    std::vector<std::int64_t> at;
    struct seen {
      std::vector<std::int64_t> *at;
      static int call(void *user, int64_t, int64_t) {
        static_cast<seen *>(user)->at->push_back(fake_now);
        return 0;
      }
    } s{&at};
    compperm::capi::callback_poll poll(seen::call, &s, 100, fake_clock);
    ASSERT_TRUE(poll.start());
    const std::int64_t work = 3000000000;  // 3 s
    for (fake_now = 0; fake_now < work; fake_now += cost) ASSERT_FALSE(poll.stop());
    ASSERT_GE(at.size(), 15u) << cost;
    for (size_t i = 1; i < at.size(); ++i) {
      EXPECT_LE(at[i] - at[i - 1], 200000000) << cost;
      EXPECT_GE(at[i] - at[i - 1], 100000000) << cost;
    }
  }
}

TEST(CapiCallback, StopsAtTheAskAfterTheCallbackSaidStop) {
  fake_now = 0;
  int calls = 0;
  compperm::capi::callback_poll poll(
      [](void *user, int64_t, int64_t) { return ++*static_cast<int *>(user) >= 2 ? 1 : 0; },
      &calls, 10, fake_clock);
  ASSERT_TRUE(poll.start());
  int asks = 0;
  while (!poll.stop()) {
    fake_now += 1000000;
    ++asks;
  }
  EXPECT_TRUE(poll.stop());  // and stays stopped, the callback not asked again
  EXPECT_EQ(calls, 2);
  EXPECT_GE(asks, 100);  // 0.1 s of 1 ms asks
  EXPECT_LE(asks, 130);
}

// --- the published tables -------------------------------------------------------------

TEST(CapiTables, AreTheEnginesOwn) {
  int n = 0;
  ASSERT_EQ(compperm_table_length(COMPPERM_TABLE_MODELS, &n), COMPPERM_OK);
  ASSERT_EQ(n, eng::model_count);
  for (int m = 0; m < n; ++m) {
    const char *name = nullptr, *level = nullptr;
    int index = -1, depth = 0, exact = 0, forms = 0;
    ASSERT_EQ(compperm_table_name(COMPPERM_TABLE_MODELS, m, &name), COMPPERM_OK);
    EXPECT_STREQ(name, eng::model_table[m].name);
    ASSERT_EQ(compperm_table_find(COMPPERM_TABLE_MODELS, name, &index), COMPPERM_OK);
    EXPECT_EQ(index, m);
    ASSERT_EQ(compperm_model_level(m, &level), COMPPERM_OK);
    EXPECT_STREQ(level, eng::model_table[m].level);
    compperm_model_fact(m, COMPPERM_FACT_DEPTH, &depth);
    compperm_model_fact(m, COMPPERM_FACT_EXACT_MOMENTS, &exact);
    EXPECT_EQ(depth, eng::model_table[m].depth);
    EXPECT_EQ(exact != 0, eng::model_table[m].exact_moments);
    for (int k = 0; k < eng::method_count; ++k) {
      ASSERT_EQ(compperm_model_forms(m, k, &forms), COMPPERM_OK);
      EXPECT_EQ(static_cast<unsigned>(forms), eng::model_table[m].forms[k]);
    }
  }
  int index = 0;
  const char *name = nullptr;
  EXPECT_EQ(compperm_table_find(COMPPERM_TABLE_METHODS, "tables", &index), COMPPERM_OK);
  EXPECT_EQ(index, static_cast<int>(eng::method::tables));
  EXPECT_EQ(compperm_table_find(COMPPERM_TABLE_MODELS, "nowhere", &index), COMPPERM_BAD_PARAMETER);
  EXPECT_EQ(compperm_table_name(COMPPERM_TABLE_FORMS, 2, &name), COMPPERM_BAD_PARAMETER);
  ASSERT_EQ(compperm_table_length(COMPPERM_TABLE_PARAMS, &n), COMPPERM_OK);
  ASSERT_EQ(n, COMPPERM_PARAM_AVAILABLE + 1);
  ASSERT_EQ(compperm_table_find(COMPPERM_TABLE_PARAMS, "seed", &index), COMPPERM_OK);
  EXPECT_EQ(index, COMPPERM_PARAM_SEED);
  int64_t lo = 0, hi = 0;
  ASSERT_EQ(compperm_param_bounds(COMPPERM_PARAM_SEED, &lo, &hi), COMPPERM_OK);
  EXPECT_EQ(static_cast<double>(hi), eng::seed_limit);
  EXPECT_EQ(static_cast<double>(lo), -eng::seed_limit);
  double x = 0;
  ASSERT_EQ(compperm_constant(COMPPERM_CONST_TIE_MARGIN, &x), COMPPERM_OK);
  EXPECT_EQ(x, eng::tie_margin);
  ASSERT_EQ(compperm_constant(COMPPERM_CONST_SEED_LIMIT, &x), COMPPERM_OK);
  EXPECT_EQ(x, eng::seed_limit);
}

TEST(CapiTables, EveryStatusHasItsOwnNameAndTheVersionIsTheRPackages) {
  std::vector<std::string> names;
  for (int s = COMPPERM_OK; s <= COMPPERM_INTERNAL; ++s) {
    const std::string name = compperm_status_text(static_cast<compperm_status>(s));
    EXPECT_NE(name, "unknown") << s;
    for (const std::string &other : names) EXPECT_NE(name, other);
    names.push_back(name);
  }
  EXPECT_STREQ(compperm_status_text(COMPPERM_INTERRUPTED), "interrupted");
  EXPECT_STREQ(compperm_status_text(static_cast<compperm_status>(COMPPERM_INTERNAL + 1)), "unknown");
  EXPECT_STREQ(compperm_version(), COMPPERM_DESCRIPTION_VERSION);
  int number = 0;
  ASSERT_EQ(compperm_version_number(&number), COMPPERM_OK);
  EXPECT_EQ(std::to_string(number / 10000) + "." + std::to_string(number / 100 % 100) + "." +
                std::to_string(number % 100),
            COMPPERM_DESCRIPTION_VERSION);
}

}  // namespace
