# What the package sets up when it loads: the engine's published tables
# (the null models and the numbers of its rules, src/rapi/facts.cpp) read
# once into the namespace, before it is sealed, and R's table of the null
# models built from them (null-models.R).
.onLoad <- function(libname, pkgname) {
  ns <- topenv()
  facts <- .Call(C_compperm_engine_facts)
  assign("engine_facts", facts, envir = ns)
  assign("null_models", build_null_models(facts), envir = ns)
}
