// The runs of a design (R-free): the observed values of a design, and the
// counts or rows of any range of permutations first..first+count-1 of a
// run, drawn by Fisher-Yates from the counter-based streams of the run's
// key (random/permuter.h), so that a range gives the same result in
// whichever call computes it.
//
// A run takes the one design of a run (design.h, tallied_design) and a
// method: across and acrosswithin deal the units of its cells, between
// and within by records deal its canonical records, and the tables
// method draws the tables of its cells (stats/tables.h). Below them, the
// runs of each form (records, cells) that these dispatch to.
#ifndef COMPPERM_ENGINE_ENGINE_H
#define COMPPERM_ENGINE_ENGINE_H

#include <cstdint>

#include "design.h"
#include "models.h"
#include "../random/permuter.h"
#include "../stats/design.h"
#include "../stats/level_moments.h"
#include "../stats/unit_cells.h"
#include "../storage/sizes.h"

namespace compperm {
namespace engine {

// Whether the design has the levels the null model permutes by (units for
// across and within, subgroups and units for acrosswithin).
bool has_levels(null_model null, const design &d);

// Whether the null model's counts pool the groups before counting (the
// nested designs), keeping every permutation's pooled values meanwhile.
bool pooled(null_model null);

// How a run ended.
enum class outcome { done, no_storage, stopped };

// --- the runs of a tallied design ---------------------------------------------

// The observed V, f and T (as observed below) of d as method m measures
// them: every method alike, to the bit. The tables method forms its
// tables, as long as a permutation, asking poll (may be null). d must be
// ok(), with the null's levels (tallied_design::has_levels), and m serve
// the null model (serves, models.h); no_storage otherwise.
outcome observed(null_model null, method m, const tallied_design &d, double *V,
                 double *f, double *T, stop_poll *poll = nullptr);

// The counts (ncat + 3 into res) and the rows (count x ncat into res by
// columns; rows is working storage of (count + 1) * ncat reals, unused by
// the tables method) of permutations first..first+count-1 of the run with
// key `key`, count >= 1, as counts and rows below. A first call for
// between or within by records forms d's canonical records
// (tallied_design::records), which stay with d. Under across and
// acrosswithin by records, moments (may be null; levels the groups or the
// subgroups) is fed by the same tables: the effects in the counting pass
// (stats/level_moments.h), left for the caller to finish(); the other
// models and the tables method leave it untouched.
outcome counts(null_model null, method m, const tallied_design &d,
               std::uint64_t key, std::uint64_t first, int count,
               stop_poll *poll, double *res, level_moments *moments = nullptr);
outcome rows(null_model null, method m, const tallied_design &d,
             std::uint64_t key, std::uint64_t first, int count,
             stop_poll *poll, double *rows, double *res,
             level_moments *moments = nullptr);

// The records method's counts and rows from the permutations `src` gives
// (an enumeration: arrangements.h).
outcome counts(null_model null, const tallied_design &d, permuter &src,
               int count, stop_poll *poll, double *res,
               level_moments *moments = nullptr);
outcome rows(null_model null, const tallied_design &d, permuter &src,
             int count, stop_poll *poll, double *rows, double *res,
             level_moments *moments = nullptr);

// The working storage one call of counts (counts true) or rows by method m
// obtains, added to t, as storage below; the tables method's peak bytes
// (stats/tables.h, tables_storage_bytes), its block and rows not listed.
// The canonical records are the design's, not the call's: their bytes are
// records_bytes (design.h).
outcome storage(null_model null, method m, const tallied_design &d,
                bool counts, int count, storage_tally &t);

// --- the runs of each form ------------------------------------------------------

// The observed V and the frequencies the statistics take (whole tables:
// the shares f_j; nested designs: the accumulator F_j), into V[0..ncat-1]
// and f[0..ncat-1], and T1, T2, T3 of them into T[0..2]. Needs a design
// check_records (check.h) accepts, with the null's levels.
outcome observed(null_model null, const design &d, double *V, double *f,
                 double *T);

// The ncat + 3 counts (categories, then T1, T2, T3; NaN where the observed
// value is NaN) of permutations first..first+count-1 of the run with key
// `key`, set into res. count >= 1. poll (may be null) is asked between
// permutations whether to stop; res is then unspecified.
outcome counts(null_model null, const design &d, std::uint64_t key,
               std::uint64_t first, int count, stop_poll *poll, double *res);

// The permuted V of permutations first..first+count-1 into res, a count x
// ncat matrix stored by columns (R's layout): row i for permutation
// first + i - 1. rows is working storage of (count + 1) * ncat reals.
outcome rows(null_model null, const design &d, std::uint64_t key,
             std::uint64_t first, int count, stop_poll *poll, double *rows,
             double *res);

// The same two from the permutations `src` gives (carry's k = 1..count),
// moments fed as above.
outcome counts(null_model null, const design &d, permuter &src, int count,
               stop_poll *poll, double *res, level_moments *moments = nullptr);
outcome rows(null_model null, const design &d, permuter &src, int count,
             stop_poll *poll, double *rows, double *res,
             level_moments *moments = nullptr);

// The working storage that one call of counts (counts = true) or of rows
// with `count` permutations obtains, added to t: the worker's blocks and its
// accumulator's, listed by the same functions as the allocations (the
// nested and across designs are prepared, in storage linear in the
// records, to learn the sizes of their tables). The caller's rows storage
// is not included. no_storage when the preparation cannot be made.
outcome storage(null_model null, const design &d, bool counts, int count,
                storage_tally &t);

// The same four from the units' cells (stats/unit_cells.h, a design that
// check_cells (check.h) accepts), for the across and acrosswithin null models
// (no_storage for the others, which have no worker on cells). Under one key
// the cells and the records they tally give the same observed values and
// the same counts and rows, bit for bit: the units are dealt alike.
outcome observed(null_model null, const cells_design &d, double *V, double *f,
                 double *T);
outcome counts(null_model null, const cells_design &d, std::uint64_t key,
               std::uint64_t first, int count, stop_poll *poll, double *res);
outcome rows(null_model null, const cells_design &d, std::uint64_t key,
             std::uint64_t first, int count, stop_poll *poll, double *rows,
             double *res);
outcome storage(null_model null, const cells_design &d, bool counts,
                int count, storage_tally &t);

}  // namespace engine
}  // namespace compperm

#endif
