// Between-class inertia of a weighted table, measured from zero.
#ifndef COMPPERM_STATS_INERTIA_H
#define COMPPERM_STATS_INERTIA_H

#include "compperm.h"
#include "../random/permuter.h"
#include "../storage/sizes.h"

namespace compperm {

// s = sum_k w_k sum_j Q_j m_kj^2 over classes k = 1..nclass and columns
// j = 1..p, where k(i) = trunc(K[i]) is the class of position i, w_k the
// summed weight of the rows at its positions and m_kj = (sum of X_ij W_i
// over those rows) / w_k. Position i holds row from[i] of X with weight
// W[from[i]] (row i and W[i] when from is null): this is the statistic of
// the table and weights permuted by from, without copying them.
//
// In order: for i = 1..n, w[k] = w[k] + W_i and, for j = 1..p,
// M[k][j] = X_ij * W_i + M[k][j] (every sum in increasing i); then
// M[k][j] = M[k][j] / w[k]; then s = s + ((M[k][j] * M[k][j]) * w[k]) * Q[j]
// for k, then j, increasing, from s = 0.
//
// M (nclass x p) and w (nclass) are working storage that the worker clears
// itself, so repeated calls give what fresh zero-filled storage gives.
// Trusts every trunc(K[i]) to lie in 1..nclass and from[i] in 1..n. An
// empty or weightless class makes its means 0/0 and s NaN when p >= 1.
double inertia_between(const double *W, const double *Q, int nclass,
                       const double *K, tab X, const int *from, int n, int p,
                       tab M, vec w);

// The same statistic from rows packed for the permutation loop, class by
// class. Row r (1..n) is the line rows + (r - 1) * stride holding W_r in
// slot 0 and the products X_rj * W_r in slots 1..p (stride >= p + 1). The
// positions of class k are order[start[k] .. start[k+1] - 1], 1-based and
// increasing; position i reads row from[i] (row i when from is null).
//
// Each w_k and each class sum of column j receives its terms in increasing
// position from 0.0, and X_rj * W_r is the very product inertia_between
// forms, so the value equals inertia_between's for the same from, bit for
// bit. Reading a class's rows back to back keeps its sums in registers and
// lets the rows ahead be fetched while the current one is added.
double inertia_classwise(const double *rows, int stride, int p,
                         const int *from, const int *order, const int *start,
                         int nclass, const double *Q, tab M, vec w);

// Adds to t the blocks inertia_test obtains for a table of nrow x ncol in
// nclass classes.
void inertia_storage(int nrow, int ncol, int nclass, storage_tally &t);

// The inertia test: res[0] the statistic of the row-major nrow x ncol table
// data with row weights rowwt, column weights colwt and classes
// trunc(rowclass[i]), res[j] (j = 1..npermut) that of permutation j, which
// deals the rows, each with its weight, to the positions: position i holds
// row P[i] with weight W[P[i]] and keeps its class; the column weights
// never move. Set. Trusts sizes and codes (the host checks them); false
// (nothing written) when working storage cannot be obtained.
//
// Permutation j reads row P[i] of X with weight W[P[i]] at position i
// directly, which is what copying the rows and weights into a permuted
// table and weight vector (matpermut, vecpermut) and measuring that would
// give, value for value. The positions are bucketed by class once (classes
// stay with positions), and every value is taken class by class from the
// packed rows (inertia_classwise).
bool inertia_test(int npermut, const double *rowwt, const double *colwt,
                  int nclass, const double *rowclass, const double *data,
                  int nrow, int ncol, double *res);

// The inertia test of the R front end, whose permutations deal the class
// labels to the rows: permutation k (k = 1..count) carries the labels
// c_1..c_n (c_r = trunc(rowclass[r - 1])) by permutation k of src, so that
// row r takes class c_pi(r); rows and weights stay in place. res[0] is the
// observed statistic, res[k] that of permutation k. Each class weight w_k
// and class sum S_kj = sum of X_rj * W_r over the rows of class k receives
// its terms in increasing r from 0.0; then m_kj = S_kj / w_k and
// s = s + ((m_kj * m_kj) * w_k) * Q_j for k, then j, increasing, from 0.
// The observed value is therefore inertia_test's res[0] bit for bit (its
// positions are the rows when nothing is permuted), and permutation k
// depends on src's permutation k alone, never on which other permutations
// share the call.
//
// data is the nrow x ncol table by columns (R's layout), rowclass the
// class codes, trusted to lie in 1..nclass. The permutations run in blocks
// of up to inertia_block, every block reading the table once: each row is
// added into the class sums of all the block's permutations while it is in
// cache. src.stop() is asked before every block. False (res unspecified)
// when working storage cannot be obtained or src says to stop.
constexpr int inertia_block = 8;
bool inertia_dealt(int count, permuter &src, const double *rowwt,
                   const double *colwt, int nclass, const int *rowclass,
                   const double *data, int nrow, int ncol, double *res);

// Adds to t the blocks inertia_dealt obtains for a table of nrow x ncol in
// nclass classes, with a source whose key vector takes keyslots slots
// (random/permuter.h: key_slots; 0 for the stream permuter).
void inertia_dealt_storage(int nrow, int ncol, int nclass, int keyslots,
                           storage_tally &t);

}  // namespace compperm

#endif
