// Three small operations on real vectors; the length is slot 0, truncated
// toward zero.
#include "compperm.h"

#include <cmath>

extern "C" {

// v[i] = value for i = 1..n; slot 0 untouched.
void initvec(vec v, double value) {
  const int n = static_cast<int>(v[0]);
  for (int i = 1; i <= n; ++i) v[i] = value;
}

// max over slots 1..n, starting from slot 1 and replacing the running maximum
// only on a strict v[i] > m: a NaN in slot 1 is returned, a later NaN is
// passed over, and of equal maxima the first stays (so -0.0 before +0.0 is
// returned as -0.0). Needs n >= 1.
double maxvec(vec v) {
  const int n = static_cast<int>(v[0]);
  double m = v[1];
  for (int i = 1; i <= n; ++i)
    if (v[i] > m) m = v[i];
  return m;
}

// v[i] = sqrt(v[i]) for i = 1..n; a negative value gives NaN and the loop
// goes on.
void sqrvec(vec v) {
  const int n = static_cast<int>(v[0]);
  for (int i = 1; i <= n; ++i) v[i] = std::sqrt(v[i]);
}

}  // extern "C"
