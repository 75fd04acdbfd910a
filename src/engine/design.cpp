// The one design of a run (design.h). Stub bodies while the builder lands.
#include "design.h"

namespace compperm {
namespace engine {

tallied_design::~tallied_design() { release(); }

void tallied_design::release() { ok_ = false; }

bool tallied_design::from_records(const record_codes &, fault &f) {
  f = fault{};
  return false;
}

bool tallied_design::from_cells(const cells_design &, fault &f) {
  f = fault{};
  return false;
}

const compperm::design *tallied_design::records(null_model) const {
  return nullptr;
}

double tallied_design::records_bytes(null_model) const { return 0.0; }

}  // namespace engine
}  // namespace compperm
