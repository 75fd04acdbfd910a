// The table of the null models (models.h) and the lookups by name.
#include "models.h"

#include <cstring>

namespace compperm {
namespace engine {

// Between shuffles the categories of all records: a group's count of a
// category is hypergeometric. Across deals whole units among the groups.
// Within shuffles the categories among the records of each group, the
// groups pooled; a unit's count is hypergeometric in its group's pool.
// Acrosswithin deals each group's units among its subgroups, pooled. The
// tables method draws tables with the observed margins, which between and
// within fix, from either form; the records method runs across and
// acrosswithin from the cells (whole units dealt), between and within
// from records only (their permutations move single records).
const model_facts model_table[model_count] = {
    {null_model::between, "between", 1, "group", false, false, true,
     {records_only, records_and_cells}},
    {null_model::across, "across", 2, "group", false, true, false,
     {records_and_cells, no_form}},
    {null_model::within, "within", 2, "unit", true, false, true,
     {records_only, records_and_cells}},
    {null_model::acrosswithin, "acrosswithin", 3, "subgroup", true, true,
     false, {records_and_cells, no_form}},
};

const char *const method_names[method_count] = {"records", "tables"};

const char *const form_names[form_count] = {"records", "cells"};

// The table is in the order of the enum (checked by the native tests).
const model_facts &facts_of(null_model m) {
  return model_table[static_cast<int>(m)];
}

const char *name_of(method m) { return method_names[static_cast<int>(m)]; }

bool serves(null_model null, method m, form f) {
  return (facts_of(null).forms[static_cast<int>(m)] & form_bit(f)) != 0;
}

bool model_named(const char *name, null_model &out) {
  for (const model_facts &m : model_table)
    if (std::strcmp(m.name, name) == 0) {
      out = m.id;
      return true;
    }
  return false;
}

bool method_named(const char *name, method &out) {
  for (int k = 0; k < method_count; ++k)
    if (std::strcmp(method_names[k], name) == 0) {
      out = static_cast<method>(k);
      return true;
    }
  return false;
}

}  // namespace engine
}  // namespace compperm
