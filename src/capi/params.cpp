// The parameters of a run: the table of their names, bounds and defaults,
// and setting and reading them (compperm_run_set, compperm_run_get,
// compperm_param_bounds). The defaults are comptest()'s, the seed's 0.
#include "params.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>

#include "../engine/models.h"

namespace compperm {
namespace capi {

namespace {

// Up to this magnitude every integer has an exact double, which the casts in run_params_of rely
// on.
constexpr std::int64_t two53 = std::int64_t{1} << 53;

}  // namespace

// Indexed directly by compperm_param, so a row out of order would give one parameter another's
// bounds. The INT_MAX limits let nperm and count fit an int.
const param_facts param_table[param_count] = {
    {"null", 0, engine::model_count - 1, 0},
    {"method", COMPPERM_AUTO, engine::method_count - 1, COMPPERM_AUTO},
    {"seed", -two53, two53, 0},
    {"nperm", 1, INT_MAX, 999},
    {"exact", COMPPERM_AUTO, 1, COMPPERM_AUTO},
    {"exact_max", 1, two53, 1000000},
    {"effects", COMPPERM_AUTO, 1, COMPPERM_AUTO},
    {"keep_rows", 0, 1, 0},
    {"minp", 0, 1, 0},
    {"first", 1, two53, 1},
    {"count", -1, INT_MAX, -1},
    {"available", -1, two53, -1},
};

// The cast cannot wrap: the table keeps FIRST at 1 or more.
std::uint64_t range_first(const compperm_run &r) {
  return static_cast<std::uint64_t>(r.param[COMPPERM_PARAM_FIRST]);
}

// With COUNT -1 this reads the plan's nperm, so the plan must be formed first. An explicit count
// is returned as it is, even 0 or one that reaches past nperm.
std::int64_t range_count(const compperm_run &r) {
  const std::int64_t count = r.param[COMPPERM_PARAM_COUNT];
  if (count >= 0) return count;
  const std::int64_t first = r.param[COMPPERM_PARAM_FIRST];
  // With nperm 999, first 990 gives 10 and first 999 gives 1. First 1000 would come out as 0, an
  // empty range, so it is told apart as -1.
  return first > r.plan.nperm ? -1 : r.plan.nperm - first + 1;
}

namespace {

engine::choice choice_of(std::int64_t v) {
  // AUTO is tested ahead of the nonzero test, so that it is never taken for a yes.
  return v == COMPPERM_AUTO ? engine::choice::automatic
         : v != 0           ? engine::choice::yes
                            : engine::choice::no;
}

}  // namespace

// Converts without checking: the casts to enums and int hold because compperm_run_set stores no
// value outside the table's bounds.
engine::run_params run_params_of(const compperm_run &r) {
  engine::run_params p;
  const std::int64_t *v = r.param;
  p.null = static_cast<engine::null_model>(v[COMPPERM_PARAM_NULL]);
  p.method_auto = v[COMPPERM_PARAM_METHOD] == COMPPERM_AUTO;
  // Under AUTO p.m keeps its initial value, and method_auto tells that it was not chosen here.
  if (!p.method_auto) p.m = static_cast<engine::method>(v[COMPPERM_PARAM_METHOD]);
  p.seed = static_cast<double>(v[COMPPERM_PARAM_SEED]);  // exact: |seed| <= 2^53
  p.nperm = static_cast<int>(v[COMPPERM_PARAM_NPERM]);
  p.exact = choice_of(v[COMPPERM_PARAM_EXACT]);
  p.exact_max = static_cast<double>(v[COMPPERM_PARAM_EXACT_MAX]);
  p.effects = choice_of(v[COMPPERM_PARAM_EFFECTS]);
  // min-P is formed from the kept rows, so asking for it keeps them even with KEEP_ROWS 0.
  p.keep_rows = v[COMPPERM_PARAM_KEEP_ROWS] != 0 || v[COMPPERM_PARAM_MINP] != 0;
  // NaN stands for an amount not given; 0 is passed on as a real amount.
  p.available = v[COMPPERM_PARAM_AVAILABLE] < 0
                    ? std::numeric_limits<double>::quiet_NaN()
                    : static_cast<double>(v[COMPPERM_PARAM_AVAILABLE]);
  return p;
}

namespace {

// A bound as the messages write it: 2^53 and 2^31 - 1 by name.
struct bound_text {
  // Room for the longest 64-bit value: 20 characters with its sign, and the terminator.
  char text[32];
  explicit bound_text(std::int64_t v) {
    if (v == two53 || v == -two53) std::snprintf(text, sizeof text, "%s2^53", v < 0 ? "-" : "");
    else if (v == INT_MAX) std::snprintf(text, sizeof text, "2^31 - 1");
    else std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
  }
};

// The status a value out of bounds gives: the engine's for the seed, nperm
// and the range, bad_parameter for the others.
compperm_status out_of_bounds(int p) {
  // The codes differ by parameter, so callers can tell a bad seed, nperm or range by status alone.
  switch (p) {
    case COMPPERM_PARAM_SEED: return COMPPERM_BAD_SEED;
    case COMPPERM_PARAM_NPERM: return COMPPERM_BAD_NPERM;
    case COMPPERM_PARAM_FIRST:
    case COMPPERM_PARAM_COUNT: return COMPPERM_BAD_RANGE;
    default: return COMPPERM_BAD_PARAMETER;
  }
}

}  // namespace

}  // namespace capi
}  // namespace compperm

using namespace compperm::capi;

extern "C" compperm_status compperm_param_bounds(compperm_param param,
                                                 int64_t *lower, int64_t *upper) {
  // Checked before the table is indexed. On either refusal neither output is written.
  if (!is_param(param)) return COMPPERM_BAD_PARAMETER;
  if (lower == nullptr || upper == nullptr) return COMPPERM_BAD_ARGUMENT;
  *lower = param_table[param].lower;
  *upper = param_table[param].upper;
  return COMPPERM_OK;
}

// A refused value leaves the parameter, the plan and the answers as they were; just the message
// changes.
extern "C" compperm_status compperm_run_set(compperm_run *run, compperm_param param,
                                            int64_t value) {
  if (run == nullptr) return COMPPERM_BAD_ARGUMENT;
  return guarded(&run->msg, [&] {
    run->msg.clear();
    const int p = static_cast<int>(param);
    if (!is_param(p))
      return run->msg.set(COMPPERM_BAD_PARAMETER, "no parameter has the number %d", p);
    const param_facts &f = param_table[p];
    // The bound_text temporaries live until the end of the full return expression, so their text
    // is still there while set formats it.
    if (value < f.lower || value > f.upper)
      return run->msg.set(out_of_bounds(p), "'%s' must lie in %s..%s, not %lld", f.name,
                          bound_text(f.lower).text, bound_text(f.upper).text,
                          static_cast<long long>(value));
    run->param[p] = value;
    // The plan and answers were formed from the old parameters, so any accepted value drops them,
    // even one equal to the old. The next plan or run forms them anew.
    run->drop(compperm_run::stage::set);
    return COMPPERM_OK;
  });
}

// Leaves the run's message alone, so the words of an earlier refusal can still be read afterwards.
extern "C" compperm_status compperm_run_get(const compperm_run *run, compperm_param param,
                                            int64_t *value) {
  if (run == nullptr || value == nullptr) return COMPPERM_BAD_ARGUMENT;
  if (!is_param(param)) return COMPPERM_BAD_PARAMETER;
  *value = run->param[param];
  return COMPPERM_OK;
}
