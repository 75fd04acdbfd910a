// The R front end's numbering of a within design's units by their codes
// (design.h: units_by_code): the records' order no longer reaches the
// observed values or the tables, the .C numbering by first occurrence
// agrees with it on records in unit order, and the storage query holds the
// extra block exactly.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "compperm.h"
#include "engine/engine.h"
#include "stats/tables.h"
#include "storage/sizes.h"
#include "storage/zalloc.h"

namespace {

using compperm::engine::null_model;
using compperm::engine::outcome;
namespace seam = compperm::testing_seam;
using dvec = std::vector<double>;
using ivec = std::vector<int>;

struct records {
  ivec cat, grp, unit;
  int ncat = 9, ngrp = 4, nunit = 40;
  compperm::design get(bool by_code) const {
    compperm::design d;
    d.cat = cat.data();
    d.grp = grp.data();
    d.unit = unit.data();
    d.ncat = ncat;
    d.ngrp = ngrp;
    d.nunit = nunit;
    d.nrec = static_cast<int>(cat.size());
    d.has_unit = true;
    d.units_by_code = by_code;
    return d;
  }
};

// 600 records of 40 units (unit u in group 1 + u % 4) in random order; the
// same records sorted by unit (stably).
records scrambled(unsigned seed) {
  std::mt19937 gen(seed);
  records r;
  for (int k = 0; k < 600; ++k) {
    const int u = 1 + static_cast<int>(gen() % 40);
    r.unit.push_back(u);
    r.grp.push_back(1 + u % 4);
    r.cat.push_back(1 + static_cast<int>(gen() % 9));
  }
  return r;
}

records by_unit(const records &r) {
  records s = r;
  s.cat.clear();
  s.grp.clear();
  s.unit.clear();
  for (int u = 1; u <= r.nunit; ++u)
    for (size_t k = 0; k < r.unit.size(); ++k)
      if (r.unit[k] == u) {
        s.cat.push_back(r.cat[k]);
        s.grp.push_back(r.grp[k]);
        s.unit.push_back(u);
      }
  return s;
}

bool same_bits(const dvec &a, const dvec &b) {
  return a.size() == b.size() &&
         std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

struct observed_values {
  dvec V, f, T;
};

observed_values observed(const compperm::design &d) {
  observed_values o{dvec(d.ncat), dvec(d.ncat), dvec(3)};
  EXPECT_EQ(compperm::engine::observed(null_model::within, d, o.V.data(),
                                       o.f.data(), o.T.data()),
            outcome::done);
  return o;
}

TEST(UnitsByCode, ObservedValuesAndTablesIgnoreTheRecordOrder) {
  const records r = scrambled(3), s = by_unit(r);
  const observed_values a = observed(r.get(true)), b = observed(s.get(true));
  EXPECT_TRUE(same_bits(a.V, b.V) && same_bits(a.f, b.f) && same_bits(a.T, b.T));
  // First occurrence on the records in unit order is numbering by code.
  records c = s;
  int ncat = c.ncat, ngrp = c.ngrp, nunit = c.nunit, nrec = 600, np = 0;
  dvec row(ncat, 0.0);
  testwithin1(c.cat.data(), &ncat, c.grp.data(), &ngrp, c.unit.data(), &nunit,
              &nrec, &np, row.data());
  EXPECT_TRUE(same_bits(row, a.V));
  // The scrambled records numbered by first occurrence differ in the last
  // bits: the option is what makes the order not matter.
  EXPECT_FALSE(same_bits(observed(r.get(false)).V, a.V));
  // The tables of both orders: the same model, the same tables under a key.
  const compperm::tables_model ta(r.get(true), true), tb(s.get(true), true);
  ASSERT_TRUE(ta.ok() && tb.ok());
  EXPECT_EQ(std::memcmp(ta.observed_V() + 1, a.V.data(), ncat * sizeof(double)), 0);
  dvec ca(ncat + 3, 0.0), cb(ncat + 3, 0.0);
  const std::uint64_t key = compperm::run_key("4");
  ASSERT_TRUE(compperm::tables_counts(ta, key, 1, 50, ca.data(), nullptr));
  ASSERT_TRUE(compperm::tables_counts(tb, key, 1, 50, cb.data(), nullptr));
  EXPECT_TRUE(same_bits(ca, cb));
}

TEST(UnitsByCode, StorageQueryCountsTheNumberingsBlock) {
  const records r = scrambled(5);
  const compperm::design d = r.get(true);
  const std::uint64_t key = compperm::run_key("6");
  for (bool counts : {true, false}) {
    compperm::storage_tally t;
    ASSERT_EQ(compperm::engine::storage(null_model::within, d, counts, 7, t),
              outcome::done);
    dvec res(d.ncat + 3), work(8 * d.ncat), rows(7 * d.ncat);
    seam::start_counting();
    const outcome o =
        counts ? compperm::engine::counts(null_model::within, d, key, 1, 7,
                                          nullptr, res.data())
               : compperm::engine::rows(null_model::within, d, key, 1, 7,
                                        nullptr, work.data(), rows.data());
    const double bytes = seam::counted_bytes();
    seam::stop_counting();
    ASSERT_EQ(o, outcome::done);
    EXPECT_EQ(t.bytes, bytes) << (counts ? "counts" : "rows");
  }
  EXPECT_EQ(static_cast<double>(compperm::tables_storage_bytes(d, true)),
            [&] {
              seam::start_counting();
              { const compperm::tables_model m(d, true); }
              const double b = seam::counted_bytes();
              seam::stop_counting();
              return b;
            }());
}

}  // namespace
