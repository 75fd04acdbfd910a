// The estimated cost of one permutation, in nanoseconds, by each method
// that serves a null model: it sizes a front end's chunks and lets the
// run choose its method (run.h), and never changes a result.
//
// The records method's costs were fitted to its runs on a grid of
// 2 x 10^4 to 2 x 10^5 records, 3 to 30 groups, 200 to 4 000 units and 5 to
// 200 categories (within 15% for the dealing models, across and
// acrosswithin; a factor of about 2 for within; between and within also
// from 10^3 to 3 x 10^6 records beside the tables'). The tables method's
// cost is what one permutation does (stats/tables.h, tables_work), each
// step at its measured cost.
#ifndef COMPPERM_ENGINE_COST_H
#define COMPPERM_ENGINE_COST_H

#include "models.h"
#include "../stats/tables.h"

namespace compperm {
namespace engine {

class tallied_design;

// The tables method's cost of one permutation doing w: cell (measuring a
// drawn table, per cell), draw (a hypergeometric draw from its mode),
// walk (a step of a draw's walk away from the mode), pool (pooling a
// column of a single table's observed V, within).
constexpr double tables_cell_ns = 15, tables_draw_ns = 16.6,
                 tables_walk_ns = 3.1, tables_pool_ns = 1.4;
double tables_cost(const tables_work &w);

// The slots of the units' table as the dealing tests add it up: the unit
// rows laid out whole (categories padded to a multiple of row_padding)
// where those take at most whole_slots_per_cell slots per non-zero cell
// (whole set, cells 0), else the non-zero cells added one by one (whole
// 0).
void unit_slots(const tallied_design &d, double &whole, double &cells);

// The records method's cost of one permutation of `null` on d.
double records_cost(null_model null, const tallied_design &d);

// The cost of one permutation of `null` by m on d: records_cost, or the
// tables' cost from a survey of d's tables (NaN where the survey cannot
// obtain its storage, or m does not serve the model).
double method_cost(null_model null, method m, const tallied_design &d);

// The cost the effects add to one permutation of across or acrosswithin,
// formed in the counting pass (stats/level_moments.h) on `levels` levels:
// two rounded terms for each of the levels x categories cells of the dealt
// table and a unit's size added for each unit, about 4 ns a cell and 1 ns
// a unit (bench/native/bench_effects.cpp: 500 units, 10 groups x 20
// categories).
double effects_pass_cost(const tallied_design &d, int levels);

}  // namespace engine
}  // namespace compperm

#endif
