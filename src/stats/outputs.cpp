// The row and count accumulators of the composition tests.
#include "outputs.h"

#include "count_output.h"

namespace compperm {

void weighted_add(const double *Vg, int ncat, std::int64_t ng,
                  std::int64_t nrec, double *acc) {
  const double weight = static_cast<double>(ng);
  const double divisor = static_cast<double>(nrec);
  // Vg counts from slot 1 and acc from 0, hence the + 1 on the callers' 1-based rows. A group of
  // 30 records out of 120 with Vg[j] = 0.5 adds 15 / 120 = 0.125.
  for (int j = 1; j <= ncat; ++j)
    acc[j - 1] = (Vg[j] * weight) / divisor + acc[j - 1];
}

void pool_frequencies(const double *f, int ncat, std::int64_t ng, double *F) {
  const double weight = static_cast<double>(ng);
  for (int j = 1; j <= ncat; ++j) F[j] = f[j] * weight + F[j];
}

void counts_accumulator::add(int p, const double *V, const double *f) {
  // Table 0 has to come first, since each later table is counted at once against the V_ and
  // observed_ stored here.
  if (p == 0) {
    for (int j = 1; j <= ncat_; ++j) V_[j] = V[j];
    observed_ = summary_stats(V, f, ncat_);
    return;
  }
  count_permutation(V_.get(), observed_, V, f, ncat_, res_);
}

void counts_accumulator::add_group(int p, const double *V, const double *f,
                                   std::int64_t ng) {
  // A permuted table's f is dropped: finish() takes the statistics of every permutation with the
  // observed F.
  if (p >= 1) {
    weighted_add(V, ncat_, ng, nrec_, W_[p] + 1);
    return;
  }
  weighted_add(V, ncat_, ng, nrec_, V_.get() + 1);
  pool_frequencies(f, ncat_, ng, F_.get());
}

bool counts_accumulator::finish() {
  if (!pooled_) {
    mark_undefined(V_.get(), observed_, ncat_, res_);
    return true;
  }
  const double *V = V_.get();
  const double *F = F_.get();
  // Formed only now, because V and F are complete only after the last group's table 0.
  const summary observed = summary_stats(V, F, ncat_);
  for (int p = 1; p <= npermut_; ++p)
    count_permutation(V, observed, W_[p], F, ncat_, res_);
  mark_undefined(V, observed, ncat_, res_);
  return true;
}

}  // namespace compperm
