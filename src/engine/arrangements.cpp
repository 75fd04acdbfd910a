// Complete enumeration of the null models' arrangements (arrangements.h).
#include "arrangements.h"

#include "places.h"
#include "../random/enumerate.h"

namespace compperm {
namespace engine {

namespace {

// The runs of an enumeration on D (records or a tallied design).
template <typename D>
outcome arrangements_of(null_model null, const D &d, double &A) {
  const places p(null, d);
  // The enumerator below is built from what p holds, so a p that failed to get its storage must be
  // turned away first.
  if (!p.ok()) return outcome::no_storage;
  // Only the number of arrangements is wanted, so the enumerator simply starts at arrangement 1,
  // the first in the numbering. A is written only once both objects have their storage.
  enumerating_permuter src(p.nstream, p.start_of(), p.labels_of(), p.maxlabel,
                           1);
  if (!src.ok()) return outcome::no_storage;
  A = src.arrangements();
  return outcome::done;
}

template <typename D>
outcome exact_counts_of(null_model null, const D &d, std::uint64_t first,
                        int count, stop_poll *poll, double *res,
                        level_moments *moments = nullptr) {
  const places p(null, d);
  if (!p.ok()) return outcome::no_storage;
  // Starting the enumerator at `first` lets a long enumeration be cut into ranges that join
  // without gap or overlap: first 1 with count 100 covers 1 to 100, and the next call starts at
  // 101.
  enumerating_permuter src(p.nstream, p.start_of(), p.labels_of(), p.maxlabel,
                           first);
  if (!src.ok()) return outcome::no_storage;
  return counts(null, d, src, count, poll, res, moments);
}

template <typename D>
outcome exact_rows_of(null_model null, const D &d, std::uint64_t first,
                      int count, stop_poll *poll, double *rows, double *res,
                      level_moments *moments = nullptr) {
  const places p(null, d);
  if (!p.ok()) return outcome::no_storage;
  enumerating_permuter src(p.nstream, p.start_of(), p.labels_of(), p.maxlabel,
                           first);
  if (!src.ok()) return outcome::no_storage;
  // The qualifier is needed because the parameter `rows` hides the function of that name.
  return engine::rows(null, d, src, count, poll, rows, res, moments);
}

}  // namespace

outcome arrangements(null_model null, const design &d, double &A) {
  return arrangements_of(null, d, A);
}

outcome exact_counts(null_model null, const design &d, std::uint64_t first,
                     int count, stop_poll *poll, double *res) {
  // No moments are passed for a records design, so the template's null default stands; the tallied
  // overload below hands its caller's pointer on.
  return exact_counts_of(null, d, first, count, poll, res);
}

outcome exact_rows(null_model null, const design &d, std::uint64_t first,
                   int count, stop_poll *poll, double *rows, double *res) {
  return exact_rows_of(null, d, first, count, poll, rows, res);
}

outcome arrangements(null_model null, const tallied_design &d, double &A) {
  return arrangements_of(null, d, A);
}

outcome exact_counts(null_model null, const tallied_design &d,
                     std::uint64_t first, int count, stop_poll *poll,
                     double *res, level_moments *moments) {
  return exact_counts_of(null, d, first, count, poll, res, moments);
}

outcome exact_rows(null_model null, const tallied_design &d,
                   std::uint64_t first, int count, stop_poll *poll,
                   double *rows, double *res, level_moments *moments) {
  // The caller keeps first + count - 1 within the number arrangements() gives, since neither this
  // function nor the template checks the range.
  return exact_rows_of(null, d, first, count, poll, rows, res, moments);
}

}  // namespace engine
}  // namespace compperm
