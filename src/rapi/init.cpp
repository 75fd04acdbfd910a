// What R learns when it loads the library: the host entry points for .C,
// with the number and the types of their arguments; the routines only R
// calls, for .Call (call_routines.h); and the toolkit for other packages'
// native code, as C-callables.
//
// Registration is what turns a wrong call into an R error. Given the types,
// .C refuses a double where an int belongs (instead of handing the engine an
// address it would read as integers) and a call with too many or too few
// arguments; with dynamic lookup off, .C and .Call find only what is
// registered here, so a toolkit function such as freevec, which takes the
// library's own vectors and not R's, cannot be reached through .C at all.
// The names stay those of the functions, so .C("testinter2", ...,
// PACKAGE = "compperm") resolves as it always has.
#include "compperm.h"
#include "compperm_run.h"

#include "rapi.h"

#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

namespace {

// The argument types of the host entry points, in order (compperm.h).
R_NativePrimitiveArgType vinter_args[] = {REALSXP, INTSXP, INTSXP, INTSXP,
                                          REALSXP};
// cat, ncat, grp, ngrp, nrec, npermut, res
R_NativePrimitiveArgType groups_args[] = {INTSXP, INTSXP, INTSXP, INTSXP,
                                          INTSXP, INTSXP, REALSXP};
// cat, ncat, grp, ngrp, unit, nunit, nrec, npermut, res
R_NativePrimitiveArgType units_args[] = {INTSXP, INTSXP, INTSXP, INTSXP,
                                         INTSXP, INTSXP, INTSXP, INTSXP,
                                         REALSXP};
// cat, ncat, grp, ngrp, sub, nsub, unit, nunit, nrec, npermut, res
R_NativePrimitiveArgType subgroups_args[] = {INTSXP, INTSXP, INTSXP, INTSXP,
                                             INTSXP, INTSXP, INTSXP, INTSXP,
                                             INTSXP, INTSXP, REALSXP};
// unit, cat, count, ncell, ncat, grp, ngrp, nunit, npermut, res
R_NativePrimitiveArgType unit_cells_args[] = {INTSXP, INTSXP, REALSXP, INTSXP,
                                              INTSXP, INTSXP, INTSXP, INTSXP,
                                              INTSXP, REALSXP};
// unit, cat, count, ncell, ncat, grp, ngrp, sub, nsub, nunit, npermut, res
R_NativePrimitiveArgType subgroup_cells_args[] = {
    INTSXP, INTSXP, REALSXP, INTSXP, INTSXP, INTSXP,
    INTSXP, INTSXP, INTSXP, INTSXP, INTSXP, REALSXP};
// npermut, rowwt, nrowwt, colwt, ncolwt, nclass, rowclass, nrowclass, data,
// nrow, ncol, res
R_NativePrimitiveArgType inertia_args[] = {INTSXP,  REALSXP, INTSXP, REALSXP,
                                           INTSXP,  INTSXP,  REALSXP, INTSXP,
                                           REALSXP, INTSXP,  INTSXP, REALSXP};

#define COMPPERM_C(name, types)                                    \
  {#name, reinterpret_cast<DL_FUNC>(&name),                        \
   static_cast<int>(sizeof(types) / sizeof(types[0])), types}

const R_CMethodDef c_methods[] = {
    COMPPERM_C(Vinter, vinter_args),
    COMPPERM_C(testinter1, groups_args),
    COMPPERM_C(testinter2, groups_args),
    COMPPERM_C(testacross1, units_args),
    COMPPERM_C(testacross2, units_args),
    COMPPERM_C(testwithin1, units_args),
    COMPPERM_C(testwithin2, units_args),
    COMPPERM_C(testacrosswithin1, subgroups_args),
    COMPPERM_C(testacrosswithin2, subgroups_args),
    COMPPERM_C(testinter, inertia_args),
    COMPPERM_C(testacrosscell1, unit_cells_args),
    COMPPERM_C(testacrosscell2, unit_cells_args),
    COMPPERM_C(testacrosswithincell1, subgroup_cells_args),
    COMPPERM_C(testacrosswithincell2, subgroup_cells_args),
    {nullptr, nullptr, 0, nullptr}};

#undef COMPPERM_C

// The .Call routines, one line each in call_routines.h.
const R_CallMethodDef call_methods[] = {
#define COMPPERM_CALL(name, nargs) \
  {#name, reinterpret_cast<DL_FUNC>(&name), nargs},
#include "call_routines.h"
#undef COMPPERM_CALL
    {nullptr, nullptr, 0}};

// Every function of the native interface (src/exports, declared in
// compperm.h and compperm_run.h), offered to other packages under its own
// name: R_GetCCallable("compperm", "vecalloc"). tools/check_exports.sh
// checks that these lines name exactly the exported functions.
struct callable {
  const char *name;
  DL_FUNC fn;
};
#define COMPPERM_CCALLABLE(name) {#name, reinterpret_cast<DL_FUNC>(&name)}
const callable callables[] = {
    COMPPERM_CCALLABLE(vecalloc),
    COMPPERM_CCALLABLE(vecintalloc),
    COMPPERM_CCALLABLE(taballoc),
    COMPPERM_CCALLABLE(tabintalloc),
    COMPPERM_CCALLABLE(freevec),
    COMPPERM_CCALLABLE(freeintvec),
    COMPPERM_CCALLABLE(freetab),
    COMPPERM_CCALLABLE(freeinttab),
    COMPPERM_CCALLABLE(initvec),
    COMPPERM_CCALLABLE(maxvec),
    COMPPERM_CCALLABLE(sqrvec),
    COMPPERM_CCALLABLE(varinter),
    COMPPERM_CCALLABLE(varinter2),
    COMPPERM_CCALLABLE(Vinter),
    COMPPERM_CCALLABLE(getpermutation),
    COMPPERM_CCALLABLE(trirapideint),
    COMPPERM_CCALLABLE(trirapideintswap),
    COMPPERM_CCALLABLE(unduplicint),
    COMPPERM_CCALLABLE(changeintlevels),
    COMPPERM_CCALLABLE(testwithin1),
    COMPPERM_CCALLABLE(testwithin2),
    COMPPERM_CCALLABLE(testacrosswithin1),
    COMPPERM_CCALLABLE(testacrosswithin2),
    COMPPERM_CCALLABLE(alea),
    COMPPERM_CCALLABLE(aleapermutvec),
    COMPPERM_CCALLABLE(aleapermutmat),
    COMPPERM_CCALLABLE(vecpermut),
    COMPPERM_CCALLABLE(matpermut),
    COMPPERM_CCALLABLE(inerbetween),
    COMPPERM_CCALLABLE(testinter1),
    COMPPERM_CCALLABLE(testinter2),
    COMPPERM_CCALLABLE(testacross1),
    COMPPERM_CCALLABLE(testacross2),
    COMPPERM_CCALLABLE(testacrosscell1),
    COMPPERM_CCALLABLE(testacrosscell2),
    COMPPERM_CCALLABLE(testacrosswithincell1),
    COMPPERM_CCALLABLE(testacrosswithincell2),
    COMPPERM_CCALLABLE(testinter),
    COMPPERM_CCALLABLE(trild),
    COMPPERM_CCALLABLE(trirap),
    COMPPERM_CCALLABLE(trildswap),
    COMPPERM_CCALLABLE(trildintswap),
    COMPPERM_CCALLABLE(prodmatABC),
    COMPPERM_CCALLABLE(prodmatAtAB),
    COMPPERM_CCALLABLE(prodmatAtBC),
    COMPPERM_CCALLABLE(prodmatAAtB),
    COMPPERM_CCALLABLE(prodmatAtBrandomC),
    COMPPERM_CCALLABLE(traceXtdLXq),
    COMPPERM_CCALLABLE(matcentrage),
    COMPPERM_CCALLABLE(matmodifcm),
    COMPPERM_CCALLABLE(matmodifcn),
    COMPPERM_CCALLABLE(matmodifcp),
    COMPPERM_CCALLABLE(matmodifcs),
    COMPPERM_CCALLABLE(matmodiffc),
    COMPPERM_CCALLABLE(DiagobgComp),
    COMPPERM_CCALLABLE(dtodelta),
    // The run API (compperm_run.h).
    COMPPERM_CCALLABLE(compperm_status_text),
    COMPPERM_CCALLABLE(compperm_version),
    COMPPERM_CCALLABLE(compperm_version_number),
    COMPPERM_CCALLABLE(compperm_table_length),
    COMPPERM_CCALLABLE(compperm_table_name),
    COMPPERM_CCALLABLE(compperm_table_find),
    COMPPERM_CCALLABLE(compperm_model_fact),
    COMPPERM_CCALLABLE(compperm_model_level),
    COMPPERM_CCALLABLE(compperm_model_forms),
    COMPPERM_CCALLABLE(compperm_constant),
    COMPPERM_CCALLABLE(compperm_design_create),
    COMPPERM_CCALLABLE(compperm_design_records),
    COMPPERM_CCALLABLE(compperm_design_cells),
    COMPPERM_CCALLABLE(compperm_design_table),
    COMPPERM_CCALLABLE(compperm_design_size),
    COMPPERM_CCALLABLE(compperm_design_codes),
    COMPPERM_CCALLABLE(compperm_design_message),
    COMPPERM_CCALLABLE(compperm_design_free),
    COMPPERM_CCALLABLE(compperm_run_create),
    COMPPERM_CCALLABLE(compperm_param_bounds),
    COMPPERM_CCALLABLE(compperm_run_set),
    COMPPERM_CCALLABLE(compperm_run_get),
    COMPPERM_CCALLABLE(compperm_run_set_callback),
    COMPPERM_CCALLABLE(compperm_run_plan),
    COMPPERM_CCALLABLE(compperm_run_run),
    COMPPERM_CCALLABLE(compperm_run_info),
    COMPPERM_CCALLABLE(compperm_run_block_what),
    COMPPERM_CCALLABLE(compperm_run_answer_length),
    COMPPERM_CCALLABLE(compperm_run_answer),
    COMPPERM_CCALLABLE(compperm_run_message),
    COMPPERM_CCALLABLE(compperm_run_free),
};
#undef COMPPERM_CCALLABLE

}  // namespace

// Called by R when it loads the library (the one name the R build exports
// beside those of src/exports).
extern "C" attribute_visible void R_init_compperm(DllInfo *dll) {
  R_registerRoutines(dll, c_methods, call_methods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  for (const callable &c : callables)
    R_RegisterCCallable("compperm", c.name, c.fn);
}
