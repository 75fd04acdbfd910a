// The estimated costs of a permutation (cost.h). Stub bodies.
#include "cost.h"

#include "design.h"

namespace compperm {
namespace engine {

double tables_cost(const tables_work &) { return 0; }
void unit_slots(const tallied_design &, double &whole, double &cells) {
  whole = cells = 0;
}
double records_cost(null_model, const tallied_design &) { return 0; }
double method_cost(null_model, method, const tallied_design &) { return 0; }
double effects_pass_cost(const tallied_design &) { return 0; }

}  // namespace engine
}  // namespace compperm
