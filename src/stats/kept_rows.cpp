// Counts from kept rows. The rows' statistics are summed a column at a
// time, each row's sums receiving their terms in increasing j as
// summary_add gives them, so that the frequencies' factors are formed once
// per category rather than once per row and category.
#include "kept_rows.h"

#include <cstdint>

#include "summary.h"
#include "../storage/owned.h"

namespace compperm {

bool count_kept_rows(const double *V, const double *f, const double *perm,
                     int nperm, int ncat, double *count) {
  owned_vec t1(nperm), t2(nperm), t3(nperm);
  if (!t1.ok() || !t2.ok() || !t3.ok()) return false;
  double *s1 = t1.get() + 1, *s2 = t2.get() + 1, *s3 = t3.get() + 1;
  summary observed;
  for (int j = 0; j < ncat; ++j) {
    const double *x = perm + static_cast<std::int64_t>(j) * nperm;
    const summary_factors k(f[j]);
    summary_add(observed, V[j], k);
    double reached = 0.0;
    for (int b = 0; b < nperm; ++b) reached += reaches(x[b], V[j]) ? 1.0 : 0.0;
    count[j] = reached;
    if (!k.used) continue;
    for (int b = 0; b < nperm; ++b) {
      summary row{s1[b], s2[b], s3[b]};
      summary_add(row, x[b], k);
      s1[b] = row.t1;
      s2[b] = row.t2;
      s3[b] = row.t3;
    }
  }
  double r1 = 0.0, r2 = 0.0, r3 = 0.0;
  for (int b = 0; b < nperm; ++b) {
    r1 += reaches(s1[b], observed.t1) ? 1.0 : 0.0;
    r2 += reaches(s2[b], observed.t2) ? 1.0 : 0.0;
    r3 += reaches(s3[b], observed.t3) ? 1.0 : 0.0;
  }
  count[ncat] = r1;
  count[ncat + 1] = r2;
  count[ncat + 2] = r3;
  return true;
}

}  // namespace compperm
