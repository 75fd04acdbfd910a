// The parameters of a run (compperm_param): their names, bounds and
// defaults, and the engine's run_params they make.
#ifndef COMPPERM_CAPI_PARAMS_H
#define COMPPERM_CAPI_PARAMS_H

#include <cstdint>

#include "handles.h"

namespace compperm {
namespace capi {

struct param_facts {
  const char *name;
  std::int64_t lower, upper, fallback;  // fallback: the default
};

// The parameters, in the order of compperm_param.
extern const param_facts param_table[param_count];

// Whether p names a parameter.
inline bool is_param(int p) { return p >= 0 && p < param_count; }

// The run's range: its first permutation, and its count (COUNT -1 resolved
// against the plan's nperm; -1 when first lies beyond it).
std::uint64_t range_first(const compperm_run &r);
std::int64_t range_count(const compperm_run &r);

// The engine's parameters of the run (KEEP_ROWS or MINP keep the rows).
engine::run_params run_params_of(const compperm_run &r);

}  // namespace capi
}  // namespace compperm

#endif
