// The engine's published tables for the R front end (.Call, R only): the
// null models and the methods and forms that serve them (engine/models.h),
// and the numbers of the engine's rules that the front end states or
// checks against. R reads them once, when the package loads (R/zzz.R), so
// that no fact is written a second time in R.
#include "rapi.h"

#include "../engine/models.h"

namespace {

using namespace compperm::engine;

// A character vector of names[i], i = 0..n-1, for every bit i set in
// `bits`, in increasing i.
SEXP names_in(unsigned bits, const char *const *names, int n) {
  int k = 0;
  for (int i = 0; i < n; ++i) k += (bits >> i) & 1u;
  SEXP res = PROTECT(Rf_allocVector(STRSXP, k));
  k = 0;
  for (int i = 0; i < n; ++i)
    if ((bits >> i) & 1u) SET_STRING_ELT(res, k++, Rf_mkChar(names[i]));
  UNPROTECT(1);
  return res;
}

// list(name, depth, level, pooled, deals_units, exact_moments, methods,
// forms) of one null model: methods the names of the methods that serve
// it, forms a list by method of the forms each runs from.
SEXP model_list(const model_facts &m) {
  const char *fields[] = {"name",          "depth",   "level", "pooled",
                          "deals_units",   "exact_moments",    "methods",
                          "forms",         ""};
  SEXP res = PROTECT(Rf_mkNamed(VECSXP, fields));
  SET_VECTOR_ELT(res, 0, Rf_mkString(m.name));
  SET_VECTOR_ELT(res, 1, Rf_ScalarInteger(m.depth));
  SET_VECTOR_ELT(res, 2, Rf_mkString(m.level));
  SET_VECTOR_ELT(res, 3, Rf_ScalarLogical(m.pooled));
  SET_VECTOR_ELT(res, 4, Rf_ScalarLogical(m.deals_units));
  SET_VECTOR_ELT(res, 5, Rf_ScalarLogical(m.exact_moments));
  unsigned served = 0;
  int nserved = 0;
  for (int k = 0; k < method_count; ++k)
    if (m.forms[k] != no_form) {
      served |= 1u << k;
      ++nserved;
    }
  SEXP methods = names_in(served, method_names, method_count);
  SET_VECTOR_ELT(res, 6, methods);
  SEXP forms = Rf_allocVector(VECSXP, nserved);
  SET_VECTOR_ELT(res, 7, forms);
  Rf_setAttrib(forms, R_NamesSymbol, methods);
  for (int k = 0, i = 0; k < method_count; ++k)
    if (m.forms[k] != no_form)
      SET_VECTOR_ELT(forms, i++, names_in(m.forms[k], form_names, form_count));
  UNPROTECT(1);
  return res;
}

}  // namespace

// list(models, methods, forms, tie_margin, seed_limit, row_padding,
// whole_slots_per_cell, effects_cap, count_limit): models a list by name of
// model_list() in the order of the engine's table, methods and forms the
// names of all methods and forms, the rest numbers (models.h).
extern "C" SEXP compperm_engine_facts(void) {
  const char *fields[] = {"models",      "methods",    "forms",
                          "tie_margin",  "seed_limit", "row_padding",
                          "whole_slots_per_cell",      "effects_cap",
                          "count_limit", ""};
  SEXP res = PROTECT(Rf_mkNamed(VECSXP, fields));
  SEXP models = Rf_allocVector(VECSXP, model_count);
  SET_VECTOR_ELT(res, 0, models);
  SEXP names = Rf_allocVector(STRSXP, model_count);
  Rf_setAttrib(models, R_NamesSymbol, names);
  for (int i = 0; i < model_count; ++i) {
    SET_STRING_ELT(names, i, Rf_mkChar(model_table[i].name));
    SET_VECTOR_ELT(models, i, model_list(model_table[i]));
  }
  SET_VECTOR_ELT(res, 1, names_in((1u << method_count) - 1, method_names,
                                  method_count));
  SET_VECTOR_ELT(res, 2, names_in((1u << form_count) - 1, form_names,
                                  form_count));
  SET_VECTOR_ELT(res, 3, Rf_ScalarReal(tie_margin));
  SET_VECTOR_ELT(res, 4, Rf_ScalarReal(seed_limit));
  SET_VECTOR_ELT(res, 5, Rf_ScalarInteger(row_padding));
  SET_VECTOR_ELT(res, 6, Rf_ScalarReal(whole_slots_per_cell));
  SET_VECTOR_ELT(res, 7, Rf_ScalarReal(effects_cap));
  SET_VECTOR_ELT(res, 8, Rf_ScalarReal(count_limit));
  UNPROTECT(1);
  return res;
}
