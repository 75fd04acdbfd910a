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

// Lengths about the partners the shuffle draws ahead: none to draw (0, 1),
// fewer than it draws ahead, exactly that many with and without a step to
// spare, the first lengths that refill the ring, and a long one.
const int kLead = compperm::shuffle_lead;
const int kLengths[] = {0,         1,         2,         3,
                        kLead - 1, kLead,     kLead + 1, kLead + 2,
                        kLead + 3, 2 * kLead + 5, 1000};

// The textbook Fisher-Yates on stream_at(key, first + k - 1, g) of x(i) = i
// (slot 0 holds -1): permutation k of stream g as the positions it brings.
ivec textbook(std::uint64_t key, int first, int k, int g, int n) {
  ivec want(n + 1);
  std::iota(want.begin(), want.end(), 0);
  want[0] = -1;
  compperm::stream s = compperm::stream_at(key, first + k - 1, g);
  compperm::stream_shuffle(s, want.data(), n);
  return want;
}

// The positions' low bytes (slot 0 kept): what a shuffle of one-byte
// values x(i) = i mod 256 gives by the same permutation.
std::vector<std::uint8_t> low_bytes(const ivec &v) {
  std::vector<std::uint8_t> b(v.size());
  for (size_t i = 0; i < v.size(); ++i) b[i] = static_cast<std::uint8_t>(v[i]);
  return b;
}

// Drawing ahead makes the same draws as the textbook shuffle, hence the
// same permutation, at every length, on ints and on bytes; and leaves the
// stream where the textbook shuffle does.
TEST(StreamPermuter, ShuffleAheadIsTheTextbookShuffle) {
  const std::uint64_t key = compperm::run_key("20261224");
  for (int n : kLengths) {
    for (int k : {1, 2, 5}) {
      const ivec want = textbook(key, 1, k, 0, n);
      ivec got(n + 1);
      std::iota(got.begin(), got.end(), 0);
      got[0] = -1;
      std::vector<std::uint8_t> bytes = low_bytes(got);
      compperm::stream s = compperm::stream_at(key, k, 0), t = s, u = s;
      compperm::shuffle_ahead(s, got.data(), n);
      compperm::shuffle_ahead(t, bytes.data(), n);
      EXPECT_EQ(got, want) << "n " << n << ", k " << k;
      EXPECT_EQ(bytes, low_bytes(want)) << "n " << n << ", k " << k;
      ivec again(n + 1);
      compperm::stream_shuffle(u, again.data(), n);
      EXPECT_EQ(s.state, u.state) << "n " << n << ", k " << k;
      EXPECT_EQ(t.state, u.state) << "n " << n << ", k " << k;
    }
  }
}

// The source's carry, on ints and on bytes, is permutation k of stream g
// at every length: short ones, and on both sides of the length at which it
// starts drawing ahead (a vector of more than shuffle_cached_bytes).
TEST(StreamPermuter, CarriesTheShuffleOfStreamFirstPlusKMinusOne) {
  const std::uint64_t key = compperm::run_key("20261224");
  const int ints = static_cast<int>(compperm::shuffle_cached_bytes / sizeof(int));
  const int bytes = static_cast<int>(compperm::shuffle_cached_bytes);
  const int lengths[] = {0, 1, 2, 8, kLead + 2, ints, ints + 1, bytes, bytes + 1};
  compperm::stream_permuter src(key, 11);
  ASSERT_TRUE(src.carries_bytes());
  for (int n : lengths) {
    for (int g : {0, 1, 7}) {
      for (int k : {1, 2}) {
        const ivec want = textbook(key, 11, k, g, n);
        ivec got(n + 1);
        std::iota(got.begin(), got.end(), 0);
        got[0] = -1;  // slot 0 unused
        std::vector<std::uint8_t> b = low_bytes(got);
        src.carry(n, got.data(), k, g, nullptr);
        src.carry_bytes(n, b.data(), k, g);
        EXPECT_EQ(got, want) << "n " << n << ", k " << k << ", g " << g;
        EXPECT_EQ(b, low_bytes(want)) << "n " << n << ", k " << k << ", g " << g;
      }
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

// The stream source with its byte carry hidden: the workers then take
// their int path, by the same permutations.
class ints_only final : public compperm::permuter {
 public:
  ints_only(std::uint64_t key, std::uint64_t first) : src_(key, first) {}
  void carry(int n, int *carried, int k, int g, int *keys) override {
    src_.carry(n, carried, k, g, keys);
  }
  bool needs_keys() const override { return false; }

 private:
  compperm::stream_permuter src_;
};

// Between groups on one-byte codes (at most 256 categories) and on int
// codes: the same rows, bit for bit, at the widths' edges (a single
// category, 255 and 256, whose codes 1 and 256 are the bytes 0 and 255) and
// past them (257: int codes both ways). Every category is used, the codes
// cycling through the records, so that the top code reaches the tables.
TEST(StreamPermuter, BetweenRowsAreTheSameOnByteAndIntCodes) {
  const std::uint64_t key = compperm::run_key("11");
  for (int ncat : {1, 2, 255, 256, 257}) {
    struct {
      ivec cat, grp, sub, unit;
      int ncat, ngrp = 3, nsub = 0, nunit = 0;
    } r;
    r.ncat = ncat;
    std::mt19937 gen(ncat);
    for (int i = 0; i < 3 * ncat + 40; ++i) {
      r.cat.push_back(1 + (i * 7) % ncat);
      r.grp.push_back(1 + static_cast<int>(gen() % 3));
    }
    design d = records_view(r);
    d.has_sub = d.has_unit = false;
    const int count = 6;
    dvec narrow((count + 1) * ncat, 0.0), wide = narrow;
    compperm::rows_accumulator a(narrow.data(), ncat, d.nrec);
    compperm::rows_accumulator b(wide.data(), ncat, d.nrec);
    compperm::stream_permuter bytes(key, 2);
    ints_only ints(key, 2);
    ASSERT_TRUE(compperm::between_test(d, count, bytes, a));
    ASSERT_TRUE(compperm::between_test(d, count, ints, b));
    EXPECT_EQ(0, std::memcmp(narrow.data(), wide.data(),
                             narrow.size() * sizeof(double)))
        << "ncat " << ncat;
    // ... and the permutations move something: the rows differ from the
    // observed one (slot 0).
    if (ncat > 1) {
      EXPECT_NE(dvec(narrow.begin(), narrow.begin() + ncat),
                dvec(narrow.end() - ncat, narrow.end()))
          << "ncat " << ncat;
    }
  }
}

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
