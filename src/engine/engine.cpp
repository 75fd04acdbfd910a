// The runs of the R front end: a null model's worker fed a stream source.
#include "engine.h"

#include <cstdint>

#include "../stats/across.h"
#include "../stats/across_within.h"
#include "../stats/between.h"
#include "../stats/outputs.h"
#include "../stats/summary.h"
#include "../stats/tables.h"
#include "../stats/within.h"
#include "../storage/owned.h"

namespace compperm {
namespace engine {

// Chooses the layout of counts_accumulator. Both counts_of and the storage functions ask here, so
// the blocks listed for a run match those it obtains. The pooled column of model_table
// (models.cpp) states the same fact and has to agree with this test.
bool pooled(null_model null) {
  return null == null_model::within || null == null_model::acrosswithin;
}

namespace {

// The null model's worker fed out (any accumulator) with npermut
// permutations of src; the unit-dealing workers feed moments too, where
// it is not null.
template <typename Output>
bool run_worker(null_model null, const design &d, int npermut, permuter &src,
                Output &out) {
  // Each worker returns false both when it was stopped and when it could not obtain storage; ended
  // tells the two apart. A value outside the enum falls through to the false below.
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
  // For between and within the false comes back without src having been stopped, so callers report
  // no_storage.
  switch (null) {
    case null_model::across: return across_test(d, npermut, src, out);
    case null_model::acrosswithin:
      return across_within_test(d, npermut, src, out);
    default: return false;
  }
}

// The worker with the effects fed to moments where it is not null and the
// null model deals units (the others leave it untouched).
template <typename Design, typename Output>
bool run_worker(null_model null, const Design &d, int npermut, permuter &src,
                Output &out, level_moments *moments) {
  // The calls without moments have one argument fewer, so they resolve to the two overloads above,
  // and the type of d then picks records or cells.
  if (moments == nullptr) return run_worker(null, d, npermut, src, out);
  switch (null) {
    case null_model::across: return across_test(d, npermut, src, out, *moments);
    case null_model::acrosswithin:
      return across_within_test(d, npermut, src, out, *moments);
    default: return run_worker(null, d, npermut, src, out);
  }
}

// Has to be given the same src the worker ran on, after the worker has returned: the source holds
// the only record of a stop. Any other failure counts as missing storage.
outcome ended(bool ran, const permuter &src) {
  if (ran) return outcome::done;
  return src.stopped() ? outcome::stopped : outcome::no_storage;
}

}  // namespace

// For acrosswithin both levels are required, since whole units are dealt among subgroups; a design
// with units but no subgroups gives false.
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
  // These vectors are read from index 1 to ncat, while the caller's V and f start at 0, hence the
  // shift by one in the copy below.
  const owned_vec v(d.ncat), q(d.ncat);
  if (!v.ok() || !q.ok()) return outcome::no_storage;
  observed_accumulator out(v.get(), q.get(), d.ncat, d.nrec);
  stream_permuter src(0, 1);  // no permutation is drawn
  // With zero permutations the worker only measures the design as it stands. No poll is set on
  // src, so a failure here is reported as no_storage without asking ended.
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

// Shared by the records and the cells form. Success, a stop and a lack of storage all come back
// through the one outcome, and res holds usable counts only when that is done.
template <typename Design>
outcome counts_of(null_model null, const Design &d, permuter &src, int count,
                  stop_poll *poll, double *res, level_moments *moments) {
  // The accumulator is handed res itself, so the ncat categories and the three statistics start
  // from zero here; with ncat = 4 that is 7 reals.
  for (int j = 0; j < d.ncat + 3; ++j) res[j] = 0.0;
  counts_accumulator out(res, d.ncat, count, d.nrec, pooled(null));
  if (!out.ok()) return outcome::no_storage;
  src.set_poll(poll);
  // The worker runs while the arguments are evaluated, and src is passed by reference, so ended
  // sees the source as the worker left it.
  return ended(run_worker(null, d, count, src, out, moments), src);
}

// Works in two stages: the worker fills rows one permutation after another, then the finished
// block is turned into the column layout of res. A run that is stopped or fails returns before the
// second stage and leaves res unwritten.
template <typename Design>
outcome rows_of(null_model null, const Design &d, permuter &src, int count,
                stop_poll *poll, double *rows, double *res,
                level_moments *moments) {
  // Widened before the addition, so that neither count + 1 nor the product is computed in int. For
  // count = 999 and ncat = 5 this is 1000 * 5 = 5000 reals.
  const std::int64_t n = (static_cast<std::int64_t>(count) + 1) * d.ncat;
  for (std::int64_t i = 0; i < n; ++i) rows[i] = 0.0;  // nested rows add
  rows_accumulator out(rows, d.ncat, d.nrec);
  src.set_poll(poll);
  const outcome o = ended(run_worker(null, d, count, src, out, moments), src);
  if (o != outcome::done) return o;
  // Row 0 of the working storage is no permutation of the range and is skipped. With count = 3 and
  // ncat = 2, permutation 2 at j = 1 moves from rows[2 * 2 + 1] = rows[5] to res[1 + 3 * 1] =
  // res[4]. The 64-bit indices keep the products from overflowing int.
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

// The source is local and opened at first, so nothing carries over from one call to the next.
outcome counts(null_model null, const design &d, std::uint64_t key,
               std::uint64_t first, int count, stop_poll *poll, double *res) {
  stream_permuter src(key, first);
  return counts_of(null, d, src, count, poll, res, nullptr);
}

// The caller owns src and its position: the run takes count permutations from wherever it stands,
// and poll is set on that same object.
outcome counts(null_model null, const design &d, permuter &src, int count,
               stop_poll *poll, double *res, level_moments *moments) {
  return counts_of(null, d, src, count, poll, res, moments);
}

outcome counts(null_model null, const cells_design &d, std::uint64_t key,
               std::uint64_t first, int count, stop_poll *poll, double *res) {
  stream_permuter src(key, first);
  return counts_of(null, d, src, count, poll, res, nullptr);
}

outcome rows(null_model null, const design &d, std::uint64_t key,
             std::uint64_t first, int count, stop_poll *poll, double *rows,
             double *res) {
  stream_permuter src(key, first);
  return rows_of(null, d, src, count, poll, rows, res, nullptr);
}

outcome rows(null_model null, const design &d, permuter &src, int count,
             stop_poll *poll, double *rows, double *res,
             level_moments *moments) {
  return rows_of(null, d, src, count, poll, rows, res, moments);
}

outcome rows(null_model null, const cells_design &d, std::uint64_t key,
             std::uint64_t first, int count, stop_poll *poll, double *rows,
             double *res) {
  stream_permuter src(key, first);
  return rows_of(null, d, src, count, poll, rows, res, nullptr);
}

// The flag named counts hides the functions of that name in this body. The accumulator's blocks
// are added before the worker's are worked out, so t may already have grown when the outcome is
// no_storage.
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
    // Between and within leave ok false and end as no_storage, in step with run_worker on cells.
    default: break;
  }
  return ok ? outcome::done : outcome::no_storage;
}

// --- the runs of a tallied design ---------------------------------------------

namespace {

// Decides which form on_records_form hands over: canonical records for these two models, cells for
// the models that deal whole units.
bool deals_records(null_model null) {
  return null == null_model::between || null == null_model::within;
}

bool by_tables(null_model null, method m) {
  return m == method::tables && deals_records(null);
}

// f(records) for between and within, f(cells) for the others: the form the
// records method runs on. no_storage when the canonical records cannot be
// formed, or d lacks the null's levels.
template <typename F>
outcome on_records_form(null_model null, const tallied_design &d, F f) {
  // Checked before cells() or records() is touched, so f only ever sees a usable design that has
  // the levels its worker permutes.
  if (!d.ok() || !d.has_levels(null)) return outcome::no_storage;
  if (!deals_records(null)) return f(d.cells());
  // The records belong to d, so the pointer is not freed here. f must accept both a design and a
  // cells_design, which is why the callers pass generic lambdas.
  const design *r = d.records(null);
  return r == nullptr ? outcome::no_storage : f(*r);
}

// f(model) on the tables model of d's cells, formed under the poll:
// stopped when the poll stopped the forming, no_storage when its storage
// could not be obtained.
template <typename F>
outcome on_tables(null_model null, const tallied_design &d, stop_poll *poll,
                  F f) {
  if (!d.ok() || !d.has_levels(null)) return outcome::no_storage;
  // The model lives on this stack frame: f may use it while it runs but must not keep a reference
  // to it.
  const tables_model model(d.cells(), null == null_model::within, poll);
  // Asked before ok(), so that an interrupted forming is reported as a stop and not as a lack of
  // storage.
  if (model.stopped()) return outcome::stopped;
  return model.ok() ? f(model) : outcome::no_storage;
}

}  // namespace

outcome observed(null_model null, method m, const tallied_design &d, double *V,
                 double *f, double *T, stop_poll *poll) {
  if (m == method::tables) {
    if (!by_tables(null, m)) return outcome::no_storage;
    return on_tables(null, d, poll, [&](const tables_model &model) {
      for (int j = 0; j < d.ncat(); ++j) {
        // The model's vectors count categories from 1, the caller's arrays from 0.
        V[j] = model.observed_V()[j + 1];
        f[j] = model.observed_f()[j + 1];
      }
      const summary &S = model.observed_summary();
      T[0] = S.t1;
      T[1] = S.t2;
      T[2] = S.t3;
      return outcome::done;
    });
  }
  // The poll is not passed on here: this path draws no permutation.
  return on_records_form(null, d, [&](const auto &form) {
    return observed_of(null, form, V, f, T);
  });
}

outcome counts(null_model null, method m, const tallied_design &d,
               std::uint64_t key, std::uint64_t first, int count,
               stop_poll *poll, double *res, level_moments *moments) {
  if (m == method::tables) {
    if (!by_tables(null, m)) return outcome::no_storage;
    return on_tables(null, d, poll, [&](const tables_model &model) {
      // This path bypasses counts_of, so it has to clear res itself.
      for (int j = 0; j < d.ncat() + 3; ++j) res[j] = 0.0;
      // The cast keeps the value of first as long as permutation numbers stay within seed_limit,
      // 2^53. The model already exists at this point, so false is read as a stop.
      return tables_counts(model, key, static_cast<std::int64_t>(first), count,
                           res, poll)
                 ? outcome::done
                 : outcome::stopped;
    });
  }
  return on_records_form(null, d, [&](const auto &form) {
    // Opened inside the lambda, once the form is at hand, and used for this one run.
    stream_permuter src(key, first);
    return counts_of(null, form, src, count, poll, res, moments);
  });
}

outcome rows(null_model null, method m, const tallied_design &d,
             std::uint64_t key, std::uint64_t first, int count,
             stop_poll *poll, double *rows, double *res,
             level_moments *moments) {
  if (m == method::tables) {
    if (!by_tables(null, m)) return outcome::no_storage;
    return on_tables(null, d, poll, [&](const tables_model &model) {
      // Writes into res directly, with no clearing or transposing step here; rows and moments are
      // not passed on.
      return tables_rows(model, key, static_cast<std::int64_t>(first), count,
                         res, poll)
                 ? outcome::done
                 : outcome::stopped;
    });
  }
  return on_records_form(null, d, [&](const auto &form) {
    stream_permuter src(key, first);
    return rows_of(null, form, src, count, poll, rows, res, moments);
  });
}

// Takes no method, because a given source of arrangements can only drive the workers that deal
// records or units.
outcome counts(null_model null, const tallied_design &d, permuter &src,
               int count, stop_poll *poll, double *res, level_moments *moments) {
  return on_records_form(null, d, [&](const auto &form) {
    return counts_of(null, form, src, count, poll, res, moments);
  });
}

outcome rows(null_model null, const tallied_design &d, permuter &src,
             int count, stop_poll *poll, double *rows, double *res,
             level_moments *moments) {
  return on_records_form(null, d, [&](const auto &form) {
    return rows_of(null, form, src, count, poll, rows, res, moments);
  });
}

outcome storage(null_model null, method m, const tallied_design &d,
                bool counts, int count, storage_tally &t) {
  if (m == method::tables) {
    if (!by_tables(null, m) || !d.ok() || !d.has_levels(null))
      return outcome::no_storage;
    const std::int64_t bytes =
        tables_storage_bytes(d.cells(), null == null_model::within);
    // A negative size signals failure and must not reach the tally, where it would lower the
    // total.
    if (bytes < 0) return outcome::no_storage;
    t.bytes += static_cast<double>(bytes);
    return outcome::done;
  }
  return on_records_form(null, d, [&](const auto &form) {
    // The type of form selects the overload for records or for cells. For between and within,
    // asking for the sizes goes through d.records, so the query itself can form the canonical
    // records.
    return storage(null, form, counts, count, t);
  });
}

}  // namespace engine
}  // namespace compperm
