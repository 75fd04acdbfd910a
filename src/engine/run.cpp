// The run of a composition test (run.h). Stub bodies: the decisions and
// the ranges follow.
#include "run.h"

#include "design.h"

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

bool seed_key(double, std::uint64_t &) { return false; }

status plan_run(const tallied_design &, const run_params &, run_plan &,
                double *, double *, double *, stop_poll *, message &) {
  return status::no_storage;
}

status run_range(const tallied_design &, const run_params &, const run_plan &,
                 std::uint64_t, int, stop_poll *, range_out &, message &) {
  return status::no_storage;
}

status exact_moments(null_model, const tallied_design &, double *, double *,
                     double *, double *, message &) {
  return status::no_storage;
}

}  // namespace engine
}  // namespace compperm
