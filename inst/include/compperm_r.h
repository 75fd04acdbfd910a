/*
 * compperm_r.h: compperm's native interface for the compiled code of other
 * R packages.
 *
 * R loads every package's library privately, so another package cannot
 * link to compperm's functions; compperm offers them instead, each under
 * its own name, in R's table of C-callables when R loads it. The recipe:
 *
 *   DESCRIPTION  LinkingTo: compperm      (this header on the include path)
 *                Imports: compperm
 *   NAMESPACE    importFrom(compperm, profile_variance)   (any name will do)
 *
 * The import makes R load compperm before your package, so its table is
 * filled when your code first runs; with requireNamespace("compperm") in
 * your R code instead, call it before the first native call. Then fetch a
 * function with COMPPERM_CALLABLE(name), typed as compperm.h declares it:
 *
 *   #include <compperm_r.h>
 *   vec v = NULL;
 *   COMPPERM_CALLABLE(vecalloc)(&v, 10);
 *
 * Every name of compperm.h and of compperm_run.h (the run API) is offered,
 * the host entry points included.
 * R_GetCCallable looks the name up in an R environment at each call (and
 * stops with an R error when compperm is not loaded): where a function is
 * called often, keep the address it returns in a static variable. Never
 * call the declarations of compperm.h directly: your library would refer to
 * symbols that R does not make visible to it.
 *
 * In C++ the macro takes the type with decltype, from the global name, so
 *   const auto vecalloc = COMPPERM_CALLABLE(vecalloc);
 * is fine. In C it uses __typeof__ (GCC and Clang, the compilers R uses) of
 * the name as seen where it is used: a variable initialised with
 * COMPPERM_CALLABLE(f) must not itself be named f.
 */
#ifndef COMPPERM_R_H
#define COMPPERM_R_H

#include <R_ext/Rdynload.h>

#include "compperm.h"
#include "compperm_run.h"

#ifdef __cplusplus
#define COMPPERM_CALLABLE(name) \
  (reinterpret_cast<decltype(&::name)>(R_GetCCallable("compperm", #name)))
#else
#define COMPPERM_CALLABLE(name) \
  ((__typeof__(&name))R_GetCCallable("compperm", #name))
#endif

#endif /* COMPPERM_R_H */
