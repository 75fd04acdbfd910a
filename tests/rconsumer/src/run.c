/* Calls compperm's run API (compperm_run.h) through R_GetCCallable, as an
   R package would: the counts of a seeded run of records, which must be
   comptest()'s. */
#include <R.h>
#include <Rinternals.h>

#include <compperm_r.h>

/* The run API's functions, fetched once. */
static struct {
  __typeof__(&compperm_design_create) design_create;
  __typeof__(&compperm_design_records) design_records;
  __typeof__(&compperm_design_message) design_message;
  __typeof__(&compperm_design_free) design_free;
  __typeof__(&compperm_table_find) table_find;
  __typeof__(&compperm_run_create) run_create;
  __typeof__(&compperm_run_set) run_set;
  __typeof__(&compperm_run_run) run_run;
  __typeof__(&compperm_run_answer) run_answer;
  __typeof__(&compperm_run_message) run_message;
  __typeof__(&compperm_run_free) run_free;
  __typeof__(&compperm_status_text) status_text;
} api;

static void fetch(void) {
  if (api.run_free != NULL) return;
  api.design_create = COMPPERM_CALLABLE(compperm_design_create);
  api.design_records = COMPPERM_CALLABLE(compperm_design_records);
  api.design_message = COMPPERM_CALLABLE(compperm_design_message);
  api.design_free = COMPPERM_CALLABLE(compperm_design_free);
  api.table_find = COMPPERM_CALLABLE(compperm_table_find);
  api.run_create = COMPPERM_CALLABLE(compperm_run_create);
  api.run_set = COMPPERM_CALLABLE(compperm_run_set);
  api.run_run = COMPPERM_CALLABLE(compperm_run_run);
  api.run_answer = COMPPERM_CALLABLE(compperm_run_answer);
  api.run_message = COMPPERM_CALLABLE(compperm_run_message);
  api.status_text = COMPPERM_CALLABLE(compperm_status_text);
  api.run_free = COMPPERM_CALLABLE(compperm_run_free);
}

/* The integer codes of x (NULL: none), and their largest as the level's
   size. */
static const int *codes(SEXP x, int *n) {
  *n = 0;
  if (Rf_isNull(x)) return NULL;
  for (R_xlen_t i = 0; i < XLENGTH(x); i++)
    if (INTEGER(x)[i] > *n) *n = INTEGER(x)[i];
  return INTEGER(x);
}

/* The ncat + 3 counts of a run of the records (integer codes of equal
   length; sub, unit NULL where the design lacks them, labels nested by the
   library) under the null model named `null`, with `seed`. */
SEXP rc_run_counts(SEXP cat, SEXP grp, SEXP sub, SEXP unit, SEXP null, SEXP seed) {
  if (!Rf_isInteger(cat) || !Rf_isInteger(grp) || XLENGTH(grp) != XLENGTH(cat) ||
      (!Rf_isNull(sub) && (!Rf_isInteger(sub) || XLENGTH(sub) != XLENGTH(cat))) ||
      (!Rf_isNull(unit) && (!Rf_isInteger(unit) || XLENGTH(unit) != XLENGTH(cat))) ||
      !Rf_isString(null) || Rf_length(null) != 1 || !Rf_isInteger(seed) ||
      Rf_length(seed) != 1)
    Rf_error("the codes must be integer vectors of one length, 'null' one name, 'seed' one integer");
  fetch();
  int ncat, ngrp, nsub, nunit, model = 0;
  const int *c = codes(cat, &ncat), *g = codes(grp, &ngrp), *s = codes(sub, &nsub),
            *u = codes(unit, &nunit);
  /* R's vector first: an R error after the handles exist would strand them. */
  SEXP res = PROTECT(Rf_allocVector(REALSXP, (R_xlen_t)ncat + 3));
  char words[600] = "";
  compperm_design *design = NULL;
  compperm_run *run = NULL;
  compperm_status st = api.table_find(COMPPERM_TABLE_MODELS, CHAR(STRING_ELT(null, 0)), &model);
  if (st == COMPPERM_OK) st = api.design_create(&design);
  if (st == COMPPERM_OK)
    st = api.design_records(design, XLENGTH(cat), c, ncat, g, ngrp, s, nsub, u, nunit, 0);
  if (st == COMPPERM_OK) st = api.run_create(design, &run);
  if (st != COMPPERM_OK && design != NULL)
    snprintf(words, sizeof words, "%s", api.design_message(design));
  api.design_free(design);
  if (st == COMPPERM_OK &&
      ((st = api.run_set(run, COMPPERM_PARAM_NULL, model)) != COMPPERM_OK ||
       (st = api.run_set(run, COMPPERM_PARAM_SEED, INTEGER(seed)[0])) != COMPPERM_OK ||
       (st = api.run_run(run)) != COMPPERM_OK ||
       (st = api.run_answer(run, COMPPERM_ANSWER_COUNTS, REAL(res), ncat + 3)) != COMPPERM_OK))
    snprintf(words, sizeof words, "%s", api.run_message(run));
  api.run_free(run);
  if (st != COMPPERM_OK) Rf_error("compperm: %s: %s", api.status_text(st), words);
  UNPROTECT(1);
  return res;
}
