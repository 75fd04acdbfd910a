// The engine's published tables and constants for native callers
// (engine/models.h): the null models and what each needs, the methods,
// the forms of a design, the parameters' names; read from the engine's
// own tables, never written again here.
#include <cstring>

#include "handles.h"
#include "params.h"
#include "../engine/check.h"
#include "../engine/models.h"
#include "../engine/run.h"

namespace {

using namespace compperm;

// The length of a table; -1 for a number that names none.
int length_of(compperm_table t) {
  // A C caller can pass a number outside the enumeration, so the switch has no default and such a
  // number falls through to the -1 below, which the entry points test for.
  switch (t) {
    case COMPPERM_TABLE_MODELS: return engine::model_count;
    case COMPPERM_TABLE_METHODS: return engine::method_count;
    case COMPPERM_TABLE_FORMS: return engine::form_count;
    case COMPPERM_TABLE_PARAMS: return capi::param_count;
  }
  return -1;
}

// Entry i of a table, i in range.
const char *name_in(compperm_table t, int i) {
  // There is no bounds check here: compperm_table_name and compperm_table_find must first hold i
  // to 0..length_of(t)-1.
  switch (t) {
    case COMPPERM_TABLE_MODELS: return engine::model_table[i].name;
    case COMPPERM_TABLE_METHODS: return engine::method_names[i];
    case COMPPERM_TABLE_FORMS: return engine::form_names[i];
    case COMPPERM_TABLE_PARAMS: return capi::param_table[i].name;
  }
  // Both callers turn away a number that names no table when length_of gives -1, so they never get
  // this null.
  return nullptr;
}

bool is_model(int m) { return m >= 0 && m < engine::model_count; }

}  // namespace

extern "C" compperm_status compperm_table_length(compperm_table table, int *n) {
  // The output pointer is tested first, so a null one gives COMPPERM_BAD_ARGUMENT even when the
  // table is wrong too. On any refusal *n keeps its old value.
  if (n == nullptr) return COMPPERM_BAD_ARGUMENT;
  const int len = length_of(table);
  if (len < 0) return COMPPERM_BAD_PARAMETER;
  *n = len;
  return COMPPERM_OK;
}

extern "C" compperm_status compperm_table_name(compperm_table table, int index,
                                               const char **name) {
  if (name == nullptr) return COMPPERM_BAD_ARGUMENT;
  const int len = length_of(table);
  // An index equal to the length is already out of range: with len 4 the valid ones are 0 to 3.
  // The name handed out is a pointer into the engine's or the API's own table, so the caller must
  // not free it.
  if (len < 0 || index < 0 || index >= len) return COMPPERM_BAD_PARAMETER;
  *name = name_in(table, index);
  return COMPPERM_OK;
}

extern "C" compperm_status compperm_table_find(compperm_table table, const char *name,
                                               int *index) {
  if (name == nullptr || index == nullptr) return COMPPERM_BAD_ARGUMENT;
  const int len = length_of(table);
  if (len < 0) return COMPPERM_BAD_PARAMETER;
  // The match is exact and case-sensitive, and the first one wins. The index found is the one
  // compperm_table_name takes to give the same name back.
  for (int i = 0; i < len; ++i)
    if (std::strcmp(name_in(table, i), name) == 0) {
      *index = i;
      return COMPPERM_OK;
    }
  return COMPPERM_BAD_PARAMETER;
}

extern "C" compperm_status compperm_model_fact(int model, compperm_fact fact, int *value) {
  if (value == nullptr) return COMPPERM_BAD_ARGUMENT;
  if (!is_model(model)) return COMPPERM_BAD_PARAMETER;
  const engine::model_facts &m = engine::model_table[model];
  switch (fact) {
    case COMPPERM_FACT_DEPTH: *value = m.depth; return COMPPERM_OK;
    case COMPPERM_FACT_POOLED: *value = m.pooled; return COMPPERM_OK;
    case COMPPERM_FACT_DEALS_UNITS: *value = m.deals_units; return COMPPERM_OK;
    case COMPPERM_FACT_EXACT_MOMENTS: *value = m.exact_moments; return COMPPERM_OK;
  }
  return COMPPERM_BAD_PARAMETER;
}

extern "C" compperm_status compperm_model_level(int model, const char **level) {
  if (level == nullptr) return COMPPERM_BAD_ARGUMENT;
  if (!is_model(model)) return COMPPERM_BAD_PARAMETER;
  *level = engine::model_table[model].level;
  return COMPPERM_OK;
}

extern "C" compperm_status compperm_model_forms(int model, int method, int *forms) {
  if (forms == nullptr) return COMPPERM_BAD_ARGUMENT;
  // Both numbers index the model's row of forms, so both are checked before the read. An entry
  // equal to engine::no_form marks a pair for which method_cost gives NaN.
  if (!is_model(model) || method < 0 || method >= engine::method_count)
    return COMPPERM_BAD_PARAMETER;
  *forms = static_cast<int>(engine::model_table[model].forms[method]);
  return COMPPERM_OK;
}

extern "C" compperm_status compperm_constant(compperm_const what, double *value) {
  if (value == nullptr) return COMPPERM_BAD_ARGUMENT;
  // One double carries constants of different types. The integer max_levels passes exactly: with a
  // 32-bit int, INT_MAX - 2 is 2147483645, far below 2^53.
  switch (what) {
    case COMPPERM_CONST_TIE_MARGIN: *value = engine::tie_margin; return COMPPERM_OK;
    case COMPPERM_CONST_SEED_LIMIT: *value = engine::seed_limit; return COMPPERM_OK;
    case COMPPERM_CONST_RECORDS_LIMIT: *value = engine::records_limit; return COMPPERM_OK;
    case COMPPERM_CONST_MAX_LEVELS: *value = engine::max_levels; return COMPPERM_OK;
    case COMPPERM_CONST_EFFECTS_CAP: *value = engine::effects_cap; return COMPPERM_OK;
    case COMPPERM_CONST_COUNT_LIMIT: *value = engine::count_limit; return COMPPERM_OK;
  }
  return COMPPERM_BAD_PARAMETER;
}
