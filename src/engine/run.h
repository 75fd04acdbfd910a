// The run of a composition test, whole, for any front end: what a caller
// asks (run_params), what the engine decides before any permutation
// (run_plan: the method, enumeration or Monte Carlo, the effects, the
// storage, the seed's key) and the results of any range of permutations
// first..first + count - 1 (run_range).
//
// Every decision is the design's (engine/design.h), never its form: a
// design given as records and the same design given as counts get the
// same plan and, under one seed, the same results.
//
// No process-wide state: every answer goes into the caller's objects, the
// words of a refusal into the caller's message buffer, and a caller stops
// a run through its own poll (random/permuter.h, stop_poll), asked
// between permutations and inside long ones.
#ifndef COMPPERM_ENGINE_RUN_H
#define COMPPERM_ENGINE_RUN_H

#include <cstdint>
#include <limits>

#include "check.h"
#include "models.h"
#include "../random/permuter.h"

namespace compperm {
namespace engine {

class tallied_design;

// How a plan or a range ended. Every status but ok and interrupted is a
// refusal, worded in the message buffer (status_text gives a fixed text
// for every status).
//   ok                     done;
//   interrupted            the poll said stop (no result);
//   no_storage             the working storage could not be obtained;
//   bad_seed               the seed is not a whole number in [-2^53, 2^53];
//   bad_nperm              nperm < 1;
//   bad_range              first < 1, count < 0, or the range beyond the
//                          run (2^53, or the arrangements enumerated);
//   single_group           fewer than two groups hold records;
//   single_category        fewer than two categories hold records;
//   missing_levels         the design lacks the levels the null model
//                          permutes (units; subgroups and units);
//   method_not_served      the method asked for does not serve the model;
//   records_too_many       the records method deals single records, and
//                          the design's are more than records_limit;
//   exact_by_tables        exact = yes with the tables method;
//   too_many_arrangements  exact = yes beyond the bound;
//   effects_unavailable    effects = yes that cannot be formed;
//   beyond_memory          the chosen method's storage is beyond the bytes
//                          available, or a block beyond a 32-bit length.
// Refusals whose words need the front end's labels (single_group,
// single_category) are worded by the engine with codes; a front end
// words them again with its names.
enum class status {
  ok, interrupted, no_storage, bad_seed, bad_nperm, bad_range, single_group,
  single_category, missing_levels, method_not_served, records_too_many,
  exact_by_tables, too_many_arrangements, effects_unavailable, beyond_memory
};
constexpr int status_count = 15;

// A fixed text for every status ("ok", "interrupted", ...: its name in
// the enum), for logs and for front ends that map statuses to their own
// conditions.
const char *status_text(status s);

// A three-way argument: the engine decides, yes, no.
enum class choice { automatic, yes, no };

// What the caller asks of a run.
//   null        the null model;
//   method_auto whether the engine chooses the method (else m);
//   seed        a whole number in [-2^53, 2^53] (seed_key);
//   nperm       the permutations of a Monte Carlo run, >= 1;
//   exact       enumerate every arrangement: automatic (when there are at
//               most max(nperm, 10^4), at most INT_MAX, and the method is
//               not set to tables), yes (up to min(exact_max, INT_MAX),
//               refused beyond), no;
//   effects     automatic (formed wherever levels x categories are at
//               most effects_cap, models.h: between and within from their
//               exact moments, across and acrosswithin in the counting
//               pass), yes (refused where they cannot be formed), no;
//   keep_rows   the permuted V of every permutation are kept (rows)
//               rather than counted;
//   available   the bytes of memory available to the run; NaN: unknown
//               (no memory bound then, only the 32-bit block bound).
struct run_params {
  null_model null = null_model::between;
  bool method_auto = true;
  method m = method::records;
  double seed = 0;
  int nperm = 999;
  choice exact = choice::automatic;
  double exact_max = 1e6;
  choice effects = choice::automatic;
  bool keep_rows = false;
  double available = std::numeric_limits<double>::quiet_NaN();
};

// What the engine decided, before any permutation.
//   m               the method that runs (automatic resolved);
//   enumerate       whether the run is a complete enumeration;
//   arrangements    the number of arrangements (infinity beyond 2^53)
//                   where enumeration was weighed, NaN where it was not
//                   (exact = no, or the tables method set);
//   nperm           the permutations of the run: the caller's, or the
//                   arrangements when enumerating;
//   cost_ns         the estimated cost of one permutation, effects pass
//                   included, in nanoseconds (it sizes a front end's
//                   chunks, never a result);
//   effects         whether the run forms the effects;
//   effects_pass    formed over the permutations (across, acrosswithin:
//                   run_range's share and limbs, from the tables its
//                   counting deals), else from their exact moments
//                   (between, within: exact_moments);
//   effect_levels   the levels of the effects (their rows);
//   bytes           the working storage of one run_range call of the
//                   whole run (nperm permutations), in the form the run
//                   takes (kept rows or counts), the caller's output and
//                   rows included;
//   bytes_per_perm  what a call holds per permutation of its range: a
//                   call of c permutations needs
//                   bytes - (nperm - c) * bytes_per_perm;
//   block           the largest block of that call, in slots (a 32-bit
//                   length), and block_what what it holds;
//   kept            the permuted rows such a call keeps in the engine's
//                   storage (the pooled counts of the nested designs: the
//                   whole range), 0 where they do not grow with it;
//   key             the seed's key (seed_key).
// A refusal leaves the plan filled as far as the decisions went.
struct run_plan {
  method m = method::records;
  bool enumerate = false;
  double arrangements = std::numeric_limits<double>::quiet_NaN();
  int nperm = 0;
  double cost_ns = 0;
  bool effects = false;
  bool effects_pass = false;
  int effect_levels = 0;
  double bytes = 0, bytes_per_perm = 0, block = 0, kept = 0;
  char block_what[128] = "";
  std::uint64_t key = 0;
};

// The caller's buffer for the words of a refusal (empty when none).
struct message {
  char text[512] = "";
};

// The most records the records method deals for between and within: their
// codes and the tables indexed by them keep 32-bit indices (INT_MAX - 2,
// the most levels of check.h).
constexpr double records_limit = max_levels;

// The 64-bit key of a seed. A seed is a whole number s in [-2^53, 2^53]
// (every such number is exact in a double, so a front end holding numbers
// as doubles passes it unchanged); its key is
//     run_key(the decimal numeral of s)        (random/stream.h)
// the numeral being the digits of |s| without leading zeros, after a '-'
// when s < 0, and "0" for both zeros: the key that the seed's text has
// always given, so no seeded draw changes. False (key untouched) for a
// NaN, an infinity, a fraction or |s| > 2^53.
bool seed_key(double seed, std::uint64_t &key);

// The plan of a run on d: checks the parameters, decides the method,
// enumeration, effects and storage (see run_plan), and the observed
// values: V[0..ncat-1], f[0..ncat-1] (the frequencies the statistics
// take) and T[0..2] (T1, T2, T3), as the chosen method measures them
// (every method alike, to the bit), unless V is null. poll (may be null)
// is asked while the observed values are measured. d must be ok().
status plan_run(const tallied_design &d, const run_params &p, run_plan &plan,
                double *V, double *f, double *T, stop_poll *poll,
                message &msg);

// The outputs of a range of count permutations, the caller's storage:
//   counts  ncat + 3 (categories, then T1, T2, T3; NaN where the observed
//           value is NaN), without keep_rows;
//   rows    count x ncat by columns (row i: permutation first + i), and
//   work    (count + 1) x ncat reals of working storage, with keep_rows;
//   share   effect_levels x ncat by columns (level l, category j at
//           (l - 1) + levels (j - 1)), the observed shares, and
//   limbs   8 x effect_levels x ncat: for every cell (in share's order)
//           the sums S1, S2 over the range as four 32-bit limbs each
//           (engine/effects.h), when plan.effects_pass (formed in the
//           pass that counts; not formed when either is null).
struct range_out {
  double *counts = nullptr;
  double *rows = nullptr;
  double *work = nullptr;
  double *share = nullptr;
  double *limbs = nullptr;
};

// Permutations first..first + count - 1 of the run planned (plan from
// plan_run on the same d and p): their counts or rows, and the effects
// pass. Under one plan the results of any cutting of 1..nperm into ranges
// add up (counts, limbs) or join (rows) to those of the whole run. count
// may be 0 (nothing run). poll (may be null) is asked between
// permutations; interrupted when it said stop (the outputs unspecified).
status run_range(const tallied_design &d, const run_params &p,
                 const run_plan &plan, std::uint64_t first, int count,
                 stop_poll *poll, range_out &out, message &msg);

// The exact moments of the effects under between and within, from the
// design's cells: with n a level's records, M its pool's (between: all
// records; within: the unit's group's), p the share of category j in the
// pool and s the level's share,
//     mean = p,  sd = sqrt((p (1 - p)) ((M - n) / (n (M - 1)))) (0 when
//     M = 1),  z = (s - mean) / sd  (NaN where not finite),
// each effect_levels x ncat by columns as range_out's share. no_storage
// when the tally's storage cannot be obtained; method_not_served for a
// null model without exact moments.
status exact_moments(null_model null, const tallied_design &d, double *share,
                     double *mean, double *sd, double *z, message &msg);

}  // namespace engine
}  // namespace compperm

#endif
