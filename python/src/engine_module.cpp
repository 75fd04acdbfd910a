// compperm._engine: the C run API (compperm_run.h) for Python.
//
// Two classes hold the API's handles: Design (a design built once, from
// records, from the units' cells or from a table of counts as held) and
// Run (a run on a design: its parameters, its plan, its permutations and
// its answers). The Python front end (compperm/*.py) codes the labels,
// reads the parameters and forms the result; this module only carries
// arrays in and out and turns every status that is not ok into
// EngineError(status name, words).
//
// Long calls (building a design, planning, running) release the GIL. The
// API's callback takes it back a few times a second to ask Python for
// pending signals (Ctrl-C raises KeyboardInterrupt in the main thread) and
// to report progress; a nonzero answer stops the run, which returns
// COMPPERM_INTERRUPTED with every working allocation released, and the
// Python exception is raised once the call is back.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <compperm.h>
#include <compperm_run.h>

#include <chrono>

// The inertia test has no entry in the C run API: it runs on the engine's
// own dealing of class labels (stats/inertia.h), as R's routine does.
#include "random/permuter.h"
#include "random/stream.h"
#include "stats/inertia.h"

namespace py = pybind11;

namespace {

// The exception of every refusal: args (status name, words).
PyObject *engine_error = nullptr;

[[noreturn]] void raise_status(compperm_status s, const char *words) {
  py::tuple args = py::make_tuple(std::string(compperm_status_text(s)),
                                  std::string(words ? words : ""));
  PyErr_SetObject(engine_error, args.ptr());
  throw py::error_already_set();
}

// An enum by its name in a fixed list (the order of the header's enum).
template <typename E>
E named(const char *const *names, int n, const std::string &name,
        const char *what) {
  for (int i = 0; i < n; ++i)
    if (name == names[i]) return static_cast<E>(i);
  throw py::value_error(std::string("unknown ") + what + " '" + name + "'");
}

const char *const param_names[] = {"null",  "method",    "seed",    "nperm",
                                   "exact", "exact_max", "effects", "keep_rows",
                                   "minp",  "first",     "count",   "available"};
const char *const info_names[] = {
    "method", "enumerate", "arrangements", "nperm",          "cost_ns",
    "effects", "effect_levels", "bytes",   "bytes_per_perm", "block",
    "kept",    "categories",    "first",   "count"};
const char *const answer_names[] = {"V",    "F",     "T",    "counts",
                                    "pvalues", "rows", "share", "mean",
                                    "sd",   "z",     "limbs", "minp"};
const char *const size_names[] = {"records",   "categories", "groups",
                                  "subgroups", "units",      "cells",
                                  "has_units", "has_subgroups"};
const char *const codes_names[] = {"kept_cat", "kept_grp", "unit_grp",
                                   "unit_sub", "unit_label", "sub_grp",
                                   "sub_label"};
const char *const table_names[] = {"models", "methods", "forms", "params"};
const char *const fact_names[] = {"depth", "pooled", "deals_units",
                                  "exact_moments"};
const char *const const_names[] = {"tie_margin",  "seed_limit",
                                   "records_limit", "max_levels",
                                   "effects_cap", "count_limit"};

using int_array = py::array_t<int, py::array::c_style | py::array::forcecast>;
using real_array =
    py::array_t<double, py::array::c_style | py::array::forcecast>;

// The pointer of an optional array (None: null), with its length.
const int *optional_ints(const py::object &x, int_array &hold,
                         std::int64_t &n) {
  if (x.is_none()) {
    n = 0;
    return nullptr;
  }
  hold = int_array::ensure(x);
  if (!hold) throw py::type_error("codes must be an array of integers");
  n = hold.size();
  return hold.data();
}

// The Python side of a run's callback: pending signals, then progress.
struct callback_state {
  py::object progress;  // None, or progress(done, total)
  std::unique_ptr<py::error_already_set> error;
};

int trampoline(void *user, int64_t done, int64_t total) {
  callback_state *s = static_cast<callback_state *>(user);
  py::gil_scoped_acquire gil;
  if (s->error) return 1;
  if (PyErr_CheckSignals() != 0) {
    s->error.reset(new py::error_already_set());
    return 1;
  }
  if (!s->progress.is_none()) {
    try {
      py::object stop = s->progress(done, total);
      if (!stop.is_none() && py::bool_(stop)) return 1;
    } catch (py::error_already_set &e) {
      s->error.reset(new py::error_already_set(std::move(e)));
      return 1;
    }
  }
  return 0;
}

class Design {
 public:
  Design() {
    compperm_status s = compperm_design_create(&d_);
    if (s != COMPPERM_OK) raise_status(s, "no storage for a design");
  }
  ~Design() { compperm_design_free(d_); }
  Design(const Design &) = delete;
  Design &operator=(const Design &) = delete;

  // The design of nrec records (codes from 1, see compperm_design_records).
  static std::unique_ptr<Design> records(const int_array &cat, int ncat,
                                         const int_array &grp, int ngrp,
                                         const py::object &sub, int nsub,
                                         const py::object &unit, int nunit,
                                         bool nested) {
    auto d = std::make_unique<Design>();
    const std::int64_t nrec = cat.size();
    if (grp.size() != nrec)
      throw py::value_error("cat and grp must have one code per record");
    int_array hsub, hunit;
    std::int64_t nsubc = 0, nunitc = 0;
    const int *psub = optional_ints(sub, hsub, nsubc);
    const int *punit = optional_ints(unit, hunit, nunitc);
    if ((psub && nsubc != nrec) || (punit && nunitc != nrec))
      throw py::value_error("sub and unit must have one code per record");
    compperm_status s;
    {
      py::gil_scoped_release nogil;
      s = compperm_design_records(d->d_, nrec, cat.data(), ncat, grp.data(),
                                  ngrp, psub, nsub, punit, nunit,
                                  nested ? 1 : 0);
    }
    if (s != COMPPERM_OK) raise_status(s, compperm_design_message(d->d_));
    return d;
  }

  // The design of the units' non-zero cells, sorted by unit then category.
  static std::unique_ptr<Design> cells(const int_array &cell_unit,
                                       const int_array &cell_cat,
                                       const real_array &cell_count, int ncat,
                                       int nunit, const int_array &unit_grp,
                                       int ngrp, const py::object &unit_sub,
                                       int nsub) {
    auto d = std::make_unique<Design>();
    const std::int64_t ncell = cell_unit.size();
    if (cell_cat.size() != ncell || cell_count.size() != ncell)
      throw py::value_error("the cells' units, categories and counts differ in length");
    if (ncell > INT32_MAX)
      throw py::value_error("more than 2^31 - 1 non-zero cells");
    if (unit_grp.size() != nunit)
      throw py::value_error("unit_grp must have one code per unit");
    int_array hsub;
    std::int64_t nsubc = 0;
    const int *psub = optional_ints(unit_sub, hsub, nsubc);
    if (psub && nsubc != nunit)
      throw py::value_error("unit_sub must have one code per unit");
    compperm_status s;
    {
      py::gil_scoped_release nogil;
      s = compperm_design_cells(d->d_, static_cast<int>(ncell),
                                cell_unit.data(), cell_cat.data(),
                                cell_count.data(), ncat, nunit,
                                unit_grp.data(), ngrp, psub, nsub);
    }
    if (s != COMPPERM_OK) raise_status(s, compperm_design_message(d->d_));
    return d;
  }

  // The design of a table of counts as the caller holds it (layout
  // "by_column", "by_row", "entries" or "dense"; see
  // compperm_design_table): the arrays a layout does not use are None;
  // indices are taken as 32-bit ints (the front end converts wider ones
  // once it has checked that they fit), counts as doubles.
  static std::unique_ptr<Design> table(const std::string &layout, int nrow, int ncol,
                                       const py::object &ptr, const py::object &row,
                                       const py::object &col, const real_array &x,
                                       const int_array &row_unit, int nunit,
                                       const int_array &unit_grp, int ngrp,
                                       const py::object &unit_sub, int nsub,
                                       bool by_entry) {
    static const char *const layouts[] = {"by_column", "by_row", "entries", "dense"};
    const compperm_layout lay = named<compperm_layout>(layouts, 4, layout, "layout");
    auto d = std::make_unique<Design>();
    int_array hptr, hrow, hcol, hsub;
    std::int64_t nptr = 0, nrowi = 0, ncoli = 0, nsubc = 0;
    const int *pptr = optional_ints(ptr, hptr, nptr);
    const int *prow = optional_ints(row, hrow, nrowi);
    const int *pcol = optional_ints(col, hcol, ncoli);
    const int *psub = optional_ints(unit_sub, hsub, nsubc);
    const std::int64_t nx = x.size();
    // The lengths the C call trusts: pointers one more than the columns
    // (rows) they compress, indices one per count, codes one per row, unit.
    if (lay == COMPPERM_LAYOUT_BY_COLUMN || lay == COMPPERM_LAYOUT_BY_ROW) {
      const std::int64_t want = (lay == COMPPERM_LAYOUT_BY_COLUMN ? ncol : nrow) + std::int64_t{1};
      if (pptr == nullptr || nptr != want)
        throw py::value_error("ptr must have one pointer more than the columns (rows)");
    }
    if ((prow && nrowi != nx) || (pcol && ncoli != nx))
      throw py::value_error("row and col must have one index per count");
    if (row_unit.size() != nrow) throw py::value_error("row_unit must have one code per row");
    if (unit_grp.size() != nunit || (psub && nsubc != nunit))
      throw py::value_error("unit_grp and unit_sub must have one code per unit");
    compperm_status s;
    {
      py::gil_scoped_release nogil;
      s = compperm_design_table(d->d_, lay, nrow, ncol, nx, pptr, prow, pcol, x.data(),
                                row_unit.data(), nunit, unit_grp.data(), ngrp, psub, nsub,
                                by_entry ? 1 : 0);
    }
    if (s != COMPPERM_OK) raise_status(s, compperm_design_message(d->d_));
    return d;
  }

  std::int64_t size(const std::string &name) const {
    std::int64_t v = 0;
    compperm_status s = compperm_design_size(
        d_, named<compperm_size>(size_names, 8, name, "size"), &v);
    if (s != COMPPERM_OK) raise_status(s, compperm_design_message(d_));
    return v;
  }

  // The codes of a level (None where the design has no such level).
  py::object codes(const std::string &name) const {
    const compperm_codes what =
        named<compperm_codes>(codes_names, 7, name, "codes");
    compperm_size level = COMPPERM_SIZE_UNITS;
    if (what == COMPPERM_CODES_KEPT_CAT) level = COMPPERM_SIZE_CATEGORIES;
    if (what == COMPPERM_CODES_KEPT_GRP) level = COMPPERM_SIZE_GROUPS;
    if (what == COMPPERM_CODES_SUB_GRP || what == COMPPERM_CODES_SUB_LABEL)
      level = COMPPERM_SIZE_SUBGROUPS;
    std::int64_t n = 0;
    compperm_status s = compperm_design_size(d_, level, &n);
    if (s != COMPPERM_OK) raise_status(s, compperm_design_message(d_));
    py::array_t<int> out(n);
    s = compperm_design_codes(d_, what, out.mutable_data(), n);
    if (s == COMPPERM_NOT_AVAILABLE) return py::none();
    if (s != COMPPERM_OK) raise_status(s, compperm_design_message(d_));
    return std::move(out);
  }

  compperm_design *handle() const { return d_; }

 private:
  compperm_design *d_ = nullptr;
};

class Run {
 public:
  explicit Run(const Design &design) {
    compperm_status s = compperm_run_create(design.handle(), &r_);
    if (s != COMPPERM_OK)
      raise_status(s, compperm_design_message(design.handle()));
  }
  ~Run() { compperm_run_free(r_); }
  Run(const Run &) = delete;
  Run &operator=(const Run &) = delete;

  void set(const std::string &name, std::int64_t value) {
    compperm_status s = compperm_run_set(
        r_, named<compperm_param>(param_names, 12, name, "parameter"), value);
    check(s);
  }
  std::int64_t get(const std::string &name) const {
    std::int64_t v = 0;
    check(compperm_run_get(
        r_, named<compperm_param>(param_names, 12, name, "parameter"), &v));
    return v;
  }

  // The plan, or the whole range set, with the GIL released.
  void plan(const py::object &progress) { call(progress, false); }
  void run(const py::object &progress) { call(progress, true); }

  double info(const std::string &name) const {
    double v = 0;
    check(compperm_run_info(
        r_, named<compperm_info>(info_names, 14, name, "info"), &v));
    return v;
  }
  std::string block_what() const {
    const char *t = nullptr;
    check(compperm_run_block_what(r_, &t));
    return t ? t : "";
  }

  // An answer as a flat array (None where the run gives no such answer).
  py::object answer(const std::string &name) const {
    const compperm_answer what =
        named<compperm_answer>(answer_names, 12, name, "answer");
    std::int64_t n = 0;
    compperm_status s = compperm_run_answer_length(r_, what, &n);
    if (s == COMPPERM_NOT_AVAILABLE) return py::none();
    check(s);
    py::array_t<double> out(n);
    s = compperm_run_answer(r_, what, out.mutable_data(), n);
    if (s == COMPPERM_NOT_AVAILABLE) return py::none();
    check(s);
    return std::move(out);
  }

 private:
  void check(compperm_status s) const {
    if (s != COMPPERM_OK) raise_status(s, compperm_run_message(r_));
  }
  void call(const py::object &progress, bool whole) {
    callback_state state;
    state.progress = progress;
    check(compperm_run_set_callback(r_, trampoline, &state));
    compperm_status s;
    {
      py::gil_scoped_release nogil;
      s = whole ? compperm_run_run(r_) : compperm_run_plan(r_);
    }
    compperm_run_set_callback(r_, nullptr, nullptr);
    if (state.error) throw *state.error;
    check(s);
  }

  compperm_run *r_ = nullptr;
};

py::list table(const std::string &name) {
  const compperm_table t = named<compperm_table>(table_names, 4, name, "table");
  int n = 0;
  compperm_status s = compperm_table_length(t, &n);
  if (s != COMPPERM_OK) raise_status(s, "");
  py::list out;
  for (int i = 0; i < n; ++i) {
    const char *entry = nullptr;
    s = compperm_table_name(t, i, &entry);
    if (s != COMPPERM_OK) raise_status(s, "");
    out.append(std::string(entry));
  }
  return out;
}

int model_fact(int model, const std::string &name) {
  int v = 0;
  compperm_status s = compperm_model_fact(
      model, named<compperm_fact>(fact_names, 4, name, "fact"), &v);
  if (s != COMPPERM_OK) raise_status(s, "");
  return v;
}

std::string model_level(int model) {
  const char *level = nullptr;
  compperm_status s = compperm_model_level(model, &level);
  if (s != COMPPERM_OK) raise_status(s, "");
  return level;
}

int model_forms(int model, int method) {
  int v = 0;
  compperm_status s = compperm_model_forms(model, method, &v);
  if (s != COMPPERM_OK) raise_status(s, "");
  return v;
}

double constant(const std::string &name) {
  double v = 0;
  compperm_status s = compperm_constant(
      named<compperm_const>(const_names, 6, name, "constant"), &v);
  if (s != COMPPERM_OK) raise_status(s, "");
  return v;
}

// V of each column of a table of counts (rows x columns, row-major) over
// total: the host entry point Vinter, with the GIL released.
py::array_t<double> profile_variance(const real_array &table, int total) {
  if (table.ndim() != 2) throw py::value_error("the table must have two dimensions");
  int nrow = static_cast<int>(table.shape(0)), ncol = static_cast<int>(table.shape(1));
  py::array_t<double> out(ncol);
  std::vector<double> data(table.data(), table.data() + table.size());
  double *res = out.mutable_data();
  {
    py::gil_scoped_release nogil;
    Vinter(data.data(), &nrow, &ncol, &total, res);
  }
  return out;
}

// The inertia test's poll: asked before every block of permutations, it
// takes the GIL at most every 0.1 s to ask Python for pending signals.
class signal_poll final : public compperm::stop_poll {
 public:
  bool stop() override {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(100)) return false;
    last_ = now;
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) {
      error.reset(new py::error_already_set());
      return true;
    }
    return false;
  }
  std::unique_ptr<py::error_already_set> error;

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// The observed between-class inertia of X (n x p, by columns) and that of
// permutations first..first + count - 1 of the run keyed by the seed's
// text: count + 1 values, as R's routine gives them.
py::array_t<double> inertia(const real_array &X, const real_array &row_w,
                            const real_array &col_w, const int_array &classes,
                            int nclass, const std::string &seed_text,
                            std::uint64_t first, int count) {
  if (X.ndim() != 2) throw py::value_error("X must have two dimensions");
  const int n = static_cast<int>(X.shape(1)), p = static_cast<int>(X.shape(0));
  // X comes as the transpose of the n x p table (p rows of n), so that
  // its memory is the table by columns.
  if (row_w.size() != n || col_w.size() != p || classes.size() != n)
    throw py::value_error("weights and classes must match the table");
  py::array_t<double> out(static_cast<py::ssize_t>(count) + 1);
  double *res = out.mutable_data();
  signal_poll poll;
  bool done;
  {
    py::gil_scoped_release nogil;
    compperm::stream_permuter src(compperm::run_key(seed_text.c_str()), first);
    src.set_poll(&poll);
    done = compperm::inertia_dealt(count, src, row_w.data(), col_w.data(), nclass,
                                   classes.data(), X.data(), n, p, res);
  }
  if (poll.error) throw *poll.error;
  if (!done) throw std::bad_alloc();
  return out;
}

}  // namespace

PYBIND11_MODULE(_engine, m) {
  m.doc() = "The compperm engine's C run API (compperm_run.h)";
  engine_error = PyErr_NewException("compperm._engine.EngineError",
                                    PyExc_RuntimeError, nullptr);
  m.attr("EngineError") = py::handle(engine_error);
  m.attr("AUTO") = COMPPERM_AUTO;

  py::class_<Design>(m, "Design")
      .def_static("records", &Design::records, py::arg("cat"), py::arg("ncat"),
                  py::arg("grp"), py::arg("ngrp"), py::arg("sub"),
                  py::arg("nsub"), py::arg("unit"), py::arg("nunit"),
                  py::arg("nested"))
      .def_static("cells", &Design::cells, py::arg("cell_unit"),
                  py::arg("cell_cat"), py::arg("cell_count"), py::arg("ncat"),
                  py::arg("nunit"), py::arg("unit_grp"), py::arg("ngrp"),
                  py::arg("unit_sub"), py::arg("nsub"))
      .def_static("table", &Design::table, py::arg("layout"), py::arg("nrow"),
                  py::arg("ncol"), py::arg("ptr"), py::arg("row"), py::arg("col"),
                  py::arg("x"), py::arg("row_unit"), py::arg("nunit"), py::arg("unit_grp"),
                  py::arg("ngrp"), py::arg("unit_sub"), py::arg("nsub"),
                  py::arg("by_entry") = false)
      .def("size", &Design::size)
      .def("codes", &Design::codes);

  py::class_<Run>(m, "Run")
      .def(py::init<const Design &>(), py::keep_alive<1, 2>())
      .def("set", &Run::set)
      .def("get", &Run::get)
      .def("plan", &Run::plan, py::arg("progress") = py::none())
      .def("run", &Run::run, py::arg("progress") = py::none())
      .def("info", &Run::info)
      .def("block_what", &Run::block_what)
      .def("answer", &Run::answer);

  m.def("table", &table);
  m.def("model_fact", &model_fact);
  m.def("model_level", &model_level);
  m.def("model_forms", &model_forms);
  m.def("constant", &constant);
  m.def("status_text",
        [](int s) { return std::string(compperm_status_text(
                        static_cast<compperm_status>(s))); });
  m.def("profile_variance", &profile_variance, py::arg("table"), py::arg("total"));
  m.def("inertia", &inertia, py::arg("X"), py::arg("row_w"), py::arg("col_w"),
        py::arg("classes"), py::arg("nclass"), py::arg("seed_text"), py::arg("first"),
        py::arg("count"));
  m.def("version", []() { return std::string(compperm_version()); });
}
