// Complete enumeration of the null models' arrangements (arrangements.h).
#include "arrangements.h"

#include "places.h"
#include "../random/enumerate.h"

namespace compperm {
namespace engine {

outcome arrangements(null_model null, const design &d, double &A) {
  const places p(null, d);
  if (!p.ok()) return outcome::no_storage;
  enumerating_permuter src(p.nstream, p.start_of(), p.labels_of(), p.maxlabel,
                           1);
  if (!src.ok()) return outcome::no_storage;
  A = src.arrangements();
  return outcome::done;
}

outcome exact_counts(null_model null, const design &d, std::uint64_t first,
                     int count, stop_poll *poll, double *res) {
  const places p(null, d);
  if (!p.ok()) return outcome::no_storage;
  enumerating_permuter src(p.nstream, p.start_of(), p.labels_of(), p.maxlabel,
                           first);
  if (!src.ok()) return outcome::no_storage;
  return counts(null, d, src, count, poll, res);
}

outcome exact_rows(null_model null, const design &d, std::uint64_t first,
                   int count, stop_poll *poll, double *rows, double *res) {
  const places p(null, d);
  if (!p.ok()) return outcome::no_storage;
  enumerating_permuter src(p.nstream, p.start_of(), p.labels_of(), p.maxlabel,
                           first);
  if (!src.ok()) return outcome::no_storage;
  return engine::rows(null, d, src, count, poll, rows, res);
}

}  // namespace engine
}  // namespace compperm
