/* The pitfall survey (data(pitfall) of the R package) run through the
   installed library's run API, against the answers comptest() gives
   (tests/testthat/test-capi-pitfall.R holds the expected file to them):
     pitfall CODES EXPECTED
   CODES: one record a line, "taxon habitat site trap" as the factors'
   integer codes. EXPECTED: one line a case, "<case> <label> <values> ...",
   numbers as %.17g (NaN for R's NA). The cases, seed 7 and comptest()'s
   defaults otherwise:
     <model>        every null model: V, T and the counts;
     <model>/minp   min-P and effects = yes: the p-values, the min-P
                    adjusted ones and the effects' mean, sd and z;
     across/exact   habitats 1, 2 and sites 1, 2 only, exact = yes and
                    min-P: a complete enumeration of its 12 870
                    arrangements.
   Prints the same lines of its own runs and exits 0 when every one matches
   its expected line, character for character. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <compperm_run.h>

#define MAX_RECORDS 4096
#define MAX_VALUES 4096
#define LINE 65536

struct records {
  int n, ncat, ngrp, nsub, nunit;
  int cat[MAX_RECORDS], grp[MAX_RECORDS], sub[MAX_RECORDS], unit[MAX_RECORDS];
};

static struct records all, part;

/* The largest codes of r as its sizes. */
static void sizes(struct records *r) {
  r->ncat = r->ngrp = r->nsub = r->nunit = 0;
  for (int i = 0; i < r->n; ++i) {
    if (r->cat[i] > r->ncat) r->ncat = r->cat[i];
    if (r->grp[i] > r->ngrp) r->ngrp = r->grp[i];
    if (r->sub[i] > r->nsub) r->nsub = r->sub[i];
    if (r->unit[i] > r->nunit) r->nunit = r->unit[i];
  }
}

/* The records of CODES into r; 0 when they cannot be read. */
static int read_codes(const char *path, struct records *r) {
  FILE *in = fopen(path, "r");
  char line[256];
  if (in == NULL) return 0;
  r->n = 0;
  while (fgets(line, sizeof line, in) != NULL) {
    const int i = r->n;
    if (line[0] == '#' || line[0] == '\n') continue;
    if (i == MAX_RECORDS ||
        sscanf(line, "%d %d %d %d", &r->cat[i], &r->grp[i], &r->sub[i], &r->unit[i]) != 4) {
      fclose(in);
      return 0;
    }
    ++r->n;
  }
  fclose(in);
  sizes(r);
  return r->n > 0;
}

/* Appends the label and the n values of x to line, " %.17g" each (" NaN"
   for a NaN, as R writes it). */
static void append(char *line, const char *label, const double *x, int64_t n) {
  size_t at = strlen(line);
  at += (size_t)snprintf(line + at, LINE - at, " %s", label);
  for (int64_t i = 0; i < n; ++i)
    at += isnan(x[i]) ? (size_t)snprintf(line + at, LINE - at, " NaN")
                      : (size_t)snprintf(line + at, LINE - at, " %.17g", x[i]);
}

/* Appends the answer `what` of the run under `label`; a status. */
static compperm_status append_answer(char *line, const char *label, compperm_run *run,
                                     compperm_answer what) {
  static double x[MAX_VALUES];
  int64_t n = 0;
  compperm_status s = compperm_run_answer_length(run, what, &n);
  if (s == COMPPERM_OK) s = compperm_run_answer(run, what, x, MAX_VALUES);
  if (s == COMPPERM_OK) append(line, label, x, n);
  return s;
}

/* The expected line of case `name` from EXPECTED into want ("" if none). */
static void expected_line(const char *path, const char *name, char *want) {
  FILE *in = fopen(path, "r");
  static char line[LINE];
  const size_t len = strlen(name);
  want[0] = '\0';
  if (in == NULL) return;
  while (fgets(line, sizeof line, in) != NULL)
    if (strncmp(line, name, len) == 0 && line[len] == ' ') {
      line[strcspn(line, "\n")] = '\0';
      strcpy(want, line);
      break;
    }
  fclose(in);
}

/* A case: the records, the null model, exact = yes, min-P and effects. */
struct case_of {
  const char *name;
  const struct records *r;
  int model;
  int minp;  /* 1: MINP, EFFECTS = yes */
  int exact;
};

/* Runs the case into line; a status. */
static compperm_status run_case(const struct case_of *c, char *line) {
  int depth = 0;
  const struct records *r = c->r;
  compperm_design *design = NULL;
  compperm_run *run = NULL;
  compperm_status s = compperm_model_fact(c->model, COMPPERM_FACT_DEPTH, &depth);
  if (s == COMPPERM_OK) s = compperm_design_create(&design);
  if (s != COMPPERM_OK) return s;
  s = compperm_design_records(design, r->n, r->cat, r->ncat, r->grp, r->ngrp,
                              depth >= 3 ? r->sub : NULL, r->nsub,
                              depth >= 2 ? r->unit : NULL, r->nunit, 0);
  if (s == COMPPERM_OK) s = compperm_run_create(design, &run);
  if (s != COMPPERM_OK) fprintf(stderr, "%s: %s\n", c->name, compperm_design_message(design));
  compperm_design_free(design);
  if (s != COMPPERM_OK) return s;
  strcpy(line, c->name);
  if ((s = compperm_run_set(run, COMPPERM_PARAM_NULL, c->model)) != COMPPERM_OK ||
      (s = compperm_run_set(run, COMPPERM_PARAM_SEED, 7)) != COMPPERM_OK ||
      (c->exact && (s = compperm_run_set(run, COMPPERM_PARAM_EXACT, 1)) != COMPPERM_OK) ||
      (c->minp && (s = compperm_run_set(run, COMPPERM_PARAM_MINP, 1)) != COMPPERM_OK) ||
      (c->minp && (s = compperm_run_set(run, COMPPERM_PARAM_EFFECTS, 1)) != COMPPERM_OK) ||
      (s = compperm_run_run(run)) != COMPPERM_OK) {
  } else if (!c->minp) {
    if ((s = append_answer(line, "V", run, COMPPERM_ANSWER_V)) == COMPPERM_OK &&
        (s = append_answer(line, "T", run, COMPPERM_ANSWER_T)) == COMPPERM_OK)
      s = append_answer(line, "count", run, COMPPERM_ANSWER_COUNTS);
  } else {
    if ((s = append_answer(line, "p", run, COMPPERM_ANSWER_PVALUES)) == COMPPERM_OK &&
        (s = append_answer(line, "adjusted", run, COMPPERM_ANSWER_MINP)) == COMPPERM_OK &&
        (s = append_answer(line, "mean", run, COMPPERM_ANSWER_MEAN)) == COMPPERM_OK &&
        (s = append_answer(line, "sd", run, COMPPERM_ANSWER_SD)) == COMPPERM_OK)
      s = append_answer(line, "z", run, COMPPERM_ANSWER_Z);
  }
  if (s != COMPPERM_OK)
    fprintf(stderr, "%s: %s: %s\n", c->name, compperm_status_text(s), compperm_run_message(run));
  compperm_run_free(run);
  return s;
}

int main(int argc, char **argv) {
  int models = 0, failures = 0, across = 0;
  static char line[LINE], want[LINE], names[8][32];
  struct case_of cases[9];
  int ncase = 0;
  if (argc != 3) {
    fprintf(stderr, "usage: pitfall CODES EXPECTED\n");
    return 2;
  }
  if (!read_codes(argv[1], &all)) {
    fprintf(stderr, "pitfall: cannot read the codes of %s\n", argv[1]);
    return 2;
  }
  /* Habitats 1, 2 and sites 1, 2: traps T1..T8 of two habitats. */
  part.n = 0;
  for (int i = 0; i < all.n; ++i)
    if (all.grp[i] <= 2 && all.sub[i] <= 2) {
      part.cat[part.n] = all.cat[i];
      part.grp[part.n] = all.grp[i];
      part.sub[part.n] = all.sub[i];
      part.unit[part.n] = all.unit[i];
      ++part.n;
    }
  sizes(&part);
  if (compperm_table_length(COMPPERM_TABLE_MODELS, &models) != COMPPERM_OK ||
      compperm_table_find(COMPPERM_TABLE_MODELS, "across", &across) != COMPPERM_OK ||
      models > 4)
    return 2;
  for (int model = 0; model < models; ++model) {
    const char *name = NULL;
    compperm_table_name(COMPPERM_TABLE_MODELS, model, &name);
    snprintf(names[2 * model], 32, "%s", name);
    snprintf(names[2 * model + 1], 32, "%s/minp", name);
    cases[ncase++] = (struct case_of){names[2 * model], &all, model, 0, 0};
    cases[ncase++] = (struct case_of){names[2 * model + 1], &all, model, 1, 0};
  }
  cases[ncase++] = (struct case_of){"across/exact", &part, across, 1, 1};
  for (int k = 0; k < ncase; ++k) {
    line[0] = '\0';
    if (run_case(&cases[k], line) != COMPPERM_OK) {
      ++failures;
      continue;
    }
    printf("%s\n", line);
    expected_line(argv[2], cases[k].name, want);
    if (strcmp(line, want) != 0) {
      fprintf(stderr, "%s differs from comptest():\n  want %s\n  got  %s\n", cases[k].name,
              want[0] ? want : "(no line)", line);
      ++failures;
    }
  }
  if (failures == 0) printf("pitfall: every case as comptest()\n");
  return failures == 0 ? 0 : 1;
}
