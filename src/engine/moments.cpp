// The exact moments of the effects under the null models whose levels draw
// a fixed number of records from a fixed pool (run.h, exact_moments):
// between (a group's records from all records) and within (a unit's
// records from its group's). A level's count of category j is then
// hypergeometric, and its share has mean p, the share of j in the pool,
// and variance p (1 - p) (M - n) / (n (M - 1)), n the level's records and
// M the pool's. Formed from the design's cells, every quotient and product
// in the order written, so that a design given as records and as counts
// give the same values.
#include "run.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "design.h"
#include "../stats/tables.h"

namespace compperm {
namespace engine {

namespace {

// The tallies of the levels and their pools, from the cells: each level's
// records n[l] and category counts x[l, j] (levels x ncat, by columns),
// each pool's records M[q] and category counts y[q, j] (pools x ncat, by
// columns), and every level's pool.
struct tallies {
  tallies(const cells_design &c, bool within)
      : levels(within ? c.nunit : c.ngrp), pools(within ? c.ngrp : 1),
        n(levels), M(pools), pool_of(levels),
        x(static_cast<std::int64_t>(levels) * c.ncat),
        y(static_cast<std::int64_t>(pools) * c.ncat) {
    if (!n.ok() || !M.ok() || !pool_of.ok() || !x.ok() || !y.ok()) return;
    for (int q = 0; q < c.ncell; ++q) {
      const int v = c.unit[q], g = c.grp[v - 1];
      const int l = within ? v - 1 : g - 1, pool = within ? g - 1 : 0;
      const double k = c.count[q];
      const std::int64_t j = c.cat[q] - 1;
      n[l] += k;
      M[pool] += k;
      pool_of[l] = pool;
      x[l + levels * j] += k;
      y[pool + pools * j] += k;
    }
    ok = true;
  }
  int levels, pools;
  owned_array<double> n, M;
  owned_array<int> pool_of;
  owned_array<double> x, y;
  bool ok = false;
};

}  // namespace

status exact_moments(null_model null, const tallied_design &d, double *share,
                     double *mean, double *sd, double *z, message &msg) {
  msg.text[0] = '\0';
  if (!facts_of(null).exact_moments ||
      (null == null_model::within && !d.has_unit())) {
    std::snprintf(msg.text, sizeof msg.text,
                  "the %s null model has no exact moments of its effects",
                  facts_of(null).name);
    return status::method_not_served;
  }
  const tallies t(d.cells(), facts_of(null).depth >= 2);
  if (!t.ok) {
    std::snprintf(msg.text, sizeof msg.text, "no storage for the exact moments");
    return status::no_storage;
  }
  const std::int64_t L = t.levels;
  for (std::int64_t j = 0; j < d.ncat(); ++j)
    for (std::int64_t l = 0; l < L; ++l) {
      const std::int64_t c = l + L * j;
      const int q = t.pool_of[l];
      const double n = t.n[l], M = t.M[q];
      const double p = t.y[q + t.pools * j] / M;
      const double ratio = M > 1 ? (M - n) / (n * (M - 1)) : 0.0;
      const double v = (p * (1 - p)) * ratio;
      share[c] = t.x[c] / n;
      mean[c] = p;
      sd[c] = std::sqrt(v);
      const double zc = (share[c] - p) / sd[c];
      z[c] = std::isfinite(zc) ? zc : std::numeric_limits<double>::quiet_NaN();
    }
  return status::ok;
}

}  // namespace engine
}  // namespace compperm
