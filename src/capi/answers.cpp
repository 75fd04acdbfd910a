// Reading a run's answers (compperm_run_info, compperm_run_answer): the
// plan's facts and observed values once planned, the range's results once
// run, each where the run gives it.
#include <cmath>
#include <limits>

#include "handles.h"
#include "params.h"

namespace {

using stage = compperm_run::stage;

// An answer's array, its length and the stage it needs: null data where
// the run gives no such answer.
struct answer_view {
  const double *data = nullptr;
  std::int64_t n = 0;
  // Stays at planned for the cases below that set only data and n: V, F and T can be read before
  // the range has run.
  stage needs = stage::planned;
  bool pvalues = false;  // formed from the counts on reading
};

// Only gathers pointers and lengths and refuses nothing itself: the stage is left unchecked, n is
// set even where data is null, and readable turns the result into a status.
answer_view view_of(const compperm_run &r, compperm_answer what, bool &known) {
  answer_view a;
  known = true;
  const std::int64_t m = r.V.size();
  // The cast comes before the product so that it is formed in 64 bits; 3 effect levels over 1000
  // categories give 3000 cells.
  const std::int64_t cells = static_cast<std::int64_t>(r.plan.effect_levels) * m;
  switch (what) {
    case COMPPERM_ANSWER_V: a.data = r.V.get(); a.n = m; break;
    case COMPPERM_ANSWER_F: a.data = r.f.get(); a.n = m; break;
    case COMPPERM_ANSWER_T: a.data = r.T.get(); a.n = 3; break;
    case COMPPERM_ANSWER_COUNTS:
      // As long as V and T together: m + 3 numbers.
      a.data = r.counts.get(); a.n = m + 3; a.needs = stage::ran; break;
    case COMPPERM_ANSWER_PVALUES:
      // Reads the same array as the counts but only when the run is whole; for a partial range the
      // counts can still be read while the p-values are not available.
      a.data = r.whole ? r.counts.get() : nullptr; a.n = m + 3; a.needs = stage::ran;
      a.pvalues = true;
      break;
    case COMPPERM_ANSWER_ROWS:
      a.data = r.rows.get(); a.n = r.ran_count * m; a.needs = stage::ran; break;
    case COMPPERM_ANSWER_SHARE:
      a.data = r.share.get(); a.n = cells;
      // Effects that need a pass of their own are ready only after the run; otherwise they can be
      // read once planned.
      a.needs = r.plan.effects_pass ? stage::ran : stage::planned;
      break;
    case COMPPERM_ANSWER_MEAN: case COMPPERM_ANSWER_SD: case COMPPERM_ANSWER_Z:
      // Without moments all three answers get null data, which readable reports as not available.
      a.data = !r.moments ? nullptr
               : what == COMPPERM_ANSWER_MEAN ? r.mean.get()
               : what == COMPPERM_ANSWER_SD   ? r.sd.get()
                                              : r.z.get();
      a.n = cells;
      a.needs = r.plan.effects_pass ? stage::ran : stage::planned;
      break;
    case COMPPERM_ANSWER_LIMBS:
      a.data = r.limbs.get(); a.n = 8 * cells; a.needs = stage::ran; break;
    case COMPPERM_ANSWER_MINP:
      a.data = r.minp.get(); a.n = m; a.needs = stage::ran; break;
    default:
      // data stays null here too, so this flag is what tells an unknown code from an answer the
      // run does not give.
      known = false;
  }
  return a;
}

// The refusals of reading an answer: its stage not reached, or the run
// giving none.
compperm_status readable(const compperm_run &r, compperm_answer what, answer_view &a) {
  bool known = false;
  a = view_of(r, what, known);
  if (!known) return COMPPERM_BAD_PARAMETER;
  // The stage is tested before the pointer: an answer asked for too early is a bad state, even if
  // the run would turn out not to give it.
  if (r.at < a.needs) return COMPPERM_BAD_STATE;
  return a.data == nullptr ? COMPPERM_NOT_AVAILABLE : COMPPERM_OK;
}

}  // namespace

extern "C" compperm_status compperm_run_info(const compperm_run *run, compperm_info what,
                                             double *value) {
  // Every refusal in this function returns before or without writing *value, so the caller's
  // number is left as it was.
  if (run == nullptr || value == nullptr) return COMPPERM_BAD_ARGUMENT;
  const compperm_run &r = *run;
  const compperm::engine::run_plan &p = r.plan;
  const bool after_run = what == COMPPERM_INFO_FIRST || what == COMPPERM_INFO_COUNT;
  // The stage is tested before the code is looked up, so before planning even an unknown code gets
  // the bad state, not the bad parameter.
  if (r.at < (after_run ? stage::ran : stage::planned)) return COMPPERM_BAD_STATE;
  switch (what) {
    case COMPPERM_INFO_METHOD: *value = static_cast<int>(p.m); break;
    case COMPPERM_INFO_ENUMERATE: *value = p.enumerate; break;
    case COMPPERM_INFO_ARRANGEMENTS: *value = p.arrangements; break;
    case COMPPERM_INFO_NPERM: *value = p.nperm; break;
    case COMPPERM_INFO_COST_NS: *value = p.cost_ns; break;
    // 0 for no effects, 1 for effects without a pass of their own, 2 for effects with one.
    case COMPPERM_INFO_EFFECTS: *value = !p.effects ? 0 : p.effects_pass ? 2 : 1; break;
    case COMPPERM_INFO_EFFECT_LEVELS: *value = p.effect_levels; break;
    case COMPPERM_INFO_BYTES: *value = p.bytes; break;
    case COMPPERM_INFO_BYTES_PER_PERM: *value = p.bytes_per_perm; break;
    case COMPPERM_INFO_BLOCK: *value = p.block; break;
    case COMPPERM_INFO_KEPT: *value = p.kept; break;
    case COMPPERM_INFO_CATEGORIES: *value = static_cast<double>(r.V.size()); break;
    case COMPPERM_INFO_FIRST: *value = static_cast<double>(r.ran_first); break;
    case COMPPERM_INFO_COUNT: *value = static_cast<double>(r.ran_count); break;
    default: return COMPPERM_BAD_PARAMETER;
  }
  return COMPPERM_OK;
}

extern "C" compperm_status compperm_run_block_what(const compperm_run *run, const char **text) {
  if (run == nullptr || text == nullptr) return COMPPERM_BAD_ARGUMENT;
  if (run->at < stage::planned) return COMPPERM_BAD_STATE;
  *text = run->plan.block_what;
  // The caller now holds the plan's own text, not a copy, and must not free it.
  return COMPPERM_OK;
}

extern "C" compperm_status compperm_run_answer_length(const compperm_run *run,
                                                      compperm_answer what, int64_t *n) {
  if (run == nullptr || n == nullptr) return COMPPERM_BAD_ARGUMENT;
  answer_view a;
  // The same refusals as compperm_run_answer, so a length obtained here fits the buffer that call
  // needs at the same stage.
  const compperm_status s = readable(*run, what, a);
  if (s != COMPPERM_OK) return s;
  *n = a.n;
  return COMPPERM_OK;
}

// The p-values as comptest() forms them from the counts: (count + 1) /
// (nperm + 1), or count / nperm over a complete enumeration (the data's
// own arrangement among them); NaN where the count is.
extern "C" compperm_status compperm_run_answer(const compperm_run *run, compperm_answer what,
                                               double *out, int64_t len) {
  if (run == nullptr || out == nullptr) return COMPPERM_BAD_ARGUMENT;
  answer_view a;
  const compperm_status s = readable(*run, what, a);
  if (s != COMPPERM_OK) return s;
  // Refused before anything is written; a longer buffer is accepted and its elements past a.n are
  // left alone.
  if (len < a.n) return COMPPERM_BAD_ARGUMENT;
  const double nperm = run->plan.nperm;
  for (std::int64_t i = 0; i < a.n; ++i) {
    const double x = a.data[i];
    // With a count of 4 and nperm 99 this gives 5 / 100 = 0.05; over a complete enumeration of 120
    // a count of 6 gives 6 / 120 = 0.05.
    out[i] = !a.pvalues           ? x
             : run->plan.enumerate ? x / nperm
                                   : (x + 1) / (nperm + 1);
  }
  return COMPPERM_OK;
}
