// The permutation sources of the workers: the stream source's permutation
// k of stream g, and the property the R front end relies on, that
// permutation number m of a run is the same whichever call covers it, for
// every worker.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "random/permuter.h"
#include "random/stream.h"
#include "stats/across.h"
#include "stats/across_within.h"
#include "stats/between.h"
#include "stats/within.h"
#include "records_view.h"

namespace {

using compperm::design;
using ivec = std::vector<int>;
using dvec = std::vector<double>;

TEST(StreamPermuter, CarriesTheShuffleOfStreamFirstPlusKMinusOne) {
  const std::uint64_t key = compperm::run_key("20261224");
  for (int g : {0, 1, 7}) {
    for (int k : {1, 2, 5}) {
      compperm::stream_permuter src(key, 11);
      ivec got(9), want(9);
      std::iota(got.begin(), got.end(), 100);  // slot 0 unused
      want = got;
      src.carry(8, got.data(), k, g, nullptr);
      compperm::stream s = compperm::stream_at(key, 11 + k - 1, g);
      compperm::stream_shuffle(s, want.data(), 8);
      EXPECT_EQ(got, want) << "k " << k << ", g " << g;
      EXPECT_EQ(got[0], 100);
    }
  }
}

// Records in units in subgroups in groups (each unit in one subgroup, each
// subgroup in one group), so that every worker accepts them.
struct nested_records {
  ivec cat, grp, sub, unit;
  int ncat = 5, ngrp = 3, nsub = 7, nunit = 16;
  design get() const { return records_view(*this); }
};

nested_records make_records(unsigned seed, int nrec) {
  std::mt19937 gen(seed);
  nested_records r;
  for (int i = 0; i < nrec; ++i) {
    const int u = 1 + static_cast<int>(gen() % r.nunit);
    const int s = 1 + (u - 1) % r.nsub;
    r.unit.push_back(u);
    r.sub.push_back(s);
    r.grp.push_back(1 + (s - 1) % r.ngrp);
    r.cat.push_back(1 + static_cast<int>(gen() % r.ncat));
  }
  return r;
}

using rows_worker = bool (*)(const design &, int, compperm::permuter &,
                             compperm::rows_accumulator &);

// Rows of permutations first..first+count-1 (without the observed row) of
// a worker that sets (whole tables) or adds to (nested) its rows.
dvec permuted_rows(rows_worker worker, design d, std::uint64_t key,
                   int first, int count) {
  dvec res(static_cast<size_t>(count + 1) * d.ncat, 0.0);
  compperm::rows_accumulator acc(res.data(), d.ncat, d.nrec);
  compperm::stream_permuter src(key, first);
  EXPECT_TRUE(worker(d, count, src, acc));
  return dvec(res.begin() + d.ncat, res.end());
}

struct worker_case {
  const char *name;
  rows_worker worker;
};

const worker_case kWorkers[] = {
    {"between", compperm::between_test},
    {"across", compperm::across_test},
    {"within", compperm::within_test},
    {"across-within", compperm::across_within_test},
};

TEST(StreamPermuter, EveryRangeOfPermutationsIsTheSameInAnyCall) {
  const nested_records r = make_records(3, 60);
  const std::uint64_t key = compperm::run_key("7");
  for (const worker_case &w : kWorkers) {
    const design d = r.get();
    const dvec whole = permuted_rows(w.worker, d, key, 1, 9);
    const dvec tail = permuted_rows(w.worker, d, key, 4, 6);
    ASSERT_EQ(tail.size(), whole.size() - 3 * d.ncat);
    EXPECT_EQ(0, std::memcmp(tail.data(), whole.data() + 3 * d.ncat,
                             tail.size() * sizeof(double)))
        << w.name;
    // ... and another run key gives other permutations.
    const dvec other = permuted_rows(w.worker, d, compperm::run_key("8"), 1, 9);
    EXPECT_NE(other, whole) << w.name;
  }
}

}  // namespace
