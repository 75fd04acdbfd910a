/*
 * compperm_run.h: the whole run of a composition test for native callers,
 * the one R's comptest() runs: a design, a run's parameters, its
 * permutations, and every answer the engine gives R, bit for bit the same.
 *
 * Handles. A caller creates a design (compperm_design_create), builds it
 * once from records, from the units' cells or from a table of counts as
 * it holds it (a compressed sparse or a dense matrix), creates any
 * number of runs on it (compperm_run_create), sets each run's parameters,
 * runs it and reads its answers, and frees every handle it created. A
 * run holds its design: the design may be freed before its runs, and goes
 * when the last of them does.
 *
 * Statuses. Every function but the four that return text
 * (compperm_status_text, compperm_version and the two messages) returns a
 * compperm_status: COMPPERM_OK, or what went wrong. compperm_status_text
 * gives every status's fixed name ("ok", "interrupted", "bad_seed", ...);
 * compperm_design_message and compperm_run_message give the words of the
 * handle's last refusal, naming the argument or parameter and its first bad
 * value ("" after a call that succeeded). No call aborts, throws or leaves
 * storage behind: a refusal or a failed allocation is a status.
 *
 * Parameters. A run's parameters are set one at a time by their enumerated
 * name (compperm_run_set, values as int64_t); compperm_param_bounds gives
 * the values each admits, and the defaults are comptest()'s (the seed's
 * default is 0). The engine's published tables -- the null models and
 * what each needs, the methods, the forms of a design, the parameters'
 * names -- and its constants (the tie margin, the seed limit, ...) are
 * queried the same way (compperm_table_*, compperm_model_*,
 * compperm_constant), so a front end asks instead of repeating them. The
 * index of a null model or method is its place in its table: look it up by
 * name (compperm_table_find).
 *
 * Threads. No state is shared between handles and none is process-wide:
 * any number of runs may run at once in any threads, several on one design,
 * and one seed gives the same answers in every thread. One handle must not
 * be used by two threads at once, and a design must be built before it is
 * shared.
 *
 * Seeds and answers. A run's permutation k is drawn from a stream of its
 * own, fixed by the seed and k (and the group, for the nested null models):
 * the same seed, parameters and design give the same answers as
 * comptest(seed =) in R, whichever range or thread runs each permutation.
 * Ranges (parameters first and count) of one run add up (counts, limbs) or
 * join (rows) to the whole run, so a run can be spread over processes.
 *
 * Interrupts and progress. compperm_run_set_callback installs a function
 * the run calls with the permutations done so far and the range's total:
 * once at the start, then at least every 0.2 s or so of work (every 0.1 s
 * where the engine can ask that often), and once at the end. A nonzero
 * return from any call but the last stops the run: it returns
 * COMPPERM_INTERRUPTED with every working allocation released and no
 * answers, and the run can be run again. The callback runs in the run's
 * own thread and must return (no longjmp, no exception).
 *
 * A complete example: a design from cells, a run, the T1 p-value printed,
 * errors handled (tests/consumer extracts it from this header, compiles
 * it against the installed library and runs it).
 *
 * BEGIN EXAMPLE
#include <stdio.h>

#include <compperm_run.h>

// The status's name and the handle's words, on stderr; 1 for main.
static int failed(compperm_status s, const char *words) {
  fprintf(stderr, "compperm: %s: %s\n", compperm_status_text(s), words);
  return 1;
}

int main(void) {
  // Eight units (traps) of two groups (habitats), three categories: the
  // non-zero cells (unit, category, count) sorted by unit, then category.
  const int unit[] = {1, 1, 2, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 6, 7, 8, 8};
  const int cat[] = {1, 2, 1, 2, 3, 1, 3, 1, 2, 2, 3, 1, 2, 3, 3, 2, 3};
  const double count[] = {9, 2, 7, 1, 1, 8, 2, 6, 3,
                          4, 6, 1, 5, 3, 9, 2, 7};
  const int unit_grp[] = {1, 1, 1, 1, 2, 2, 2, 2};
  compperm_design *design = NULL;
  compperm_run *run = NULL;
  int across = 0;
  double p[3 + 3];  // one p-value per category, then T1, T2, T3

  compperm_status s = compperm_design_create(&design);
  if (s != COMPPERM_OK) return failed(s, "no storage for a design");
  s = compperm_design_cells(design, 17, unit, cat, count, 3, 8, unit_grp, 2,
                            NULL, 0);
  if (s != COMPPERM_OK) {
    failed(s, compperm_design_message(design));
    compperm_design_free(design);
    return 1;
  }
  s = compperm_table_find(COMPPERM_TABLE_MODELS, "across", &across);
  if (s == COMPPERM_OK) s = compperm_run_create(design, &run);
  compperm_design_free(design);  // the run holds it now
  if (s != COMPPERM_OK) return failed(s, "no run");
  if ((s = compperm_run_set(run, COMPPERM_PARAM_NULL, across)) != COMPPERM_OK ||
      (s = compperm_run_set(run, COMPPERM_PARAM_SEED, 7)) != COMPPERM_OK ||
      (s = compperm_run_set(run, COMPPERM_PARAM_NPERM, 999)) != COMPPERM_OK ||
      (s = compperm_run_run(run)) != COMPPERM_OK ||
      (s = compperm_run_answer(run, COMPPERM_ANSWER_PVALUES, p, 6)) !=
          COMPPERM_OK) {
    failed(s, compperm_run_message(run));
    compperm_run_free(run);
    return 1;
  }
  double enumerated = 0, nperm = 0;
  compperm_run_info(run, COMPPERM_INFO_ENUMERATE, &enumerated);
  compperm_run_info(run, COMPPERM_INFO_NPERM, &nperm);
  printf("T1 p-value %.4f (%s %.0f %s)\n", p[3],
         enumerated ? "all" : "over", nperm,
         enumerated ? "arrangements" : "permutations");
  compperm_run_free(run);
  return 0;
}
 * END EXAMPLE
 *
 * Layouts. Arrays of doubles; a matrix is stored by columns (R's layout):
 * entry (i, j), both from 0, of an n-row matrix at i + n j. NaN stands for
 * R's NA: an undefined statistic, its count and its p-value.
 */
#ifndef COMPPERM_RUN_H
#define COMPPERM_RUN_H

#include <stdint.h>

#ifndef COMPPERM_API
#if defined(_WIN32)
#define COMPPERM_API __declspec(dllexport)
#else
#define COMPPERM_API __attribute__((visibility("default")))
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The enumerations are ints: a caller may pass any int where one is asked
   for (a number that names nothing is refused with a status). C++ sees them
   with int as their fixed type, so that such a number is a valid value. */
#ifdef __cplusplus
#define COMPPERM_ENUM(name) enum name : int
#else
#define COMPPERM_ENUM(name) enum name
#endif

/* The version of this header; compperm_version gives the library's. */
#define COMPPERM_VERSION_MAJOR 0
#define COMPPERM_VERSION_MINOR 1
#define COMPPERM_VERSION_PATCH 0
#define COMPPERM_VERSION_STRING "0.1.0"

/* ---- statuses ---------------------------------------------------------- */
/* The first fifteen are the engine's own and keep its order. */
typedef COMPPERM_ENUM(compperm_status) {
  COMPPERM_OK = 0,
  COMPPERM_INTERRUPTED,          /* the callback asked to stop */
  COMPPERM_NO_STORAGE,           /* working storage could not be obtained */
  COMPPERM_BAD_SEED,             /* seed outside -2^53..2^53 */
  COMPPERM_BAD_NPERM,            /* nperm outside 1..2^31 - 1 */
  COMPPERM_BAD_RANGE,            /* first or count outside the run */
  COMPPERM_SINGLE_GROUP,         /* fewer than two groups hold records */
  COMPPERM_SINGLE_CATEGORY,      /* fewer than two categories hold records */
  COMPPERM_MISSING_LEVELS,       /* the design lacks the null model's levels */
  COMPPERM_METHOD_NOT_SERVED,    /* the method does not serve the null model */
  COMPPERM_RECORDS_TOO_MANY,     /* single records beyond 32-bit codes */
  COMPPERM_EXACT_BY_TABLES,      /* exact = yes with the tables method */
  COMPPERM_TOO_MANY_ARRANGEMENTS,/* exact = yes beyond exact_max */
  COMPPERM_EFFECTS_UNAVAILABLE,  /* effects = yes that cannot be formed */
  COMPPERM_BEYOND_MEMORY,        /* storage beyond the bytes available */
  COMPPERM_BAD_DESIGN,           /* a design its check refuses */
  COMPPERM_BAD_PARAMETER,        /* an unknown name, a value out of bounds */
  COMPPERM_BAD_ARGUMENT,         /* a null handle or pointer, a short array */
  COMPPERM_BAD_STATE,            /* a call out of order */
  COMPPERM_NOT_AVAILABLE,        /* an answer this run does not give */
  COMPPERM_INTERNAL              /* a fault of the library itself */
} compperm_status;

/* The fixed name of a status ("ok", "interrupted", ...; "unknown" for a
   number that is none). */
COMPPERM_API const char *compperm_status_text(compperm_status status);

/* The library's version, "major.minor.patch", and as the number
   10000 major + 100 minor + patch. */
COMPPERM_API const char *compperm_version(void);
COMPPERM_API compperm_status compperm_version_number(int *number);

/* ---- the published tables ------------------------------------------------ */
/* The engine's tables, entries indexed from 0: the null models, the
   methods, the forms of a design (records, cells) and the run's
   parameters (their names). */
typedef COMPPERM_ENUM(compperm_table) {
  COMPPERM_TABLE_MODELS = 0,
  COMPPERM_TABLE_METHODS,
  COMPPERM_TABLE_FORMS,
  COMPPERM_TABLE_PARAMS
} compperm_table;

/* *n = the number of entries of the table. */
COMPPERM_API compperm_status compperm_table_length(compperm_table table,
                                                   int *n);
/* *name = the name of entry `index` (static text). */
COMPPERM_API compperm_status compperm_table_name(compperm_table table,
                                                 int index, const char **name);
/* *index = the entry named `name`; COMPPERM_BAD_PARAMETER when none is. */
COMPPERM_API compperm_status compperm_table_find(compperm_table table,
                                                 const char *name, int *index);

/* What the engine knows of a null model (ints): the levels of its design
   (1 groups; 2 groups and units; 3 groups, subgroups and units); whether
   its statistics pool the groups; whether a permutation deals whole units
   (else single records' categories); whether its effects have exact
   moments (between, within). */
typedef COMPPERM_ENUM(compperm_fact) {
  COMPPERM_FACT_DEPTH = 0,
  COMPPERM_FACT_POOLED,
  COMPPERM_FACT_DEALS_UNITS,
  COMPPERM_FACT_EXACT_MOMENTS
} compperm_fact;

COMPPERM_API compperm_status compperm_model_fact(int model, compperm_fact fact,
                                                 int *value);
/* *level = the level whose shares the effects describe ("group", "unit" or
   "subgroup"). */
COMPPERM_API compperm_status compperm_model_level(int model,
                                                  const char **level);
/* *forms = the forms (bit i: form i of COMPPERM_TABLE_FORMS) `method` runs
   the null model from; 0 where it does not serve it. */
COMPPERM_API compperm_status compperm_model_forms(int model, int method,
                                                  int *forms);

/* The engine's constants: the tie margin (a permuted value x reaches the
   observed o when x >= o - margin |o|); the largest magnitude of a seed
   and of a permutation number (2^53); the most records the records
   method shuffles one by one; the most levels of a variable; the most
   levels x categories of the effects; the largest total of a count
   design. */
typedef COMPPERM_ENUM(compperm_const) {
  COMPPERM_CONST_TIE_MARGIN = 0,
  COMPPERM_CONST_SEED_LIMIT,
  COMPPERM_CONST_RECORDS_LIMIT,
  COMPPERM_CONST_MAX_LEVELS,
  COMPPERM_CONST_EFFECTS_CAP,
  COMPPERM_CONST_COUNT_LIMIT
} compperm_const;

COMPPERM_API compperm_status compperm_constant(compperm_const what,
                                               double *value);

/* ---- designs --------------------------------------------------------------- */
typedef struct compperm_design compperm_design;

/* *design = a new, empty design (null and COMPPERM_NO_STORAGE when it
   cannot be obtained). */
COMPPERM_API compperm_status compperm_design_create(compperm_design **design);

/* Builds the design, once, from nrec >= 1 records: record r has category
   cat[r] in 1..ncat, group grp[r] in 1..ngrp and, where the design has
   those levels (pointers not null), unit unit[r] in 1..nunit and subgroup
   sub[r] in 1..nsub (subgroups need units). With nested 0 the unit and
   subgroup codes are labels: a label under two groups names two units (or
   subgroups), numbered as R numbers them, and categories and groups that
   no record carries are dropped. With nested 1 every code is taken as
   passed, and a unit (subgroup) whose records name two groups or
   subgroups is refused. A design without units has one unit per group.
   The codes are read during the call only. COMPPERM_BAD_DESIGN (the
   message names the first fault: its array, element and value) or
   COMPPERM_NO_STORAGE leave the design empty, to be built again;
   COMPPERM_BAD_STATE for a design built already. */
COMPPERM_API compperm_status compperm_design_records(
    compperm_design *design, int64_t nrec, const int *cat, int ncat,
    const int *grp, int ngrp, const int *sub, int nsub, const int *unit,
    int nunit, int nested);

/* Builds the design, once, from the units' counts: cell q = 0..ncell-1 is
   (cell_unit[q] in 1..nunit, cell_cat[q] in 1..ncat, cell_count[q] a whole
   number >= 1), sorted by unit, then category, no cell twice, the counts
   summing below 2^53; unit v has group unit_grp[v - 1] in 1..ngrp and,
   where unit_sub is not null, subgroup unit_sub[v - 1] in 1..nsub.
   Refusals as compperm_design_records. */
COMPPERM_API compperm_status compperm_design_cells(
    compperm_design *design, int ncell, const int *cell_unit,
    const int *cell_cat, const double *cell_count, int ncat, int nunit,
    const int *unit_grp, int ngrp, const int *unit_sub, int nsub);

/* The layouts of a table of counts (compperm_design_table). */
typedef COMPPERM_ENUM(compperm_layout) {
  COMPPERM_LAYOUT_BY_COLUMN = 0, /* compressed by column (CSC) */
  COMPPERM_LAYOUT_BY_ROW,        /* compressed by row (CSR) */
  COMPPERM_LAYOUT_ENTRIES,       /* (row, column, count) triplets (COO) */
  COMPPERM_LAYOUT_DENSE          /* every cell, column after column */
} compperm_layout;

/* Builds the design, once, from a table of counts as the caller holds it:
   nrow >= 1 rows (units, or rows left out), ncol columns (categories), and
   nx entries of counts x[0..nx-1] (doubles), placed by the layout:
     BY_COLUMN  ptr[0..ncol] (ptr[0] = 0, never decreasing, ptr[ncol] = nx)
                and row[0..nx-1]: column c holds entries ptr[c] ..
                ptr[c + 1] - 1, in rows row[..] (from 0, in any order);
     BY_ROW     ptr[0..nrow] and col[0..nx-1] alike, by row;
     ENTRIES    row[q] and col[q] (from 0) of every entry q, in any order;
     DENSE      nx = nrow x ncol counts, column after column.
   The arrays a layout does not use may be null. Pointers and indices are
   32-bit ints, as a compressed matrix of fewer than 2^31 entries holds
   them (a caller holding 64-bit indices converts them: a sparse table
   holds at most 2^31 - 1 entries). row_unit[r] is the unit of row r, in
   1..nunit with each unit in one row, or 0 for a row the design leaves
   out; unit v has group unit_grp[v - 1] in 1..ngrp and, where unit_sub is
   not null, subgroup unit_sub[v - 1] in 1..nsub. The engine orders the
   entries by unit, then column, adds up the entries of one cell and drops
   cells of 0; the categories are the columns holding records (kept_cat:
   column numbers from 1), groups, subgroups and units are numbered as
   passed. Counts are whole numbers from 0 to below 2^53, totalling below
   2^53: with by_entry 0, those of the cells of the rows kept, the first
   fault named by its row and column (in the order column after column);
   with by_entry 1, every entry as listed, named by its entry q. A unit
   whose counts are all 0 is refused. Every size, pointer and index is
   checked before an entry is read through it; the message of a
   COMPPERM_BAD_DESIGN names the first fault (its array, element and
   value). Refusals otherwise as compperm_design_records. */
COMPPERM_API compperm_status compperm_design_table(
    compperm_design *design, compperm_layout layout, int nrow, int ncol,
    int64_t nx, const int *ptr, const int *row, const int *col,
    const double *x, const int *row_unit, int nunit, const int *unit_grp,
    int ngrp, const int *unit_sub, int nsub, int by_entry);

/* The sizes of a built design, after numbering: records, categories,
   groups, subgroups (0 without), units (the groups for a design without
   units), non-zero cells; whether it came with units, with subgroups. */
typedef COMPPERM_ENUM(compperm_size) {
  COMPPERM_SIZE_RECORDS = 0,
  COMPPERM_SIZE_CATEGORIES,
  COMPPERM_SIZE_GROUPS,
  COMPPERM_SIZE_SUBGROUPS,
  COMPPERM_SIZE_UNITS,
  COMPPERM_SIZE_CELLS,
  COMPPERM_SIZE_HAS_UNITS,
  COMPPERM_SIZE_HAS_SUBGROUPS
} compperm_size;

COMPPERM_API compperm_status compperm_design_size(
    const compperm_design *design, compperm_size what, int64_t *value);

/* The design's numbering, for the caller's names: the codes, as passed, of
   categories 1..ncat and groups 1..ngrp kept; per unit its group, subgroup
   and label (its code as passed); per subgroup its group and label. Into
   out[0..n-1], n the level's size (categories, groups, units or
   subgroups), len >= n; COMPPERM_NOT_AVAILABLE for subgroups' codes of a
   design without subgroups. */
typedef COMPPERM_ENUM(compperm_codes) {
  COMPPERM_CODES_KEPT_CAT = 0,
  COMPPERM_CODES_KEPT_GRP,
  COMPPERM_CODES_UNIT_GRP,
  COMPPERM_CODES_UNIT_SUB,
  COMPPERM_CODES_UNIT_LABEL,
  COMPPERM_CODES_SUB_GRP,
  COMPPERM_CODES_SUB_LABEL
} compperm_codes;

COMPPERM_API compperm_status compperm_design_codes(
    const compperm_design *design, compperm_codes what, int *out,
    int64_t len);

/* The words of the design's last refusal ("" after a success; a fixed text
   for a null design). */
COMPPERM_API const char *compperm_design_message(
    const compperm_design *design);

/* Gives the caller's hold on the design back (null accepted); the runs
   created on it keep it until they are freed. */
COMPPERM_API compperm_status compperm_design_free(compperm_design *design);

/* ---- runs -------------------------------------------------------------------- */
typedef struct compperm_run compperm_run;

/* *run = a new run of the built design with the default parameters (it
   holds the design until freed). COMPPERM_BAD_STATE for a design not
   built. */
COMPPERM_API compperm_status compperm_run_create(compperm_design *design,
                                                 compperm_run **run);

/* The parameters of a run (names in COMPPERM_TABLE_PARAMS), their default
   in brackets. COMPPERM_AUTO: the engine decides.
     NULL       the null model's index in COMPPERM_TABLE_MODELS [0, between]
     METHOD     a method's index, or COMPPERM_AUTO [auto]
     SEED       a whole number in -2^53..2^53 [0]
     NPERM      the permutations of a Monte Carlo run, 1..2^31 - 1 [999]
     EXACT      enumerate every arrangement: COMPPERM_AUTO (when there are
                at most max(nperm, 10^4), and the method is not set to
                tables), 1 (up to EXACT_MAX, refused beyond), 0 [auto]
     EXACT_MAX  the most arrangements EXACT = 1 enumerates [10^6]
     EFFECTS    the shares of each level: COMPPERM_AUTO (wherever levels x
                categories are at most 10^6, every null model), 1, 0
     KEEP_ROWS  1: keep every permutation's V (answer ROWS), and count from
                the kept rows as comptest(keep = TRUE) does [0]
     MINP       1: the step-down min-P adjusted p-values (answer MINP), from
                kept rows, as comptest(adjust = "minP") [0]
     FIRST      the first permutation of the range run [1]
     COUNT      the permutations of the range, or -1: to the end of the run
                [-1]
     AVAILABLE  the bytes of memory the run may use, or -1: unknown [-1]
   Setting a parameter drops the run's plan and answers. A value out of
   bounds is refused (COMPPERM_BAD_SEED, COMPPERM_BAD_NPERM,
   COMPPERM_BAD_RANGE for those parameters, COMPPERM_BAD_PARAMETER for the
   others) and the parameter keeps its value. */
typedef COMPPERM_ENUM(compperm_param) {
  COMPPERM_PARAM_NULL = 0,
  COMPPERM_PARAM_METHOD,
  COMPPERM_PARAM_SEED,
  COMPPERM_PARAM_NPERM,
  COMPPERM_PARAM_EXACT,
  COMPPERM_PARAM_EXACT_MAX,
  COMPPERM_PARAM_EFFECTS,
  COMPPERM_PARAM_KEEP_ROWS,
  COMPPERM_PARAM_MINP,
  COMPPERM_PARAM_FIRST,
  COMPPERM_PARAM_COUNT,
  COMPPERM_PARAM_AVAILABLE
} compperm_param;

#define COMPPERM_AUTO (-1)

/* *lower, *upper = the values the parameter admits (both ends included). */
COMPPERM_API compperm_status compperm_param_bounds(compperm_param param,
                                                   int64_t *lower,
                                                   int64_t *upper);
COMPPERM_API compperm_status compperm_run_set(compperm_run *run,
                                              compperm_param param,
                                              int64_t value);
COMPPERM_API compperm_status compperm_run_get(const compperm_run *run,
                                              compperm_param param,
                                              int64_t *value);

/* The stop-and-progress callback: done permutations of total; nonzero to
   stop. fn null removes it. */
typedef int (*compperm_callback)(void *user, int64_t done, int64_t total);
COMPPERM_API compperm_status compperm_run_set_callback(compperm_run *run,
                                                       compperm_callback fn,
                                                       void *user);

/* The plan: checks the parameters against the design, decides the method,
   enumeration, effects and storage, and measures the observed values (the
   engine's refusals: their status and words). Done by compperm_run_run
   when not done since the last change of parameters. */
COMPPERM_API compperm_status compperm_run_plan(compperm_run *run);

/* Runs permutations first..first + count - 1 of the planned run (the whole
   run by default), calling the callback, and forms the answers. */
COMPPERM_API compperm_status compperm_run_run(compperm_run *run);

/* The plan's facts (after the plan): the method's index; 1 for a complete
   enumeration; the number of arrangements (infinity beyond 2^53, NaN where
   not weighed); the permutations of the run (the arrangements when
   enumerating); the estimated cost of one permutation in ns; the effects
   (0 none, 1 exact moments, 2 over the permutations, in the counting
   pass); their levels; the bytes of one call of the whole run, the bytes
   per permutation of a call, its largest block in slots and the permuted
   rows it keeps; the categories. After the run: the first permutation and the count of the
   range run. */
typedef COMPPERM_ENUM(compperm_info) {
  COMPPERM_INFO_METHOD = 0,
  COMPPERM_INFO_ENUMERATE,
  COMPPERM_INFO_ARRANGEMENTS,
  COMPPERM_INFO_NPERM,
  COMPPERM_INFO_COST_NS,
  COMPPERM_INFO_EFFECTS,
  COMPPERM_INFO_EFFECT_LEVELS,
  COMPPERM_INFO_BYTES,
  COMPPERM_INFO_BYTES_PER_PERM,
  COMPPERM_INFO_BLOCK,
  COMPPERM_INFO_KEPT,
  COMPPERM_INFO_CATEGORIES,
  COMPPERM_INFO_FIRST,
  COMPPERM_INFO_COUNT
} compperm_info;

COMPPERM_API compperm_status compperm_run_info(const compperm_run *run,
                                               compperm_info what,
                                               double *value);
/* *text = what the largest block holds (valid while the plan stands). */
COMPPERM_API compperm_status compperm_run_block_what(const compperm_run *run,
                                                     const char **text);

/* The answers (m categories, L effect levels, c the range's count):
     V, F      the observed V and the frequencies the statistics take (m;
               after the plan)
     T         T1, T2, T3 observed (3; after the plan)
     COUNTS    the permutations reaching the observed values: categories,
               then T1, T2, T3 (m + 3; NaN where the observed value is)
     PVALUES   (count + 1) / (nperm + 1), or count / nperm when
               enumerating (m + 3; the whole run only)
     ROWS      the permuted V, c x m (KEEP_ROWS, or MINP, which keeps them)
     SHARE     the observed shares of each level, L x m
     MEAN, SD, Z   their moments under the null model (L x m): exact
               (between, within; after the plan) or over the run's
               permutations (the whole run only); z NaN where sd is 0
     LIMBS     the sums S1, S2 of the effects pass over the range as four
               32-bit limbs each, least significant first (8 L m), which
               ranges add up
     MINP      the min-P adjusted p-values (m; MINP, the whole run only)
   COMPPERM_NOT_AVAILABLE where the run gives no such answer,
   COMPPERM_BAD_STATE before the plan or run it needs. */
typedef COMPPERM_ENUM(compperm_answer) {
  COMPPERM_ANSWER_V = 0,
  COMPPERM_ANSWER_F,
  COMPPERM_ANSWER_T,
  COMPPERM_ANSWER_COUNTS,
  COMPPERM_ANSWER_PVALUES,
  COMPPERM_ANSWER_ROWS,
  COMPPERM_ANSWER_SHARE,
  COMPPERM_ANSWER_MEAN,
  COMPPERM_ANSWER_SD,
  COMPPERM_ANSWER_Z,
  COMPPERM_ANSWER_LIMBS,
  COMPPERM_ANSWER_MINP
} compperm_answer;

/* *n = the length of the answer. */
COMPPERM_API compperm_status compperm_run_answer_length(
    const compperm_run *run, compperm_answer what, int64_t *n);
/* The answer into out[0..n-1], len >= n (COMPPERM_BAD_ARGUMENT if less). */
COMPPERM_API compperm_status compperm_run_answer(const compperm_run *run,
                                                 compperm_answer what,
                                                 double *out, int64_t len);

/* The words of the run's last refusal ("" after a success; a fixed text for
   a null run). */
COMPPERM_API const char *compperm_run_message(const compperm_run *run);

/* Frees the run and its answers, and its hold on the design (null
   accepted). */
COMPPERM_API compperm_status compperm_run_free(compperm_run *run);

#undef COMPPERM_ENUM

#ifdef __cplusplus
}
#endif

#endif /* COMPPERM_RUN_H */
