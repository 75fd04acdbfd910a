// The run handle of the C run API: its plan (engine/run.h, plan_run, and
// the observed values), and the range it runs, in chunks of about 0.1 s
// of estimated work, so that the callback hears of progress and a long
// range holds the storage of one chunk only (kept rows and the pooled
// counts of the nested designs grow with a call's count). The chunks' results
// add up (counts, limbs) or join (rows) to those of one call: the engine
// draws permutation k from its own stream whichever call runs it.
//
// Counts from kept rows, the p-values, the effects' moments and min-P are
// formed as the R front end forms them, so that the answers are comptest()'s
// to the bit.
#include <cmath>
#include <cstring>
#include <limits>

#include "callback_poll.h"
#include "handles.h"
#include "moments.h"
#include "params.h"
#include "seams.h"
#include "../engine/engine.h"
#include "../stats/kept_rows.h"
#include "../stats/minp.h"

namespace eng = compperm::engine;
using compperm::capi::callback_poll;
using compperm::capi::guarded;
using compperm::capi::reals;
using compperm::capi::words;

void compperm_run::drop(stage to) {
  counts.release();
  rows.release();
  limbs.release();
  minp.release();
  ran_first = 0;
  ran_count = 0;
  whole = false;
  // The pass's effects are the run's; the exact moments are the plan's.
  if (plan.effects_pass || to == stage::set) {
    share.release();
    mean.release();
    sd.release();
    z.release();
    moments = false;
  }
  if (to == stage::set) {
    V.release();
    f.release();
    T.release();
    plan = eng::run_plan();
  }
  if (at > to) at = to;
}

namespace {

// The estimated work of one chunk: the callback's interval.
constexpr double chunk_ns = 1e8;

// The run's refusal: its status, with the engine's words (or the status's
// name where it gave none).
compperm_status refused(compperm_run &r, eng::status s) {
  const compperm_status api = compperm::capi::of_engine(s);
  if (r.engine_msg.text[0] != '\0') return r.msg.set(api, "%s", r.engine_msg.text);
  return r.msg.set(api, "%s", compperm_status_text(api));
}

compperm_status no_storage(compperm_run &r, const char *what) {
  return r.msg.set(COMPPERM_NO_STORAGE, "no storage for %s", what);
}

// Everything dropped after a stop: no answers, no storage held.
compperm_status interrupted(compperm_run &r) {
  r.drop(compperm_run::stage::set);
  return r.msg.set(COMPPERM_INTERRUPTED, "the callback asked the run to stop");
}

// The decisions under the design's lock (handles.h), and the canonical
// records of the plan's method formed there too, so that no run reads them
// while another forms them.
eng::status decide(compperm_run &r, const eng::run_params &p) {
  compperm_design &d = *r.design;
  const std::lock_guard<std::mutex> hold(d.plan_lock);
  const eng::status s = eng::plan_run(d.d, p, r.plan, nullptr, nullptr, nullptr, nullptr,
                                      r.engine_msg);
  if (s == eng::status::ok && r.plan.m == eng::method::records) d.d.records(p.null);
  return s;
}

compperm_status plan(compperm_run &r) {
  if (r.at != compperm_run::stage::set) return COMPPERM_OK;
  r.drop(compperm_run::stage::set);
  const eng::run_params p = compperm::capi::run_params_of(r);
  const eng::tallied_design &d = r.design->d;
  const eng::status s = decide(r, p);
  if (s != eng::status::ok) return refused(r, s);
  const int m = d.ncat();
  if (!r.V.reset(m) || !r.f.reset(m) || !r.T.reset(3)) {
    r.drop(compperm_run::stage::set);
    return no_storage(r, "the observed values");
  }
  const std::int64_t count = compperm::capi::range_count(r);
  callback_poll poll(r.fn, r.user, count > 0 ? count : 0);
  const eng::outcome o = eng::observed(p.null, r.plan.m, d, r.V.get(), r.f.get(),
                                       r.T.get(), &poll);
  if (o == eng::outcome::stopped) return interrupted(r);
  if (o != eng::outcome::done) {
    r.drop(compperm_run::stage::set);
    return no_storage(r, "the observed values");
  }
  if (r.plan.effects && !r.plan.effects_pass) {
    const std::int64_t cells = static_cast<std::int64_t>(r.plan.effect_levels) * m;
    if (!r.share.reset(cells) || !r.mean.reset(cells) || !r.sd.reset(cells) ||
        !r.z.reset(cells)) {
      r.drop(compperm_run::stage::set);
      return no_storage(r, "the effects");
    }
    const eng::status e = eng::exact_moments(p.null, d, r.share.get(), r.mean.get(),
                                             r.sd.get(), r.z.get(), r.engine_msg);
    if (e != eng::status::ok) {
      r.drop(compperm_run::stage::set);
      return refused(r, e);
    }
    r.moments = true;
  }
  r.at = compperm_run::stage::planned;
  return COMPPERM_OK;
}

#if defined(COMPPERM_TEST_SEAMS)
int seam_chunk = 0;
#endif

// The permutations of one chunk: about chunk_ns of estimated work, at
// least one.
int chunk_of(double cost_ns, std::int64_t count) {
  double c = cost_ns > 0 && std::isfinite(cost_ns) ? std::floor(chunk_ns / cost_ns)
                                                    : static_cast<double>(count);
#if defined(COMPPERM_TEST_SEAMS)
  if (seam_chunk > 0) c = seam_chunk;
#endif
  if (!(c >= 1)) c = 1;
  if (c > static_cast<double>(count)) c = static_cast<double>(count);
  return static_cast<int>(c);
}

// The working storage of the chunks, beside the run's answers.
struct chunk_storage {
  reals counts, rows, work, share, limbs;
  compperm::capi::wide *sums = nullptr;
  ~chunk_storage() { std::free(sums); }
};

// The observed row of an enumeration dropped from the kept rows (n x m, by
// columns) into out ((n - 1) x m), as R drops it before min-P: the first
// row equal to V in every category (NaN equal to NaN), or else the row
// nearest to it in the largest absolute difference over its defined ones.
void drop_observed_row(const double *rows, std::int64_t n, int m, const double *V,
                       double *out) {
  std::int64_t at = -1;
  for (std::int64_t b = 0; b < n && at < 0; ++b) {
    bool same = true;
    for (int j = 0; j < m && same; ++j) {
      const double x = rows[b + n * j];
      same = x == V[j] || (std::isnan(x) && std::isnan(V[j]));
    }
    if (same) at = b;
  }
  if (at < 0) {
    double best = std::numeric_limits<double>::infinity();
    for (std::int64_t b = 0; b < n; ++b) {
      double worst = -std::numeric_limits<double>::infinity();
      for (int j = 0; j < m; ++j) {
        const double d = std::fabs(rows[b + n * j] - V[j]);
        if (!std::isnan(d) && d > worst) worst = d;
      }
      if (worst < best || at < 0) {
        best = worst;
        at = b;
      }
    }
  }
  for (int j = 0; j < m; ++j) {
    double *col = out + (n - 1) * j;
    std::int64_t k = 0;
    for (std::int64_t b = 0; b < n; ++b)
      if (b != at) col[k++] = rows[b + n * j];
  }
}

// min-P over the whole run's kept rows (the enumeration's without the
// observed one), NaN where the observed value is NaN.
compperm_status form_minp(compperm_run &r, callback_poll &poll) {
  const int m = static_cast<int>(r.V.size());
  std::int64_t n = r.ran_count;
  reals dropped;
  const double *rows = r.rows.get();
  if (r.plan.enumerate) {
    if (!dropped.reset((n - 1) * m)) return no_storage(r, "the min-P adjustment");
    drop_observed_row(rows, n, m, r.V.get(), dropped.get());
    rows = dropped.get();
    --n;
  }
  if (!r.minp.reset(m)) return no_storage(r, "the min-P adjustment");
  if (n < 1) return r.msg.set(COMPPERM_NOT_AVAILABLE, "min-P needs at least one permutation");
  poll.phase();
  if (!compperm::minp_adjust(r.V.get(), rows, static_cast<int>(n), m, r.minp.get(), &poll)) {
    if (poll.stopped()) return interrupted(r);
    return no_storage(r, "the min-P adjustment");
  }
  for (int j = 0; j < m; ++j)
    if (std::isnan(r.V[j])) r.minp[j] = std::numeric_limits<double>::quiet_NaN();
  return COMPPERM_OK;
}

// Counts NaN where the observed value is (categories, then T1, T2, T3), as
// R leaves them.
void undefined_counts(compperm_run &r) {
  const std::int64_t m = r.V.size();
  for (std::int64_t j = 0; j < m; ++j)
    if (std::isnan(r.V[j])) r.counts[j] = std::numeric_limits<double>::quiet_NaN();
  for (int t = 0; t < 3; ++t)
    if (std::isnan(r.T[t])) r.counts[m + t] = std::numeric_limits<double>::quiet_NaN();
}

compperm_status run_range(compperm_run &r) {
  const eng::run_params p = compperm::capi::run_params_of(r);
  const eng::tallied_design &d = r.design->d;
  const eng::run_plan &plan = r.plan;
  const int m = d.ncat();
  const std::uint64_t first = compperm::capi::range_first(r);
  const std::int64_t count = compperm::capi::range_count(r);
  if (count < 0)
    return r.msg.set(COMPPERM_BAD_RANGE,
                     "'first' is %llu, beyond the run's %d permutations (set 'count' to run "
                     "beyond them)", static_cast<unsigned long long>(first), plan.nperm);
  const bool keep = p.keep_rows;
  const std::int64_t cells = static_cast<std::int64_t>(plan.effect_levels) * m;
  const int chunk = count > 0 ? chunk_of(plan.cost_ns, count) : 0;

  chunk_storage c;
  if (!r.counts.reset(m + 3) || !c.counts.reset(m + 3) ||
      (keep && (!r.rows.reset(count * m) || !c.rows.reset(static_cast<std::int64_t>(chunk) * m) ||
                !c.work.reset((static_cast<std::int64_t>(chunk) + 1) * m))))
    return no_storage(r, "the range's results");
  if (plan.effects_pass) {
    c.sums = static_cast<compperm::capi::wide *>(
        compperm::zalloc(static_cast<std::size_t>(2 * cells + 1), sizeof(compperm::capi::wide)));
    if (c.sums == nullptr || !c.share.reset(cells) || !c.limbs.reset(8 * cells) ||
        !r.share.reset(cells) || !r.limbs.reset(8 * cells))
      return no_storage(r, "the effects");
  }

  callback_poll poll(r.fn, r.user, count);
  if (!poll.start()) return interrupted(r);
  std::int64_t done = 0;
  do {
    const int n = static_cast<int>(count - done < chunk ? count - done : chunk);
    eng::range_out out;
    if (keep) {
      out.rows = c.rows.get();
      out.work = c.work.get();
    } else {
      out.counts = c.counts.get();
      for (int j = 0; j < m + 3; ++j) out.counts[j] = 0.0;
    }
    if (plan.effects_pass) {
      out.share = c.share.get();
      out.limbs = c.limbs.get();
    }
    poll.phase();
    const eng::status s = eng::run_range(d, p, plan, first + static_cast<std::uint64_t>(done),
                                         n, &poll, out, r.engine_msg);
    if (s == eng::status::interrupted) return interrupted(r);
    if (s != eng::status::ok) return refused(r, s);
    if (keep) {
      for (int j = 0; j < m; ++j)
        std::memcpy(r.rows.get() + count * j + done, c.rows.get() + static_cast<std::int64_t>(n) * j,
                    sizeof(double) * static_cast<std::size_t>(n));
    } else {
      for (int j = 0; j < m + 3; ++j) r.counts[j] += c.counts[j];
    }
    if (plan.effects_pass) compperm::capi::add_limbs(c.limbs.get(), 2 * cells, c.sums);
    done += n;
    if (!poll.progress(done)) return interrupted(r);
  } while (done < count);

  // Counts from the kept rows, as R counts them with keep or min-P.
  if (keep && count > 0 && !compperm::count_kept_rows(r.V.get(), r.f.get(), r.rows.get(),
                                         static_cast<int>(count), m, r.counts.get()))
    return no_storage(r, "the counts of the kept rows");
  undefined_counts(r);
  r.ran_first = first;
  r.ran_count = count;
  r.whole = first == 1 && count == plan.nperm;
  if (plan.effects_pass) {
    std::memcpy(r.share.get(), c.share.get(), sizeof(double) * static_cast<std::size_t>(cells));
    compperm::capi::to_limbs(c.sums, 2 * cells, r.limbs.get());
    if (r.whole) {
      if (!r.mean.reset(cells) || !r.sd.reset(cells) || !r.z.reset(cells))
        return no_storage(r, "the effects");
      compperm::capi::pass_moments(r.share.get(), r.limbs.get(), cells, plan.nperm,
                                   r.mean.get(), r.sd.get(), r.z.get());
      r.moments = true;
    }
  }
  if (r.param[COMPPERM_PARAM_MINP] != 0 && r.whole) {
    const compperm_status s = form_minp(r, poll);
    if (s != COMPPERM_OK) return s;
  }
  poll.finish();
  return COMPPERM_OK;
}

}  // namespace

#if defined(COMPPERM_TEST_SEAMS)
void compperm::testing_seam::set_run_chunk(int perms) { seam_chunk = perms; }
#endif

extern "C" compperm_status compperm_run_create(compperm_design *design, compperm_run **run) {
  if (run == nullptr) return COMPPERM_BAD_ARGUMENT;
  *run = nullptr;
  if (design == nullptr) return COMPPERM_BAD_ARGUMENT;
  return guarded(nullptr, [&] {
    if (!design->built) return COMPPERM_BAD_STATE;
    compperm_run *r = compperm::capi::create<compperm_run>();
    if (r == nullptr) return COMPPERM_NO_STORAGE;
    for (int p = 0; p < compperm::capi::param_count; ++p)
      r->param[p] = compperm::capi::param_table[p].fallback;
    design->holds.fetch_add(1, std::memory_order_relaxed);
    r->design = design;
    *run = r;
    return COMPPERM_OK;
  });
}

extern "C" compperm_status compperm_run_set_callback(compperm_run *run, compperm_callback fn,
                                                     void *user) {
  if (run == nullptr) return COMPPERM_BAD_ARGUMENT;
  run->fn = fn;
  run->user = user;
  return COMPPERM_OK;
}

extern "C" compperm_status compperm_run_plan(compperm_run *run) {
  if (run == nullptr) return COMPPERM_BAD_ARGUMENT;
  return guarded(&run->msg, [&] {
    run->msg.clear();
    run->engine_msg.text[0] = '\0';
    return plan(*run);
  });
}

extern "C" compperm_status compperm_run_run(compperm_run *run) {
  if (run == nullptr) return COMPPERM_BAD_ARGUMENT;
  const compperm_status s = guarded(&run->msg, [&] {
    run->msg.clear();
    run->engine_msg.text[0] = '\0';
    compperm_status st = plan(*run);
    if (st != COMPPERM_OK) return st;
    run->drop(compperm_run::stage::planned);
    st = run_range(*run);
    if (st == COMPPERM_OK) run->at = compperm_run::stage::ran;
    return st;
  });
  // A refusal leaves the plan, but none of the range's answers or storage.
  if (s != COMPPERM_OK && s != COMPPERM_INTERRUPTED)
    run->drop(compperm_run::stage::planned);
  return s;
}

extern "C" const char *compperm_run_message(const compperm_run *run) {
  return run == nullptr ? "no run (a null handle)" : run->msg.text;
}

extern "C" compperm_status compperm_run_free(compperm_run *run) {
  if (run == nullptr) return COMPPERM_OK;
  compperm_design *design = run->design;
  compperm::capi::destroy(run);
  compperm::capi::release_design(design);
  return COMPPERM_OK;
}
