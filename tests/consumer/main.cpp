// Calls the installed library through its header only: a host entry point
// (Vinter on a 2 x 2 table) and the storage toolkit. Prints the variances
// and exits 0 when they are the worked values 0.25, 0.25.
#include <cstdio>

#include "compperm.h"

int main() {
  double data[] = {2, 0, 0, 2};
  int nrow = 2, ncol = 2, total = 4;
  double res[2] = {0, 0};
  Vinter(data, &nrow, &ncol, &total, res);
  vec v = nullptr;
  vecalloc(&v, 2);
  if (v == nullptr) return 1;
  v[1] = res[0];
  v[2] = res[1];
  const double largest = maxvec(v);
  freevec(v);
  std::printf("%g %g (largest %g)\n", res[0], res[1], largest);
  return res[0] == 0.25 && res[1] == 0.25 && largest == 0.25 ? 0 : 1;
}
