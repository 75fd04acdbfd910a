// The null models of the composition tests: what each permutes, and the
// facts the engine and its front ends read about them.
//
// This is the one place these facts are written. The R front end reads
// them at load (src/rapi/facts.cpp) and keeps only its words for them; a
// null model is added by one entry of model_table (models.cpp) and its
// worker.
#ifndef COMPPERM_ENGINE_MODELS_H
#define COMPPERM_ENGINE_MODELS_H

#include "../stats/record_tables.h"
#include "../stats/sparse_table.h"
#include "../stats/summary.h"
#include "../stats/unit_cells.h"

namespace compperm {
namespace engine {

// The four null models of the composition tests.
enum class null_model { between, across, within, acrosswithin };
constexpr int model_count = 4;

// The methods that run them: the records dealt (or the units, whole), or
// random count tables with the observed margins.
enum class method { records, tables };
constexpr int method_count = 2;

// The forms a design comes in: one row per record (codes), or the units'
// non-zero cells of counts (stats/unit_cells.h).
enum class form { records, cells };
constexpr int form_count = 2;

// The forms a method runs from, as a set of bits (form_bit); none where
// the method does not serve the null model.
constexpr unsigned form_bit(form f) { return 1u << static_cast<int>(f); }
constexpr unsigned no_form = 0u;
constexpr unsigned records_only = form_bit(form::records);
constexpr unsigned records_and_cells =
    form_bit(form::records) | form_bit(form::cells);

// What the engine knows of a null model.
//   depth          the levels of the design: 1 groups; 2 groups and units;
//                  3 groups, subgroups and units;
//   level          the level whose shares the effects describe ("group",
//                  "unit" or "subgroup"): the one the permutations change;
//   pooled         whether the statistics pool the groups (the nested
//                  designs: V of the accumulator F, not of the shares);
//   deals_units    whether a permutation deals whole units (else it
//                  shuffles the records' categories);
//   exact_moments  whether a level's count of a category is hypergeometric
//                  under the model (a fixed number of records drawing from
//                  a fixed pool), so the effects have exact moments;
//   forms          per method (indexed by method), the forms it runs from.
struct model_facts {
  null_model id;
  const char *name;
  int depth;
  const char *level;
  bool pooled;
  bool deals_units;
  bool exact_moments;
  unsigned forms[method_count];
};

// The null models, in the order of the enum.
extern const model_facts model_table[model_count];

// The methods' names, in the order of the enum.
extern const char *const method_names[method_count];

// The forms' names, in the order of the enum.
extern const char *const form_names[form_count];

// The entry of a null model.
const model_facts &facts_of(null_model m);

// The name of a method.
const char *name_of(method m);

// Whether `m` serves the null model in form `f`.
bool serves(null_model null, method m, form f);

// The null model named `name` (a model_table name): false, out untouched,
// when no model has that name.
bool model_named(const char *name, null_model &out);

// The same for a method.
bool method_named(const char *name, method &out);

// A permuted value x reaches the observed o when x >= o - tie_margin * |o|
// (stats/summary.h, tie_floor).
constexpr double tie_margin = compperm::tie_margin;

// The largest magnitude of a seed, and the largest permutation number of a
// run: 2^53, below which every whole number is exact in a double, so that
// a front end holding numbers as doubles passes them on unchanged.
constexpr double seed_limit = 0x1p53;

// The unit rows laid out whole have their categories padded to a multiple
// of row_padding (stats/record_tables.h, count_stride); they are laid out
// when they take at most whole_slots_per_cell slots per non-zero cell
// (stats/sparse_table.h).
constexpr int row_padding = compperm::row_padding;
constexpr double whole_slots_per_cell =
    static_cast<double>(compperm::whole_slots_per_item);

// The most levels x categories for which the effects are formed: their
// tables and their sums of every permutation (eight limbs a cell) stay a
// small part of a run's storage.
constexpr double effects_cap = 1e6;

// The largest total of a count design (stats/unit_cells.h): its sums are
// exact as reals in any order.
constexpr double count_limit = static_cast<double>(compperm::max_cells_total);

}  // namespace engine
}  // namespace compperm

#endif
