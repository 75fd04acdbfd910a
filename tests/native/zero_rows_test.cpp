// Tables of no rows or no columns through every function of the toolkit that
// takes a table: each gives its documented result (an empty sum is 0.0, a
// class without rows makes the inertia NaN, nothing to permute or transform
// leaves the data alone) and reads or writes nothing outside the tables it
// was given; the sanitizer build checks the second point. A table of 0 rows
// still knows its column count: taballoc gives it a row 1 for that slot.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "compperm.h"
#include "storage/owned.h"

namespace {

using compperm::owned_intvec;
using compperm::owned_tab;
using compperm::owned_vec;

const double mark = -777.0;  // what no call may write

// Every slot of t but the two size slots set to mark, row 1 included when
// the table has no data rows (it holds only the column count then).
void mark_all(const owned_tab &t) {
  const int nr = t.nrow() < 1 ? 1 : t.nrow(), nc = t.ncol();
  for (int i = 0; i <= nr; ++i)
    for (int j = 0; j <= nc; ++j)
      if (!(j == 0 && i <= 1)) t[i][j] = mark;
}

// Cells (1..rows, 1..cols) of t hold `cell`; every other slot is as
// mark_all left it and the sizes are still nr x nc.
void expect_table(const owned_tab &t, int nr, int nc, int rows, int cols,
                  double cell, const char *what) {
  ASSERT_EQ(t[0][0], nr) << what;
  ASSERT_EQ(t[1][0], nc) << what;
  const int last = nr < 1 ? 1 : nr;
  for (int i = 0; i <= last; ++i)
    for (int j = 0; j <= nc; ++j) {
      if (j == 0 && i <= 1) continue;
      const bool inside = i >= 1 && i <= rows && j >= 1 && j <= cols;
      EXPECT_EQ(t[i][j], inside ? cell : mark)
          << what << " at (" << i << ", " << j << ")";
    }
}

void set_identity(const owned_intvec &p) {
  for (int i = 1; i <= p[0]; ++i) p[i] = i;
}

struct shape {
  int n, p;  // rows and columns of the table under test
};

struct call_case {
  const char *name;
  std::function<void(shape)> run;
};

// One case per function (or family) that takes a table; each builds its
// operands around a table of n rows and p columns and checks the result.
std::vector<call_case> cases() {
  return {
      {"taballoc, tabintalloc",
       [](shape s) {
         tab t = nullptr;
         inttab it = nullptr;
         taballoc(&t, s.n, s.p);
         tabintalloc(&it, s.n, s.p);
         ASSERT_NE(t, nullptr);
         ASSERT_NE(it, nullptr);
         EXPECT_EQ(t[0][0], s.n);
         EXPECT_EQ(t[1][0], s.p);
         EXPECT_EQ(it[0][0], s.n);
         EXPECT_EQ(it[1][0], s.p);
         freetab(t);
         freeinttab(it);
       }},
      {"varinter, varinter2",
       [](shape s) {
         owned_tab t(s.n, s.p);
         owned_vec out(s.p), freq(s.p);
         initvec(out.get(), 5.0);
         initvec(freq.get(), 6.0);
         varinter(t.get(), s.n, s.p, 10, out.get());
         varinter2(t.get(), s.n, s.p, 10, out.get(), freq.get());
         // No rows add no terms.
         if (s.n == 0)
           for (int j = 1; j <= s.p; ++j) {
             EXPECT_EQ(out[j], 5.0);
             EXPECT_EQ(freq[j], 6.0);
           }
       }},
      {"inerbetween",
       [](shape s) {
         owned_tab X(s.n, s.p);
         owned_vec W(s.n), Q(s.p), K(s.n);
         for (int i = 1; i <= s.n; ++i) {
           W[i] = 0.25;
           K[i] = 1 + i % 2;
           for (int j = 1; j <= s.p; ++j) X[i][j] = i + j;
         }
         initvec(Q.get(), 1.0);
         const double s2 = inerbetween(W.get(), Q.get(), 2, K.get(), X.get());
         // No columns: an empty sum. Columns but no rows: every class is
         // empty, its means 0 / 0.
         if (s.p == 0)
           EXPECT_EQ(s2, 0.0);
         else
           EXPECT_TRUE(std::isnan(s2));
       }},
      {"aleapermutmat",
       [](shape s) {
         owned_tab t(s.n, s.p);
         mark_all(t);
         aleapermutmat(t.get());
         expect_table(t, s.n, s.p, 0, 0, 0.0, "aleapermutmat");
       }},
      {"matpermut",
       [](shape s) {
         owned_tab src(s.n, s.p), dst(s.n, s.p);
         mark_all(dst);
         for (int i = 1; i <= s.n; ++i)
           for (int j = 1; j <= s.p; ++j) src[i][j] = 1.0;
         owned_intvec perm(s.n);
         set_identity(perm);
         matpermut(src.get(), perm.get(), dst.get());
         expect_table(dst, s.n, s.p, s.n, s.p, 1.0, "matpermut");
       }},
      {"prodmatABC",
       [](shape s) {
         // a of n x p, b of p x 2: c = a b is n x 2, zero when p = 0.
         owned_tab a(s.n, s.p), b(s.p, 2), c(s.n, 2);
         mark_all(c);
         prodmatABC(a.get(), b.get(), c.get());
         expect_table(c, s.n, 2, s.n, 2, 0.0, "prodmatABC");
       }},
      {"prodmatAtAB",
       [](shape s) {
         owned_tab a(s.n, s.p), b(s.p, s.p);
         mark_all(b);
         prodmatAtAB(a.get(), b.get());
         expect_table(b, s.p, s.p, s.p, s.p, 0.0, "prodmatAtAB");
       }},
      {"prodmatAtBC",
       [](shape s) {
         owned_tab a(s.n, s.p), b(s.n, 2), c(s.p, 2);
         mark_all(c);
         prodmatAtBC(a.get(), b.get(), c.get());
         expect_table(c, s.p, 2, s.p, 2, 0.0, "prodmatAtBC");
       }},
      {"prodmatAAtB",
       [](shape s) {
         owned_tab a(s.n, s.p), b(s.n, s.n);
         mark_all(b);
         prodmatAAtB(a.get(), b.get());
         expect_table(b, s.n, s.n, s.n, s.n, 0.0, "prodmatAAtB");
       }},
      {"prodmatAtBrandomC",
       [](shape s) {
         owned_tab a(s.n, s.p), b(s.n, 2), c(s.p, 2);
         mark_all(c);
         owned_intvec perm(s.n);
         set_identity(perm);
         prodmatAtBrandomC(a.get(), b.get(), c.get(), perm.get());
         expect_table(c, s.p, 2, s.p, 2, 0.0, "prodmatAtBrandomC");
       }},
      {"traceXtdLXq",
       [](shape s) {
         owned_tab X(s.n, s.p), L(s.n, s.n);
         owned_vec d(s.n), q(s.p);
         initvec(d.get(), 1.0);
         initvec(q.get(), 1.0);
         EXPECT_EQ(traceXtdLXq(X.get(), L.get(), d.get(), q.get()), 0.0);
       }},
      {"matcentrage and its workers",
       [](shape s) {
         owned_vec rw(s.n);
         initvec(rw.get(), 0.5);
         for (const char *option : {"cm", "cn", "cp", "cs", "fc", "fl", "nc"}) {
           owned_tab X(s.n, s.p);
           mark_all(X);
           char text[3] = {option[0], option[1], '\0'};
           matcentrage(X.get(), rw.get(), text);
           expect_table(X, s.n, s.p, 0, 0, 0.0, option);
         }
         for (void (*worker)(tab, vec) :
              {matmodifcm, matmodifcn, matmodifcp, matmodifcs, matmodiffc}) {
           owned_tab X(s.n, s.p);
           mark_all(X);
           worker(X.get(), rw.get());
           expect_table(X, s.n, s.p, 0, 0, 0.0, "matmodif worker");
         }
       }},
      {"DiagobgComp",
       [](shape s) {
         if (s.n != s.p) return;  // a square table of order 0 only
         owned_tab w(s.n, s.n);
         owned_vec d(s.n);
         int rank = -1;
         DiagobgComp(s.n, w.get(), d.get(), &rank);
         EXPECT_EQ(rank, 0);
       }},
      {"dtodelta",
       [](shape s) {
         owned_tab D(s.n, s.p);
         owned_vec wt(s.n);
         mark_all(D);
         if (s.n == 0) {
           EXPECT_EQ(dtodelta(D.get(), wt.get()), 1);
           expect_table(D, s.n, s.p, 0, 0, 0.0, "dtodelta");
         }
       }},
  };
}

TEST(ZeroRows, EveryFunctionTakingATableAcceptsEmptyShapes) {
  const shape shapes[] = {{0, 0}, {0, 3}, {3, 0}, {0, 1}, {1, 0}};
  for (const call_case &c : cases())
    for (const shape s : shapes) {
      SCOPED_TRACE(testing::Message() << c.name << " on " << s.n << " x " << s.p);
      c.run(s);
    }
}

}  // namespace
