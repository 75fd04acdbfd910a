/*
 * compperm.h: the native interface of the compperm library.
 *
 * Storage types. Every vector and table is 1-based and carries its own size:
 *   vec     one zero-filled block of n + 1 doubles; slot 0 holds n (as a real)
 *   intvec  one zero-filled block of n + 1 ints;    slot 0 holds n
 *   tab     nrow + 1 row addresses, each row a zero-filled block of ncol + 1
 *           doubles; slot 0 of row 0 holds nrow, slot 0 of row 1 holds ncol
 *   inttab  the same with int rows
 * Obtain them with the allocators below and give them back with the matching
 * release function. The handle of a vector is the address of its slot 0, the
 * handle of a table the address of its row array.
 *
 * Host entry points (Vinter, testinter1 ... testinter) take only addresses of
 * R vectors, as R's .C interface passes them; they check what they are given.
 * Every other function trusts its caller: sizes, codes and lengths that
 * disagree are the caller's fault.
 *
 * The random draws come from one process-wide generator, reseeded by every
 * permutation: calls into the library must not run concurrently.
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
COMPPERM_API void vecalloc(vec *v, int n);
COMPPERM_API void vecintalloc(intvec *v, int n);
COMPPERM_API void taballoc(tab *t, int nrow, int ncol);
COMPPERM_API void tabintalloc(inttab *t, int nrow, int ncol);
COMPPERM_API void freevec(vec v);
COMPPERM_API void freeintvec(intvec v);
COMPPERM_API void freetab(tab t);
COMPPERM_API void freeinttab(inttab t);
COMPPERM_API void initvec(vec v, double value);
COMPPERM_API double maxvec(vec v);
COMPPERM_API void sqrvec(vec v);

/* ---- profile variance ------------------------------------------------- */
COMPPERM_API void varinter(tab t, int nrow, int ncol, int total, vec out);
COMPPERM_API void varinter2(tab t, int nrow, int ncol, int total, vec out,
                            vec freq);
COMPPERM_API double inerbetween(vec W, vec Q, int nclass, vec K, tab X);

/* ---- host entry points (R's .C) -------------------------------------- */
COMPPERM_API void Vinter(double *data, int *nrow, int *ncol, int *total,
                         double *res);
COMPPERM_API void testinter1(int *cat, int *ncat, int *grp, int *ngrp,
                             int *nrec, int *npermut, double *res);
COMPPERM_API void testinter2(int *cat, int *ncat, int *grp, int *ngrp,
                             int *nrec, int *npermut, double *res);
COMPPERM_API void testacross1(int *cat, int *ncat, int *grp, int *ngrp,
                              int *unit, int *nunit, int *nrec, int *npermut,
                              double *res);
COMPPERM_API void testacross2(int *cat, int *ncat, int *grp, int *ngrp,
                              int *unit, int *nunit, int *nrec, int *npermut,
                              double *res);
COMPPERM_API void testwithin1(int *cat, int *ncat, int *grp, int *ngrp,
                              int *unit, int *nunit, int *nrec, int *npermut,
                              double *res);
COMPPERM_API void testwithin2(int *cat, int *ncat, int *grp, int *ngrp,
                              int *unit, int *nunit, int *nrec, int *npermut,
                              double *res);
COMPPERM_API void testacrosswithin1(int *cat, int *ncat, int *grp, int *ngrp,
                                    int *sub, int *nsub, int *unit, int *nunit,
                                    int *nrec, int *npermut, double *res);
COMPPERM_API void testacrosswithin2(int *cat, int *ncat, int *grp, int *ngrp,
                                    int *sub, int *nsub, int *unit, int *nunit,
                                    int *nrec, int *npermut, double *res);
COMPPERM_API void testinter(int *npermut, double *rowwt, int *nrowwt,
                            double *colwt, int *ncolwt, int *nclass,
                            double *rowclass, int *nrowclass, double *data,
                            int *nrow, int *ncol, double *res);

/* ---- random draws and permutations ----------------------------------- */
COMPPERM_API double alea(void);
COMPPERM_API void aleapermutvec(vec v);
COMPPERM_API void aleapermutmat(tab t);
COMPPERM_API void getpermutation(intvec perm, int k);
COMPPERM_API void trirapideint(intvec keys, intvec carried, int lo, int hi);
COMPPERM_API void trirapideintswap(intvec v, int i, int j);
COMPPERM_API void vecpermut(vec src, intvec perm, vec dst);
COMPPERM_API void matpermut(tab src, intvec perm, tab dst);

/* ---- sorting real keys ------------------------------------------------ */
COMPPERM_API void trild(vec x, intvec carried, int lo, int hi);
COMPPERM_API void trirap(vec x, intvec carried);
COMPPERM_API void trildswap(vec v, int i, int j);
COMPPERM_API void trildintswap(intvec v, int i, int j);

/* ---- level recoding --------------------------------------------------- */
COMPPERM_API void unduplicint(intvec src, intvec dst);
COMPPERM_API void changeintlevels(intvec src, intvec dst);

/* ---- matrix products and weighted trace ------------------------------ */
COMPPERM_API void prodmatABC(tab a, tab b, tab c);
COMPPERM_API void prodmatAtAB(tab a, tab b);
COMPPERM_API void prodmatAtBC(tab a, tab b, tab c);
COMPPERM_API void prodmatAAtB(tab a, tab b);
COMPPERM_API void prodmatAtBrandomC(tab a, tab b, tab c, intvec perm);
COMPPERM_API double traceXtdLXq(tab X, tab L, vec d, vec q);

/* ---- weighted centring and scaling ----------------------------------- */
COMPPERM_API void matcentrage(tab X, vec rw, char *option);
COMPPERM_API void matmodifcm(tab X, vec rw);
COMPPERM_API void matmodifcn(tab X, vec rw);
COMPPERM_API void matmodifcp(tab X, vec rw);
COMPPERM_API void matmodifcs(tab X, vec rw);
COMPPERM_API void matmodiffc(tab X, vec rw);

/* ---- symmetric eigendecomposition, double-centring -------------------- */
COMPPERM_API void DiagobgComp(int n, tab w, vec d, int *rank);
COMPPERM_API int dtodelta(tab D, vec wt);

#ifdef __cplusplus
}
#endif

#endif /* COMPPERM_H */
