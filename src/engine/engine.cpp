// The runs of the R front end: a null model's worker fed a stream source.
#include "engine.h"

#include <cstdint>

#include "../stats/across.h"
#include "../stats/across_within.h"
#include "../stats/between.h"
#include "../stats/outputs.h"
#include "../stats/summary.h"
#include "../stats/within.h"
#include "../storage/owned.h"

namespace compperm {
namespace engine {

bool pooled(null_model null) {
  return null == null_model::within || null == null_model::acrosswithin;
}

namespace {

// The null model's worker fed out (any accumulator) with npermut
// permutations of src.
template <typename Output>
bool run_worker(null_model null, const design &d, int npermut, permuter &src,
                Output &out) {
  switch (null) {
    case null_model::between: return between_test(d, npermut, src, out);
    case null_model::across: return across_test(d, npermut, src, out);
    case null_model::within: return within_test(d, npermut, src, out);
    case null_model::acrosswithin:
      return across_within_test(d, npermut, src, out);
  }
  return false;
}

// The same from the units' cells, for the null models that deal out whole
// units (the only ones with a worker on cells; false for the others).
template <typename Output>
bool run_worker(null_model null, const cells_design &d, int npermut,
                permuter &src, Output &out) {
  switch (null) {
    case null_model::across: return across_test(d, npermut, src, out);
    case null_model::acrosswithin:
      return across_within_test(d, npermut, src, out);
    default: return false;
  }
}

outcome ended(bool ran, const permuter &src) {
  if (ran) return outcome::done;
  return src.stopped() ? outcome::stopped : outcome::no_storage;
}

}  // namespace

bool has_levels(null_model null, const design &d) {
  switch (null) {
    case null_model::between: return true;
    case null_model::across:
    case null_model::within: return d.has_unit;
    case null_model::acrosswithin: return d.has_sub && d.has_unit;
  }
  return false;
}

namespace {

// The runs of observed, counts and rows, for either form of a design.
template <typename Design>
outcome observed_of(null_model null, const Design &d, double *V, double *f,
                    double *T) {
  const owned_vec v(d.ncat), q(d.ncat);
  if (!v.ok() || !q.ok()) return outcome::no_storage;
  observed_accumulator out(v.get(), q.get(), d.ncat, d.nrec);
  stream_permuter src(0, 1);  // no permutation is drawn
  if (!run_worker(null, d, 0, src, out)) return outcome::no_storage;
  const summary s = summary_stats(v.get(), q.get(), d.ncat);
  for (int j = 1; j <= d.ncat; ++j) {
    V[j - 1] = v[j];
    f[j - 1] = q[j];
  }
  T[0] = s.t1;
  T[1] = s.t2;
  T[2] = s.t3;
  return outcome::done;
}

template <typename Design>
outcome counts_of(null_model null, const Design &d, permuter &src, int count,
                  stop_poll *poll, double *res) {
  for (int j = 0; j < d.ncat + 3; ++j) res[j] = 0.0;
  counts_accumulator out(res, d.ncat, count, d.nrec, pooled(null));
  if (!out.ok()) return outcome::no_storage;
  src.set_poll(poll);
  return ended(run_worker(null, d, count, src, out), src);
}

template <typename Design>
outcome rows_of(null_model null, const Design &d, permuter &src, int count,
                stop_poll *poll, double *rows, double *res) {
  const std::int64_t n = (static_cast<std::int64_t>(count) + 1) * d.ncat;
  for (std::int64_t i = 0; i < n; ++i) rows[i] = 0.0;  // nested rows add
  rows_accumulator out(rows, d.ncat, d.nrec);
  src.set_poll(poll);
  const outcome o = ended(run_worker(null, d, count, src, out), src);
  if (o != outcome::done) return o;
  for (std::int64_t i = 1; i <= count; ++i)
    for (std::int64_t j = 0; j < d.ncat; ++j)
      res[(i - 1) + count * j] = rows[i * d.ncat + j];
  return o;
}

}  // namespace

outcome observed(null_model null, const design &d, double *V, double *f,
                 double *T) {
  return observed_of(null, d, V, f, T);
}

outcome observed(null_model null, const cells_design &d, double *V, double *f,
                 double *T) {
  return observed_of(null, d, V, f, T);
}

outcome counts(null_model null, const design &d, std::uint64_t key,
               std::uint64_t first, int count, stop_poll *poll, double *res) {
  stream_permuter src(key, first);
  return counts_of(null, d, src, count, poll, res);
}

outcome counts(null_model null, const design &d, permuter &src, int count,
               stop_poll *poll, double *res) {
  return counts_of(null, d, src, count, poll, res);
}

outcome counts(null_model null, const cells_design &d, std::uint64_t key,
               std::uint64_t first, int count, stop_poll *poll, double *res) {
  stream_permuter src(key, first);
  return counts_of(null, d, src, count, poll, res);
}

outcome rows(null_model null, const design &d, std::uint64_t key,
             std::uint64_t first, int count, stop_poll *poll, double *rows,
             double *res) {
  stream_permuter src(key, first);
  return rows_of(null, d, src, count, poll, rows, res);
}

outcome rows(null_model null, const design &d, permuter &src, int count,
             stop_poll *poll, double *rows, double *res) {
  return rows_of(null, d, src, count, poll, rows, res);
}

outcome rows(null_model null, const cells_design &d, std::uint64_t key,
             std::uint64_t first, int count, stop_poll *poll, double *rows,
             double *res) {
  stream_permuter src(key, first);
  return rows_of(null, d, src, count, poll, rows, res);
}

outcome storage(null_model null, const design &d, bool counts, int count,
                storage_tally &t) {
  stream_permuter src(0, 1);
  if (counts) counts_accumulator::blocks(d.ncat, count, pooled(null), t);
  bool ok = false;
  switch (null) {
    case null_model::between: ok = between_storage(d, src, t); break;
    case null_model::across: ok = across_storage(d, src, t); break;
    case null_model::within: ok = within_storage(d, src, t); break;
    case null_model::acrosswithin: ok = across_within_storage(d, src, t); break;
  }
  return ok ? outcome::done : outcome::no_storage;
}

outcome storage(null_model null, const cells_design &d, bool counts,
                int count, storage_tally &t) {
  stream_permuter src(0, 1);
  if (counts) counts_accumulator::blocks(d.ncat, count, pooled(null), t);
  bool ok = false;
  switch (null) {
    case null_model::across: ok = across_storage(d, src, t); break;
    case null_model::acrosswithin: ok = across_within_storage(d, src, t); break;
    default: break;
  }
  return ok ? outcome::done : outcome::no_storage;
}

}  // namespace engine
}  // namespace compperm
