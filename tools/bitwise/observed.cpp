// The deterministic host calls of observed.R, made on a shared library built
// by CMake and printed the same way (hexadecimal floating point), so that the
// two builds can be compared bit for bit. Usage: observed LIBRARY CODES
#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <vector>

namespace {

void emit(const char *name, const std::vector<double> &x) {
  std::printf("%s", name);
  for (double v : x) std::printf(" %a", v);
  std::printf(" \n");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return 2;
  std::FILE *f = std::fopen(argv[2], "r");
  if (f == nullptr) return 2;
  std::vector<int> cat, grp, sub, unit;
  int c, g, s, u;
  while (std::fscanf(f, "%d %d %d %d", &c, &g, &s, &u) == 4) {
    cat.push_back(c); grp.push_back(g); sub.push_back(s); unit.push_back(u);
  }
  std::fclose(f);
  int nrec = static_cast<int>(cat.size()), ncat = 0, ngrp = 0, nsub = 0, nunit = 0;
  for (int r = 0; r < nrec; ++r) {
    ncat = std::max(ncat, cat[r]); ngrp = std::max(ngrp, grp[r]);
    nsub = std::max(nsub, sub[r]); nunit = std::max(nunit, unit[r]);
  }
  // Unit-by-category counts, row-major, as R's table() gives them.
  std::vector<double> tbl(static_cast<size_t>(nunit) * ncat, 0.0);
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
  int zero = 0, one = 1;

  auto vinter = reinterpret_cast<vinter_fn>(dlsym(lib, "Vinter"));
  std::vector<double> data = tbl;
  vinter(data.data(), &nunit, &ncat, &nrec, res.data());
  emit("Vinter", res);
  if (auto fn = reinterpret_cast<inter1_fn>(dlsym(lib, "testinter1"))) {
    fn(cat.data(), &ncat, grp.data(), &ngrp, &nrec, &one, res.data());
    emit("testinter1", res);
  }
  for (const char *name : {"testacross1", "testwithin1"}) {
    if (auto fn = reinterpret_cast<two_level_fn>(dlsym(lib, name))) {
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
  dlclose(lib);
  return 0;
}
