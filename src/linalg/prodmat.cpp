// Products of real tables. Sizes are read from the tables (rows: slot 0 of
// row 0, columns: slot 0 of row 1, truncated toward zero); the sizes that are
// not read are the caller's promise. Every cell is a sum that starts from 0.0
// and adds its products one at a time in increasing order of the summation
// index; an empty sum assigns 0.0. The result table must not be a factor.
#include "compperm.h"

namespace {

inline int rows_of(tab t) { return static_cast<int>(t[0][0]); }
inline int cols_of(tab t) { return static_cast<int>(t[1][0]); }

}  // namespace

extern "C" {

// c = a b: c[i][j] = sum_{k=1..p} a[i][k] * b[k][j], i = 1..n, j = 1..q,
// with n x p the size of a and q the columns of b (b has at least p rows).
// Nothing is written when n <= 0.
void prodmatABC(tab a, tab b, tab c) {
  const int n = rows_of(a);
  if (n <= 0) return;
  const int p = cols_of(a), q = cols_of(b);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= q; ++j) {
      double s = 0.0;
      for (int k = 1; k <= p; ++k) s = s + a[i][k] * b[k][j];
      c[i][j] = s;
    }
}

// b = a' a: b[j][k] = b[k][j] = sum_{i=1..n} a[i][k] * a[i][j], j, k =
// 1..p, a of n x p. Each unordered pair's sum is formed once and stored in
// both cells, so the result is exactly symmetric. Nothing is written when
// p <= 0.
void prodmatAtAB(tab a, tab b) {
  const int n = rows_of(a), p = cols_of(a);
  if (p <= 0) return;
  for (int j = 1; j <= p; ++j)
    for (int k = j; k <= p; ++k) {
      double s = 0.0;
      for (int i = 1; i <= n; ++i) s = s + a[i][k] * a[i][j];
      b[j][k] = s;
      b[k][j] = s;
    }
}

// c = a' b: c[j][k] = sum_{i=1..n} a[i][j] * b[i][k], j = 1..p, k = 1..q,
// a of n x p, q the columns of b (b has at least n rows). Nothing is written
// when p <= 0.
void prodmatAtBC(tab a, tab b, tab c) {
  const int n = rows_of(a), p = cols_of(a);
  if (p <= 0) return;
  const int q = cols_of(b);
  for (int j = 1; j <= p; ++j)
    for (int k = 1; k <= q; ++k) {
      double s = 0.0;
      for (int i = 1; i <= n; ++i) s = s + a[i][j] * b[i][k];
      c[j][k] = s;
    }
}

// b = a a': b[i][j] = b[j][i] = sum_{k=1..p} a[i][k] * a[j][k], i, j =
// 1..n, a of n x p. Each unordered pair's sum is formed once and stored in
// both cells. Nothing is written when n <= 0.
void prodmatAAtB(tab a, tab b) {
  const int n = rows_of(a);
  if (n <= 0) return;
  const int p = cols_of(a);
  for (int i = 1; i <= n; ++i)
    for (int j = i; j <= n; ++j) {
      double s = 0.0;
      for (int k = 1; k <= p; ++k) s = s + a[i][k] * a[j][k];
      b[i][j] = s;
      b[j][i] = s;
    }
}

// c = a' P b with the rows of b taken through perm:
// c[j][k] = sum_{i=1..n} a[i][j] * b[perm[i]][k], j = 1..p, k = 1..q.
// perm[1..n] must hold row numbers of b. Nothing is written when p <= 0.
void prodmatAtBrandomC(tab a, tab b, tab c, intvec perm) {
  const int n = rows_of(a), p = cols_of(a);
  if (p <= 0) return;
  const int q = cols_of(b);
  for (int j = 1; j <= p; ++j)
    for (int k = 1; k <= q; ++k) {
      double s = 0.0;
      for (int i = 1; i <= n; ++i) s = s + a[i][j] * b[perm[i]][k];
      c[j][k] = s;
    }
}

}  // extern "C"
