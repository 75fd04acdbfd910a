// The routines registered for R's .Call: one line each,
//
//   COMPPERM_CALL(name, number of SEXP arguments)
//
// name being an extern "C" function SEXP name(SEXP, ...) of src/rapi/. This
// file has no include guard on purpose: rapi.h includes it to declare the
// routines (so that a definition whose argument count differs from its line
// here does not compile) and init.cpp includes it to build R's table.
// Add a routine by adding its line; keep them in alphabetical order.
COMPPERM_CALL(compperm_arrangements, 2)
COMPPERM_CALL(compperm_cells_counts, 5)
COMPPERM_CALL(compperm_cells_observed, 2)
COMPPERM_CALL(compperm_cells_rows, 5)
COMPPERM_CALL(compperm_cells_storage, 4)
COMPPERM_CALL(compperm_counts, 5)
COMPPERM_CALL(compperm_effects, 6)
COMPPERM_CALL(compperm_engine, 4)
COMPPERM_CALL(compperm_engine_facts, 0)
COMPPERM_CALL(compperm_exact_counts, 4)
COMPPERM_CALL(compperm_exact_rows, 4)
COMPPERM_CALL(compperm_hold_interrupts, 1)
COMPPERM_CALL(compperm_inertia, 8)
COMPPERM_CALL(compperm_kept_counts, 3)
COMPPERM_CALL(compperm_matrix_storage, 4)
COMPPERM_CALL(compperm_minp, 2)
COMPPERM_CALL(compperm_observed, 2)
COMPPERM_CALL(compperm_permutations, 5)
COMPPERM_CALL(compperm_random_tables, 5)
COMPPERM_CALL(compperm_rows, 5)
COMPPERM_CALL(compperm_storage, 4)
COMPPERM_CALL(compperm_tables_counts, 5)
COMPPERM_CALL(compperm_tables_observed, 2)
COMPPERM_CALL(compperm_tables_rows, 5)
COMPPERM_CALL(compperm_tables_sizes, 2)
COMPPERM_CALL(set_seed_text, 1)
