// Working storage that cannot be obtained, for every caller of the
// library's allocator that a host, the engine or a user of the toolkit
// reaches: one test over a table of calls. Each call is run once in full,
// then again with the first ok storage requests granted and the rest
// refused, for ok = 0, 1, 2, ... until it completes with the storage of
// the full run: every request it makes is refused in turn. A refused
// request must end the call with its documented status (NaN over the whole
// output for the host entry points and the toolkit's numerics, a null
// handle from the allocators, false or COMPPERM_NO_STORAGE elsewhere)
// and its documented output (NaN throughout, or the output as it came), and
// must release what the call had obtained: the sanitizer build's
// LeakSanitizer fails the test on any block left behind. The first
// complete run must give, bit for bit, the full run's output.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "allocation_failure.h"
#include "compperm.h"
#include "compperm_run.h"
#include "engine/design.h"
#include "engine/effects.h"
#include "engine/models.h"
#include "engine/places.h"
#include "random/enumerate.h"
#include "random/permuter.h"
#include "random/source.h"
#include "random/stream.h"
#include "stats/inertia.h"
#include "stats/kept_rows.h"
#include "stats/minp.h"
#include "stats/tables.h"
#include "storage/owned.h"

namespace {

namespace eng = compperm::engine;
using allocation_failure_test::allocation_failure;
using reals = std::vector<double>;
using ints = std::vector<int>;

// How a call ended: complete, refused for want of storage (as documented),
// or anything else (a partial output, another status): always a fault.
enum class ended { done, no_storage, other };

// What a refused request leaves in the output.
enum class mark {
  nan_throughout,  // every position NaN (the host entry points)
  as_it_came,      // the output exactly as the caller passed it
  unspecified      // only the status is documented
};

struct outcome {
  ended how = ended::other;
  reals out;     // what the call wrote, or the values the test reads of it
  reals before;  // the output as it came (for mark::as_it_came)
};

// A call and its fixture. run(ok) builds the fixture, makes the call with
// the first ok storage requests granted and the rest refused (ok < 0: all
// granted), and reads what the call left.
struct storage_case {
  std::string name;
  mark refused;
  std::function<outcome(long ok)> run;
};

// A host output: done when no position is NaN, refused when every one is,
// anything else a partial result.
outcome host_outcome(const reals &res) {
  int nan = 0;
  for (double x : res) nan += std::isnan(x);
  outcome o;
  o.how = nan == 0 ? ended::done
                   : nan == static_cast<int>(res.size()) ? ended::no_storage
                                                         : ended::other;
  o.out = res;
  return o;
}

// --- the designs ---------------------------------------------------------

// 12 records of 3 categories in 2 groups, each of 2 subgroups of 2 units
// (unit u in subgroup (u + 1) / 2, subgroup s in group (s + 1) / 2).
const ints kCat = {1, 2, 1, 3, 2, 1, 3, 3, 1, 2, 2, 1};
const ints kUnit = {1, 1, 2, 2, 3, 4, 4, 5, 6, 7, 8, 8};
const int kNcat = 3, kNgrp = 2, kNsub = 4, kNunit = 8, kNrec = 12, kNp = 3;
ints sub_of_units(const ints &unit) {
  ints s;
  for (int u : unit) s.push_back((u + 1) / 2);
  return s;
}
ints grp_of_subs(const ints &sub) {
  ints g;
  for (int s : sub) g.push_back((s + 1) / 2);
  return g;
}
const ints kSub = sub_of_units(kUnit);
const ints kGrp = grp_of_subs(kSub);

// The same units by their cells (unit, category, count), sorted, with each
// unit's group and subgroup.
struct cells_input {
  ints unit, cat, grp, sub;
  reals count;
};
cells_input tally() {
  cells_input c;
  for (int u = 1; u <= kNunit; ++u) {
    for (int j = 1; j <= kNcat; ++j) {
      int n = 0;
      for (int r = 0; r < kNrec; ++r) n += kUnit[r] == u && kCat[r] == j;
      if (n == 0) continue;
      c.unit.push_back(u);
      c.cat.push_back(j);
      c.count.push_back(n);
    }
    c.sub.push_back((u + 1) / 2);
    c.grp.push_back((c.sub.back() + 1) / 2);
  }
  return c;
}

compperm::design records_design(bool units, bool subs) {
  compperm::design d;
  d.cat = kCat.data();
  d.grp = kGrp.data();
  d.ncat = kNcat;
  d.ngrp = kNgrp;
  d.nrec = kNrec;
  if (units) {
    d.unit = kUnit.data();
    d.nunit = kNunit;
    d.has_unit = true;
  }
  if (subs) {
    d.sub = kSub.data();
    d.nsub = kNsub;
    d.has_sub = true;
  }
  return d;
}

// --- the host entry points ----------------------------------------------

// An entry point on the records, called as (cat, ncat, grp, ngrp, sub, nsub,
// unit, nunit, nrec, npermut, res) on the design above, np = 3, and an
// output of len zeros.
storage_case on_records(const char *name, int len,
                        std::function<void(int *, int *, int *, int *, int *,
                                           int *, int *, int *, int *, int *,
                                           double *)>
                            call) {
  return {name, mark::nan_throughout, [call, len](long ok) {
            const allocation_failure fail(ok);
            ints cat = kCat, grp = kGrp, sub = kSub, unit = kUnit;
            int ncat = kNcat, ngrp = kNgrp, nsub = kNsub, nunit = kNunit,
                nrec = kNrec, np = kNp;
            reals res(len, 0.0);
            call(cat.data(), &ncat, grp.data(), &ngrp, sub.data(), &nsub,
                 unit.data(), &nunit, &nrec, &np, res.data());
            return host_outcome(res);
          }};
}

// An entry point on the units' cells, called as (unit, cat, count, ncell,
// ncat, grp, ngrp, sub, nsub, nunit, npermut, res), np = 3.
storage_case on_cells(const char *name, int len,
                      std::function<void(int *, int *, double *, int *, int *,
                                         int *, int *, int *, int *, int *,
                                         int *, double *)>
                          call) {
  return {name, mark::nan_throughout, [call, len](long ok) {
            const allocation_failure fail(ok);
            cells_input c = tally();
            int ncell = static_cast<int>(c.unit.size()), ncat = kNcat,
                ngrp = kNgrp, nsub = kNsub, nunit = kNunit, np = kNp;
            reals res(len, 0.0);
            call(c.unit.data(), c.cat.data(), c.count.data(), &ncell, &ncat,
                 c.grp.data(), &ngrp, c.sub.data(), &nsub, &nunit, &np,
                 res.data());
            return host_outcome(res);
          }};
}

std::vector<storage_case> host_cases() {
  const int rows = (kNp + 1) * kNcat, counts = kNcat + 3;
  std::vector<storage_case> v;
  v.push_back({"Vinter", mark::nan_throughout, [](long ok) {
                 const allocation_failure fail(ok);
                 reals data = {2, 0, 1, 0, 2, 3};  // 2 x 3
                 int nrow = 2, ncol = 3, total = 8;
                 reals res(3, 0.0);
                 Vinter(data.data(), &nrow, &ncol, &total, res.data());
                 return host_outcome(res);
               }});
  v.push_back(on_records("testinter1", kNp * kNcat,
                         [](int *c, int *nc, int *g, int *ng, int *, int *,
                            int *, int *, int *n, int *np, double *r) {
                           testinter1(c, nc, g, ng, n, np, r);
                         }));
  v.push_back(on_records("testinter2", counts,
                         [](int *c, int *nc, int *g, int *ng, int *, int *,
                            int *, int *, int *n, int *np, double *r) {
                           testinter2(c, nc, g, ng, n, np, r);
                         }));
  v.push_back(on_records("testacross1", rows,
                         [](int *c, int *nc, int *g, int *ng, int *, int *,
                            int *u, int *nu, int *n, int *np, double *r) {
                           testacross1(c, nc, g, ng, u, nu, n, np, r);
                         }));
  v.push_back(on_records("testacross2", counts,
                         [](int *c, int *nc, int *g, int *ng, int *, int *,
                            int *u, int *nu, int *n, int *np, double *r) {
                           testacross2(c, nc, g, ng, u, nu, n, np, r);
                         }));
  v.push_back(on_records("testwithin1", rows,
                         [](int *c, int *nc, int *g, int *ng, int *, int *,
                            int *u, int *nu, int *n, int *np, double *r) {
                           testwithin1(c, nc, g, ng, u, nu, n, np, r);
                         }));
  v.push_back(on_records("testwithin2", counts,
                         [](int *c, int *nc, int *g, int *ng, int *, int *,
                            int *u, int *nu, int *n, int *np, double *r) {
                           testwithin2(c, nc, g, ng, u, nu, n, np, r);
                         }));
  v.push_back(on_records("testacrosswithin1", rows,
                         [](int *c, int *nc, int *g, int *ng, int *s, int *ns,
                            int *u, int *nu, int *n, int *np, double *r) {
                           testacrosswithin1(c, nc, g, ng, s, ns, u, nu, n, np, r);
                         }));
  v.push_back(on_records("testacrosswithin2", counts,
                         [](int *c, int *nc, int *g, int *ng, int *s, int *ns,
                            int *u, int *nu, int *n, int *np, double *r) {
                           testacrosswithin2(c, nc, g, ng, s, ns, u, nu, n, np, r);
                         }));
  v.push_back(on_cells("testacrosscell1", rows,
                       [](int *u, int *c, double *x, int *nx, int *nc, int *g,
                          int *ng, int *, int *, int *nu, int *np, double *r) {
                         testacrosscell1(u, c, x, nx, nc, g, ng, nu, np, r);
                       }));
  v.push_back(on_cells("testacrosscell2", counts,
                       [](int *u, int *c, double *x, int *nx, int *nc, int *g,
                          int *ng, int *, int *, int *nu, int *np, double *r) {
                         testacrosscell2(u, c, x, nx, nc, g, ng, nu, np, r);
                       }));
  v.push_back(on_cells("testacrosswithincell1", rows,
                       [](int *u, int *c, double *x, int *nx, int *nc, int *g,
                          int *ng, int *s, int *ns, int *nu, int *np, double *r) {
                         testacrosswithincell1(u, c, x, nx, nc, g, ng, s, ns, nu, np, r);
                       }));
  v.push_back(on_cells("testacrosswithincell2", counts,
                       [](int *u, int *c, double *x, int *nx, int *nc, int *g,
                          int *ng, int *s, int *ns, int *nu, int *np, double *r) {
                         testacrosswithincell2(u, c, x, nx, nc, g, ng, s, ns, nu, np, r);
                       }));
  v.push_back({"testinter", mark::nan_throughout, [](long ok) {
                 const allocation_failure fail(ok);
                 reals rowwt(6, 1.0 / 6), colwt = {1, 1}, rowclass = {1, 1, 2, 2, 3, 3};
                 reals data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 6 x 2
                 int np = kNp, nrowwt = 6, ncolwt = 2, nclass = 3, nrowclass = 6,
                     nrow = 6, ncol = 2;
                 reals res(kNp + 1, 0.0);
                 testinter(&np, rowwt.data(), &nrowwt, colwt.data(), &ncolwt,
                           &nclass, rowclass.data(), &nrowclass, data.data(), &nrow,
                           &ncol, res.data());
                 return host_outcome(res);
               }});
  return v;
}

// --- the engine's parts ----------------------------------------------------

// The outcome of a part that reports with a bool.
outcome bool_outcome(bool ok, reals out, reals before = {}) {
  return {ok ? ended::done : ended::no_storage, std::move(out), std::move(before)};
}

reals as_reals(const int *x, std::int64_t n) {
  return n > 0 && x != nullptr ? reals(x, x + n) : reals();
}

std::vector<storage_case> engine_cases() {
  std::vector<storage_case> v;
  // The design built from records (by labels, and by nested codes), with
  // its cells and the canonical records of the between and within models,
  // formed when first asked for: a refusal leaves no design and names no
  // input as at fault, or no records.
  // A category space of 90000 codes makes the units x categories table too
  // sparse to hold: the cells are then tallied by sorting.
  for (const int ncat : {kNcat, 90000})
  for (const bool nested : {false, true}) {
    v.push_back({std::string(nested ? "design from nested codes" : "design from labels") +
                     (ncat == kNcat ? "" : ", sparse"),
                 mark::unspecified, [nested, ncat](long ok) {
                   const allocation_failure fail(ok);
                   eng::record_codes r;
                   r.cat = kCat.data();
                   r.grp = kGrp.data();
                   r.sub = nested ? nullptr : kSub.data();
                   r.unit = kUnit.data();
                   r.nrec = kNrec;
                   r.ncat = ncat;
                   r.ngrp = kNgrp;
                   r.nsub = nested ? 0 : kNsub;
                   r.nunit = kNunit;
                   r.nested = nested;
                   eng::tallied_design t;
                   eng::fault f;
                   outcome o;
                   if (!t.from_records(r, f)) {
                     o.how = f.where == eng::part::none && !t.ok() ? ended::no_storage
                                                                   : ended::other;
                     return o;
                   }
                   const compperm::cells_design &c = t.cells();
                   for (const reals &part :
                        {as_reals(c.unit, c.ncell), as_reals(c.cat, c.ncell),
                         as_reals(c.grp, c.nunit), as_reals(c.has_sub ? c.sub : nullptr, c.nunit),
                         reals(c.count, c.count + c.ncell)})
                     o.out.insert(o.out.end(), part.begin(), part.end());
                   for (const eng::null_model m : {eng::null_model::between,
                                                   eng::null_model::within}) {
                     const compperm::design *w = t.records(m);
                     if (w == nullptr) {
                       o.how = ended::no_storage;
                       return o;
                     }
                     for (const reals &part : {as_reals(w->cat, w->nrec), as_reals(w->grp, w->nrec),
                                               as_reals(w->has_unit ? w->unit : nullptr, w->nrec)})
                       o.out.insert(o.out.end(), part.begin(), part.end());
                   }
                   o.how = ended::done;
                   return o;
                 }});
  }
  v.push_back({"effects over enumerated arrangements", mark::unspecified, [](long ok) {
                 const allocation_failure fail(ok);
                 const compperm::design d = records_design(true, false);
                 reals share(kNgrp * kNcat), limbs(8 * kNgrp * kNcat);
                 const eng::places p(eng::null_model::across, d);
                 if (!p.ok()) return outcome{ended::no_storage, {}, {}};
                 compperm::enumerating_permuter src(p.nstream, p.start_of(), p.labels_of(),
                                                    p.maxlabel, 1);
                 if (!src.ok()) return outcome{ended::no_storage, {}, {}};
                 const eng::outcome e = eng::effects(eng::null_model::across, d, src, 6,
                                                     nullptr, share.data(), limbs.data());
                 reals out = share;
                 out.insert(out.end(), limbs.begin(), limbs.end());
                 return outcome{e == eng::outcome::done         ? ended::done
                                : e == eng::outcome::no_storage ? ended::no_storage
                                                                : ended::other,
                                out, {}};
               }});
  v.push_back({"enumerating permuter", mark::unspecified, [](long ok) {
                 const allocation_failure fail(ok);
                 const ints start = {0, 5, 8};
                 const ints labels = {5, 7, 5, 5, 7, 0, 0, 1};
                 compperm::enumerating_permuter src(2, start.data(), labels.data(), 7, 1);
                 return bool_outcome(src.ok(), {src.arrangements()});
               }});
  v.push_back({"inertia dealt in blocks", mark::unspecified, [](long ok) {
                 const allocation_failure fail(ok);
                 const reals rowwt(6, 1.0 / 6), colwt = {1, 1};
                 const ints rowclass = {1, 1, 2, 2, 3, 3};
                 const reals bycol = {1, 3, 5, 7, 9, 11, 2, 4, 6, 8, 10, 12};
                 compperm::stream_permuter src(compperm::run_key("1"), 1);
                 reals res(kNp + 1, -7.0);
                 const bool done = compperm::inertia_dealt(kNp, src, rowwt.data(), colwt.data(), 3,
                                                         rowclass.data(), bycol.data(), 6, 2,
                                                         res.data());
                 return bool_outcome(done, res);
               }});
  v.push_back({"counts from kept rows", mark::as_it_came, [](long ok) {
                 const allocation_failure fail(ok);
                 const reals V = {0.1, 0.3}, f = {0.25, 0.75};
                 const reals perm = {0.2, 0.1, 0.0, 0.1, 0.3, 0.5};
                 const reals before(5, -1.0);
                 reals count = before;
                 const bool done = compperm::count_kept_rows(V.data(), f.data(), perm.data(), 3,
                                                           2, count.data());
                 return bool_outcome(done, count, before);
               }});
  v.push_back({"min-P adjustment", mark::as_it_came, [](long ok) {
                 const allocation_failure fail(ok);
                 const reals o = {10, 5, 1};
                 // 4 permutations x 3 categories, by column.
                 const reals x = {1, 2, 3, 4, 6, 4, 7, 3, 2, 3, .5, 2};
                 const reals before(3, -1.0);
                 reals adj = before;
                 const bool done = compperm::minp_adjust(o.data(), x.data(), 4, 3, adj.data());
                 return bool_outcome(done, adj, before);
               }});
  for (const bool within : {false, true}) {
    v.push_back({within ? "tables model, within" : "tables model, between",
                 mark::as_it_came, [within](long ok) {
                   const allocation_failure fail(ok);
                   const compperm::design d = records_design(true, false);
                   const reals before(5 * kNcat, -1.0);
                   reals rows = before;
                   const compperm::tables_model m(d, within);
                   if (m.ok()) compperm::tables_rows(m, 7, 1, 5, rows.data(), nullptr);
                   return bool_outcome(m.ok(), rows, before);
                 }});
  }
  return v;
}

// --- the C run API ---------------------------------------------------------

// A whole run of each null model through the C API, from the design's
// creation to the min-P answer, with effects: every handle freed whatever
// failed, the status of a refusal COMPPERM_NO_STORAGE.
std::vector<storage_case> capi_cases() {
  std::vector<storage_case> v;
  for (int model = 0; model < eng::model_count; ++model) {
    v.push_back({"C API run, null model " + std::to_string(model), mark::unspecified, [model](long ok) {
                   const allocation_failure fail(ok);
                   int depth = 0;
                   compperm_model_fact(model, COMPPERM_FACT_DEPTH, &depth);
                   compperm_design *d = nullptr;
                   compperm_status s = compperm_design_create(&d);
                   if (s == COMPPERM_OK)
                     s = compperm_design_records(d, kNrec, kCat.data(), kNcat, kGrp.data(), kNgrp,
                                                 depth >= 3 ? kSub.data() : nullptr, kNsub,
                                                 depth >= 2 ? kUnit.data() : nullptr, kNunit, 0);
                   compperm_run *run = nullptr;
                   if (s == COMPPERM_OK) s = compperm_run_create(d, &run);
                   compperm_design_free(d);
                   const compperm_param p[] = {COMPPERM_PARAM_NULL, COMPPERM_PARAM_MINP,
                                               COMPPERM_PARAM_EFFECTS, COMPPERM_PARAM_NPERM};
                   const int64_t value[] = {model, 1, 1, 99};
                   for (int k = 0; k < 4; ++k)
                     if (s == COMPPERM_OK) s = compperm_run_set(run, p[k], value[k]);
                   if (s == COMPPERM_OK) s = compperm_run_run(run);
                   reals minp(kNcat, -1.0);
                   if (s == COMPPERM_OK)
                     s = compperm_run_answer(run, COMPPERM_ANSWER_MINP, minp.data(), kNcat);
                   compperm_run_free(run);
                   return outcome{s == COMPPERM_OK           ? ended::done
                                  : s == COMPPERM_NO_STORAGE ? ended::no_storage
                                                             : ended::other,
                                  minp, {}};
                 }});
  }
  // A design from a compressed-column table of the records' units x
  // categories (one row left out), run by the across model.
  v.push_back({"C API design from a table, then a run", mark::unspecified, [](long ok) {
                 const allocation_failure fail(ok);
                 // kUnit's units in rows 1..kNunit, row 0 left out; the
                 // counts of each (unit, category), column after column.
                 ints ptr(kNcat + 1, 0), row, row_unit(kNunit + 1, 0), unit_grp(kNunit, 0);
                 reals x;
                 for (int c = 1; c <= kNcat; ++c) {
                   for (int u = 1; u <= kNunit; ++u) {
                     double n = 0;
                     for (int r = 0; r < kNrec; ++r) n += kUnit[r] == u && kCat[r] == c;
                     if (n > 0) {
                       row.push_back(u);
                       x.push_back(n);
                     }
                   }
                   ptr[c] = static_cast<int>(row.size());
                 }
                 for (int r = 0; r < kNrec; ++r) {
                   row_unit[kUnit[r]] = kUnit[r];
                   unit_grp[kUnit[r] - 1] = kGrp[r];
                 }
                 compperm_design *d = nullptr;
                 compperm_status s = compperm_design_create(&d);
                 if (s == COMPPERM_OK)
                   s = compperm_design_table(d, COMPPERM_LAYOUT_BY_COLUMN, kNunit + 1, kNcat,
                                             static_cast<int64_t>(x.size()), ptr.data(),
                                             row.data(), nullptr, x.data(), row_unit.data(),
                                             kNunit, unit_grp.data(), kNgrp, nullptr, 0, 0);
                 compperm_run *run = nullptr;
                 if (s == COMPPERM_OK) s = compperm_run_create(d, &run);
                 compperm_design_free(d);
                 if (s == COMPPERM_OK) s = compperm_run_set(run, COMPPERM_PARAM_NULL, 1);
                 if (s == COMPPERM_OK) s = compperm_run_set(run, COMPPERM_PARAM_NPERM, 99);
                 if (s == COMPPERM_OK) s = compperm_run_run(run);
                 reals T(3, -1.0);
                 if (s == COMPPERM_OK) s = compperm_run_answer(run, COMPPERM_ANSWER_T, T.data(), 3);
                 compperm_run_free(run);
                 return outcome{s == COMPPERM_OK           ? ended::done
                                : s == COMPPERM_NO_STORAGE ? ended::no_storage
                                                           : ended::other,
                                T, {}};
               }});
  return v;
}

// --- the toolkit -------------------------------------------------------------

// A table's cells 1..nrow x 1..ncol, row after row.
reals cells_of(const compperm::owned_tab &t, int nrow, int ncol) {
  reals out;
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j) out.push_back(t[i][j]);
  return out;
}

std::vector<storage_case> toolkit_cases() {
  std::vector<storage_case> v;
  // The centring and scaling workers obtain column statistics: without
  // them the table is marked NaN (not left looking transformed or as it
  // was), and its column count in slot [1][0] stays.
  const struct {
    const char *name;
    void (*f)(tab, vec);
  } workers[] = {{"matmodifcm", matmodifcm}, {"matmodifcn", matmodifcn},
                 {"matmodifcp", matmodifcp}, {"matmodifcs", matmodifcs},
                 {"matmodiffc", matmodiffc}};
  for (const auto &k : workers) {
    v.push_back({k.name, mark::nan_throughout, [f = k.f](long ok) {
                   compperm::owned_tab t(3, 2);
                   compperm::owned_vec w(3);
                   w[1] = 0.25;
                   w[2] = 0.25;
                   w[3] = 0.5;
                   t[1][1] = 1;
                   t[2][1] = 2;
                   t[3][2] = 4;
                   t[2][2] = 1;
                   {
                     const allocation_failure fail(ok);
                     f(t.get(), w.get());
                   }
                   outcome o = host_outcome(cells_of(t, 3, 2));
                   if (t[1][0] != 2.0) o.how = ended::other;
                   return o;
                 }});
  }
  v.push_back({"dtodelta", mark::nan_throughout, [](long ok) {
                 compperm::owned_tab D(3, 3);
                 compperm::owned_vec wt(3);
                 D[1][2] = D[2][1] = 2;
                 D[1][3] = D[3][1] = 1;
                 D[2][3] = D[3][2] = 1.5;
                 wt[1] = wt[2] = 0.25;
                 wt[3] = 0.5;
                 int result = 0;
                 {
                   const allocation_failure fail(ok);
                   result = dtodelta(D.get(), wt.get());
                 }
                 outcome o = host_outcome(cells_of(D, 3, 3));
                 if (result != 1) o.how = ended::other;
                 return o;
               }});
  v.push_back({"traceXtdLXq", mark::nan_throughout, [](long ok) {
                 compperm::owned_tab X(2, 2), L(2, 2);
                 compperm::owned_vec d(2), q(2);
                 X[1][1] = 1;
                 X[1][2] = 2;
                 X[2][1] = 3;
                 X[2][2] = 4;
                 L[1][1] = L[2][2] = 1;
                 d[1] = d[2] = q[1] = q[2] = 1;
                 const allocation_failure fail(ok);
                 return host_outcome({traceXtdLXq(X.get(), L.get(), d.get(), q.get())});
               }});
  // The eigendecomposition's working copy: without it every eigenvalue
  // and eigenvector cell is NaN and the rank 0.
  v.push_back({"DiagobgComp", mark::nan_throughout, [](long ok) {
                 const double a[3][3] = {{4, 1, 0}, {1, 3, 1}, {0, 1, 2}};
                 compperm::owned_tab w(3, 3);
                 compperm::owned_vec d(3);
                 for (int i = 1; i <= 3; ++i)
                   for (int j = 1; j <= 3; ++j) w[i][j] = a[i - 1][j - 1];
                 int rank = -1;
                 {
                   const allocation_failure fail(ok);
                   DiagobgComp(3, w.get(), d.get(), &rank);
                 }
                 reals out = cells_of(w, 3, 3);
                 for (int k = 1; k <= 3; ++k) out.push_back(d[k]);
                 outcome o = host_outcome(out);
                 if ((o.how == ended::no_storage) != (rank == 0)) o.how = ended::other;
                 return o;
               }});
  // The allocators themselves: a refused request leaves a null handle and
  // gives back what was obtained before it (the row array, the rows; for
  // 0 rows, rows 0 and 1, which hold the sizes).
  for (const int nrow : {4, 0}) {
    const std::string rows = "(" + std::to_string(nrow) + " rows)";
    v.push_back({"taballoc " + rows, mark::unspecified, [nrow](long ok) {
                   tab t = reinterpret_cast<tab>(0x1);
                   {
                     const allocation_failure fail(ok);
                     taballoc(&t, nrow, 2);
                   }
                   if (t == nullptr) return outcome{ended::no_storage, {}, {}};
                   const outcome o{ended::done, {t[0][0], t[1][0]}, {}};
                   freetab(t);
                   return o;
                 }});
    v.push_back({"tabintalloc " + rows, mark::unspecified, [nrow](long ok) {
                   inttab t = reinterpret_cast<inttab>(0x1);
                   {
                     const allocation_failure fail(ok);
                     tabintalloc(&t, nrow, 2);
                   }
                   if (t == nullptr) return outcome{ended::no_storage, {}, {}};
                   const outcome o{ended::done, {double(t[0][0]), double(t[1][0])}, {}};
                   freeinttab(t);
                   return o;
                 }});
  }
  v.push_back({"vecalloc and vecintalloc", mark::unspecified, [](long ok) {
                 vec x = reinterpret_cast<vec>(0x1);
                 intvec y = reinterpret_cast<intvec>(0x1);
                 {
                   const allocation_failure fail(ok);
                   vecalloc(&x, 5);
                   if (x != nullptr) vecintalloc(&y, 5);
                 }
                 if (x == nullptr) return outcome{ended::no_storage, {}, {}};
                 if (y == nullptr) {
                   freevec(x);
                   return outcome{ended::no_storage, {}, {}};
                 }
                 const outcome o{ended::done, {x[0], double(y[0])}, {}};
                 freevec(x);
                 freeintvec(y);
                 return o;
               }});
  // The owners: empty after a refusal, never leaking what they obtained.
  v.push_back({"owned tables", mark::unspecified, [](long ok) {
                 const allocation_failure fail(ok);
                 const compperm::owned_tab t(4, 2);
                 const compperm::owned_inttab it(4, 2);
                 if (!t.ok() || !it.ok()) return outcome{ended::no_storage, {}, {}};
                 return outcome{ended::done, {t[0][0], t[1][0], double(it[0][0])}, {}};
               }});
  return v;
}

std::vector<storage_case> all_cases() {
  std::vector<storage_case> v = host_cases();
  for (auto *more : {&engine_cases, &capi_cases, &toolkit_cases})
    for (storage_case &c : (*more)()) v.push_back(std::move(c));
  return v;
}

// Test names in gtest's output: the case's own.
void PrintTo(const storage_case &c, std::ostream *os) { *os << c.name; }

bool same_bits(const reals &a, const reals &b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

const char *name_of(ended e) {
  return e == ended::done ? "done" : e == ended::no_storage ? "no storage" : "another end";
}

class StorageRefused : public ::testing::TestWithParam<storage_case> {
 protected:
  // The draws depend on the clock and the salt: fixed, every run of a call
  // draws the same permutations.
  void SetUp() override {
    compperm::testing_seam::fix_clock(3);
    compperm::testing_seam::fix_salt(0x5EEDu);
  }
  void TearDown() override {
    compperm::testing_seam::release_clock();
    compperm::testing_seam::release_salt();
  }
};

// The bytes of storage a run of c obtains, with the first ok requests
// granted (ok < 0: all of them), and its outcome.
outcome counted_run(const storage_case &c, long ok, double &bytes) {
  compperm::testing_seam::start_counting();
  const outcome r = c.run(ok);
  compperm::testing_seam::stop_counting();
  bytes = compperm::testing_seam::counted_bytes();
  return r;
}

TEST_P(StorageRefused, AtEveryRequestInTurn) {
  const storage_case &c = GetParam();
  double need = 0;
  const outcome full = counted_run(c, -1, need);
  ASSERT_EQ(full.how, ended::done) << name_of(full.how);
  // The run with ok requests granted has been refused at request ok + 1,
  // until ok reaches the number of requests the call makes: then it
  // completes with all the storage of the full run. A call that completes
  // with less did without a refused request (a faster path it could not
  // have): its output must still be the full run's, and the later
  // requests are refused in turn too.
  const long limit = 2000;  // far more than any of these calls makes
  long ok = 0;
  for (; ok < limit; ++ok) {
    double got = 0;
    const outcome r = counted_run(c, ok, got);
    if (r.how == ended::done) {
      EXPECT_TRUE(same_bits(r.out, full.out)) << "complete with " << ok << " requests";
      if (got == need) break;
      continue;
    }
    ASSERT_EQ(r.how, ended::no_storage) << "request " << ok + 1 << " refused: " << name_of(r.how);
    if (c.refused == mark::nan_throughout) {
      for (double x : r.out) EXPECT_TRUE(std::isnan(x)) << "request " << ok + 1 << " refused";
    } else if (c.refused == mark::as_it_came) {
      EXPECT_TRUE(same_bits(r.out, r.before)) << "request " << ok + 1 << " refused: output written";
    }
  }
  EXPECT_LT(ok, limit) << "never completes";
  // The call asks for storage: with none granted it is refused.
  EXPECT_GT(ok, 0) << "completes without storage";
}

INSTANTIATE_TEST_SUITE_P(Calls, StorageRefused, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<storage_case> &info) {
                           std::string s;
                           for (char ch : info.param.name)
                             s += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return s;
                         });

}  // namespace
