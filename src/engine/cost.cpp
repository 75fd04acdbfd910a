// The estimated costs of a permutation (cost.h). Each formula is the one
// the costs were fitted with, term by term in its order, so that a cost,
// and the method it chooses, is the same in every build.
#include "cost.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "design.h"

namespace compperm {
namespace engine {

double tables_cost(const tables_work &w) {
  return tables_cell_ns * w.cells + tables_draw_ns * w.draws +
         tables_walk_ns * w.walk + tables_pool_ns * w.pooled;
}

// The units' non-zero cells are the design's own: the same whether it came
// as records or as counts.
void unit_slots(const tallied_design &d, double &whole, double &cells) {
  const double pad = row_padding;
  const double all = static_cast<double>(d.nunit()) *
                     (std::ceil(static_cast<double>(d.ncat()) / pad) * pad);
  const double nonzero = static_cast<double>(d.ncell());
  if (all <= whole_slots_per_cell * nonzero) {
    whole = all;
    cells = 0;
  } else {
    whole = 0;
    cells = nonzero;
  }
}

// between  shuffles the records' labels and tallies the groups x
//          categories table;
// across   deals the units out and rebuilds the groups' table from the
//          units' cells;
// within   shuffles the labels in every group and rebuilds the groups' unit
//          tables (the variance of a group's table walks every unit's row
//          over all categories);
// acrosswithin  deals every group's units among its subgroups and rebuilds
//          the subgroups' tables from the units' cells.
// Of the units' slots one of whole, cells is 0: its term adds 0 exactly.
double records_cost(null_model null, const tallied_design &d) {
  const double nrec = static_cast<double>(d.nrec());
  const double ncat = d.ncat(), ngrp = d.ngrp(), nunit = d.nunit(),
               nsub = d.nsub();
  double whole = 0, cells = 0;
  switch (null) {
    case null_model::between:
      return 3.2 * nrec + 3.2 * ngrp * ncat;
    case null_model::across:
      unit_slots(d, whole, cells);
      return 3.7 * nunit + (0.13 * whole + 2 * cells) + 2.5 * ngrp * ncat;
    case null_model::within:
      return 3.65 * nrec + (2.3 * nunit + 2 * ngrp) * ncat;
    case null_model::acrosswithin:
      unit_slots(d, whole, cells);
      return 3.7 * nunit + (0.14 * whole + 2.3 * cells) + 2.6 * nsub * ncat;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

double method_cost(null_model null, method m, const tallied_design &d) {
  if (facts_of(null).forms[static_cast<int>(m)] == no_form)
    return std::numeric_limits<double>::quiet_NaN();
  if (m == method::records) return records_cost(null, d);
  std::int64_t bytes = -1;
  tables_work w;
  if (!survey_tables(d.cells(), facts_of(null).depth >= 2, bytes, w))
    return std::numeric_limits<double>::quiet_NaN();
  return tables_cost(w);
}

double effects_pass_cost(const tallied_design &d, int levels) {
  return 4 * (static_cast<double>(levels) * d.ncat()) + 1 * static_cast<double>(d.nunit());
}

}  // namespace engine
}  // namespace compperm
