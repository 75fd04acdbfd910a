/*
 * compperm.h: the native interface of the compperm library.
 *
 * Storage types. Every vector and table is 1-based and carries its own size:
 *   vec     one zero-filled block of n + 1 doubles; slot 0 holds n (as a real)
 *   intvec  one zero-filled block of n + 1 ints;    slot 0 holds n
 *   tab     nrow + 1 row addresses, each row a zero-filled block of ncol + 1
 *           doubles; slot 0 of row 0 holds nrow, slot 0 of row 1 holds ncol
 *           (a table of 0 rows has rows 0 and 1, row 1 only for ncol)
 *   inttab  the same with int rows
 * Obtain them with the allocators below and give them back with the matching
 * release function. Every function that takes a table accepts one of 0 rows
 * or 0 columns: it reads nothing outside it and gives the result of empty
 * sums (0.0), or leaves the data alone where there is nothing to move. The handle of a vector is the address of its slot 0, the
 * handle of a table the address of its row array. Sizes are read back from
 * slot 0 (real slots truncated toward zero). A range lo..hi includes both
 * ends.
 *
 * Host entry points (Vinter, testinter1 ... testinter) take only addresses of
 * R vectors, as R's .C interface passes them; they check what they are given.
 * Every other function trusts its caller: sizes, codes and lengths that
 * disagree are the caller's fault.
 *
 * Output layouts of the host entry points. Every output is an array of
 * doubles that the caller allocates; a row output is row-major, row k at
 * positions k*ncat .. k*ncat + ncat - 1, row 0 the observed data and row k
 * permutation k. "set" stores every value; "add" adds to what the caller
 * passed, which must then arrive zero-filled (or hold earlier counts, which
 * are summed with the new ones). A count output holds, at position j - 1 for
 * category j and at ncat, ncat + 1, ncat + 2 for T1, T2, T3, the number of
 * permutations whose value x reached the observed one o, x >= o - 1e-9 |o|
 * (NaN, once per call, where o is NaN). With np = npermut:
 *
 *   entry point        writes  positions                 permutations
 *   Vinter             set     ncol (V of each column)   none
 *   testinter1         set     max(np, 1) rows of ncat   np - 1
 *   testinter2         add     ncat + 3 counts           np
 *   testacross1        set     max(np, 0) + 1 rows       np
 *   testacross2        add     ncat + 3 counts           np
 *   testwithin1        add     max(np, 0) + 1 rows       np (per group)
 *   testwithin2        add     ncat + 3 counts           np (per group)
 *   testacrosswithin1  add     max(np, 0) + 1 rows       np (per group)
 *   testacrosswithin2  add     ncat + 3 counts           np (per group)
 *   testinter          set     max(np, 0) + 1 values     np
 *   testacrosscell1        as testacross1
 *   testacrosscell2        as testacross2
 *   testacrosswithincell1  as testacrosswithin1
 *   testacrosswithincell2  as testacrosswithin2
 *
 * A row output with ncat <= 0 (ncol <= 0 for Vinter) and a count output with
 * ncat < 0 or np <= 0 have nothing to write and are left as they arrived.
 * Otherwise input the call cannot use (an NA np, sizes out of range, a code
 * outside 1..its size, storage that cannot be obtained) marks every position
 * of the layout with NaN, stored under set and added under add.
 *
 * The random draws come from one process-wide SplitMix64 generator,
 * reseeded by every permutation from its number k plus the clock, a salt and
 * the count of seedings made so far in the call. When the environment
 * variable COMPPERM_SEED holds a non-empty text, the salt comes from that
 * text and the clock reads 0, so a call's draws depend only on the text and
 * the call's arguments (inside R, a text that the package's own R code sets
 * for its calls wins over the variable). Otherwise the salt is 64 bits of
 * the operating system's entropy, new in every process, mixed with the
 * number of calls the process has made, so that no two calls draw alike.
 * Calls of the functions of this header must not run concurrently. The run
 * API (compperm_run.h) keeps no such state: its seeded runs may run in any
 * number of threads at once.
 */
#ifndef COMPPERM_H
#define COMPPERM_H

#if defined(_WIN32)
#define COMPPERM_API __declspec(dllexport)
#else
#define COMPPERM_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef double *vec;
typedef int *intvec;
typedef double **tab;
typedef int **inttab;

/* ---- storage ---------------------------------------------------------- */
/* *v = a zero-filled vector of length n (null when it cannot be obtained). */
COMPPERM_API void vecalloc(vec *v, int n);
/* *v = a zero-filled integer vector of length n (null on failure). */
COMPPERM_API void vecintalloc(intvec *v, int n);
/* *t = a zero-filled nrow x ncol table (nrow, ncol >= 0); on any failure
   everything obtained is released and *t is null. */
COMPPERM_API void taballoc(tab *t, int nrow, int ncol);
/* *t = a zero-filled nrow x ncol integer table; fails as taballoc does. */
COMPPERM_API void tabintalloc(inttab *t, int nrow, int ncol);
/* Releases the vector (null accepted); the handle is not cleared. */
COMPPERM_API void freevec(vec v);
/* Releases the integer vector (null accepted). */
COMPPERM_API void freeintvec(intvec v);
/* Releases rows 0..nrow (nrow read from slot 0 of row 0; rows 0 and 1 when
   it is 0) and the row array. */
COMPPERM_API void freetab(tab t);
/* Releases the integer table as freetab does. */
COMPPERM_API void freeinttab(inttab t);
/* Slots 1..n of v = value. */
COMPPERM_API void initvec(vec v, double value);
/* The largest of slots 1..n (n >= 1), by strict > from slot 1: a NaN in
   slot 1 is returned, a later NaN passed over, the first of equal maxima. */
COMPPERM_API double maxvec(vec v);
/* Slots 1..n of v replaced by their square roots (a negative value: NaN). */
COMPPERM_API void sqrvec(vec v);

/* ---- profile variance ------------------------------------------------- */
/* Adds to out[1..ncol] the profile variance V of rows 1..nrow of t, whose
   cells are divided by total in place (t is left holding the shares). */
COMPPERM_API void varinter(tab t, int nrow, int ncol, int total, vec out);
/* As varinter, and adds the column shares (category frequencies) to freq. */
COMPPERM_API void varinter2(tab t, int nrow, int ncol, int total, vec out,
                            vec freq);
/* The between-class inertia of X with row weights W, column weights Q and
   classes trunc(K[i]) in 1..nclass: sum over classes k and columns j of
   w_k Q[j] m_kj^2, w_k the summed weight of class k and m_kj its weighted
   mean of column j. NaN when a class has no rows, or rows whose weights
   sum to 0 (its means are 0 / 0), and X has a column; NaN when working
   storage fails. A table of 0 rows thus gives NaN (0.0 without columns). */
COMPPERM_API double inerbetween(vec W, vec Q, int nclass, vec K, tab X);

/* ---- host entry points (R's .C) -------------------------------------- */
/* Output layouts: the table at the top of this header. */
/* V of each column of the row-major nrow x ncol table data over total. */
COMPPERM_API void Vinter(double *data, int *nrow, int *ncol, int *total,
                         double *res);
/* Between groups: category codes shuffled among all records. */
COMPPERM_API void testinter1(int *cat, int *ncat, int *grp, int *ngrp,
                             int *nrec, int *npermut, double *res);
COMPPERM_API void testinter2(int *cat, int *ncat, int *grp, int *ngrp,
                             int *nrec, int *npermut, double *res);
/* Across groups: whole units dealt out among the groups. */
COMPPERM_API void testacross1(int *cat, int *ncat, int *grp, int *ngrp,
                              int *unit, int *nunit, int *nrec, int *npermut,
                              double *res);
COMPPERM_API void testacross2(int *cat, int *ncat, int *grp, int *ngrp,
                              int *unit, int *nunit, int *nrec, int *npermut,
                              double *res);
/* Within groups: category codes shuffled among the records of each group,
   the per-group V pooled with weights n_g / nrec. */
COMPPERM_API void testwithin1(int *cat, int *ncat, int *grp, int *ngrp,
                              int *unit, int *nunit, int *nrec, int *npermut,
                              double *res);
COMPPERM_API void testwithin2(int *cat, int *ncat, int *grp, int *ngrp,
                              int *unit, int *nunit, int *nrec, int *npermut,
                              double *res);
/* Across subgroups within groups: whole units dealt out among the subgroups
   of each group, pooled as in the within tests. */
COMPPERM_API void testacrosswithin1(int *cat, int *ncat, int *grp, int *ngrp,
                                    int *sub, int *nsub, int *unit, int *nunit,
                                    int *nrec, int *npermut, double *res);
COMPPERM_API void testacrosswithin2(int *cat, int *ncat, int *grp, int *ngrp,
                                    int *sub, int *nsub, int *unit, int *nunit,
                                    int *nrec, int *npermut, double *res);
/* Across groups and across subgroups within groups from the units' counts:
   the non-zero cells of the units x categories table, cell q = 0..ncell-1
   being (unit[q] in 1..nunit, cat[q] in 1..ncat, count[q] a whole number
   >= 1 held in a double), sorted by unit and then category, no cell twice,
   the counts summing below 2^53 (no limit of 2^31 records). Unit v has
   group grp[v - 1] in 1..ngrp (and subgroup sub[v - 1] in 1..nsub); a unit
   without cells belongs to no group, as a unit code no record carries.
   Outputs and draws are those of testacross1/2 and testacrosswithin1/2 on
   the records the cells tally (unit codes alike), bit for bit. */
COMPPERM_API void testacrosscell1(int *unit, int *cat, double *count,
                                  int *ncell, int *ncat, int *grp, int *ngrp,
                                  int *nunit, int *npermut, double *res);
COMPPERM_API void testacrosscell2(int *unit, int *cat, double *count,
                                  int *ncell, int *ncat, int *grp, int *ngrp,
                                  int *nunit, int *npermut, double *res);
COMPPERM_API void testacrosswithincell1(int *unit, int *cat, double *count,
                                        int *ncell, int *ncat, int *grp,
                                        int *ngrp, int *sub, int *nsub,
                                        int *nunit, int *npermut, double *res);
COMPPERM_API void testacrosswithincell2(int *unit, int *cat, double *count,
                                        int *ncell, int *ncat, int *grp,
                                        int *ngrp, int *sub, int *nsub,
                                        int *nunit, int *npermut, double *res);
/* Between-class inertia of the row-major table data, rows (with their
   weights) permuted among the row positions, which keep their classes. */
COMPPERM_API void testinter(int *npermut, double *rowwt, int *nrowwt,
                            double *colwt, int *ncolwt, int *nclass,
                            double *rowclass, int *nrowclass, double *data,
                            int *nrow, int *ncol, double *res);

/* ---- random draws and permutations ----------------------------------- */
/* A uniform draw r / 32767.0, r in 0..32767: 0.0 and 1.0 both possible. */
COMPPERM_API double alea(void);
/* Shuffles slots 1..n of v in place: for i = n down to 2, slot i is
   exchanged with a partner j in 1..i. For n <= 32767, j = trunc(i u + 1)
   (i when that gives i + 1) with u = alea(), n - 1 draws: partner j then
   has probability c / 32768 for a whole c, which is off 1 / i by up to
   about i / 32768 relatively (at i = 20000 some partners are twice as
   likely as others), so the shuffle is close to uniform only while n is
   small beside 32768. For n > 32767, each j is uniform on 1..i, from three
   draws (drawn again with probability below 2^-14): every order of the n
   elements can come out, all equally likely. */
COMPPERM_API void aleapermutvec(vec v);
/* Shuffles the values of rows 1..nrow of t among the rows, in place, by
   the rule of aleapermutvec with n = nrow (a partner drawn at each step
   also when t has no columns). */
COMPPERM_API void aleapermutmat(tab t);
/* perm[1..n] (n = perm[0]) = a random permutation of 1..n, the generator
   seeded with k + the clock reading (0 under COMPPERM_SEED, else
   milliseconds of CPU time) and the salt in force when the call begins. */
COMPPERM_API void getpermutation(intvec perm, int k);
/* Sorts keys[lo..hi] ascending (quicksort, not stable); every exchange of
   two keys is made on carried too. The quicksort takes the middle key of
   each range as pivot; a range it leaves unsorted 4 floor(log2 m) + 8
   partitions down (m = hi - lo + 1; repeated passes that find nothing
   below one pivot value count once) is finished by a stable sort: its
   equal keys keep the order in which that range then holds them. Random
   keys stay far from that depth (11 levels short or more in a million
   sorts of each length measured), so their carried values come out as
   the quicksort alone leaves them; inputs built against the middle pivot (organ
   pipes 1..k, k..1) take O(m log m) instead of O(m^2). The stable sort
   obtains a buffer of the range (when it cannot, it works in place, more
   slowly, to the same result). */
COMPPERM_API void trirapideint(intvec keys, intvec carried, int lo, int hi);
/* Exchanges v[i] and v[j] of an integer vector. */
COMPPERM_API void trirapideintswap(intvec v, int i, int j);
/* dst[i] = src[perm[i]], i = 1..n (n = src[0]); dst[0] is not written.
   src and dst must not overlap: written in place (dst == src) the values
   read after their slot was overwritten are wrong. */
COMPPERM_API void vecpermut(vec src, intvec perm, vec dst);
/* Row i of dst = row perm[i] of src, when the sizes of src, dst and perm
   agree (n >= 1); otherwise dst is left alone. src and dst must be
   different tables, with no row in common: written in place the rows
   read after being overwritten are wrong. */
COMPPERM_API void matpermut(tab src, intvec perm, tab dst);

/* ---- sorting real keys ------------------------------------------------ */
/* Sorts x[lo..hi] DESCENDING (quicksort, not stable); every exchange of two
   keys is made on carried too. Beyond the depth bound of trirapideint the
   range is finished by a stable sort, descending with NaN after every
   number. Keys alone come out the same whatever the path (but for the order
   of -0.0 and +0.0, which are ties, and of NaN, which no sort orders). */
COMPPERM_API void trild(vec x, intvec carried, int lo, int hi);
/* Sorts x[1..n] (n = x[0]) ASCENDING; carried[i] receives the position,
   before the call, of the value now at i: trild over 1..n, then both
   vectors reversed. */
COMPPERM_API void trirap(vec x, intvec carried);
/* Exchanges v[i] and v[j] of a real vector. */
COMPPERM_API void trildswap(vec v, int i, int j);
/* Exchanges v[i] and v[j] of an integer vector. */
COMPPERM_API void trildintswap(intvec v, int i, int j);

/* ---- level recoding --------------------------------------------------- */
/* dst[0] = k and dst[1..k] = the distinct codes of src[1..n] in order of
   first occurrence (dst needs n + 1 slots). */
COMPPERM_API void unduplicint(intvec src, intvec dst);
/* dst[i] = the level of src[i], i = 1..n: 1 + the number of distinct codes
   first met before src[i]'s first occurrence. */
COMPPERM_API void changeintlevels(intvec src, intvec dst);

/* ---- matrix products and weighted trace ------------------------------ */
/* In every product the result table must be none of the factors (nor share
   a row with one): cells are assigned as they are formed, so a factor that
   is also the result is read after it was overwritten. */
/* c = a b (a of n x p, b of p x q; c of n x q receives the product). */
COMPPERM_API void prodmatABC(tab a, tab b, tab c);
/* b = a' a (p x p, exactly symmetric). */
COMPPERM_API void prodmatAtAB(tab a, tab b);
/* c = a' b (a of n x p, b of n x q; c of p x q). */
COMPPERM_API void prodmatAtBC(tab a, tab b, tab c);
/* b = a a' (n x n, exactly symmetric). */
COMPPERM_API void prodmatAAtB(tab a, tab b);
/* c = a' b with row i of b read as row perm[i]. */
COMPPERM_API void prodmatAtBrandomC(tab a, tab b, tab c, intvec perm);
/* trace(X' D L X Q) with D = diag(d), Q = diag(q) (0.0 when X has no rows
   or no columns); NaN when working storage fails. */
COMPPERM_API double traceXtdLXq(tab X, tab L, vec d, vec q);

/* ---- weighted centring and scaling ----------------------------------- */
/* Precondition of these six functions and of dtodelta: the weights
   rw[1..nrow] sum to 1. They are used as given, never normalised: the
   "weighted mean" m[j] below is the weighted sum of column j,
   sum_i X[i][j] rw[i], and the variance and mean square are weighted sums
   likewise, so with weights summing to s != 1 the columns are not centred
   (m[j] is s times the mean; "cp" with rw = (1, 1) subtracts the column
   sums) and not standardised. Divide the weights by their sum first. */
/* The columns of X transformed in place under row weights rw, by the
   two-letter option: "cm"/"fl" matmodifcm, "cn" matmodifcn, "cp"
   matmodifcp, "cs" matmodifcs, "fc" matmodiffc; any other string (and
   "nc") leaves X unchanged. */
COMPPERM_API void matcentrage(tab X, vec rw, char *option);
/* X[i][j] = X[i][j] / m[j] - 1, m[j] the weighted column mean (a column
   whose m[j] is 0 becomes 0). */
COMPPERM_API void matmodifcm(tab X, vec rw);
/* X[i][j] = (X[i][j] - m[j]) / s[j], s[j] the weighted standard deviation
   (1 when it is not positive). */
COMPPERM_API void matmodifcn(tab X, vec rw);
/* X[i][j] = X[i][j] - m[j]: weighted centring. */
COMPPERM_API void matmodifcp(tab X, vec rw);
/* X[i][j] = X[i][j] / s[j], s[j] the weighted root mean square (1 when it
   is not positive); no centring. */
COMPPERM_API void matmodifcs(tab X, vec rw);
/* Each row divided by its sum (row profiles), then as matmodifcm. */
COMPPERM_API void matmodiffc(tab X, vec rw);

/* ---- symmetric eigendecomposition, double-centring -------------------- */
/* Eigendecomposition of the symmetric n x n matrix in w (lower triangle
   read): d[1] >= ... >= d[n] the eigenvalues, column k of w the unit
   eigenvector of d[k], values with d[k] / d[1] < 1e-7 set to 0, *rank the
   number of nonzero ones; all NaN and rank 0 when it does not converge.
   For positive semi-definite matrices: when d[1] >= 0 every negative
   eigenvalue is reported as 0 as well (its eigenvector column is kept), so
   for an indefinite matrix, such as the double-centred form of distances
   that are not Euclidean, w d w' is not the matrix (A v = d v fails for
   those columns). */
COMPPERM_API void DiagobgComp(int n, tab w, vec d, int *rank);
/* D (distances) replaced in place by its weighted double-centred form
   -D^2 / 2 less the weighted row and column means plus the overall mean
   (weights wt summing to 1, as for matcentrage: the "means" are weighted
   sums, so other weights do not centre); returns 1. */
COMPPERM_API int dtodelta(tab D, vec wt);

#ifdef __cplusplus
}
#endif

#endif /* COMPPERM_H */
