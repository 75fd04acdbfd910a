// Complete enumeration for the R front end: the places each null model
// deals its items among (places.h) as an enumerating permuter
// (random/enumerate.h) takes them, and the counts or rows of a range of
// arrangements first..first+count-1.
#ifndef COMPPERM_ENGINE_ARRANGEMENTS_H
#define COMPPERM_ENGINE_ARRANGEMENTS_H

#include <cstdint>

#include "engine.h"

namespace compperm {
namespace engine {

// The number of distinct arrangements of the null model on d into A
// (infinity beyond 2^53). Needs a design check_records accepts,
// with the null's levels.
outcome arrangements(null_model null, const design &d, double &A);

// The counts (as engine::counts) and rows (as engine::rows) of
// arrangements first..first+count-1, count >= 1, first + count - 1 <= A.
outcome exact_counts(null_model null, const design &d, std::uint64_t first,
                     int count, stop_poll *poll, double *res);
outcome exact_rows(null_model null, const design &d, std::uint64_t first,
                   int count, stop_poll *poll, double *rows, double *res);

// The same three of d's records method: the canonical records (between,
// within) or the units of the cells (across, acrosswithin), as places.h
// takes them; moments (may be null) fed as engine::counts feeds it.
outcome arrangements(null_model null, const tallied_design &d, double &A);
outcome exact_counts(null_model null, const tallied_design &d,
                     std::uint64_t first, int count, stop_poll *poll,
                     double *res, level_moments *moments = nullptr);
outcome exact_rows(null_model null, const tallied_design &d,
                   std::uint64_t first, int count, stop_poll *poll,
                   double *rows, double *res, level_moments *moments = nullptr);

}  // namespace engine
}  // namespace compperm

#endif
