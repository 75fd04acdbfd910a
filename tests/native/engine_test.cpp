// The runs of a design (engine/engine.h): the storage query against the
// bytes the allocator hands out, for every null model, both output forms
// and both table paths (whole and by cells), and a run stopped by its
// poll, each through the one design of a run (tallied_design) and through
// the runs of the records form beneath it.
#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "engine/design.h"
#include "engine/engine.h"
#include "host/host.h"
#include "stats/inertia.h"
#include "storage/sizes.h"
#include "storage/zalloc.h"
#include "records_view.h"

namespace {

using compperm::design;
using compperm::engine::null_model;
using compperm::engine::outcome;
namespace seam = compperm::testing_seam;
using ivec = std::vector<int>;

// Groups of subgroups of units of records; each group has its own shape,
// so that one design can mix dense groups (few units holding many records
// of few categories: whole tables) with sparse ones (many units of a
// record or two among many categories: tables by cells).
struct group_shape {
  int subs, units_per_sub, records_per_unit, ncat;
};

struct records {
  ivec cat, grp, sub, unit;
  int ncat = 0, ngrp = 0, nsub = 0, nunit = 0;
  design get() const { return records_view(*this); }
  // The one design of a run over these codes (nested already).
  bool tally(compperm::engine::tallied_design &t) const {
    compperm::engine::record_codes c;
    c.cat = cat.data();
    c.grp = grp.data();
    c.sub = sub.data();
    c.unit = unit.data();
    c.nrec = static_cast<std::int64_t>(cat.size());
    c.ncat = ncat;
    c.ngrp = ngrp;
    c.nsub = nsub;
    c.nunit = nunit;
    c.nested = true;
    compperm::engine::fault f;
    return t.from_records(c, f);
  }
};

using compperm::engine::method;
using compperm::engine::tallied_design;

// The runs of the records form or of the tallied design, by the records
// method: the same questions of either.
struct runs {
  const design &d;
  const tallied_design *t;  // null: the records form
  outcome storage(null_model null, bool counts, int count,
                  compperm::storage_tally &tally) const {
    return t ? compperm::engine::storage(null, method::records, *t, counts,
                                         count, tally)
             : compperm::engine::storage(null, d, counts, count, tally);
  }
  outcome counts(null_model null, std::uint64_t key, int count,
                 compperm::stop_poll *poll, double *res) const {
    return t ? compperm::engine::counts(null, method::records, *t, key, 1,
                                        count, poll, res)
             : compperm::engine::counts(null, d, key, 1, count, poll, res);
  }
  outcome rows(null_model null, std::uint64_t key, int count,
               compperm::stop_poll *poll, double *work, double *res) const {
    return t ? compperm::engine::rows(null, method::records, *t, key, 1, count,
                                      poll, work, res)
             : compperm::engine::rows(null, d, key, 1, count, poll, work, res);
  }
};

records make(const std::vector<group_shape> &groups, unsigned seed) {
  std::mt19937 gen(seed);
  records r;
  for (const group_shape &g : groups) {
    ++r.ngrp;
    if (g.ncat > r.ncat) r.ncat = g.ncat;
    for (int s = 0; s < g.subs; ++s) {
      ++r.nsub;
      for (int u = 0; u < g.units_per_sub; ++u) {
        ++r.nunit;
        for (int k = 0; k < g.records_per_unit; ++k) {
          r.cat.push_back(1 + static_cast<int>(gen() % g.ncat));
          r.grp.push_back(r.ngrp);
          r.sub.push_back(r.nsub);
          r.unit.push_back(r.nunit);
        }
      }
    }
  }
  // Shuffle the records: the workers must not rely on their order.
  std::vector<size_t> order(r.cat.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), gen);
  records out = r;
  for (size_t i = 0; i < order.size(); ++i) {
    out.cat[i] = r.cat[order[i]];
    out.grp[i] = r.grp[order[i]];
    out.sub[i] = r.sub[order[i]];
    out.unit[i] = r.unit[order[i]];
  }
  return out;
}

const group_shape kDense{2, 3, 60, 3};    // whole tables, whole unit rows
const group_shape kSparse{4, 30, 2, 40};  // tables and units by cells

struct design_case {
  const char *name;
  std::vector<group_shape> groups;
};

const design_case kDesigns[] = {
    {"dense", {kDense, kDense, kDense}},
    {"sparse", {kSparse, kSparse}},
    {"mixed", {kDense, kSparse, kDense, kSparse}},
};

const null_model kNulls[] = {null_model::between, null_model::across,
                             null_model::within, null_model::acrosswithin};
const char *name_of(null_model n) {
  switch (n) {
    case null_model::between: return "between";
    case null_model::across: return "across";
    case null_model::within: return "within";
    case null_model::acrosswithin: return "acrosswithin";
  }
  return "?";
}

// Counts the bytes the allocator hands out while it lives.
struct counted {
  counted() { seam::start_counting(); }
  ~counted() { seam::stop_counting(); }
  double bytes() const { return seam::counted_bytes(); }
};

TEST(EngineStorage, EqualsTheBytesTheRunObtains) {
  const std::uint64_t key = compperm::run_key("5");
  for (const design_case &c : kDesigns) {
    const records r = make(c.groups, 17);
    const design d = r.get();
    ASSERT_TRUE(compperm::host::usable(d));
    tallied_design t;
    ASSERT_TRUE(r.tally(t));
    for (const tallied_design *form : std::initializer_list<const tallied_design *>{nullptr, &t}) {
      const runs run{d, form};
      for (null_model null : kNulls) {
        // The canonical records are the design's, formed before the call.
        if (form) t.records(null);
        for (int count : {1, 9}) {
          const std::string info = std::string(c.name) + " " + name_of(null) +
                                   " count " + std::to_string(count) +
                                   (form ? " tallied" : " records");
          compperm::storage_tally counts_query, rows_query;
          ASSERT_EQ(run.storage(null, true, count, counts_query), outcome::done);
          ASSERT_EQ(run.storage(null, false, count, rows_query), outcome::done);
          std::vector<double> res(d.ncat + 3);
          std::vector<double> work((count + 1) * d.ncat), rows(count * d.ncat);
          double counts_bytes, rows_bytes;
          {
            const counted hook;
            ASSERT_EQ(run.counts(null, key, count, nullptr, res.data()),
                      outcome::done);
            counts_bytes = hook.bytes();
          }
          {
            const counted hook;
            ASSERT_EQ(run.rows(null, key, count, nullptr, work.data(), rows.data()),
                      outcome::done);
            rows_bytes = hook.bytes();
          }
          EXPECT_EQ(counts_query.bytes, counts_bytes) << info;
          EXPECT_EQ(rows_query.bytes, rows_bytes) << info;
          EXPECT_GT(rows_query.block, 0) << info;
          EXPECT_FALSE(rows_query.what.empty()) << info;
        }
      }
    }
  }
}

TEST(EngineStorage, NamesTheAcrossGroupTableWhenItIsTheLargestBlock) {
  // 600 groups of one unit each among 40 categories: the group table of
  // 600 x 40 counts outgrows every other block.
  std::vector<group_shape> groups(600, group_shape{1, 1, 2, 40});
  const records r = make(groups, 3);
  compperm::storage_tally t;
  ASSERT_EQ(compperm::engine::storage(null_model::across, r.get(), true, 3, t),
            outcome::done);
  EXPECT_EQ(t.block, 600.0 * 40 + 1);
  EXPECT_NE(t.what.find("group table"), std::string::npos) << t.what;
}

// Says stop when asked for the (n + 1)-th time, counting the questions.
class stop_after final : public compperm::stop_poll {
 public:
  explicit stop_after(int n) : left_(n) {}
  bool stop() override {
    ++asked;
    return left_-- <= 0;
  }
  int asked = 0;

 private:
  int left_;
};

TEST(EngineStop, ARunStopsWhereItsPollSaysAndReleasesItsStorage) {
  const records r = make({kDense, kSparse, kDense}, 5);
  const design d = r.get();
  tallied_design t;
  ASSERT_TRUE(r.tally(t));
  const std::uint64_t key = compperm::run_key("9");
  for (const tallied_design *form : std::initializer_list<const tallied_design *>{nullptr, &t}) {
    const runs run{d, form};
    for (null_model null : kNulls) {
      for (int n : {0, 4, 25}) {
        const std::string info = std::string(name_of(null)) + " after " +
                                 std::to_string(n) +
                                 (form ? " tallied" : " records");
        std::vector<double> res(d.ncat + 3);
        std::vector<double> work(31 * d.ncat), rows(30 * d.ncat, -1.0);
        stop_after counts_poll(n), rows_poll(n);
        EXPECT_EQ(run.counts(null, key, 30, &counts_poll, res.data()),
                  outcome::stopped)
            << info;
        EXPECT_EQ(counts_poll.asked, n + 1) << info;
        EXPECT_EQ(run.rows(null, key, 30, &rows_poll, work.data(), rows.data()),
                  outcome::stopped)
            << info;
        EXPECT_EQ(rows_poll.asked, n + 1) << info;
        // A stopped run leaves the caller's result as it was.
        for (double x : rows) EXPECT_EQ(x, -1.0) << info;
      }
      // A poll that never says stop lets the run finish.
      std::vector<double> res(d.ncat + 3);
      stop_after never(1 << 30);
      EXPECT_EQ(run.counts(null, key, 30, &never, res.data()), outcome::done);
    }
  }
}

}  // namespace

namespace {

TEST(EngineStorage, InertiaAndVinterEqualTheBytesTheyObtain) {
  const int nrow = 37, ncol = 6, nclass = 4, npermut = 5;
  std::mt19937 gen(2);
  std::vector<double> rowwt(nrow), colwt(ncol), cls(nrow), data(nrow * ncol);
  for (int r = 0; r < nrow; ++r) {
    rowwt[r] = 1.0 / nrow;
    cls[r] = 1 + r % nclass;
  }
  for (double &c : colwt) c = 1.0 / ncol;
  for (double &x : data) x = static_cast<double>(gen() % 100) / 10;
  std::vector<double> res(npermut + 1);
  compperm::storage_tally inertia, vinter;
  compperm::inertia_storage(nrow, ncol, nclass, inertia);
  compperm::host::vinter_storage(nrow, ncol, vinter);
  {
    const counted hook;
    ASSERT_TRUE(compperm::inertia_test(npermut, rowwt.data(), colwt.data(),
                                       nclass, cls.data(), data.data(), nrow,
                                       ncol, res.data()));
    EXPECT_EQ(inertia.bytes, hook.bytes());
  }
  {
    const counted hook;
    int nr = nrow, nc = ncol, total = 100;
    Vinter(data.data(), &nr, &nc, &total, res.data());
    EXPECT_EQ(vinter.bytes, hook.bytes());
  }
}

}  // namespace
