// The deterministic host calls of observed.R, made on a shared library built
// by CMake and printed the same way (hexadecimal floating point), so that the
// two builds can be compared bit for bit. Usage: observed LIBRARY CODES
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// The %a form writes each double exactly, so two outputs that match as text come from equal
// values; rounded decimals could hide a difference in the last bit. An empty vector still gives a
// line with the name alone.
void emit(const char *name, const std::vector<double> &x) {
  std::printf("%s", name);
  for (double v : x) std::printf(" %a", v);
  std::printf(" \n");
}

}  // namespace

// Returns 2 when the argument count is wrong, the library does not load or the codes file does not
// open, and 0 after the last call.
int main(int argc, char **argv) {
  if (argc != 3) return 2;
  // RTLD_NOW resolves the library's function references at load, so an unresolved one ends the run
  // here instead of halfway through the output.
  void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return 2;
  std::FILE *f = std::fopen(argv[2], "r");
  if (f == nullptr) return 2;
  std::vector<int> cat, grp, sub, unit;
  int c, g, s, u;
  // Reading ends at the first record that does not give four integers, be it the end of the file
  // or malformed text; whatever follows is ignored.
  while (std::fscanf(f, "%d %d %d %d", &c, &g, &s, &u) == 4) {
    cat.push_back(c); grp.push_back(g); sub.push_back(s); unit.push_back(u);
  }
  std::fclose(f);
  int nrec = static_cast<int>(cat.size()), ncat = 0, ngrp = 0, nsub = 0, nunit = 0;
  // The level counts are the largest codes seen, so codes must start at 1. A category number
  // skipped below the maximum still gets its own column, filled with zeros.
  for (int r = 0; r < nrec; ++r) {
    ncat = std::max(ncat, cat[r]); ngrp = std::max(ngrp, grp[r]);
    nsub = std::max(nsub, sub[r]); nunit = std::max(nunit, unit[r]);
  }
  // Unit-by-category counts, row-major, as R's table() gives them.
  std::vector<double> tbl(static_cast<size_t>(nunit) * ncat, 0.0);
  // Codes are 1-based and the table is 0-based: with ncat = 4, unit 2 and category 3 add to
  // element (2 - 1) * 4 + 2 = 6.
  for (int r = 0; r < nrec; ++r) tbl[(unit[r] - 1) * ncat + (cat[r] - 1)] += 1.0;

  using vinter_fn = void (*)(double *, int *, int *, int *, double *);
  using inter1_fn = void (*)(int *, int *, int *, int *, int *, int *, double *);
  using two_level_fn = void (*)(int *, int *, int *, int *, int *, int *, int *,
                                int *, double *);
  using three_level_fn = void (*)(int *, int *, int *, int *, int *, int *, int *,
                                  int *, int *, int *, double *);
  using inertia_fn = void (*)(int *, double *, int *, double *, int *, int *,
                              double *, int *, double *, int *, int *, double *);
  std::vector<double> res(ncat);
  // These go in as the permutation argument. testinter1 takes 1 where the other tests take 0, and
  // likewise np1 = 6 against np = 5 further down.
  int zero = 0, one = 1;

  auto vinter = reinterpret_cast<vinter_fn>(dlsym(lib, "Vinter"));
  // Vinter gets a copy through its non-const pointer, because tbl is read again below for the row
  // profiles and the cell lists.
  std::vector<double> data = tbl;
  vinter(data.data(), &nunit, &ncat, &nrec, res.data());
  emit("Vinter", res);
  if (auto fn = reinterpret_cast<inter1_fn>(dlsym(lib, "testinter1"))) {
    fn(cat.data(), &ncat, grp.data(), &ngrp, &nrec, &one, res.data());
    emit("testinter1", res);
  }
  for (const char *name : {"testacross1", "testwithin1"}) {
    // A name the library does not export gives a null pointer, and the test is then left out with
    // no line printed.
    if (auto fn = reinterpret_cast<two_level_fn>(dlsym(lib, name))) {
      // res is shared by these calls, so it is zeroed to keep one test's values out of the next
      // one's result.
      std::fill(res.begin(), res.end(), 0.0);
      fn(cat.data(), &ncat, grp.data(), &ngrp, unit.data(), &nunit, &nrec, &zero,
         res.data());
      emit(name, res);
    }
  }
  if (auto fn = reinterpret_cast<three_level_fn>(dlsym(lib, "testacrosswithin1"))) {
    std::fill(res.begin(), res.end(), 0.0);
    fn(cat.data(), &ncat, grp.data(), &ngrp, sub.data(), &nsub, unit.data(),
       &nunit, &nrec, &zero, res.data());
    emit("testacrosswithin1", res);
  }
  if (auto fn = reinterpret_cast<inertia_fn>(dlsym(lib, "testinter"))) {
    // Row profiles, weights = unit shares, class = habitat of the unit's last
    // record, exactly as observed.R forms them.
    std::vector<double> x(tbl.size()), w(nunit), cls(nunit), colw(ncat, 1.0);
    // A unit with counts 2, 1, 1 among 10 records gets the profile 0.5, 0.25, 0.25 and the weight
    // 0.4. Each unit number up to nunit needs a record, since a zero sum would make the profile
    // 0/0.
    for (int i = 0; i < nunit; ++i) {
      double sum = 0.0;
      for (int j = 0; j < ncat; ++j) sum += tbl[i * ncat + j];
      for (int j = 0; j < ncat; ++j) x[i * ncat + j] = tbl[i * ncat + j] / sum;
      w[i] = sum / nrec;
    }
    for (int r = 0; r < nrec; ++r) cls[unit[r] - 1] = grp[r];
    std::vector<double> out(1);
    int nr = nunit, nc = ncat;
    fn(&zero, w.data(), &nr, colw.data(), &nc, &ngrp, cls.data(), &nr, x.data(),
       &nr, &nc, out.data());
    emit("testinter", out);
  }
  // With a seed text in force (the calling script sets COMPPERM_SEED), a
  // few permutations of every test, as observed.R makes them.
  const char *text = std::getenv("COMPPERM_SEED");
  // An empty variable counts as unset. The text is only tested here and is not passed to any call.
  if (text != nullptr && text[0] != '\0') {
    int np = 5, np1 = 6;
    // The functions ending in 1 fill rows, np + 1 rows of ncat values; those ending in 2 fill
    // counts, with three places after the categories. For ncat = 4 that is 24 and 7 values.
    std::vector<double> rows(static_cast<size_t>(np + 1) * ncat),
        counts(ncat + 3);
    auto clear = [](std::vector<double> &v) { std::fill(v.begin(), v.end(), 0.0); };
    auto inter1 = reinterpret_cast<inter1_fn>(dlsym(lib, "testinter1"));
    auto inter2 = reinterpret_cast<inter1_fn>(dlsym(lib, "testinter2"));
    clear(rows);
    inter1(cat.data(), &ncat, grp.data(), &ngrp, &nrec, &np1, rows.data());
    emit("testinter1+perm", rows);
    clear(counts);
    inter2(cat.data(), &ncat, grp.data(), &ngrp, &nrec, &np, counts.data());
    emit("testinter2+perm", counts);
    for (const char *f : {"testacross", "testwithin"}) {
      const std::string name(f);
      auto one_fn = reinterpret_cast<two_level_fn>(dlsym(lib, (name + "1").c_str()));
      auto two_fn = reinterpret_cast<two_level_fn>(dlsym(lib, (name + "2").c_str()));
      clear(rows);
      one_fn(cat.data(), &ncat, grp.data(), &ngrp, unit.data(), &nunit, &nrec,
             &np, rows.data());
      emit((name + "1+perm").c_str(), rows);
      clear(counts);
      two_fn(cat.data(), &ncat, grp.data(), &ngrp, unit.data(), &nunit, &nrec,
             &np, counts.data());
      emit((name + "2+perm").c_str(), counts);
    }
    auto aw1 = reinterpret_cast<three_level_fn>(dlsym(lib, "testacrosswithin1"));
    auto aw2 = reinterpret_cast<three_level_fn>(dlsym(lib, "testacrosswithin2"));
    clear(rows);
    aw1(cat.data(), &ncat, grp.data(), &ngrp, sub.data(), &nsub, unit.data(),
        &nunit, &nrec, &np, rows.data());
    emit("testacrosswithin1+perm", rows);
    clear(counts);
    aw2(cat.data(), &ncat, grp.data(), &ngrp, sub.data(), &nsub, unit.data(),
        &nunit, &nrec, &np, counts.data());
    emit("testacrosswithin2+perm", counts);
    // The same units by their non-zero cells (sorted by unit, then
    // category), each unit's group and subgroup those of its last record.
    std::vector<int> cunit, ccat, ugrp(nunit), usub(nunit);
    std::vector<double> ccount;
    // Units in the outer loop and categories in the inner one give the sorted order directly.
    // Counts 0, 2, 0, 1 for unit 3 become the cells (3, 2, 2) and (3, 4, 1).
    for (int i = 0; i < nunit; ++i)
      for (int j = 0; j < ncat; ++j)
        if (tbl[i * ncat + j] > 0) {
          cunit.push_back(i + 1);
          ccat.push_back(j + 1);
          ccount.push_back(tbl[i * ncat + j]);
        }
    for (int r = 0; r < nrec; ++r) {
      ugrp[unit[r] - 1] = grp[r];
      usub[unit[r] - 1] = sub[r];
    }
    int ncell = static_cast<int>(cunit.size());
    using cells_fn = void (*)(int *, int *, double *, int *, int *, int *, int *,
                              int *, int *, double *);
    using sub_cells_fn = void (*)(int *, int *, double *, int *, int *, int *,
                                  int *, int *, int *, int *, int *, double *);
    for (int form = 1; form <= 2; ++form) {
      // A reference, so the call writes into the buffer whose size fits the form.
      std::vector<double> &out = form == 1 ? rows : counts;
      const std::string n = std::to_string(form);
      auto ac = reinterpret_cast<cells_fn>(dlsym(lib, ("testacrosscell" + n).c_str()));
      clear(out);
      ac(cunit.data(), ccat.data(), ccount.data(), &ncell, &ncat, ugrp.data(),
         &ngrp, &nunit, &np, out.data());
      emit(("testacrosscell" + n + "+perm").c_str(), out);
    }
    for (int form = 1; form <= 2; ++form) {
      std::vector<double> &out = form == 1 ? rows : counts;
      const std::string n = std::to_string(form);
      auto awc = reinterpret_cast<sub_cells_fn>(
          dlsym(lib, ("testacrosswithincell" + n).c_str()));
      clear(out);
      awc(cunit.data(), ccat.data(), ccount.data(), &ncell, &ncat, ugrp.data(),
          &ngrp, usub.data(), &nsub, &nunit, &np, out.data());
      emit(("testacrosswithincell" + n + "+perm").c_str(), out);
    }
    auto inertia = reinterpret_cast<inertia_fn>(dlsym(lib, "testinter"));
    // The earlier vectors ended with their block, so they are formed again. Keep the arithmetic
    // the same as there, or this call no longer starts from the same input as the plain testinter
    // line.
    std::vector<double> x(tbl.size()), w(nunit), cls(nunit), colw(ncat, 1.0);
    for (int i = 0; i < nunit; ++i) {
      double sum = 0.0;
      for (int j = 0; j < ncat; ++j) sum += tbl[i * ncat + j];
      for (int j = 0; j < ncat; ++j) x[i * ncat + j] = tbl[i * ncat + j] / sum;
      w[i] = sum / nrec;
    }
    for (int r = 0; r < nrec; ++r) cls[unit[r] - 1] = grp[r];
    // testinter gives one value per arrangement, not one per category, hence np + 1 = 6 places
    // here and a single one in the call without permutations.
    std::vector<double> out(np + 1);
    int nr = nunit, nc = ncat;
    inertia(&np, w.data(), &nr, colw.data(), &nc, &ngrp, cls.data(), &nr,
            x.data(), &nr, &nc, out.data());
    emit("testinter+perm", out);
  }
  // Must stay after the last call, since the pointers from dlsym are not valid once the library is
  // unloaded.
  dlclose(lib);
  return 0;
}
